// A host just complete enough for the add-on's attach to succeed: the five exports
// it binds to. Registration reads the add-on's NAME and DESCRIPTION the way the
// real host does when it lists the add-on, by export name.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>

#define IDENTITY_HOST_BUILD
#include "identity_host.h"

namespace {
IdentityHostRecord record;
const void* const overlayTable[16] = {};

// Copies at most size - 1 bytes; the source is the add-on's buffer, of fixed length.
void copyText(char* out, std::size_t size, const char* text) {
    std::size_t i = 0;
    for (; text && text[i] && i + 1 < size; ++i) out[i] = text[i];
    out[i] = 0;
}

const char* exportedText(HMODULE module, const char* exportName) {
    auto* slot = reinterpret_cast<const char* const*>(GetProcAddress(module, exportName));
    return slot ? *slot : nullptr;
}
}  // namespace

extern "C" {
__declspec(dllexport) bool ReShadeRegisterAddon(HMODULE module, std::uint32_t apiVersion) {
    ++record.registerCalls;
    record.registeredModule = module;
    record.apiVersion = apiVersion;
    record.namePointer = exportedText(module, "NAME");
    record.descriptionPointer = exportedText(module, "DESCRIPTION");
    copyText(record.nameText, sizeof record.nameText, record.namePointer);
    copyText(record.descriptionText, sizeof record.descriptionText, record.descriptionPointer);
    return true;
}

__declspec(dllexport) void ReShadeUnregisterAddon(HMODULE module) {
    ++record.unregisterCalls;
    copyText(record.nameAtUnregister, sizeof record.nameAtUnregister, exportedText(module, "NAME"));
    copyText(record.descriptionAtUnregister, sizeof record.descriptionAtUnregister,
             exportedText(module, "DESCRIPTION"));
}

__declspec(dllexport) const void* ReShadeGetImGuiFunctionTable(std::uint32_t) { return overlayTable; }
__declspec(dllexport) void ReShadeRegisterEvent(std::uint32_t, void*) {}
__declspec(dllexport) void ReShadeUnregisterEvent(std::uint32_t, void*) {}

const IdentityHostRecord* identityHostRecord() { return &record; }
}
