// The exported identity the host lists the add-on by, and the other process-wide
// objects whose construction order matters.
//
// Everything here is defined in this one translation unit on purpose: the compiler
// emits a single initialiser for it that runs the definitions top to bottom, and
// registers each destructor with atexit at the point of its object's definition.
// So static initialisation (on the loading thread, before DllMain) does, in order:
//   1. reveal the text of NAME (after registering its wipe);
//   2. construct moduleFilePath and register its destructor;
//   3. construct moduleFolder and register its destructor;
//   4. store NAME;
//   5. register the wipe of DESCRIPTION's text, reveal it and store DESCRIPTION.
// Both exports therefore hold their final values when DllMain registers the add-on.
// The runtime's entry wrapper calls DllMain for the detach before it runs the atexit
// list, last registered first: the texts are wiped only after the host has been told
// the add-on is gone, and moduleFolder is released before moduleFilePath.
// Splitting these definitions across files would leave the order to the linker.
#include <filesystem>

#include "host/install_location.h"
#include "identity/scrambled_literal.h"

namespace {
constexpr auto kNameText = scramble("Lumenwick Sky", 0x5be1f3a2c7d40968ULL);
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
