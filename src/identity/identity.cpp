// The exported identity the host lists the add-on by, and the other process-wide
// objects whose construction order matters. Dynamic initialisation within this one
// translation unit runs top to bottom: both exports hold their final texts before
// DllMain registers the add-on, and destruction (reverse order) wipes the texts
// only after the detach work.
#include <filesystem>

#include "host/install_location.h"
#include "identity/scrambled_literal.h"

namespace {
constexpr auto kNameText = scramble("Lumenwick FX ", 0x5be1f3a2c7d40968ULL);
constexpr auto kDescriptionText = scramble("Game state for FX.", 0x91c3e6a85f2b7d04ULL);
static_assert(sizeof kNameText.bytes == 14 && sizeof kDescriptionText.bytes == 19);

ScrambledLiteral<kNameText> nameText;
const char* const revealedName = nameText.reveal();
}  // namespace

std::filesystem::path moduleFilePath;
std::filesystem::path moduleFolder;

extern "C" {
__declspec(dllexport) extern const char* NAME;
__declspec(dllexport) extern const char* DESCRIPTION;
}

const char* NAME = revealedName;

namespace {
ScrambledLiteral<kDescriptionText> descriptionText;
}  // namespace

const char* DESCRIPTION = descriptionText.reveal();
