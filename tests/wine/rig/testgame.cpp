// The test game: the process's main module. It loads the test host, then the add-on,
// plays a short session (device initialisation, a few frames, a thread coming and
// going) and unloads everything, then prints what the add-on asked of the host,
// with the game's steps noted in between.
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
    std::printf("add-on: %s\n", rig::narrow(addon).c_str());
    host.testhost_note("game loads the add-on");
    HMODULE module = rig::loadAddon(addon);
    host.testhost_note(module ? "the loader accepted it" : "the loader refused it");
    if (module) {
        host.testhost_note("host initialises its device");
        host.testhost_raise_init_device();
        std::string frameNote = "host presents " + std::to_string(frames) + " frames";
        host.testhost_note(frameNote.c_str());
        for (int i = 0; i < frames; ++i) host.testhost_raise_frame();
        host.testhost_note("game starts a thread, which ends");
        rig::runThread();
        host.testhost_note("game unloads the add-on");
        rig::unloadModule(module);
    }
    if (!folder.empty()) rig::removeAddonCopy(addon);

    std::printf("host calls, in order:\n%s", host.logText().c_str());
    rig::unloadModule(host.module);
    return 0;
}
