// The add-on as Windows, the host and the game's plug-in loader see it: PE headers,
// resources and version information read from the built file through the real
// APIs, and the exported NAME/DESCRIPTION read from a loaded image.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "identity_host.h"

namespace {
constexpr char kName[] = "Lumenwick Sky";
constexpr char kDescription[] = "Game state for FX.";
static_assert(sizeof kName == 14 && sizeof kDescription == 19);

// Every literal the sources pass to scramble(), collected at build time.
constexpr const char* kScrambledTexts[] = {
#include "scrambled_texts.inc"
};

constexpr std::uint16_t kMarkerTypes[] = {1604, 2060, 2189, 2372, 2545, 2612, 2628,
                                          2699, 2802, 2845, 2944, 3028, 3095};
constexpr WORD kEnglishUs = 1033;

std::vector<std::uint8_t> readFile(const wchar_t* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open file");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file's headers, every read bounds-checked against the file.
struct PeFile {
    std::vector<std::uint8_t> bytes;
    IMAGE_FILE_HEADER fileHeader{};
    IMAGE_OPTIONAL_HEADER64 optional{};
    std::vector<IMAGE_SECTION_HEADER> sections;

    template <class T>
    T at(std::size_t offset) const {
        if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) throw std::out_of_range("read past file end");
        T value;
        std::memcpy(&value, bytes.data() + offset, sizeof(T));
        return value;
    }

    explicit PeFile(std::vector<std::uint8_t> data) : bytes(std::move(data)) {
        auto dos = at<IMAGE_DOS_HEADER>(0);
        if (dos.e_magic != IMAGE_DOS_SIGNATURE) throw std::runtime_error("no MZ header");
        std::size_t nt = static_cast<std::uint32_t>(dos.e_lfanew);
        if (at<DWORD>(nt) != IMAGE_NT_SIGNATURE) throw std::runtime_error("no PE signature");
        fileHeader = at<IMAGE_FILE_HEADER>(nt + 4);
        std::size_t optionalOffset = nt + 4 + sizeof(IMAGE_FILE_HEADER);
        if (fileHeader.SizeOfOptionalHeader < sizeof(IMAGE_OPTIONAL_HEADER64))
            throw std::runtime_error("short optional header");
        optional = at<IMAGE_OPTIONAL_HEADER64>(optionalOffset);
        std::size_t sectionTable = optionalOffset + fileHeader.SizeOfOptionalHeader;
        for (std::size_t i = 0; i < fileHeader.NumberOfSections; ++i)
            sections.push_back(at<IMAGE_SECTION_HEADER>(sectionTable + i * sizeof(IMAGE_SECTION_HEADER)));
    }

    const IMAGE_SECTION_HEADER& sectionOf(std::uint32_t rva) const {
        for (const auto& s : sections) {
            std::uint32_t size = std::max(s.Misc.VirtualSize, s.SizeOfRawData);
            if (rva >= s.VirtualAddress && rva - s.VirtualAddress < size) return s;
        }
        throw std::out_of_range("RVA outside every section");
    }

    std::size_t fileOffset(std::uint32_t rva) const {
        const auto& s = sectionOf(rva);
        if (rva - s.VirtualAddress >= s.SizeOfRawData) throw std::out_of_range("RVA in uninitialised data");
        return s.PointerToRawData + (rva - s.VirtualAddress);
    }

    std::string cString(std::uint32_t rva) const {
        std::string out;
        for (std::size_t offset = fileOffset(rva);; ++offset) {
            char c = at<char>(offset);
            if (!c) return out;
            out += c;
        }
    }

    IMAGE_DATA_DIRECTORY directory(int index) const { return optional.DataDirectory[index]; }
};

const PeFile& addonFile() {
    static const PeFile file(readFile(LUMENWICK_ADDON_PATH));
    return file;
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

TEST(AddonFile, HeadersDeclareRelocatableGuiDllForX64) {
    const PeFile& pe = addonFile();
    EXPECT_EQ(pe.fileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
    EXPECT_TRUE(pe.fileHeader.Characteristics & IMAGE_FILE_DLL);
    EXPECT_TRUE(pe.fileHeader.Characteristics & IMAGE_FILE_EXECUTABLE_IMAGE);
    EXPECT_FALSE(pe.fileHeader.Characteristics & IMAGE_FILE_RELOCS_STRIPPED);
    EXPECT_EQ(pe.optional.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
    EXPECT_EQ(pe.optional.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
    EXPECT_EQ(pe.optional.MajorOperatingSystemVersion, 6);
    EXPECT_EQ(pe.optional.MinorOperatingSystemVersion, 0);
    EXPECT_EQ(pe.optional.MajorSubsystemVersion, 6);
    EXPECT_EQ(pe.optional.MinorSubsystemVersion, 0);
    constexpr WORD wanted = IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE | IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA |
                            IMAGE_DLLCHARACTERISTICS_NX_COMPAT;
    EXPECT_EQ(pe.optional.DllCharacteristics & wanted, wanted);
    // Dynamic base means nothing without the relocations to apply.
    EXPECT_GT(pe.directory(IMAGE_DIRECTORY_ENTRY_BASERELOC).Size, 0u);
}

TEST(AddonFile, ExportDirectoryNamesTheAddonAndExportsTwoDataItems) {
    const PeFile& pe = addonFile();
    auto dir = pe.directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
    ASSERT_GT(dir.Size, 0u);
    auto exports = pe.at<IMAGE_EXPORT_DIRECTORY>(pe.fileOffset(dir.VirtualAddress));
    EXPECT_EQ(pe.cString(exports.Name), "Lumenwick.addon");

    std::set<std::string> names;
    for (DWORD i = 0; i < exports.NumberOfNames; ++i) {
        std::string name = pe.cString(pe.at<DWORD>(pe.fileOffset(exports.AddressOfNames) + 4 * i));
        WORD ordinal = pe.at<WORD>(pe.fileOffset(exports.AddressOfNameOrdinals) + 2 * i);
        ASSERT_LT(ordinal, exports.NumberOfFunctions);
        DWORD rva = pe.at<DWORD>(pe.fileOffset(exports.AddressOfFunctions) + 4 * ordinal);
        // Data, not code (and not a forwarder into the export directory itself).
        EXPECT_FALSE(rva >= dir.VirtualAddress && rva - dir.VirtualAddress < dir.Size) << name;
        const auto& section = pe.sectionOf(rva);
        EXPECT_FALSE(section.Characteristics & IMAGE_SCN_MEM_EXECUTE) << name;
        EXPECT_TRUE(section.Characteristics & IMAGE_SCN_MEM_WRITE) << name;
        // Null until static initialisation stores the revealed text's address.
        if (rva - section.VirtualAddress + 8 <= section.SizeOfRawData) {
            EXPECT_EQ(pe.at<std::uint64_t>(pe.fileOffset(rva)), 0u) << name;
        }
        names.insert(name);
    }
    EXPECT_EQ(names, (std::set<std::string>{"DESCRIPTION", "NAME"}));
}

// Nothing has to sit beside the add-on: the only imports are the system's own DLLs.
TEST(AddonFile, ImportsOnlySystemLibraries) {
    const PeFile& pe = addonFile();
    auto dir = pe.directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
    ASSERT_GT(dir.Size, 0u);
    std::set<std::string> dlls;
    for (std::size_t offset = pe.fileOffset(dir.VirtualAddress);; offset += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        auto descriptor = pe.at<IMAGE_IMPORT_DESCRIPTOR>(offset);
        if (descriptor.Name == 0) break;
        dlls.insert(lower(pe.cString(descriptor.Name)));
    }
    EXPECT_TRUE(dlls.count("kernel32.dll"));
    for (const auto& dll : dlls) EXPECT_TRUE(dll == "kernel32.dll" || dll == "msvcrt.dll") << dll;
    EXPECT_EQ(pe.directory(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT).Size, 0u);
}

TEST(AddonFile, HoldsNoScrambledTextInClear) {
    const auto& bytes = addonFile().bytes;
    auto contains = [&](const std::string& text) {
        return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
    };
    ASSERT_TRUE(contains("Lumenwick.addon"));  // the search itself works

    std::vector<std::string> texts(std::begin(kScrambledTexts), std::end(kScrambledTexts));
    ASSERT_NE(std::find(texts.begin(), texts.end(), kName), texts.end());
    ASSERT_NE(std::find(texts.begin(), texts.end(), kDescription), texts.end());
    for (const auto& text : texts) {
        ASSERT_FALSE(text.empty());
        EXPECT_FALSE(contains(text)) << '"' << text << '"';
    }
}

// Resources, read with the add-on mapped as data: its entry point does not run.
class AddonResources : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        module = LoadLibraryExW(LUMENWICK_ADDON_PATH, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    }
    static void TearDownTestSuite() {
        if (module) FreeLibrary(module);
        module = nullptr;
    }
    void SetUp() override { ASSERT_NE(module, nullptr) << GetLastError(); }

    static std::vector<std::uint8_t> resource(LPCWSTR type, LPCWSTR name, WORD language = kEnglishUs) {
        HRSRC found = FindResourceExW(module, type, name, language);
        if (!found) throw std::runtime_error("resource missing");
        HGLOBAL loaded = LoadResource(module, found);
        auto* data = static_cast<const std::uint8_t*>(LockResource(loaded));
        if (!data) throw std::runtime_error("resource not loadable");
        return {data, data + SizeofResource(module, found)};
    }

    static HMODULE module;
};
HMODULE AddonResources::module = nullptr;

TEST_F(AddonResources, EveryBuildMarkerHoldsOneZeroByte) {
    for (std::uint16_t type : kMarkerTypes) {
        SCOPED_TRACE(type);
        std::vector<std::uint8_t> payload;
        ASSERT_NO_THROW(payload = resource(MAKEINTRESOURCEW(type), L"FX_ASI_BUILD"));
        EXPECT_EQ(payload, std::vector<std::uint8_t>{0});
    }
}

TEST_F(AddonResources, NoMarkerForUnlistedBuilds) {
    for (std::uint16_t type : {1603, 2059, 2061, 3094, 3096}) {
        EXPECT_EQ(FindResourceExW(module, MAKEINTRESOURCEW(type), L"FX_ASI_BUILD", kEnglishUs), nullptr) << type;
        EXPECT_EQ(FindResourceW(module, L"FX_ASI_BUILD", MAKEINTRESOURCEW(type)), nullptr) << type;
    }
}

std::wstring resourceNameText(LPCWSTR name) {
    return IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<std::uintptr_t>(name)) : std::wstring(name);
}

// The complete resource directory: version information, manifest, thirteen markers.
TEST_F(AddonResources, DirectoryHoldsExactlyTheListedResources) {
    using Entry = std::tuple<std::uintptr_t, std::wstring, WORD>;  // type, name ("#n" for numeric ids), language
    std::set<Entry> found;
    struct Walk {
        std::set<Entry>* out;
        std::uintptr_t type;
        std::wstring name;
    };
    Walk walk{&found, 0, {}};
    EnumResourceTypesW(
        module,
        [](HMODULE m, LPWSTR type, LONG_PTR context) -> BOOL {
            auto* w = reinterpret_cast<Walk*>(context);
            if (!IS_INTRESOURCE(type)) {  // named types do not belong here at all
                w->out->emplace(~std::uintptr_t{0}, type, 0);
                return TRUE;
            }
            w->type = reinterpret_cast<std::uintptr_t>(type);
            EnumResourceNamesW(
                m, type,
                [](HMODULE m, LPCWSTR type, LPWSTR name, LONG_PTR context) -> BOOL {
                    auto* w = reinterpret_cast<Walk*>(context);
                    w->name = resourceNameText(name);
                    EnumResourceLanguagesW(
                        m, type, name,
                        [](HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR context) -> BOOL {
                            auto* w = reinterpret_cast<Walk*>(context);
                            w->out->emplace(w->type, w->name, language);
                            return TRUE;
                        },
                        context);
                    return TRUE;
                },
                context);
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&walk));

    std::set<Entry> expected{{16, L"#1", kEnglishUs}, {24, L"#2", kEnglishUs}};
    for (std::uint16_t type : kMarkerTypes) expected.emplace(type, L"FX_ASI_BUILD", kEnglishUs);
    EXPECT_EQ(found, expected);
}

TEST_F(AddonResources, ManifestRequestsAsInvokerAndNothingElse) {
    std::vector<std::uint8_t> manifest;
    ASSERT_NO_THROW(manifest = resource(MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(2)));
    std::string text(manifest.begin(), manifest.end());
    EXPECT_EQ(text.rfind(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)", 0), 0u);
    EXPECT_NE(text.find(R"(manifestVersion="1.0")"), std::string::npos);
    EXPECT_NE(text.find(R"(<requestedExecutionLevel level="asInvoker" uiAccess="false">)"), std::string::npos);
    // Only the trust information: no dependencies, no compatibility or DPI settings.
    for (const char* element : {"<dependency", "<compatibility", "<application", "<file", "<assemblyIdentity"})
        EXPECT_EQ(text.find(element), std::string::npos) << element;
    std::vector<std::uint8_t> source = readFile(LUMENWICK_MANIFEST_PATH);
    EXPECT_EQ(manifest, source);
}

// The version resource as a tree of keys and values, walked by its own length
// fields so that nothing beyond what is listed can hide in it.
struct VersionBlock {
    std::wstring key;
    std::vector<std::uint8_t> value;
    bool isText = false;
    std::vector<VersionBlock> children;
};

std::size_t align4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

VersionBlock parseVersionBlock(const std::uint8_t* data, std::size_t available, std::size_t& length) {
    auto word = [&](std::size_t offset) {
        if (offset + 2 > available) throw std::out_of_range("version block truncated");
        return static_cast<std::uint16_t>(data[offset] | data[offset + 1] << 8);
    };
    VersionBlock block;
    length = word(0);
    if (length < 6 || length > available) throw std::out_of_range("bad version block length");
    std::size_t valueLength = word(2);
    block.isText = word(4) == 1;
    std::size_t offset = 6;
    for (std::uint16_t c; (c = word(offset)) != 0; offset += 2) block.key += static_cast<wchar_t>(c);
    offset = align4(offset + 2);
    std::size_t valueBytes = block.isText ? valueLength * 2 : valueLength;
    if (offset + valueBytes > length) throw std::out_of_range("version value past block");
    block.value.assign(data + offset, data + offset + valueBytes);
    offset = align4(offset + valueBytes);
    while (offset < length) {
        std::size_t childLength = 0;
        block.children.push_back(parseVersionBlock(data + offset, length - offset, childLength));
        offset = align4(offset + childLength);
    }
    return block;
}

std::wstring textValue(const VersionBlock& block) {
    std::wstring out;
    for (std::size_t i = 0; i + 1 < block.value.size(); i += 2) {
        wchar_t c = static_cast<wchar_t>(block.value[i] | block.value[i + 1] << 8);
        if (!c) break;
        out += c;
    }
    return out;
}

TEST_F(AddonResources, VersionResourceHoldsExactlyTheListedEntries) {
    std::vector<std::uint8_t> raw;
    ASSERT_NO_THROW(raw = resource(MAKEINTRESOURCEW(16), MAKEINTRESOURCEW(1)));
    std::size_t length = 0;
    VersionBlock root;
    ASSERT_NO_THROW(root = parseVersionBlock(raw.data(), raw.size(), length));
    EXPECT_EQ(root.key, L"VS_VERSION_INFO");
    EXPECT_EQ(root.value.size(), sizeof(VS_FIXEDFILEINFO));

    std::vector<std::wstring> entries;
    for (const auto& top : root.children)
        for (const auto& table : top.children) {
            if (table.children.empty()) {
                std::wstring hex;
                for (std::size_t i = 0; i + 1 < table.value.size(); i += 2) {
                    wchar_t buffer[8];
                    swprintf(buffer, 8, L" %04x", table.value[i] | table.value[i + 1] << 8);
                    hex += buffer;
                }
                entries.push_back(top.key + L"/" + table.key + L" =" + hex);
            }
            for (const auto& string : table.children)
                entries.push_back(top.key + L"/" + table.key + L"/" + string.key + L" = " + textValue(string));
        }
    std::vector<std::wstring> expected{
        L"StringFileInfo/040004b0/CompanyName = Lumenwick",
        L"StringFileInfo/040004b0/FileDescription = Add-on for ReShade 6.0",
        L"StringFileInfo/040004b0/FileVersion = 0.0.0.1",
        L"StringFileInfo/040004b0/InternalName = Lumenwick",
        L"StringFileInfo/040004b0/OriginalFilename = Lumenwick.asi",
        L"StringFileInfo/040004b0/ProductName = Lumenwick",
        L"StringFileInfo/040004b0/ProductVersion = 0.0.0.1",
        L"VarFileInfo/Translation = 0400 04b0",
    };
    EXPECT_EQ(entries, expected);
}

// The same information as applications read it, through the version API.
class AddonVersion : public ::testing::Test {
protected:
    void SetUp() override {
        DWORD ignored = 0;
        DWORD size = GetFileVersionInfoSizeW(LUMENWICK_ADDON_PATH, &ignored);
        ASSERT_GT(size, 0u) << GetLastError();
        info.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(LUMENWICK_ADDON_PATH, 0, size, info.data())) << GetLastError();
    }

    const void* query(const wchar_t* path, UINT& length) {
        void* value = nullptr;
        length = 0;
        if (!VerQueryValueW(info.data(), path, &value, &length)) return nullptr;
        return value;
    }

    std::vector<std::uint8_t> info;
};

TEST_F(AddonVersion, FixedPart) {
    UINT length = 0;
    auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(query(L"\\", length));
    ASSERT_NE(fixed, nullptr);
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00000000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00000000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(fixed->dwFileFlags, 0u);
    EXPECT_EQ(fixed->dwFileOS, 0x40004u);
    EXPECT_EQ(fixed->dwFileType, 0u);
    EXPECT_EQ(fixed->dwFileSubtype, 0u);
    EXPECT_EQ(fixed->dwFileDateMS, 0u);
    EXPECT_EQ(fixed->dwFileDateLS, 0u);
}

TEST_F(AddonVersion, StringsAndTranslation) {
    UINT length = 0;
    auto* translation = static_cast<const WORD*>(query(L"\\VarFileInfo\\Translation", length));
    ASSERT_NE(translation, nullptr);
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(translation[0], 0x0400);
    EXPECT_EQ(translation[1], 0x04b0);

    const std::pair<const wchar_t*, const wchar_t*> strings[] = {
        {L"CompanyName", L"Lumenwick"},       {L"FileDescription", L"Add-on for ReShade 6.0"},
        {L"FileVersion", L"0.0.0.1"},         {L"InternalName", L"Lumenwick"},
        {L"OriginalFilename", L"Lumenwick.asi"}, {L"ProductName", L"Lumenwick"},
        {L"ProductVersion", L"0.0.0.1"},
    };
    for (const auto& [key, expected] : strings) {
        std::wstring path = std::wstring(L"\\StringFileInfo\\040004b0\\") + key;
        auto* value = static_cast<const wchar_t*>(query(path.c_str(), length));
        ASSERT_NE(value, nullptr) << std::string(key, key + wcslen(key));
        EXPECT_EQ(std::wstring(value), expected) << std::string(key, key + wcslen(key));
    }
}

// What a loading thread leaves behind: the add-on's handle and the exports as it saw them.
struct LoadedOnWorker {
    HMODULE module = nullptr;
    const char* name = nullptr;
    const char* description = nullptr;
    std::string nameCopy;
    std::string descriptionCopy;
};

const char* exportedText(HMODULE module, const char* exportName) {
    auto* slot = reinterpret_cast<const char* const*>(GetProcAddress(module, exportName));
    return slot ? *slot : nullptr;
}

// The add-on loaded as an image: its entry point runs and binds to the minimal host
// linked into this program. The loading thread is gone before anything is checked.
TEST(AddonExports, StayValidAfterTheLoadingThreadEnds) {
    ASSERT_NE(identityHostRecord(), nullptr);  // the host module is in the process
    LoadedOnWorker loaded;
    HANDLE worker = CreateThread(
        nullptr, 0,
        [](void* context) -> DWORD {
            auto* out = static_cast<LoadedOnWorker*>(context);
            out->module = LoadLibraryW(LUMENWICK_ADDON_PATH);
            if (!out->module) return GetLastError();
            out->name = exportedText(out->module, "NAME");
            out->description = exportedText(out->module, "DESCRIPTION");
            if (out->name) out->nameCopy = out->name;
            if (out->description) out->descriptionCopy = out->description;
            return 0;
        },
        &loaded, 0, nullptr);
    ASSERT_NE(worker, nullptr);
    // The handle is signalled only once the thread has ended, its detach notifications included.
    ASSERT_EQ(WaitForSingleObject(worker, 30000), WAIT_OBJECT_0);
    DWORD exitCode = STILL_ACTIVE;
    GetExitCodeThread(worker, &exitCode);
    CloseHandle(worker);
    ASSERT_EQ(exitCode, 0u) << "LoadLibraryW failed";
    ASSERT_NE(loaded.module, nullptr);

    EXPECT_EQ(loaded.nameCopy, kName);
    EXPECT_EQ(loaded.descriptionCopy, kDescription);

    // Same addresses, same bytes (terminators included), now that the loader thread is gone.
    const char* name = exportedText(loaded.module, "NAME");
    const char* description = exportedText(loaded.module, "DESCRIPTION");
    EXPECT_EQ(name, loaded.name);
    EXPECT_EQ(description, loaded.description);
    ASSERT_NE(name, nullptr);
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(std::memcmp(name, kName, sizeof kName), 0);
    EXPECT_EQ(std::memcmp(description, kDescription, sizeof kDescription), 0);

    // Both texts live in the add-on's own static storage, in writable data pages.
    MODULEINFO info{};
    ASSERT_TRUE(GetModuleInformation(GetCurrentProcess(), loaded.module, &info, sizeof info));
    auto* base = static_cast<const char*>(info.lpBaseOfDll);
    for (const char* text : {name, description}) {
        EXPECT_TRUE(text >= base && text < base + info.SizeOfImage);
        MEMORY_BASIC_INFORMATION page{};
        ASSERT_NE(VirtualQuery(text, &page, sizeof page), 0u);
        DWORD access = page.Protect & 0xFF;
        EXPECT_TRUE(access == PAGE_READWRITE || access == PAGE_WRITECOPY) << access;
    }

    // The host could read both texts when the add-on registered itself.
    const IdentityHostRecord& host = *identityHostRecord();
    EXPECT_EQ(host.registerCalls, 1);
    EXPECT_EQ(host.registeredModule, loaded.module);
    EXPECT_EQ(host.apiVersion, 10u);
    EXPECT_EQ(host.namePointer, name);
    EXPECT_EQ(host.descriptionPointer, description);
    EXPECT_STREQ(host.nameText, kName);
    EXPECT_STREQ(host.descriptionText, kDescription);

    // Another thread starting and ending in the process leaves them alone too.
    HANDLE passer = CreateThread(nullptr, 0, [](void*) -> DWORD { return 0; }, nullptr, 0, nullptr);
    ASSERT_NE(passer, nullptr);
    WaitForSingleObject(passer, 30000);
    CloseHandle(passer);
    EXPECT_EQ(std::memcmp(name, kName, sizeof kName), 0);
    EXPECT_EQ(std::memcmp(description, kDescription, sizeof kDescription), 0);

    // At unload the texts are wiped only after the add-on has unregistered.
    ASSERT_TRUE(FreeLibrary(loaded.module));
    EXPECT_EQ(host.unregisterCalls, 1);
    EXPECT_STREQ(host.nameAtUnregister, kName);
    EXPECT_STREQ(host.descriptionAtUnregister, kDescription);
}
}  // namespace
