/*
 * Stands in for a game's memory, so that an add-on which finds its data by signature can be run
 * against it. init clears a page-aligned arena, allocates the camera object and checks that
 * nothing in the image matches yet; the plant functions then write signatures, and the set
 * functions fill in the values around them. Other functions make pages unreadable, alter the
 * recorded image size or flip page protection from a thread while a scan runs. Import hooks
 * replace a loaded module's clock and region query. All of this works on shared file-level state,
 * so init comes first.
 */
#include "sim_game.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <psapi.h>
#include <winternl.h>

#include <cstdio>
#include <cstring>

#include "byte_loop.h"
#include "game/signatures.h"

namespace simgame {
namespace {

// The add-on's own signatures (game/signatures.h: a relocated signature is pasted
// there alone), XOR-masked here with a key read at run time, so that neither the
// data nor constants folded into code carry the plain bytes.
volatile std::uint8_t patternKey = 0xA5;
// Must equal the starting value of patternKey, since masking and unmasking cancel out only with
// the same byte: 0x48 is stored as 0xED, and 0xED ^ 0xA5 gives 0x48 back.
constexpr std::uint8_t kMasked = 0xA5;
// The array is wrapped in a struct because a function cannot return a bare array.
template <std::size_t N>
struct Masked {
    std::uint8_t bytes[N];
};
template <std::size_t N>
constexpr Masked<N> masked(const std::uint8_t (&plain)[N]) {
    Masked<N> out{};
    for (std::size_t i = 0; i < N; ++i) out.bytes[i] = std::uint8_t(plain[i] ^ kMasked);
    return out;
}
constexpr std::size_t kCameraCodeSize = sizeof kCameraPattern;
constexpr std::size_t kWeatherCodeSize = sizeof kWeatherPattern;
constexpr std::size_t kFallbackCodeSize = sizeof kFallbackPattern;
constexpr auto maskedCamera = masked(kCameraPattern);
constexpr auto maskedWeather = masked(kWeatherPattern);
constexpr auto maskedFallback = masked(kFallbackPattern);

// The widest mask the add-on could use for a pattern: its own wildcards, and every
// zero byte (where this game plants displacements, or leaves them 0) free too.
template <std::size_t N>
struct WidestMask {
    char text[N + 1];
};
template <std::size_t N>
constexpr WidestMask<N> widestMask(const std::uint8_t (&pattern)[N], const char (&mask)[N + 1]) {
    WidestMask<N> out{};
    for (std::size_t i = 0; i < N; ++i) out.text[i] = (mask[i] == '?' || pattern[i] == 0) ? '?' : 'x';
    return out;
}
// Here N counts the literal's terminator, so "x?x" has N = 4 and yields a WidestMask<3>. Any
// character other than '?' becomes 'x'.
template <std::size_t N>
constexpr WidestMask<N - 1> plainMask(const char (&mask)[N]) {
    WidestMask<N - 1> out{};
    for (std::size_t i = 0; i + 1 < N; ++i) out.text[i] = mask[i] == '?' ? '?' : 'x';
    return out;
}
constexpr auto kCameraWidest = widestMask(kCameraPattern, kCameraMaskText);
constexpr auto kWeatherWidest = widestMask(kWeatherPattern, kWeatherMaskText);
constexpr auto kFallbackWidest = widestMask(kFallbackPattern, kFallbackMaskText);

void unmask(std::uint8_t* out, const std::uint8_t* masked, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = std::uint8_t(masked[i] ^ patternKey);
}

// Everything the add-on searches for lives in this one block of the image's
// writable storage. Guard bytes (0xCC, in no signature) sit between the pieces so
// that no partial match running into a block can make the add-on's
// non-backtracking scan skip it. The blocks sit at odd offsets: the add-on must
// read them unaligned. The code and its pointer variable share page 0; the
// fallback and weather blocks have pages 1 and 2 to themselves.
constexpr std::size_t kPage = 4096;
constexpr std::size_t kCodeAt = 64;
constexpr std::size_t kPointerAt = 512;
constexpr std::size_t kFallbackAt = kPage + 129;
constexpr std::size_t kWeatherAt = 2 * kPage + 323;
constexpr std::size_t kArenaSize = 3 * kPage;
// At least 16 guard bytes must remain after each piece, before the next piece or the end of its
// page. For the pointer variable that is 512 + 8 + 16 = 536, well within 4096.
static_assert(kCodeAt + kCameraCodeSize + 16 <= kPointerAt && kPointerAt + 8 + 16 <= kPage);
static_assert(kFallbackAt + kFallbackSpan + 16 <= 2 * kPage);
static_assert(kWeatherAt + kWeatherSpan + 16 <= kArenaSize);
// Protection changes apply to whole pages. Without this alignment, the pages that pageOf computes
// would not be real ones, and taking one block away would also hit its neighbours.
alignas(4096) std::uint8_t arena[kArenaSize];

// Its own pages, not the heap's: it can be decommitted and reprotected alone.
constexpr std::size_t kCameraObjectPages = 2 * kPage;
// Null until init allocates it, then kept for later init calls.
std::uint8_t* cameraObject = nullptr;

// Uses memcpy because the target may be unaligned. value must point to at least 4 bytes, whatever
// their type.
void put32(std::uint8_t* at, const void* value) { std::memcpy(at, value, 4); }

// The add-on's search rule, apart from the add-on: per readable run, the byte loop.
const std::uint8_t* scanRun(const std::uint8_t* begin, const std::uint8_t* end, const std::uint8_t* pattern,
                            const char* mask) {
    return byteLoopScan(ByteRange{begin, end}, pattern, mask);
}

// PAGE_GUARD is a modifier added to an ordinary protection: PAGE_READWRITE | PAGE_GUARD would pass
// the second test, so guard pages are refused first.
bool readable(const MEMORY_BASIC_INFORMATION& info) {
    if (info.State != MEM_COMMIT || (info.Protect & (PAGE_GUARD | PAGE_NOACCESS))) return false;
    return info.Protect & (PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                           PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY);
}

// Walks the image region by region and joins neighbouring readable regions into one run, so that a
// match may straddle a change of protection, such as read-only data beside writable data. An
// unreadable region closes the run, which is scanned before the walk goes on. The first run with a
// match decides the result.
const std::uint8_t* scanImage(const std::uint8_t* pattern, const char* mask) {
    // The image is its allocation, whatever its sizes say.
    auto* base = reinterpret_cast<const std::uint8_t*>(GetModuleHandleA(nullptr));
    const std::uint8_t* runStart = nullptr;
    const std::uint8_t* p = base;
    for (;;) {
        MEMORY_BASIC_INFORMATION region{};
        if (!VirtualQuery(p, &region, sizeof region)) break;
        if (region.State == MEM_FREE || region.AllocationBase != base) break;  // past the image's own allocation
        auto* regionEnd = static_cast<const std::uint8_t*>(region.BaseAddress) + region.RegionSize;
        if (readable(region)) {
            if (!runStart) runStart = p;
        } else if (runStart) {
            if (auto* m = scanRun(runStart, p, pattern, mask)) return m;
            runStart = nullptr;
        }
        p = regionEnd;
    }
    // The last run is still open when the walk leaves the image, so it is scanned here.
    return runStart ? scanRun(runStart, p, pattern, mask) : nullptr;
}

}  // namespace

// Row 0 is the camera, 1 the weather, 2 the fallback, the same numbering that widestMask and
// addonMask take. Bytes of a row beyond its pattern's size are left as they were.
void unmaskPatterns(std::uint8_t (&out)[3][kPlainPatternRoom]) {
    static_assert(kCameraCodeSize <= kPlainPatternRoom && kWeatherCodeSize <= kPlainPatternRoom &&
                  kFallbackCodeSize <= kPlainPatternRoom);
    unmask(out[0], maskedCamera.bytes, kCameraCodeSize);
    unmask(out[1], maskedWeather.bytes, kWeatherCodeSize);
    unmask(out[2], maskedFallback.bytes, kFallbackCodeSize);
}

const char* widestMask(int block) {
    return block == 0 ? kCameraWidest.text : block == 1 ? kWeatherWidest.text : kFallbackWidest.text;
}

// The masks are static because the caller receives a pointer into them, which must outlive the
// call. Any block other than 0 or 1 gets the fallback's mask.
const char* addonMask(int block) {
    static constexpr auto camera = plainMask(kCameraMaskText);
    static constexpr auto weather = plainMask(kWeatherMaskText);
    static constexpr auto fallback = plainMask(kFallbackMaskText);
    return block == 0 ? camera.text : block == 1 ? weather.text : fallback.text;
}

// Each signature is unmasked only for the length of the search. A null member of the result means
// that no readable run of the image matched.
FirstMatches scanOwnImage() {
    // The widest masks the add-on could use: both displacements free, and the
    // weather signature's zero bytes free too.
    std::uint8_t camera[kCameraCodeSize], weather[kWeatherCodeSize], fallback[kFallbackCodeSize];
    unmask(camera, maskedCamera.bytes, kCameraCodeSize);
    unmask(weather, maskedWeather.bytes, kWeatherCodeSize);
    unmask(fallback, maskedFallback.bytes, kFallbackCodeSize);
    FirstMatches m{scanImage(camera, kCameraWidest.text), scanImage(weather, kWeatherWidest.text),
                   scanImage(fallback, kFallbackWidest.text)};
    // The scratch copies are on the stack, outside the image; wipe them anyway.
    std::memset(camera, 0, sizeof camera);
    std::memset(weather, 0, sizeof weather);
    std::memset(fallback, 0, sizeof fallback);
    return m;
}

// May be called again: that erases planted signatures and the pointer but keeps the camera object
// with its contents. The arena must be writable at that moment, so a weather or fallback page that
// was taken away has to be given back first.
bool init() {
    std::memset(arena, 0xCC, sizeof arena);
    // The holes for the blocks are zeroed after the guard fill, so bytes in them that no plant or
    // set function writes read as 0 and not as 0xCC.
    std::memset(arena + kCodeAt, 0, kCameraCodeSize);
    std::memset(arena + kFallbackAt, 0, kFallbackSpan);
    std::memset(arena + kWeatherAt, 0, kWeatherSpan);
    std::memset(arena + kPointerAt, 0, 8);
    static_assert(kCameraObjectOffset + kCameraSpan <= kPage, "the camera block lies on the object's first page");
    if (!cameraObject)
        cameraObject = static_cast<std::uint8_t*>(
            VirtualAlloc(nullptr, kCameraObjectPages, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    // Nothing is planted at this point, so any match is a stray copy elsewhere in the executable,
    // which a search could find in place of the planted block.
    FirstMatches m = scanOwnImage();
    if (m.camera || m.weather || m.fallback) {
        std::fprintf(stderr, "simulated game: the image already matches a signature (camera %p, weather %p, fallback %p)\n",
                     static_cast<const void*>(m.camera), static_cast<const void*>(m.weather),
                     static_cast<const void*>(m.fallback));
        return false;
    }
    return cameraObject != nullptr;
}

void plantCameraCode() {
    std::uint8_t* code = arena + kCodeAt;
    unmask(code, maskedCamera.bytes, kCameraCodeSize);
    // The pointer's displacement counts from the end of its instruction.
    auto d = std::int32_t(reinterpret_cast<std::intptr_t>(arena + kPointerAt) -
                          reinterpret_cast<std::intptr_t>(code + kCameraInstructionEnd));
    // Must follow unmask, which would put the pattern's own bytes back over the displacement. If
    // the instruction ended 7 bytes into the code, d would be 512 - (64 + 7) = 441.
    put32(code + kCameraDisplacementAt, &d);
    // Other displacements stay 0, as in the pattern: a mask that does not free
    // those bytes still matches.
}

// Until this is called the variable holds null, as init left it, even if the code that refers to
// it is already planted.
void plantCameraPointer() {
    void* p = cameraObject;
    std::memcpy(arena + kPointerAt, &p, sizeof p);
}

// The address is stored without being read or checked, so it may be null or point at inaccessible
// memory.
void plantCameraPointerAt(const void* object) { std::memcpy(arena + kPointerAt, &object, sizeof object); }

void plantCamera() {
    plantCameraCode();
    plantCameraPointer();
}

// Rewrites the whole signature, so a field lying within its length falls back to the pattern's
// bytes. Call setWeather afterwards, not before.
void plantWeather() { unmask(arena + kWeatherAt, maskedWeather.bytes, kWeatherCodeSize); }
void plantFallback() { unmask(arena + kFallbackAt, maskedFallback.bytes, kFallbackCodeSize); }

namespace {
// b needs room for 107 + 4 = 111 bytes. The fields are stored one after another, so a reader on
// another thread can see a mix of old and new values.
void writeWeather(std::uint8_t* b, const WeatherFields& f) {
    put32(b + 11, &f.current);
    put32(b + 15, &f.next);
    put32(b + 19, &f.transition);
    put32(b + 59, &f.rain);
    put32(b + 107, &f.environment);
}
}  // namespace

void setWeather(const WeatherFields& f) { writeWeather(arena + kWeatherAt, f); }

// The signature goes down first so that it cannot overwrite a field within its length. at may have
// any alignment.
void plantWeatherAt(std::uint8_t* at, const WeatherFields& f) {
    unmask(at, maskedWeather.bytes, kWeatherCodeSize);
    writeWeather(at, f);
}

// Writes the values whether or not the signature is planted. The last one ends at byte 124 of the
// block.
void setFallback(const FallbackFields& f) {
    std::uint8_t* b = arena + kFallbackAt;
    put32(b + 100, &f.current);
    put32(b + 104, &f.next);
    put32(b + 120, &f.rainIndicator);
}

// Needs the object that init allocates, with its first page accessible: after takeAway on the
// camera these writes would fault until giveBack.
void setCamera(const CameraFields& f) {
    std::uint8_t* b = cameraObject + kCameraObjectOffset;
    std::memcpy(b + 0x00, f.worldView, sizeof f.worldView);
    std::memcpy(b + 0x40, f.worldViewProj, sizeof f.worldViewProj);
    std::memcpy(b + 0x80, f.viewInverse, sizeof f.viewInverse);
    std::memcpy(b + 0x420, &f.fieldOfView, 4);
}

namespace {
// The weather and fallback pages hold nothing else, so changing them leaves the camera's code and
// pointer variable on page 0 reachable.
std::uint8_t* pageOf(Block block) {
    switch (block) {
    case Block::camera: return cameraObject;
    case Block::weather: return arena + 2 * kPage;
    case Block::fallback: return arena + kPage;
    }
    return nullptr;
}
}  // namespace

bool takeAway(Block block, Hazard hazard) {
    std::uint8_t* page = pageOf(block);
    DWORD old;
    switch (hazard) {
    case Hazard::noAccess: return VirtualProtect(page, kPage, PAGE_NOACCESS, &old) != 0;
    // The system clears PAGE_GUARD on the first touch, so one access raises an exception and the
    // next succeeds, whereas a no-access page fails every time.
    case Hazard::guard: return VirtualProtect(page, kPage, PAGE_READWRITE | PAGE_GUARD, &old) != 0;
    // Only the camera object comes from VirtualAlloc. The arena belongs to the executable's image,
    // so for the other blocks this returns false without trying.
    case Hazard::decommit: return block == Block::camera && VirtualFree(page, kPage, MEM_DECOMMIT) != 0;
    }
    return false;
}

bool giveBack(Block block) {
    std::uint8_t* page = pageOf(block);
    MEMORY_BASIC_INFORMATION info{};
    if (!VirtualQuery(page, &info, sizeof info)) return false;
    // A recommitted page comes back zeroed, so the camera's fields must be set again. A page that
    // only had its protection changed keeps its contents.
    if (info.State != MEM_COMMIT) return VirtualAlloc(page, kPage, MEM_COMMIT, PAGE_READWRITE) == page;
    DWORD old;
    return VirtualProtect(page, kPage, PAGE_READWRITE, &old) != 0;
}

// Querying does not touch the page, so it does not use up a guard. The result is 0 for a
// decommitted page, and also for a failed query because info starts zeroed.
unsigned long protectionOf(Block block) {
    MEMORY_BASIC_INFORMATION info{};
    VirtualQuery(pageOf(block) + kCameraObjectOffset, &info, sizeof info);
    return info.State == MEM_COMMIT ? info.Protect : 0;
}

// ---- an overstated image ----------------------------------------------------------

namespace {
// The executable's record in the loader's module list (what K32GetModuleInformation
// reports); its SizeOfImage follows DllBase and EntryPoint.
ULONG* loaderSizeOfImage(const void* base) {
    using CurrentPeb = PEB*(WINAPI*)();
    const auto currentPeb = reinterpret_cast<CurrentPeb>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetCurrentPeb")));
    if (!currentPeb) return nullptr;
    const PEB_LDR_DATA* loader = currentPeb()->Ldr;
    const LIST_ENTRY* head = &loader->InMemoryOrderModuleList;
    for (const LIST_ENTRY* link = head->Flink; link != head; link = link->Flink) {
        // The links point at the InMemoryOrderLinks member inside each record, not at its start,
        // so the record's address is worked back from it. The list is circular and its head is no
        // record, which is why the walk ends there.
        auto* entry = CONTAINING_RECORD(link, LDR_DATA_TABLE_ENTRY, InMemoryOrderLinks);
        // Reserved3[0] covers EntryPoint. SizeOfImage takes the low four bytes of Reserved3[1],
        // hence the ULONG pointer.
        if (entry->DllBase == base) return reinterpret_cast<ULONG*>(&entry->Reserved3[1]);
    }
    return nullptr;
}
}  // namespace

// Commits a separate block after the image and raises both recorded sizes to take it in, so the
// claimed image runs on into an allocation that is not its own. Returns that block, which stays
// allocated, or null on failure.
std::uint8_t* overstateImage() {
    auto* base = reinterpret_cast<std::uint8_t*>(GetModuleHandleA(nullptr));
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    ULONG* recorded = loaderSizeOfImage(base);
    // Agreement with the header confirms that the slot found in the loader's record really is the
    // image size before anything is written to it.
    if (!recorded || *recorded != nt->OptionalHeader.SizeOfImage) {
        std::fprintf(stderr, "simulated game: no loader record of the executable's size\n");
        return nullptr;
    }
    // Allocations start on 64 KiB boundaries: the first one after the image.
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(base) + nt->OptionalHeader.SizeOfImage;
    constexpr std::uintptr_t kGranule = 0x10000;
    auto* after = static_cast<std::uint8_t*>(VirtualAlloc(reinterpret_cast<void*>((end + kGranule - 1) & ~(kGranule - 1)),
                                                           kGranule, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (!after) {
        std::fprintf(stderr, "simulated game: the address after the image is taken (error %lu)\n", GetLastError());
        return nullptr;
    }
    // With base 0x140000000 and an image end of 0x140023000, the block lands at 0x140030000 and
    // the size becomes 0x40000.
    const DWORD size = static_cast<DWORD>(after + kGranule - base);
    DWORD old;
    // Image headers are normally mapped read-only, so a plain write would fault. The former
    // protection is put back straight after it.
    if (!VirtualProtect(nt, sizeof *nt, PAGE_READWRITE, &old)) return nullptr;
    nt->OptionalHeader.SizeOfImage = size;
    VirtualProtect(nt, sizeof *nt, old, &old);
    *recorded = size;
    return after;
}

// Shrinks the recorded size to one page, 0x1000, while the image itself stays mapped in full. With
// loaderToo false only the header changes, and the loader's record keeps its former value.
bool understateImage(bool loaderToo) {
    auto* base = reinterpret_cast<std::uint8_t*>(GetModuleHandleA(nullptr));
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    ULONG* recorded = loaderSizeOfImage(base);
    if (!recorded) {
        std::fprintf(stderr, "simulated game: no loader record of the executable's size\n");
        return false;
    }
    DWORD old;
    if (!VirtualProtect(nt, sizeof *nt, PAGE_READWRITE, &old)) {
        std::fprintf(stderr, "simulated game: the header cannot be written (error %lu)\n", GetLastError());
        return false;
    }
    nt->OptionalHeader.SizeOfImage = 0x1000;
    VirtualProtect(nt, sizeof *nt, old, &old);
    if (loaderToo) *recorded = 0x1000;
    return true;
}

// ---- the page flipper ----------------------------------------------------------

namespace {
alignas(4096) std::uint8_t flipArena[4 * kPage];
volatile LONG flipping = 0;
volatile LONG64 flips = 0;
HANDLE flipper = nullptr;

// Between another thread's query and its read, a page here can turn unreadable, so a scan may
// fault on memory it has just found readable. The counter rises once per page, four times a round,
// and the stop flag is looked at only between rounds.
DWORD WINAPI flipPages(void*) {
    DWORD old;
    while (flipping) {
        for (int page = 0; page < 4; ++page) {
            VirtualProtect(flipArena + page * kPage, kPage, PAGE_NOACCESS, &old);
            VirtualProtect(flipArena + page * kPage, kPage, PAGE_READWRITE, &old);
            InterlockedIncrement64(&flips);
        }
    }
    return 0;
}
}  // namespace

void startFlipping() {
    std::memset(flipArena, 0xCC, sizeof flipArena);  // in no signature
    // Set before the thread exists: a thread that started with the flag at 0 would leave at once.
    // The counter is reset early for the same reason, so no flip is lost.
    flipping = 1;
    flips = 0;
    flipper = CreateThread(nullptr, 0, flipPages, nullptr, 0, nullptr);
}

// Waits for the thread before restoring protection and reading the count, so that no later flip
// can undo the one or change the other.
std::uint64_t stopFlipping() {
    flipping = 0;
    if (flipper) {
        WaitForSingleObject(flipper, INFINITE);
        CloseHandle(flipper);
        flipper = nullptr;
    }
    DWORD old;
    VirtualProtect(flipArena, sizeof flipArena, PAGE_READWRITE, &old);
    return static_cast<std::uint64_t>(flips);
}

// ---- the runtime's own vectored handler ------------------------------------------

namespace {
using AddVectoredHandler = PVOID(WINAPI*)(ULONG, PVECTORED_EXCEPTION_HANDLER);
PVOID runtimeHandler = nullptr;

// Every call of this program goes through here: the first one is winpthreads'
// own, made while the program starts, before main.
PVOID WINAPI addVectoredHandlerNoted(ULONG first, PVECTORED_EXCEPTION_HANDLER handler) {
    // Looked up by name because a direct call would go through the import pointer defined at the
    // end of the file and land here again.
    static const auto add = reinterpret_cast<AddVectoredHandler>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "AddVectoredExceptionHandler")));
    static bool first_call = true;
    PVOID handle = add ? add(first, handler) : nullptr;
    // Only the first call's handle is kept, even when it is null, so handlers added later are
    // never the ones dropRuntimeExceptionHandler removes.
    if (first_call) runtimeHandler = handle;
    first_call = false;
    return handle;
}
}  // namespace

// Works once: the stored handle is cleared before use, so a second call returns false and does not
// remove the same handle twice.
bool dropRuntimeExceptionHandler() {
    PVOID handle = runtimeHandler;
    runtimeHandler = nullptr;
    return handle && RemoveVectoredExceptionHandler(handle);
}

const std::uint8_t* codeArea() { return arena + kCodeAt; }
// Reads the displacement back out of the arena and adds it to the end of the instruction, which
// gives arena + 512 once plantCameraCode has run. Before that the displacement is 0 and the result
// is just the instruction's end.
const std::uint8_t* codePointerVariable() {
    std::int32_t d;
    std::memcpy(&d, arena + kCodeAt + kCameraDisplacementAt, sizeof d);
    return arena + kCodeAt + kCameraInstructionEnd + d;
}
const std::uint8_t* cameraBlock() { return cameraObject + kCameraObjectOffset; }
const std::uint8_t* weatherBlock() { return arena + kWeatherAt; }
const std::uint8_t* fallbackBlock() { return arena + kFallbackAt; }

// ---- the clock -------------------------------------------------------------

namespace {
volatile WORD clockSecond = 0;
volatile std::uint64_t clockReadCount = 0;

// Only the seconds vary, so calls made under the same clockSecond return identical times. A call
// with a null pointer still counts as a read.
void WINAPI simulatedLocalTime(LPSYSTEMTIME time) {
    clockReadCount = clockReadCount + 1;
    if (!time) return;
    SYSTEMTIME t{};
    t.wYear = 2026;
    t.wMonth = 6;
    t.wDayOfWeek = 1;
    t.wDay = 1;
    t.wHour = 12;
    t.wMinute = 0;
    t.wSecond = clockSecond;
    *time = t;
}

// Bounds-checked view of a mapped image: every RVA is tested against SizeOfImage.
struct Image {
    const std::uint8_t* base;
    DWORD size;
    template <typename T>
    const T* at(DWORD rva, DWORD count = 1) const {
        // Testing rva first keeps size - rva from wrapping around. With size 0x5000 and rva
        // 0x4FF8, 8 bytes remain: one 8-byte thunk fits, two give null.
        if (rva > size || count * sizeof(T) > size - rva) return nullptr;
        return reinterpret_cast<const T*>(base + rva);
    }
    // Returns the string only if its terminator also lies inside the image, so callers can compare
    // it without running past the end.
    const char* text(DWORD rva) const {
        for (DWORD i = rva; i < size; ++i)
            if (base[i] == '\0') return reinterpret_cast<const char*>(base + rva);
        return nullptr;
    }
};

// Points the module's import of KERNEL32.dll's function at replacement.
bool hookImport(void* module, const char* function, const void* replacement) {
    if (!module) return false;
    auto* dos = static_cast<const IMAGE_DOS_HEADER*>(module);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return false;
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(static_cast<const std::uint8_t*>(module) + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) return false;
    Image image{static_cast<const std::uint8_t*>(module), nt->OptionalHeader.SizeOfImage};
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    const auto* imports = image.at<IMAGE_IMPORT_DESCRIPTOR>(dir.VirtualAddress, dir.Size / sizeof(IMAGE_IMPORT_DESCRIPTOR));
    if (!imports) return false;
    bool hooked = false;
    for (DWORD d = 0; d < dir.Size / sizeof(IMAGE_IMPORT_DESCRIPTOR) && imports[d].Name; ++d) {
        const char* dll = image.text(imports[d].Name);
        if (!dll || lstrcmpiA(dll, "KERNEL32.dll") != 0) continue;
        // Loading overwrites the FirstThunk table with resolved addresses, while
        // OriginalFirstThunk still leads to the names. The same index k picks matching entries in
        // both.
        DWORD names = imports[d].OriginalFirstThunk ? imports[d].OriginalFirstThunk : imports[d].FirstThunk;
        for (DWORD k = 0;; ++k) {
            const auto* name = image.at<IMAGE_THUNK_DATA64>(names + k * sizeof(IMAGE_THUNK_DATA64));
            const auto* slot = image.at<IMAGE_THUNK_DATA64>(imports[d].FirstThunk + k * sizeof(IMAGE_THUNK_DATA64));
            if (!name || !slot || name->u1.AddressOfData == 0) break;
            if (IMAGE_SNAP_BY_ORDINAL64(name->u1.Ordinal)) continue;
            const auto* byName = image.at<IMAGE_IMPORT_BY_NAME>(DWORD(name->u1.AddressOfData));
            // The name follows a two-byte hint, hence the + 2.
            const char* imported = byName ? image.text(DWORD(name->u1.AddressOfData) + 2) : nullptr;
            if (!imported || std::strcmp(imported, function) != 0) continue;
            auto* target = const_cast<IMAGE_THUNK_DATA64*>(slot);
            DWORD old = 0;
            // The slot may lie on a read-only page, so it is opened for the write and its
            // protection is restored afterwards.
            if (!VirtualProtect(target, sizeof *target, PAGE_READWRITE, &old)) return false;
            target->u1.Function = reinterpret_cast<ULONGLONG>(replacement);
            VirtualProtect(target, sizeof *target, old, &old);
            hooked = true;
        }
    }
    return hooked;
}

}  // namespace

bool hookClock(void* module) { return hookImport(module, "GetLocalTime", reinterpret_cast<const void*>(&simulatedLocalTime)); }

// Wraps to a valid seconds value: 75 becomes 15.
void setClockSecond(std::uint16_t second) { clockSecond = WORD(second % 60); }
std::uint64_t clockReads() { return clockReadCount; }

// ---- the region query --------------------------------------------------------

namespace {
const void* volatile claimedPage = nullptr;
volatile std::uint64_t imageBaseQueries = 0;

// The inner VirtualQuery goes through the executable's own import, which hooking another module
// leaves alone, so it does not recurse. Queries at the image's base are counted, which shows how
// often a walk began there.
SIZE_T WINAPI claimingVirtualQuery(LPCVOID address, PMEMORY_BASIC_INFORMATION info, SIZE_T size) {
    if (address == GetModuleHandleA(nullptr)) imageBaseQueries = imageBaseQueries + 1;
    const SIZE_T answered = VirtualQuery(address, info, size);
    // A no-access page between readable ones is a region of its own.
    if (answered && claimedPage && info->BaseAddress == claimedPage && info->State == MEM_COMMIT)
        info->Protect = PAGE_READWRITE;
    return answered;
}
}  // namespace

bool hookRegionQuery(void* module) {
    return hookImport(module, "VirtualQuery", reinterpret_cast<const void*>(&claimingVirtualQuery));
}
// Changes only the answer, not the page: a no-access page reported as read-write still faults when
// read. page must be the start of a region as VirtualQuery reports it, and null ends the claim.
void claimReadable(const void* page) { claimedPage = page; }
std::uint64_t regionQueriesAtImageBase() { return imageBaseQueries; }

}  // namespace simgame

// The program's import of the call, answered by the noting forwarder above.
extern "C" {
// Calls to an imported function go through its __imp_ pointer, so defining that pointer here
// routes them to the forwarder. Its initialiser is a constant address, so it is already set when
// code that runs before main makes its call.
PVOID(WINAPI* __imp_AddVectoredExceptionHandler)(ULONG, PVECTORED_EXCEPTION_HANDLER) = simgame::addVectoredHandlerNoted;
}
