#pragma once
// Host events and exports the add-on binds to (add-on API version 10).
#include <cstdint>

#include "host/effect_runtime.h"

inline constexpr std::uint32_t kAddonApiVersion = 10;
inline constexpr std::uint32_t kOverlayTableVersion = 19010;

inline constexpr std::uint32_t kEventInitDevice = 0;
inline constexpr std::uint32_t kEventFrame = 76;

// Handler shapes. Event 76 passes four arguments, of which only the runtime is read;
// event 0 passes one, unused.
using FrameHandler = void(LW_HOST_CALL*)(effect_runtime* runtime, void*, void*, void*);
using DeviceInitHandler = void(LW_HOST_CALL*)(void* device);

// Export signatures (Microsoft x64 convention, module handles as opaque pointers).
using RegisterAddonFn = bool(LW_HOST_CALL*)(void* module, std::uint32_t apiVersion);
using UnregisterAddonFn = void(LW_HOST_CALL*)(void* module);
using GetImGuiFunctionTableFn = const void*(LW_HOST_CALL*)(std::uint32_t version);
using RegisterEventFn = void(LW_HOST_CALL*)(std::uint32_t event, void* handler);
using UnregisterEventFn = void(LW_HOST_CALL*)(std::uint32_t event, void* handler);
