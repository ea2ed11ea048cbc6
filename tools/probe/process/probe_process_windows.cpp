// The probe's process mode: a running game looked at from outside, with query and
// VM-read rights and nothing more. The image's regions are walked by the add-on's
// own rule (forEachReadableImageRun) over VirtualQueryEx, each readable run is copied
// with ReadProcessMemory in chunks and searched by the add-on's pass (ChunkedSearch),
// and the blocks found are read and decoded by the add-on's own decoders.
//
// The copy is what this costs: under Wine a remote region query takes some 300 us and
// a copy runs near 1 GB/s, while the search itself runs at tens of GB/s. So regions
// are asked for by several threads at once, a few reader threads copy the next
// chunks while this thread searches the one before, and the search hides under the
// copy. Nothing here is in the game: the threads are the probe's own.
#include "process/probe_process.h"

#include "remote/remote_process_windows.h"

#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "search/chunked_search.h"
#include "text/formatted.h"
#include "game/camera.h"
#include "game/weather.h"
#include "install/install_process.h"
#include "platform/image_header.h"
#include "report/probe_report.h"
#include "search/region_map.h"
#include "session_table.h"

namespace {

constexpr std::size_t kQueryThreads = 4;
constexpr std::size_t kReaderThreads = 3;
constexpr std::size_t kSlotsPerReader = 2;
constexpr int kPasses = 3;  // a pass that met memory taken away mid-read runs again, as the add-on's next frame would

struct Handle {
    HANDLE h = nullptr;
    Handle() = default;
    explicit Handle(HANDLE handle) : h(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

// ---- which process -------------------------------------------------------------------

std::string imagePathOf(DWORD pid) {
    // The limited query right is all a path needs.
    Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    wchar_t path[MAX_PATH * 4];
    DWORD size = sizeof path / sizeof path[0];
    if (process.h && QueryFullProcessImageNameW(process.h, 0, path, &size)) return utf8(path);
    return "(path not available)";
}

// One process whose executable is named name (case-insensitively; ".exe" may be left
// out). Several or none: false, with the message.
bool processByName(const std::string& name, DWORD& pid, std::string& error) {
    Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (snapshot.h == INVALID_HANDLE_VALUE) {
        error = formatted("cannot list the running processes (error %lu)", GetLastError());
        return false;
    }
    std::vector<std::wstring> wanted{wide(name)};
    if (name.find('.') == std::string::npos) wanted.push_back(wide(name + ".exe"));
    std::vector<DWORD> found;
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.h, &entry); more; more = Process32NextW(snapshot.h, &entry))
        for (const std::wstring& w : wanted)
            if (CompareStringOrdinal(entry.szExeFile, -1, w.c_str(), -1, TRUE) == CSTR_EQUAL) found.push_back(entry.th32ProcessID);
    if (found.size() == 1) {
        pid = found[0];
        return true;
    }
    if (found.empty()) {
        error = "no process named " + name + " is running";
        return false;
    }
    error = formatted("%zu processes are named ", found.size()) + name + "; choose one with --pid:";
    for (DWORD candidate : found) error += formatted("\n  %8lu  ", candidate) + imagePathOf(candidate);
    return false;
}

// ---- the game's memory ---------------------------------------------------------------

struct Game {
    DWORD pid = 0;
    Handle process;
    bool waitable = false;  // opened with SYNCHRONIZE: its exit can be waited for
    std::string name;
    std::uint64_t base = 0;
    std::uint64_t loaderSize = 0;  // SizeOfImage of the loader's record
    bool is32 = false;  // a 32-bit program: its install is checked, nothing searched
};

// The handle is signalled when the process ends. An exit code of STILL_ACTIVE (259)
// says nothing: a game may exit with 259. Only where the system refused SYNCHRONIZE
// is the code all there is to go by.
bool hasExited(const Game& game) {
    if (game.waitable) return WaitForSingleObject(game.process.h, 0) == WAIT_OBJECT_0;
    DWORD code = 0;
    return GetExitCodeProcess(game.process.h, &code) && code != STILL_ACTIVE;
}

bool readGame(void* out, std::uintptr_t from, std::size_t size, void* context) {
    return readRemote(static_cast<HANDLE>(context), from, out, size);
}

bool openGame(DWORD pid, Game& game, std::string& error) {
    game.pid = pid;
    // Query information (the region walk needs it whole), VM read and the right to
    // wait for its end: nothing more. A game that refuses the wait still gets probed.
    constexpr DWORD kRead = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;
    game.process.h = OpenProcess(kRead | SYNCHRONIZE, FALSE, pid);
    game.waitable = game.process.h != nullptr;
    if (!game.process.h && GetLastError() == ERROR_ACCESS_DENIED) game.process.h = OpenProcess(kRead, FALSE, pid);
    if (!game.process.h) {
        const DWORD code = GetLastError();
        if (code == ERROR_ACCESS_DENIED)
            error = formatted("access denied to process %lu: run the probe as the user who runs the game (a game that "
                           "protects itself may refuse any reader)",
                           pid);
        else if (code == ERROR_INVALID_PARAMETER)
            error = formatted("no process with id %lu", pid);
        else
            error = formatted("cannot open process %lu (error %lu)", pid, code);
        return false;
    }
    if (hasExited(game)) {
        error = formatted("the game has exited (process %lu)", pid);
        return false;
    }
    BOOL wow64 = FALSE;
    if (IsWow64Process(game.process.h, &wow64) && wow64) {
        game.is32 = true;
        return true;
    }
    // The first module the loader lists is the executable: its base is where the
    // add-on's search begins, which the image path alone would not say.
    HMODULE first = nullptr;
    DWORD needed = 0;
    if (!K32EnumProcessModulesEx(game.process.h, &first, sizeof first, &needed, LIST_MODULES_DEFAULT) || !first) {
        error = hasExited(game) ? formatted("the game has exited (process %lu)", pid)
                                : formatted("cannot list the modules of process %lu (error %lu): is it still starting?", pid,
                                         GetLastError());
        return false;
    }
    wchar_t name[MAX_PATH];
    game.name = K32GetModuleBaseNameW(game.process.h, first, name, MAX_PATH) ? utf8(name) : "(unnamed)";
    MODULEINFO info{};
    K32GetModuleInformation(game.process.h, first, &info, sizeof info);
    game.base = reinterpret_cast<std::uintptr_t>(first);
    game.loaderSize = info.SizeOfImage;
    return true;
}

// What the image says of its size, and of the build. Answers how far the image
// probably reaches, the largest of what its header, the loader's record and its
// section table say: where the region map is asked for in slices at once. The walk
// itself ends with the image's allocation, before or after that.
std::uint64_t readImageHeaders(const Game& game, ProbeReport& report) {
    std::uint8_t page[kImageHeaderPage];
    const bool read = readRemote(game.process.h, game.base, page, sizeof page);
    report.headerSize = read ? imageSizeFromHeader(page) : 0;
    report.loaderSize = game.loaderSize;
    std::uint64_t reach = std::max<std::uint64_t>({report.headerSize, report.loaderSize, kImageHeaderPage});
    if (!read) {
        report.headerProblem = "cannot be read";
        return reach;
    }
    std::string error;
    report.headersRead = parsePeHeaders(page, sizeof page, report.headers, error);
    if (!report.headersRead) {
        report.headerProblem = "are not sound: " + error;
        return reach;
    }
    for (const PeSection& section : report.headers.sections)
        reach = std::max<std::uint64_t>(reach, std::uint64_t{section.virtualAddress} + section.virtualSize);
    RvaReader reader{game.process.h, game.base};
    report.build = readBuildInfo(report.headers, readImageRva, &reader);
    return reach;
}

// ---- the region walk -----------------------------------------------------------------

// The image's regions, asked for by several threads at once (each walks a slice of
// [begin, reach)), then answered from the map to the add-on's walk.
RegionMap mapRegions(HANDLE process, std::uint64_t begin, std::uint64_t reach) {
    const std::size_t slices = std::min<std::size_t>(kQueryThreads, 1 + static_cast<std::size_t>((reach - begin) >> 23));
    std::vector<std::vector<MemoryRegion>> found(slices);
    auto walk = [&](std::size_t k) {
        askInTurn(queryProcessRegion, process, sliceStart(begin, reach, slices, k), sliceStart(begin, reach, slices, k + 1),
                  found[k]);
    };
    std::vector<std::thread> threads;
    for (std::size_t k = 1; k < slices; ++k) threads.emplace_back(walk, k);
    walk(0);
    for (std::thread& t : threads) t.join();
    return mergeSlices(static_cast<std::uintptr_t>(begin), found, queryProcessRegion, process);
}

struct Run {
    std::uint64_t begin, end;
};

bool collectRun(ByteRange run, void* context) {
    static_cast<std::vector<Run>*>(context)->push_back(
        Run{reinterpret_cast<std::uintptr_t>(run.begin), reinterpret_cast<std::uintptr_t>(run.end)});
    return true;
}

// ---- copying and searching -----------------------------------------------------------

struct Chunk {
    std::uint64_t address;
    std::size_t size;
    bool newRun;
};

// Reader threads fill a ring of chunk buffers in order, this thread searches them in
// order; a buffer is read again only once it has been searched.
class ChunkPipeline {
public:
    ChunkPipeline(HANDLE process, const std::vector<Chunk>& chunks, std::size_t chunkSize)
        : process(process), chunks(chunks) {
        const std::size_t readers = std::min(kReaderThreads, std::max<std::size_t>(1, chunks.size()));
        slots.resize(readers * kSlotsPerReader);
        for (Slot& slot : slots) slot.bytes.reset(new std::uint8_t[kChunkRoom + chunkSize]);
        for (std::size_t k = 0; k < readers; ++k) threads.emplace_back([this] { read(); });
    }
    ~ChunkPipeline() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        toReaders.notify_all();
        for (std::thread& t : threads) t.join();
    }

    // The bytes of chunk i (searched in order), null when they could not be read.
    std::uint8_t* take(std::size_t i) {
        Slot& slot = slots[i % slots.size()];
        std::unique_lock<std::mutex> lock(mutex);
        toSearcher.wait(lock, [&] { return slot.index == i && (slot.state == Slot::ready || slot.state == Slot::failed); });
        return slot.state == Slot::ready ? slot.bytes.get() + kChunkRoom : nullptr;
    }
    void release(std::size_t i) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            slots[i % slots.size()].state = Slot::free;
        }
        toReaders.notify_all();
    }

private:
    struct Slot {
        enum State { free, reading, ready, failed } state = free;
        std::size_t index = SIZE_MAX;
        std::unique_ptr<std::uint8_t[]> bytes;
    };

    void read() {
        for (;;) {
            std::size_t i;
            Slot* slot;
            {
                std::unique_lock<std::mutex> lock(mutex);
                toReaders.wait(lock, [&] {
                    return stopping || next == chunks.size() || slots[next % slots.size()].state == Slot::free;
                });
                if (stopping || next == chunks.size()) return;
                i = next++;
                slot = &slots[i % slots.size()];
                slot->state = Slot::reading;
                slot->index = i;
            }
            const Chunk& chunk = chunks[i];
            SIZE_T got = 0;
            const bool ok = ReadProcessMemory(process, reinterpret_cast<const void*>(chunk.address),
                                              slot->bytes.get() + kChunkRoom, chunk.size, &got) &&
                            got == chunk.size;
            {
                std::lock_guard<std::mutex> lock(mutex);
                slot->state = ok ? Slot::ready : Slot::failed;
            }
            toSearcher.notify_one();
        }
    }

    HANDLE process;
    const std::vector<Chunk>& chunks;
    std::vector<Slot> slots;
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::condition_variable toReaders, toSearcher;
    std::size_t next = 0;
    bool stopping = false;
};

struct PassResult {
    bool faulted = false;
    std::uint64_t faultAt = 0;
    std::uint64_t bytesSearched = 0;
};

// The add-on's search pass: the image's readable runs in order, each copied in chunks
// and searched; a chunk that cannot be read ends the pass with nothing found, as a
// fault in the add-on's guarded pass does.
PassResult searchPass(HANDLE process, const std::vector<Run>& runs, std::size_t chunkSize, ChunkedSearch& search) {
    std::vector<Chunk> chunks;
    for (const Run& run : runs)
        for (std::uint64_t at = run.begin; at < run.end; at += chunkSize)
            chunks.push_back(Chunk{at, static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize, run.end - at)),
                                   at == run.begin});
    PassResult result;
    ChunkPipeline pipeline(process, chunks, chunkSize);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        std::uint8_t* bytes = pipeline.take(i);
        if (!bytes) {
            result.faulted = true;
            result.faultAt = chunks[i].address;
            break;
        }
        result.bytesSearched += chunks[i].size;
        const bool all = searchChunk(search, chunks[i].address, bytes, chunks[i].size, chunks[i].newRun);
        pipeline.release(i);
        if (all) break;
    }
    return result;
}

// ---- the blocks ----------------------------------------------------------------------

// What the add-on's lookups make of the matches now: the camera's pointer followed,
// each block taken only if all of it is readable.
void settleBlocks(const Game& game, ProbeReport& report) {
    for (std::size_t b = 0; b < kGameBlockCount; ++b) {
        BlockFinding& block = report.blocks[b];
        if (!block.matched) continue;
        const auto kind = static_cast<GameBlock>(b);
        if (kind == GameBlock::camera) {
            const CameraSignature& signature = report.cameraSignature;
            block.leadRead = followCameraLead(static_cast<std::uintptr_t>(block.match), signature.displacementAt,
                                              signature.instructionEnd, readGame, game.process.h, block.lead);
            block.block = block.leadRead ? block.lead.block : 0;
        } else {
            block.block = block.match;
        }
        block.blockReadable = block.block &&
                              isRangeReadable(static_cast<std::uintptr_t>(block.block), blockSpan(kind), queryProcessRegion,
                                              game.process.h);
        block.found = block.blockReadable;
    }
}

struct BlockCopies {
    std::uint8_t camera[kCameraBlockSpan];
    std::uint8_t weather[kWeatherBlockSpan];
    std::uint8_t fallback[kFallbackBlockSpan];
    bool read[kGameBlockCount] = {};
};

// Reads the found blocks now and decodes them; readNow[b]: block b could be read.
void readValues(const Game& game, ProbeReport& report, bool readNow[kGameBlockCount]) {
    BlockCopies copies;
    std::uint8_t* into[kGameBlockCount] = {copies.camera, copies.weather, copies.fallback};
    for (std::size_t b = 0; b < kGameBlockCount; ++b) {
        const BlockFinding& block = report.blocks[b];
        readNow[b] = block.found && readRemote(game.process.h, block.block, into[b], blockSpan(static_cast<GameBlock>(b)));
    }
    report.weatherSource = decodeBlockCopies(readNow[0] ? copies.camera : nullptr, report.blocks[1].found,
                                             readNow[1] ? copies.weather : nullptr, readNow[2] ? copies.fallback : nullptr,
                                             report.values);
    judgeCameraCopy(report, readNow[0] ? copies.camera : nullptr);
    report.haveValues = true;
}

enum class Outcome { ok, gone, failed };

Outcome probeGame(Game& game, std::size_t chunkSize, const CameraSignature* camera, ProbeReport& report, std::string& error,
                  bool withInstall = true) {
    report = ProbeReport{};
    if (camera) {
        report.cameraSignature = *camera;
        report.cameraSignatureGiven = true;
    }
    report.pid = game.pid;
    report.name = game.name;
    report.base = game.base;
    const std::uint64_t reach = readImageHeaders(game, report);
    // The install first, as a player meets it: ReShade's module, the add-on's, the files beside them.
    std::string installError;
    report.haveInstall = withInstall;
    if (withInstall && !checkRunningInstall(game.process.h, report.install, installError))
        report.install = installNotChecked(installError);

    Signature signatures[kGameBlockCount];
    for (std::size_t b = 0; b < kGameBlockCount; ++b) signatures[b] = blockSignature(static_cast<GameBlock>(b));
    signatures[0] = report.cameraSignature.signature();
    ChunkedSearch search;
    for (int pass = 0; pass < kPasses; ++pass) {
        RegionMap walk = mapRegions(game.process.h, game.base, game.base + reach);
        std::vector<Run> runs;
        forEachReadableImageRun(reinterpret_cast<const std::uint8_t*>(game.base), queryMap, &walk, collectRun, &runs);
        report.size = walk.imageEnd > game.base ? walk.imageEnd - game.base : 0;
        report.regions = walk.imageRegions;
        report.runs = runs.size();
        report.seamsAskedAgain += walk.seamsAskedAgain;
        startChunkedSearch(search, signatures, kGameBlockCount);
        const PassResult result = searchPass(game.process.h, runs, chunkSize, search);
        ++report.passes;
        report.bytesSearched = result.bytesSearched;
        report.passFaulted = result.faulted;
        report.faultAt = result.faultAt;
        if (!result.faulted) break;
        ++report.faultedPasses;
        if (hasExited(game)) {
            error = formatted("the game (process %lu) exited while it was read", game.pid);
            return Outcome::gone;
        }
    }
    for (std::size_t b = 0; b < kGameBlockCount && !report.passFaulted; ++b) {
        report.blocks[b].matched = search.found[b];
        report.blocks[b].match = search.match[b];
    }
    settleBlocks(game, report);
    bool readNow[kGameBlockCount];
    readValues(game, report, readNow);
    if (hasExited(game)) {
        error = formatted("the game (process %lu) exited while it was read", game.pid);
        return Outcome::gone;
    }
    return Outcome::ok;
}

// ---- --watch ---------------------------------------------------------------------------

HANDLE stopWatching = nullptr;

BOOL WINAPI onConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    SetEvent(stopWatching);
    return TRUE;
}

int watch(Game& game, const ProbeReport& found, const ProcessOptions& options) {
    std::FILE* csv = nullptr;
    if (!options.csvPath.empty()) {
        csv = _wfopen(wide(options.csvPath).c_str(), L"wb");
        if (!csv) return cannotWrite(options.csvPath);
        if (!writeAll(csv, sessionCsvHeader())) {
            // The cause before fclose can change errno.
            const int status = cannotWrite(options.csvPath);
            std::fclose(csv);
            return status;
        }
    }
    if (!writeAll(stdout, sessionTableColumns())) {
        const int status = cannotWrite("standard output");
        if (csv) std::fclose(csv);
        return status;
    }
    stopWatching = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
    // Waiting on the process too: its end is seen the moment it comes.
    const HANDLE wakers[2] = {stopWatching, game.process.h};
    const DWORD wakerCount = game.waitable ? 2 : 1;
    const auto start = std::chrono::steady_clock::now();
    ProbeReport report = found;
    int status = exitStatusOf(found);
    for (long second = 0; options.watchSeconds == 0 || second < static_cast<long>(options.watchSeconds); ++second) {
        if (second > 0) {
            const auto due = start + std::chrono::seconds(second);
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
            if (WaitForMultipleObjects(wakerCount, wakers, FALSE, static_cast<DWORD>(std::max<long long>(0, wait.count()))) ==
                WAIT_OBJECT_0)
                break;
        }
        if (hasExited(game)) {
            std::fflush(stdout);
            std::fprintf(stderr, "lumenwick-probe: the game has exited (process %lu)\n", game.pid);
            status = 2;
            break;
        }
        bool readNow[kGameBlockCount];
        readValues(game, report, readNow);
        if (!writeAll(stdout, markedRow(report, sessionTableRow(second, phaseColumn(report), blocksColumn(report, readNow), report.values)))) {
            status = cannotWrite("standard output");
            break;
        }
        if (csv) {
            SYSTEMTIME now;
            GetLocalTime(&now);
            if (!writeAll(csv, sessionCsvRow(second, static_cast<double>(second), now.wSecond, "lumenwick-probe", report.values))) {
                status = cannotWrite(options.csvPath);
                break;
            }
        }
    }
    SetConsoleCtrlHandler(onConsoleControl, FALSE);
    CloseHandle(stopWatching);
    if (csv && std::fclose(csv) != 0 && status != 2) status = cannotWrite(options.csvPath);
    return status;
}

// A 32-bit game: the add-on cannot run there, which its install check says, as for a
// 32-bit ReShade in a folder; the add-on's search is not made.
int reportThirtyTwoBitGame(const Game& game, bool json) {
    std::string why;
    InstallReport install;
    if (!checkRunningInstall(game.process.h, install, why)) install = installNotChecked(why);
    const std::string text =
        json ? installJsonReport(install)
             : formatted("image     process %lu is a 32-bit program: the add-on loads into 64-bit games only; nothing searched\n",
                         game.pid) +
                   installText(install);
    if (!writeAll(stdout, text)) return cannotWrite("standard output");
    return installExitStatus(install);  // 1: the 32-bit game is a problem of its own
}

}  // namespace

bool probeProcessOnce(std::uint32_t pid, std::size_t chunkSize, ProbeReport& report, std::string& error) {
    Game game;
    if (!openGame(pid, game, error)) return false;
    if (game.is32) {
        error = formatted("process %lu is a 32-bit program: the add-on loads into 64-bit games only", pid);
        return false;
    }
    return probeGame(game, chunkSize, nullptr, report, error, false) == Outcome::ok;
}

int probeRunningGame(const ProcessOptions& options) {
    DWORD pid = options.pid;
    std::string error;
    if (!pid && !processByName(options.name, pid, error)) {
        std::fprintf(stderr, "lumenwick-probe: %s\n", error.c_str());
        return 2;
    }
    Game game;
    ProbeReport report;
    const bool opened = openGame(pid, game, error);
    if (opened && game.is32) return reportThirtyTwoBitGame(game, options.json);
    if (!opened || probeGame(game, options.chunkSize, options.cameraSignatureGiven ? &options.cameraSignature : nullptr, report, error) !=
                                              Outcome::ok) {
        std::fprintf(stderr, "lumenwick-probe: %s\n", error.c_str());
        return 2;
    }
    if (options.json || !options.watch) {
        if (!writeAll(stdout, options.json ? jsonReport(report) : textReport(report))) return cannotWrite("standard output");
        return exitStatusOf(report);
    }
    // The report's head, then one row per second.
    ProbeReport head = report;
    head.haveValues = false;
    std::string text = textReport(head);
    text.erase(text.rfind("\n\n") + 1);
    if (!writeAll(stdout, text)) return cannotWrite("standard output");
    return watch(game, report, options);
}
