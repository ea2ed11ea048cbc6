// The order of the identity's dynamic initialisers, observed through the atexit
// registrations they make (the link wraps atexit). The add-on's own translation
// unit is compiled into this program unchanged.
//
// A path value reads as constructed once its string's data pointer is set: before
// construction its storage is still all zero bytes. This relies on libstdc++'s
// layout, which is what the add-on is built with.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

extern std::filesystem::path moduleFilePath;
extern std::filesystem::path moduleFolder;
extern "C" const char* NAME;
extern "C" const char* DESCRIPTION;

namespace {
struct Registration {
    const char* name;
    const char* description;
    bool filePathConstructed;
    bool folderConstructed;
};

// Constant-initialised, so filled correctly whatever runs first.
Registration registrations[64];
int registrationCount = 0;

bool constructed(const std::filesystem::path& path) {
    std::uintptr_t firstWord = 0;
    std::memcpy(&firstWord, static_cast<const void*>(&path), sizeof firstWord);
    return firstWord != 0;
}

int failures = 0;
void check(bool ok, const char* what) {
    if (!ok) {
        std::printf("FAILED: %s\n", what);
        ++failures;
    }
}
}  // namespace

extern "C" int __real_atexit(void (*function)());
extern "C" int __wrap_atexit(void (*function)()) {
    if (registrationCount < 64)
        registrations[registrationCount++] = {NAME, DESCRIPTION, constructed(moduleFilePath), constructed(moduleFolder)};
    return __real_atexit(function);
}

int main() {
    // All four registrations of the identity's translation unit come from one
    // initialiser, so they are consecutive: locate them by the first path.
    int first = -1;
    for (int i = 0; i < registrationCount; ++i)
        if (registrations[i].filePathConstructed) {
            first = i;
            break;
        }
    check(first >= 1 && first + 2 < registrationCount, "four consecutive registrations found");
    if (failures) return 1;

    const Registration& nameWipe = registrations[first - 1];
    const Registration& filePath = registrations[first];
    const Registration& folder = registrations[first + 1];
    const Registration& descriptionWipe = registrations[first + 2];

    check(!nameWipe.filePathConstructed && !nameWipe.folderConstructed && !nameWipe.name,
          "the wipe of NAME's text is registered before either path value");
    check(!filePath.folderConstructed && !filePath.name, "moduleFilePath's clean-up is registered first, NAME unset");
    check(folder.folderConstructed && !folder.name, "moduleFolder's clean-up is registered second, NAME unset");
    check(descriptionWipe.name == NAME && descriptionWipe.name != nullptr && !descriptionWipe.description,
          "NAME is set after both path clean-ups and before DESCRIPTION");
    check(DESCRIPTION != nullptr, "DESCRIPTION is set by the end of static initialisation");
    check(NAME && std::strlen(NAME) == 13 && DESCRIPTION && std::strlen(DESCRIPTION) == 18,
          "both texts are revealed to their full lengths");

    if (!failures) std::printf("initialisation order holds (%d registrations seen)\n", registrationCount);
    return failures ? 1 : 0;
}
