// DllMain is the add-on's whole start-up and shut-down. Everything here runs under
// the loader lock: no threads, no waits, only the host's own exports.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <psapi.h>

#include <cstdint>

#include "host/host_events.h"
#include "host/install_location.h"
#include "host/self_module.h"
#include "host/stand_down.h"
#include "publish/publisher.h"

HMODULE selfModule = nullptr;

namespace {
const void* overlayFunctionTable = nullptr;  // held, never used: a null table refuses the attach

// GetProcAddress on a null module searches the game's executable, so a missing host
// must never reach it: that would call whatever the game happens to export by that name.
template <typename Fn>
Fn lookUp(HMODULE module, const char* name) {
    return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

HMODULE findHostModule() {
    static HMODULE hostModule = nullptr;
    if (hostModule) return hostModule;
    HMODULE modules[1024];
    DWORD bytes = 0;
    if (!K32EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &bytes)) return nullptr;
    // The count is what the process holds, which may exceed what fitted in the array.
    DWORD count = (bytes < sizeof modules ? bytes : DWORD{sizeof modules}) / sizeof(HMODULE);
    for (DWORD i = 0; i < count; ++i) {
        if (GetProcAddress(modules[i], "ReShadeRegisterAddon") &&
            GetProcAddress(modules[i], "ReShadeUnregisterAddon")) {
            hostModule = modules[i];
            return hostModule;
        }
    }
    return nullptr;
}

// Whichever of registerAddon and unregisterAddon runs first fixes the module named to the host.
HMODULE addonModule(HMODULE given) {
    static const HMODULE module = given;
    return module;
}

bool registerAddon(HMODULE module) {
    HMODULE addon = addonModule(module);
    HMODULE host = findHostModule();
    if (!host) return false;
    auto registerWithHost = lookUp<RegisterAddonFn>(host, "ReShadeRegisterAddon");
    if (!registerWithHost || !registerWithHost(addon, kAddonApiVersion)) return false;
    auto getOverlayTable = lookUp<GetImGuiFunctionTableFn>(host, "ReShadeGetImGuiFunctionTable");
    if (!getOverlayTable) return false;
    overlayFunctionTable = getOverlayTable(kOverlayTableVersion);
    return overlayFunctionTable != nullptr;
}

void unregisterAddon(HMODULE module) {
    HMODULE addon = addonModule(module);
    HMODULE host = findHostModule();
    if (!host) return;
    auto unregisterWithHost = lookUp<UnregisterAddonFn>(host, "ReShadeUnregisterAddon");
    if (unregisterWithHost) unregisterWithHost(addon);
}

// One instance per event, each with its own cached export: a lookup that found
// nothing is held too and never repeated.
template <std::uint32_t Event, typename Handler>
void registerEvent(Handler handler) {
    static const auto hostRegisterEvent = lookUp<RegisterEventFn>(findHostModule(), "ReShadeRegisterEvent");
    if (hostRegisterEvent) hostRegisterEvent(Event, reinterpret_cast<void*>(handler));
}

template <std::uint32_t Event, typename Handler>
void unregisterEvent(Handler handler) {
    static const auto hostUnregisterEvent = lookUp<UnregisterEventFn>(findHostModule(), "ReShadeUnregisterEvent");
    if (hostUnregisterEvent) hostUnregisterEvent(Event, reinterpret_cast<void*>(handler));
}

void releaseFromHost(HMODULE instance) {
    unregisterEvent<kEventInitDevice>(&onDeviceInit);
    unregisterEvent<kEventFrame>(&onFrame);
    unregisterAddon(instance);
}
}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        // A refusal is followed by the C runtime's own process-detach call, which
        // undoes whatever part of the registration happened.
        if (!registerAddon(instance)) return FALSE;
        selfModule = instance;
        registerEvent<kEventInitDevice>(&onDeviceInit);
        // The host may raise event 0 from inside that registration.
        if (standDown) {
            releaseFromHost(instance);
            return FALSE;
        }
        registerEvent<kEventFrame>(&onFrame);
        break;
    case DLL_PROCESS_DETACH:
        releaseFromHost(instance);
        break;
    default:
        break;
    }
    if (standDown) {
        releaseFromHost(instance);
        return FALSE;
    }
    return TRUE;
}
