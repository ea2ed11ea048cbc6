// libFuzzer target: the probe's reader of ReShade.log over any bytes, whole and as the
// cut beginning of a longer file. Nothing may make it read out of bounds, crash or
// hang, and what it gives stays within its bounds. Built and run by scripts/fuzz.sh.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "install/reshade_log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (bool cut : {false, true}) {
        const ReshadeLog log = parseReshadeLog(text, cut);
        if (!log.recognised && (!log.addons.empty() || !log.effects.empty())) std::abort();
        if (log.addons.size() > 256 || log.effects.size() > 1024) std::abort();
        for (const LogEffect& effect : log.effects)
            if (effect.messages.size() > 20) std::abort();
        for (const LogAddon& addon : log.addons) (void)fileNameOf(addon.path);
    }
    return 0;
}
