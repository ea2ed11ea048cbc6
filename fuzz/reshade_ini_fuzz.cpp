// libFuzzer target: the probe's reader of ReShade.ini over any bytes. Nothing may make
// it read out of bounds, crash or hang; every key it gives is found again by its
// lookup, and a file it takes for no text gives none. Built and run by scripts/fuzz.sh.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "install/reshade_ini.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (bool cut : {false, true}) {
        const ReshadeIni ini = parseReshadeIni(text, cut);
        if (ini.encoding == IniEncoding::notText && !ini.entries.empty()) std::abort();
        for (const IniEntry& entry : ini.entries) {
            const std::vector<std::string>* list = iniList(ini, entry.section, entry.key);
            if (!list || list != &entry.values || list->empty()) std::abort();
        }
    }
    return 0;
}
