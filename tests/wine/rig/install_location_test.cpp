// The folder rule under the Windows path rules of the standard library, and the
// module-path lookup, linked with the add-on's own install-location code.
#include <gtest/gtest.h>

#include <filesystem>

#include "game_support.h"
#include "host/install_location.h"
#include "host/plugins_folder.h"
#include "host/self_module.h"
#include "host/stand_down.h"

// Defined by the add-on's lifecycle and identity; this program stands in for them.
HMODULE selfModule = nullptr;
std::filesystem::path moduleFilePath;
std::filesystem::path moduleFolder;

namespace {
struct FolderCase {
    const wchar_t* file;
    const wchar_t* folderName;  // file name part of the parent
    bool standsDown;
};

TEST(InstallFolder, NameOfTheFolderHoldingTheFile) {
    const FolderCase cases[] = {
        {L"D:\\Game\\plugins\\x.addon", L"plugins", true},
        {L"D:\\Game\\Plugins\\x.addon", L"Plugins", false},
        {L"D:\\Game\\PLUGINS\\x.addon", L"PLUGINS", false},
        {L"D:\\Game\\plugins\\sub\\x.addon", L"sub", false},
        {L"D:\\Game\\plugins.old\\x.addon", L"plugins.old", false},
        {L"D:\\Game\\myplugins\\x.addon", L"myplugins", false},
        {L"D:\\x.addon", L"", false},
        {L"D:x.addon", L"", false},
        {L"\\\\server\\share\\plugins\\x.addon", L"plugins", true},
        {L"\\\\server\\plugins\\x.addon", L"plugins", true},
        {L"\\\\?\\D:\\Game\\plugins\\x.addon", L"plugins", true},
        {L"D:/Game/plugins/x.addon", L"plugins", true},
        {L"D:\\Game\\plugins\\\\x.addon", L"plugins", true},
        {L"x.addon", L"", false},
        {L"", L"", false},
    };
    for (const FolderCase& c : cases) {
        std::filesystem::path folder = std::filesystem::path(c.file).parent_path();
        EXPECT_EQ(folder.filename().wstring(), c.folderName) << rig::narrow(c.file);
        EXPECT_EQ(isPluginsFolder(folder), c.standsDown) << rig::narrow(c.file);
    }
}

// libstdc++ takes no server name for a root ("\\server\\" parses as root directory
// and element); a file's path always goes on to a share, so no folder name changes.
TEST(InstallFolder, RootsAreTheirOwnParentsAndHaveNoName) {
    for (const wchar_t* root : {L"D:\\", L"D:", L"\\"}) {
        std::filesystem::path p(root);
        EXPECT_EQ(p.parent_path(), p) << rig::narrow(root);
        EXPECT_FALSE(isPluginsFolder(p));
    }
}

// Runs in the listed order within one process: standDown is never cleared.
TEST(ModulePath, FailedLookupLeavesEverythingEmpty) {
    selfModule = reinterpret_cast<HMODULE>(std::uintptr_t{0x10});  // no module there
    EXPECT_TRUE(getModulePath().empty());
    moduleFilePath = L"stale";
    onDeviceInit(nullptr);
    EXPECT_TRUE(moduleFilePath.empty());
    EXPECT_TRUE(moduleFolder.empty());
    EXPECT_FALSE(standDown);
}

TEST(ModulePath, ModuleInAFolderNamedPluginsStandsDownAndStaysDown) {
    ASSERT_FALSE(standDown);
    // Any module file will do; mapped without running its entry point.
    std::wstring copy = rig::copyAddonInto(L"plugins");
    ASSERT_FALSE(copy.empty());
    HMODULE module = LoadLibraryExW(copy.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(module, nullptr);
    selfModule = module;
    EXPECT_EQ(getModulePath(), std::filesystem::path(copy));
    for (int round = 0; round < 2; ++round) {
        onDeviceInit(nullptr);
        EXPECT_TRUE(standDown);
        EXPECT_EQ(moduleFilePath, std::filesystem::path(copy));
        EXPECT_EQ(moduleFolder.filename(), std::filesystem::path(L"plugins"));
    }
    FreeLibrary(module);
    rig::removeAddonCopy(copy);
}
}  // namespace
