// The add-on's life in the real loader, against the test host: every host call in
// order, for each way the host, the loader and the install folder can go. Each test
// (each parameterised suite) runs in its own process, CTest passing a filter, and
// every case unloads the add-on, so it always starts from its load-time state.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "game_support.h"

#include <psapi.h>

// What the probe DLL reports, and the two names the add-on must never look up in the
// game's own executable.
namespace {
std::vector<DWORD> probeReasons;
BOOL probeAnswer = FALSE;
int decoyCalls = 0;
}  // namespace

extern "C" {
__declspec(dllexport) void rigProbeRecord(DWORD reason) { probeReasons.push_back(reason); }
__declspec(dllexport) BOOL rigProbeAttachAnswer() { return probeAnswer; }
__declspec(dllexport) void ReShadeRegisterEvent(std::uint32_t, void*) { ++decoyCalls; }
__declspec(dllexport) void ReShadeUnregisterEvent(std::uint32_t, void*) { ++decoyCalls; }
}

namespace {
using Sequence = std::vector<std::string>;

Sequence operator+(Sequence a, const Sequence& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Sequence times(int n, const Sequence& s) {
    Sequence out;
    for (int i = 0; i < n; ++i) out = out + s;
    return out;
}

const Sequence kAttach = {"RegisterAddon(addon,10)=1", "GetImGuiFunctionTable(19010)=table", "RegisterEvent(0,h1)",
                          "RegisterEvent(76,h2)"};
const Sequence kRelease = {"UnregisterEvent(0,h1)", "UnregisterEvent(76,h2)", "UnregisterAddon(addon)"};

// The log in a compact form. Handlers are named by first appearance; anything not
// inside the add-on shows the module it came from instead.
// With a thread id, only what happened on that thread: Wine starts threads of its
// own in the process now and then, and after a stand-down each of them releases too.
Sequence compact(const std::vector<TesthostCall>& all, DWORD onlyThread = 0) {
    std::vector<TesthostCall> calls;
    for (const TesthostCall& c : all)
        if (onlyThread == 0 || c.thread == onlyThread) calls.push_back(c);
    std::map<void*, std::string> handlerNames;
    auto who = [](const TesthostCall& c) {
        return std::string(c.moduleName) == "Lumenwick.addon" ? std::string("addon") : std::string(c.moduleName);
    };
    auto handler = [&](const TesthostCall& c) {
        if (std::string(c.moduleName) != "Lumenwick.addon") return "outside:" + std::string(c.moduleName);
        auto [it, added] = handlerNames.emplace(c.handler, "h" + std::to_string(handlerNames.size() + 1));
        return it->second;
    };
    Sequence out;
    for (const TesthostCall& c : calls) {
        std::string v = std::to_string(c.value);
        switch (c.kind) {
        case TESTHOST_REGISTER_ADDON:
            out.push_back("RegisterAddon(" + who(c) + "," + v + ")=" + std::to_string(c.result));
            break;
        case TESTHOST_GET_IMGUI_TABLE:
            out.push_back("GetImGuiFunctionTable(" + v + ")=" + (c.result ? "table" : "null"));
            break;
        case TESTHOST_REGISTER_EVENT:
            out.push_back("RegisterEvent(" + v + "," + handler(c) + ")");
            break;
        case TESTHOST_UNREGISTER_EVENT:
            out.push_back("UnregisterEvent(" + v + "," + handler(c) + ")");
            break;
        case TESTHOST_UNREGISTER_ADDON:
            out.push_back("UnregisterAddon(" + who(c) + ")");
            break;
        case TESTHOST_RAISE_EVENT:
            out.push_back("raise(" + v + ")=" + std::to_string(c.result) +
                          (c.value == 76 ? ",calls=" + std::to_string(c.runtimeCalls) : ""));
            break;
        case TESTHOST_NOTE:
            out.push_back(std::string("note:") + c.name);
            break;
        default:
            out.push_back("?");
        }
    }
    return out;
}

Sequence compact(const rig::TestHost& host, DWORD onlyThread = 0) { return compact(host.calls(), onlyThread); }

// Holds what one test loaded and gives it all back, also when an assertion ends the test early.
struct Session {
    std::deque<rig::TestHost> hosts;  // references handed out stay valid
    HMODULE addon = nullptr;
    std::wstring copy;

    rig::TestHost& host(const wchar_t* fileName) {
        hosts.push_back(rig::loadTestHost(fileName));
        EXPECT_TRUE(hosts.back()) << rig::narrow(fileName) << " did not load";
        return hosts.back();
    }
    HMODULE load(const std::wstring& path) {
        addon = rig::loadAddon(path);
        return addon;
    }
    // Loads a copy of the add-on that sits in the given folder.
    HMODULE loadFrom(const std::wstring& folder) {
        copy = rig::copyAddonInto(folder);
        EXPECT_FALSE(copy.empty());
        return load(copy);
    }
    bool unloadAddon() {
        bool gone = rig::unloadModule(addon);
        addon = nullptr;
        return gone;
    }
    ~Session() {
        if (addon) rig::unloadModule(addon);
        for (auto it = hosts.rbegin(); it != hosts.rend(); ++it) rig::unloadModule(it->module);
        rig::removeAddonCopy(copy);
    }
};

class Lifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(rig::addonPath().empty()) << "Lumenwick.addon not found above the rig (or give --addon=PATH)";
        ASSERT_FALSE(rig::moduleLoaded(L"Lumenwick.addon"));
    }
    void TearDown() override { EXPECT_FALSE(rig::moduleLoaded(L"Lumenwick.addon")) << "the add-on stayed loaded"; }
    Session s;
};

TEST_F(Lifecycle, NormalLife) {
    rig::TestHost& host = s.host(L"testhost.dll");
    ASSERT_NE(s.load(rig::addonPath()), nullptr);
    EXPECT_EQ(compact(host), kAttach);

    // The exports held their texts before the add-on registered.
    std::vector<TesthostCall> calls = host.calls();
    auto exported = [&](const char* name) {
        return *reinterpret_cast<const char* const*>(reinterpret_cast<void*>(GetProcAddress(s.addon, name)));
    };
    EXPECT_TRUE(calls[0].nameFound && calls[0].descriptionFound);
    EXPECT_STREQ(calls[0].name, exported("NAME"));
    EXPECT_STREQ(calls[0].description, exported("DESCRIPTION"));
    EXPECT_GT(std::strlen(calls[0].name), 0u);
    EXPECT_EQ(calls[0].module, static_cast<void*>(s.addon));
    EXPECT_NE(calls[2].handler, calls[3].handler);

    // While bound, thread notifications call nothing and answer TRUE.
    rig::runThread();
    EXPECT_EQ(rig::callEntryPoint(s.addon, DLL_THREAD_ATTACH), TRUE);
    EXPECT_EQ(rig::callEntryPoint(s.addon, DLL_THREAD_DETACH), TRUE);
    EXPECT_EQ(host.testhost_raise_init_device(), 1);
    EXPECT_EQ(host.testhost_raise_frame(), 1);
    Sequence bound = compact(host);
    ASSERT_EQ(bound.size(), kAttach.size() + 2);
    EXPECT_EQ(bound[4], "raise(0)=1");
    EXPECT_EQ(bound[5].rfind("raise(76)=1,", 0), 0u) << bound[5];

    ASSERT_TRUE(s.unloadAddon());
    EXPECT_EQ(compact(host), bound + kRelease);
    EXPECT_EQ(host.testhost_handler_count(0), 0);
    EXPECT_EQ(host.testhost_handler_count(76), 0);
}

// A host may load and unload the add-on many times in one process: each time it
// must give back everything it took (its runtime's TLS slots and thread handles included).
TEST_F(Lifecycle, ReloadingLeavesNothingBehind) {
    rig::TestHost& host = s.host(L"testhost.dll");
    // The lowest free handle value and TLS index: each leaked one moves them up.
    auto freeHandle = [] {
        HANDLE h = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        CloseHandle(h);
        return h;
    };
    auto freeTlsIndex = [] {
        DWORD index = TlsAlloc();
        TlsFree(index);
        return index;
    };
    HANDLE handle = nullptr;
    DWORD tlsIndex = 0;
    for (int cycle = 0; cycle < 5; ++cycle) {
        SCOPED_TRACE(testing::Message() << "cycle " << cycle);
        ASSERT_NE(s.load(rig::addonPath()), nullptr);
        EXPECT_EQ(host.testhost_raise_init_device(), 1);
        EXPECT_EQ(host.testhost_raise_frame(), 1);
        rig::runThread();
        ASSERT_TRUE(s.unloadAddon());
        if (cycle == 0) {
            handle = freeHandle();
            tlsIndex = freeTlsIndex();
            continue;
        }
        EXPECT_EQ(freeHandle(), handle) << "a handle was left open";
        EXPECT_EQ(freeTlsIndex(), tlsIndex) << "a TLS slot was left allocated";
    }
}

TEST_F(Lifecycle, NoHostRefusesAttachAndCallsNothing) {
    // A null module would make GetProcAddress search this executable, which exports
    // both event names: the add-on must not end up here.
    ASSERT_EQ(reinterpret_cast<void*>(GetProcAddress(nullptr, "ReShadeUnregisterEvent")),
              reinterpret_cast<void*>(&ReShadeUnregisterEvent));
    // Nor in a module that has only half the host's exports.
    rig::TestHost& partial = s.host(L"testhost_register_only.dll");
    EXPECT_EQ(s.load(rig::addonPath()), nullptr);
    EXPECT_EQ(decoyCalls, 0);
    EXPECT_TRUE(partial.calls().empty());
}

struct RefusedAttach {
    const char* name;
    const wchar_t* host;
    int registerAnswer;
    int nullTable;
    Sequence expected;
};

class RefusedAttachTest : public Lifecycle, public ::testing::WithParamInterface<RefusedAttach> {};

// The refusal is followed by the runtime's detach call, which releases whatever was
// registered (and what was not).
TEST_P(RefusedAttachTest, DetachCallReleasesAfterTheRefusal) {
    const RefusedAttach& c = GetParam();
    rig::TestHost& host = s.host(c.host);
    TesthostConfig config;
    host.testhost_default_config(&config);
    config.registerAddonAnswer = c.registerAnswer;
    config.nullOverlayTable = c.nullTable;
    host.testhost_configure(&config);
    EXPECT_EQ(s.load(rig::addonPath()), nullptr);
    EXPECT_EQ(compact(host), c.expected);
    EXPECT_EQ(host.testhost_handler_count(0) + host.testhost_handler_count(76), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Lifecycle, RefusedAttachTest,
    ::testing::Values(
        RefusedAttach{"RegistrationAnsweredFalse", L"testhost.dll", 0, 0, Sequence{"RegisterAddon(addon,10)=0"} + kRelease},
        RefusedAttach{"NullOverlayTable", L"testhost.dll", 1, 1,
                      Sequence{"RegisterAddon(addon,10)=1", "GetImGuiFunctionTable(19010)=null"} + kRelease},
        RefusedAttach{"NoOverlayTableExport", L"testhost_no_imgui_table.dll", 1, 0,
                      Sequence{"RegisterAddon(addon,10)=1"} + kRelease}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Lifecycle, WithoutRegisterEventStaysLoadedDoingNothing) {
    rig::TestHost& host = s.host(L"testhost_no_register_event.dll");
    ASSERT_NE(s.load(rig::addonPath()), nullptr);
    EXPECT_EQ(host.testhost_raise_init_device(), 0);
    EXPECT_EQ(host.testhost_raise_frame(), 0);
    rig::runThread();
    ASSERT_TRUE(s.unloadAddon());
    EXPECT_EQ(compact(host), (Sequence{"RegisterAddon(addon,10)=1", "GetImGuiFunctionTable(19010)=table", "raise(0)=0",
                                       "raise(76)=0,calls=0"} +
                              kRelease));
}

TEST_F(Lifecycle, WithoutUnregisterEventOnlyTheAddonIsUnregistered) {
    rig::TestHost& host = s.host(L"testhost_no_unregister_event.dll");
    ASSERT_NE(s.load(rig::addonPath()), nullptr);
    ASSERT_TRUE(s.unloadAddon());
    EXPECT_EQ(compact(host), kAttach + Sequence{"UnregisterAddon(addon)"});
}

// The host runs the device-init handler from inside its own registration: the add-on
// is in a folder named plugins, so it stands down before event 76 is registered.
TEST_F(Lifecycle, StandDownDuringEventZeroRegistrationRefusesWithThreeReleases) {
    rig::TestHost& host = s.host(L"testhost.dll");
    TesthostConfig config;
    host.testhost_default_config(&config);
    config.raiseInitDeviceDuring = TESTHOST_REGISTER_EVENT;
    config.raiseInitDeviceDuringEvent = 0;
    host.testhost_configure(&config);
    EXPECT_EQ(s.loadFrom(L"plugins"), nullptr);
    EXPECT_EQ(compact(host), (Sequence{"RegisterAddon(addon,10)=1", "GetImGuiFunctionTable(19010)=table",
                                       "RegisterEvent(0,h1)", "raise(0)=1"} +
                              times(3, kRelease)));
}

TEST_F(Lifecycle, StandDownAfterAttachReleasesAtEveryLaterNotification) {
    const DWORD main = GetCurrentThreadId();
    rig::TestHost& host = s.host(L"testhost.dll");
    ASSERT_NE(s.loadFrom(L"plugins"), nullptr);
    EXPECT_EQ(host.testhost_raise_init_device(), 1);
    Sequence expected = kAttach + Sequence{"raise(0)=1"};
    EXPECT_EQ(compact(host, main), expected);

    rig::RunningThread thread = rig::startThread();
    EXPECT_EQ(compact(host, thread.id), kRelease) << "thread start";
    DWORD id = thread.id;
    rig::finishThread(thread);
    EXPECT_EQ(compact(host, id), times(2, kRelease)) << "thread end";
    EXPECT_EQ(compact(host, rig::runThread()), times(2, kRelease)) << "another thread";

    // The loader drops these answers; asked directly, the add-on refuses a thread.
    EXPECT_EQ(rig::callEntryPoint(s.addon, DLL_THREAD_ATTACH), FALSE);
    EXPECT_EQ(compact(host, main), expected = expected + kRelease);
    for (DWORD reason : {DWORD{DLL_THREAD_DETACH}, DWORD{7}}) {
        rig::callEntryPoint(s.addon, reason);
        EXPECT_EQ(compact(host, main), expected = expected + kRelease) << "reason " << reason;
    }

    ASSERT_TRUE(s.unloadAddon());
    EXPECT_EQ(compact(host, main), expected + times(2, kRelease)) << "process detach";
}

struct DetachCase {
    const char* name;
    bool standDown;
    int releases;
};

class ProcessDetachTest : public Lifecycle, public ::testing::WithParamInterface<DetachCase> {};

// What process detach answers is not observable: the C runtime's entry wrapper
// returns its own result for detach notifications, and the loader drops it anyway.
TEST_P(ProcessDetachTest, ReleasesOnceOrTwice) {
    const DetachCase& c = GetParam();
    const DWORD main = GetCurrentThreadId();
    rig::TestHost& host = s.host(L"testhost.dll");
    ASSERT_NE(c.standDown ? s.loadFrom(L"plugins") : s.load(rig::addonPath()), nullptr);
    host.testhost_raise_init_device();
    Sequence before = compact(host, main);
    ASSERT_TRUE(s.unloadAddon());
    EXPECT_EQ(compact(host, main), before + times(c.releases, kRelease));
}

INSTANTIATE_TEST_SUITE_P(Lifecycle, ProcessDetachTest,
                         ::testing::Values(DetachCase{"Bound", false, 1}, DetachCase{"StoodDown", true, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Lifecycle, FirstListedHostWins) {
    for (bool secondFirst : {false, true}) {
        Session local;
        rig::TestHost& a = local.host(secondFirst ? L"testhost_second.dll" : L"testhost.dll");
        rig::TestHost& b = local.host(secondFirst ? L"testhost.dll" : L"testhost_second.dll");
        ASSERT_NE(local.load(rig::addonPath()), nullptr);
        ASSERT_TRUE(local.unloadAddon());
        EXPECT_EQ(compact(a), kAttach + kRelease) << "host " << a.testhost_id();
        EXPECT_TRUE(b.calls().empty()) << "host " << b.testhost_id();
    }
}

TEST_F(Lifecycle, ModuleWithOnlyRegisterAddonIsPassedOver) {
    rig::TestHost& partial = s.host(L"testhost_register_only.dll");
    ASSERT_EQ(partial.testhost_exports(), 1u << (TESTHOST_REGISTER_ADDON - 1));
    rig::TestHost& host = s.host(L"testhost.dll");
    ASSERT_NE(s.load(rig::addonPath()), nullptr);
    ASSERT_TRUE(s.unloadAddon());
    EXPECT_TRUE(partial.calls().empty());
    EXPECT_EQ(compact(host), kAttach + kRelease);
}

// The search looks at the first 1024 modules listed and no further. Copies of a
// tiny module push the host to place 1025, then, with one copy gone, to 1024.
TEST_F(Lifecycle, OnlyTheFirst1024ModulesAreSearched) {
    auto moduleCount = [] {
        HMODULE modules[1];
        DWORD bytes = 0;
        K32EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &bytes);
        return bytes / sizeof(HMODULE);
    };
    wchar_t temp[MAX_PATH];
    std::wstring folder = std::wstring(temp, GetTempPathW(MAX_PATH, temp)) + L"lumenwick-fillers-" +
                          std::to_wstring(GetCurrentProcessId()) + L"\\";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    std::vector<std::wstring> files;
    std::vector<HMODULE> fillers;
    while (moduleCount() < 1024) {
        files.push_back(folder + L"filler" + std::to_wstring(files.size()) + L".dll");
        ASSERT_TRUE(CopyFileW((rig::exeDirectory() + L"filler_module.dll").c_str(), files.back().c_str(), FALSE));
        HMODULE filler = LoadLibraryW(files.back().c_str());
        ASSERT_NE(filler, nullptr) << "filler " << files.size();
        fillers.push_back(filler);
    }
    rig::TestHost& host = s.host(L"testhost.dll");
    EXPECT_EQ(s.load(rig::addonPath()), nullptr) << "host at place 1025 was found";
    EXPECT_TRUE(host.calls().empty());

    ASSERT_TRUE(rig::unloadModule(fillers.back()));
    fillers.pop_back();
    ASSERT_NE(s.load(rig::addonPath()), nullptr) << "host at place 1024 was not found";
    ASSERT_TRUE(s.unloadAddon());
    EXPECT_EQ(compact(host), kAttach + kRelease);

    for (HMODULE filler : fillers) rig::unloadModule(filler);
    for (const std::wstring& file : files) DeleteFileW(file.c_str());
    RemoveDirectoryW(folder.c_str());
}

struct FolderCase {
    const char* name;
    const wchar_t* folder;
    bool standsDown;
};

class InstallFolderTest : public Lifecycle, public ::testing::WithParamInterface<FolderCase> {};

// From a real file: the file system ignores case, the folder rule does not.
TEST_P(InstallFolderTest, DecidesAtTheFirstEventZero) {
    const FolderCase& c = GetParam();
    const DWORD main = GetCurrentThreadId();
    rig::TestHost& host = s.host(L"testhost.dll");
    ASSERT_NE(s.loadFrom(c.folder), nullptr);
    host.testhost_raise_init_device();
    host.testhost_raise_frame();
    Sequence expected = kAttach + Sequence{"raise(0)=1", compact(host, main).back()};
    if (c.standsDown) {
        EXPECT_EQ(expected.back(), "raise(76)=1,calls=0") << "a stood-down frame does nothing";
    } else {
        EXPECT_NE(expected.back(), "raise(76)=1,calls=0") << "a bound frame publishes";
    }
    EXPECT_EQ(compact(host, main), expected);
    EXPECT_EQ(compact(host, rig::runThread()), c.standsDown ? times(2, kRelease) : Sequence{});
    ASSERT_TRUE(s.unloadAddon());
    EXPECT_EQ(compact(host, main), expected + times(c.standsDown ? 2 : 1, kRelease));
}

INSTANTIATE_TEST_SUITE_P(Lifecycle, InstallFolderTest,
                         ::testing::Values(FolderCase{"plugins", L"plugins", true},
                                           FolderCase{"Plugins", L"Plugins", false},
                                           FolderCase{"pluginsSub", L"plugins\\sub", false},
                                           FolderCase{"pluginsOld", L"plugins.old", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// What the add-on counts on from mingw-w64's entry wrapper: after DllMain refuses
// the attach, DllMain sees exactly one process detach (the wrapper's), although the
// loader calls the entry point again.
TEST(LoaderProbe, RefusedAttachIsFollowedByOneDetach) {
    probeReasons.clear();
    probeAnswer = FALSE;
    EXPECT_EQ(LoadLibraryW((rig::exeDirectory() + L"loader_probe.dll").c_str()), nullptr);
    EXPECT_EQ(probeReasons, (std::vector<DWORD>{DLL_PROCESS_ATTACH, DLL_PROCESS_DETACH}));
    EXPECT_FALSE(rig::moduleLoaded(L"loader_probe.dll"));
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    rig::useCommandLine(argc, argv);
    return RUN_ALL_TESTS();
}
