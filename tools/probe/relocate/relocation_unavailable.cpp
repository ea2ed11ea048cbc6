// The Windows build of the probe: its decoder library has no build for Windows here.
#include <cstdio>

#include "relocate/probe_relocation.h"

int relocateFiles(const std::string&, const std::string&, const CameraSignature&, bool) {
    std::fprintf(stderr, "lumenwick-probe: --previous needs the native build of the probe (lumenwick-probe on Linux): its "
                         "x86-64 decoder has no Windows build here\n");
    return 2;
}
