// The test game: the process's main module. It loads the test host, then the add-on,
// plays a short session (device initialisation, a few frames, a thread coming and
// going) and unloads everything, then prints what the add-on asked of the host.
//
//   testgame.exe [--addon=PATH] [--frames=N] [--folder=NAME]
//
// --folder copies the add-on into a fresh folder of that name first (try plugins).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game_support.h"

int main(int argc, char** argv) {
    rig::useCommandLine(argc, argv);
    int frames = 3;
    std::wstring folder;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--frames=", 9) == 0) frames = std::atoi(argv[i] + 9);
        if (std::strncmp(argv[i], "--folder=", 9) == 0)
            folder = std::wstring(argv[i] + 9, argv[i] + std::strlen(argv[i]));
    }

    rig::TestHost host = rig::loadTestHost(L"testhost.dll");
    if (!host) {
        std::fprintf(stderr, "testgame: testhost.dll did not load from %s\n", rig::narrow(rig::exeDirectory()).c_str());
        return 2;
    }
    std::wstring addon = folder.empty() ? rig::addonPath() : rig::copyAddonInto(folder);
    if (addon.empty()) {
        std::fprintf(stderr, "testgame: Lumenwick.addon not found (give --addon=PATH)\n");
        return 2;
    }
    std::printf("game: loading %s\n", rig::narrow(addon).c_str());
    HMODULE module = rig::loadAddon(addon);
    std::printf("game: the loader %s the add-on\n", module ? "accepted" : "refused");
    if (module) {
        std::printf("game: host raises device initialisation (event 0)\n");
        host.testhost_raise_init_device();
        std::printf("game: host presents %d frame%s (event 76)\n", frames, frames == 1 ? "" : "s");
        for (int i = 0; i < frames; ++i) host.testhost_raise_frame();
        std::printf("game: a thread starts and ends\n");
        rig::runThread();
        std::printf("game: unloading the add-on\n");
        rig::unloadModule(module);
    }
    if (!folder.empty()) rig::removeAddonCopy(addon);

    std::printf("\nhost calls, in order:\n%s", host.logText().c_str());
    rig::unloadModule(host.module);
    return 0;
}
