// What reading game memory safely costs under this Windows, and what the ways not
// taken would cost. A measurement, not a test: run it on a quiet machine.
//
//   guard_cost [--addon PATH] [--frames N]
//
// Prints, per call: the region query, copies with and without the guard, the guard
// itself, a contained fault; the alternatives (a copy through ReadProcessMemory; a
// vectored handler with a recovery point, and what it adds to every exception the
// game raises); a search pass over this image with and without the guard; and a
// settled frame through the add-on (PATH, default the one of this build).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "game/game_memory.h"
#include "game/scanner.h"
#include "platform/platform.h"
#include "guarded_copy.h"
#include "sim_driver.h"
#include "sim_game.h"

// Something to search through, in this image: pseudo-random bytes, no signature.
// Not internal: only written here, it would otherwise be optimised away.
extern std::uint8_t haystack[48u << 20];
std::uint8_t haystack[48u << 20];

namespace {

double now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Nanoseconds per call of body, best of 7 rounds of n calls.
template <class Body>
double perCall(long n, Body body) {
    double best = 1e30;
    for (int round = 0; round < 7; ++round) {
        const double start = now();
        for (long i = 0; i < n; ++i) body();
        best = std::min(best, (now() - start) * 1e9 / static_cast<double>(n));
    }
    return best;
}

volatile std::uint8_t sink;

void nothing(void*) {}

// ---- the vectored alternative: a process-wide handler and a recovery point ------------

}  // namespace

extern "C" {
struct VehSaved {
    std::uint64_t gpr[8];  // rbx rbp rsi rdi r12 r13 r14 r15
    M128A xmm[10];         // xmm6..xmm15
    std::uint64_t rsp;
};
alignas(16) VehSaved vehSaved;
volatile int vehActive = 0;
bool vehGuardedRun(void (*read)(void*), void* context);
extern const char vehRecover[];
}

asm(R"(
    .text
    .p2align 4
    .def vehGuardedRun; .scl 2; .type 32; .endef
    .seh_proc vehGuardedRun
vehGuardedRun:
    subq $40, %rsp
    .seh_stackalloc 40
    .seh_endprologue
    movq %rbx, vehSaved+0(%rip)
    movq %rbp, vehSaved+8(%rip)
    movq %rsi, vehSaved+16(%rip)
    movq %rdi, vehSaved+24(%rip)
    movq %r12, vehSaved+32(%rip)
    movq %r13, vehSaved+40(%rip)
    movq %r14, vehSaved+48(%rip)
    movq %r15, vehSaved+56(%rip)
    movdqa %xmm6, vehSaved+64(%rip)
    movdqa %xmm7, vehSaved+80(%rip)
    movdqa %xmm8, vehSaved+96(%rip)
    movdqa %xmm9, vehSaved+112(%rip)
    movdqa %xmm10, vehSaved+128(%rip)
    movdqa %xmm11, vehSaved+144(%rip)
    movdqa %xmm12, vehSaved+160(%rip)
    movdqa %xmm13, vehSaved+176(%rip)
    movdqa %xmm14, vehSaved+192(%rip)
    movdqa %xmm15, vehSaved+208(%rip)
    movq %rsp, vehSaved+224(%rip)
    movl $1, vehActive(%rip)
    movq %rcx, %rax
    movq %rdx, %rcx
    callq *%rax
    movl $0, vehActive(%rip)
    movl $1, %eax
    addq $40, %rsp
    retq
vehRecover:
    movl $0, vehActive(%rip)
    xorl %eax, %eax
    addq $40, %rsp
    retq
    .seh_endproc
)");

namespace {

LONG CALLBACK vehHandler(EXCEPTION_POINTERS* e) {
    if (!vehActive || e->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION) return EXCEPTION_CONTINUE_SEARCH;
    CONTEXT& c = *e->ContextRecord;
    DWORD64* gpr[8] = {&c.Rbx, &c.Rbp, &c.Rsi, &c.Rdi, &c.R12, &c.R13, &c.R14, &c.R15};
    for (int i = 0; i < 8; ++i) *gpr[i] = vehSaved.gpr[i];
    std::memcpy(&c.Xmm6, vehSaved.xmm, sizeof vehSaved.xmm);
    c.Rsp = vehSaved.rsp;
    c.Rip = reinterpret_cast<DWORD64>(vehRecover);
    return EXCEPTION_CONTINUE_EXECUTION;
}

LONG CALLBACK gamesOwnHandler(EXCEPTION_POINTERS* e) {
    return e->ExceptionRecord->ExceptionCode == 0xE0000001 ? EXCEPTION_CONTINUE_EXECUTION : EXCEPTION_CONTINUE_SEARCH;
}

// ---- a search pass ------------------------------------------------------------------------


struct Unguarded {
    const Signature* signatures;
    const std::uint8_t** results;
};

bool scanUnguarded(ByteRange run, void* context) {
    auto& u = *static_cast<Unguarded*>(context);
    scanRangeMany(run, u.signatures, u.results, 3);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string addon = simdriver::defaultAddonPath();
    long frames = 200000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--addon") == 0) addon = argv[i + 1];
        if (std::strcmp(argv[i], "--frames") == 0) frames = std::strtol(argv[i + 1], nullptr, 10);
    }

    auto* heap = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, 3 * 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    std::memset(heap, 1, 3 * 4096);
    DWORD old;
    VirtualProtect(heap + 2 * 4096, 4096, PAGE_NOACCESS, &old);
    std::uint8_t* noAccess = heap + 2 * 4096;
    static std::uint8_t imageBlock[2048] = {1};  // in this image's .data
    std::uint8_t out[2048];
    MEMORY_BASIC_INFORMATION info;

    std::printf("per call, best of 7 rounds (ns unless marked)\n");
    std::printf("  region query, image page        %8.1f\n",
                perCall(200000, [&] { VirtualQuery(imageBlock, &info, sizeof info); }));
    std::printf("  region query, allocated page    %8.1f\n",
                perCall(200000, [&] { VirtualQuery(heap, &info, sizeof info); }));
    for (std::size_t size : {std::size_t{111}, std::size_t{0x424}}) {
        std::printf("  copy of %4zu bytes, plain        %8.1f\n", size,
                    perCall(2000000, [&] { std::memcpy(out, heap + 100, size); sink = out[5]; }));
        std::printf("  readGameMemory of %4zu bytes    %8.1f\n", size,
                    perCall(200000, [&] { sink = readGameMemory(out, heap + 100, size); }));
    }
    std::printf("  guardedRead, nothing read       %8.1f\n",
                perCall(2000000, [&] { sink = guardedRead({heap, heap + 1}, nothing, nullptr); }));
    GuardedCopy faulting{out, noAccess, 16};
    std::printf("  a contained fault (us)          %8.2f\n",
                perCall(20000, [&] { sink = guardedRead({noAccess, noAccess + 16}, copyGuarded, &faulting); }) / 1000);

    std::printf("alternatives\n");
    SIZE_T got = 0;
    for (std::size_t size : {std::size_t{111}, std::size_t{0x424}})
        std::printf("  ReadProcessMemory, %4zu bytes   %8.1f\n", size, perCall(2000, [&] {
                        ReadProcessMemory(GetCurrentProcess(), heap + 100, out, size, &got);
                    }));
    const BOOL rpmOnNoAccess = ReadProcessMemory(GetCurrentProcess(), noAccess, out, 16, &got);
    std::printf("  ReadProcessMemory on a no-access page: %s (%zu bytes)\n", rpmOnNoAccess ? "succeeds" : "fails",
                static_cast<std::size_t>(got));
    void* veh = AddVectoredExceptionHandler(1, vehHandler);
    GuardedCopy fine{out, heap + 100, 111};
    std::printf("  vectored guard, 111-byte copy   %8.1f\n", perCall(2000000, [&] { sink = vehGuardedRun(copyGuarded, &fine); }));
    std::printf("  vectored guard, a fault (us)    %8.2f\n",
                perCall(20000, [&] { sink = vehGuardedRun(copyGuarded, &faulting); }) / 1000);
    void* games = AddVectoredExceptionHandler(0, gamesOwnHandler);
    const double withVeh = perCall(20000, [] { RaiseException(0xE0000001, 0, 0, nullptr); });
    RemoveVectoredExceptionHandler(veh);
    const double withoutVeh = perCall(20000, [] { RaiseException(0xE0000001, 0, 0, nullptr); });
    RemoveVectoredExceptionHandler(games);
    std::printf("  a game exception, handled by the game: %.0f ns, %.0f ns with the vectored guard installed\n",
                withoutVeh, withVeh);

    // A search pass over this image: three signatures that occur nowhere.
    for (std::size_t i = 0; i < sizeof haystack; ++i) haystack[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    // Made at run time: a constant would sit in this image and be found there.
    static volatile std::uint8_t seed = 0x11;
    std::uint8_t absent[3][8];
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 8; ++i) absent[k][i] = static_cast<std::uint8_t>(seed * (8 * k + i + 1) + 0x5B);
    const Signature signatures[3] = {{absent[0], "xxxxxxxx"}, {absent[1], "xxxxxxxx"}, {absent[2], "xxxxxxxx"}};
    const std::uint8_t* results[3];
    const ByteRange image = mainImageRange();
    int runs = 0;
    forEachReadableRegion(image, [](ByteRange, void* n) { return ++*static_cast<int*>(n), true; }, &runs);
    // Alternating rounds, best of each: the machine's memory bandwidth drifts. The
    // bare scan and the same scan inside one guarded read isolate the guard's cost.
    struct Bare {
        ByteRange range;
        const Signature* signatures;
        const std::uint8_t** results;
    } bare{image, signatures, results};
    auto scanBare = [](void* context) {
        auto& b = *static_cast<Bare*>(context);
        scanRangeMany(b.range, b.signatures, b.results, 3);
    };
    Unguarded u{signatures, results};
    double plain = 1e30, guarded = 1e30, direct = 1e30, wrapped = 1e30;
    for (int round = 0; round < 15; ++round) {
        plain = std::min(plain, perCall(1, [&] { forEachReadableRegion(image, scanUnguarded, &u); }) / 1e6);
        guarded = std::min(guarded, perCall(1, [&] { findSignatures(signatures, results, 3); }) / 1e6);
        direct = std::min(direct, perCall(1, [&] { scanBare(&bare); }) / 1e6);
        wrapped = std::min(wrapped, perCall(1, [&] { guardedRead(image, scanBare, &bare); }) / 1e6);
    }
    if (results[0] || results[1] || results[2]) std::printf("(a signature was found: the pass ended early)\n");
    std::printf("search pass over this image (%.1f MiB, %d readable runs), three signatures, best of 15 (ms):\n"
                "  findSignatures %.3f, its runs scanned unguarded %.3f; one scan of the image %.3f bare, %.3f guarded\n",
                static_cast<double>(image.end - image.begin) / (1 << 20), runs, guarded, plain, direct, wrapped);

    // Settled frames through the add-on.
    std::string error;
    if (!simdriver::start(simdriver::defaultHostPath(), addon, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    simdriver::host().testhost_sim_record_calls(0);
    simdriver::addEffect("Full.fx", nullptr, 0, true);
    simgame::plantCamera();
    simgame::plantWeather();
    simgame::plantFallback();
    for (int s = 0; s <= 22; ++s) simdriver::frame(std::uint16_t(s));
    const double frame = perCall(frames / 7, [] { simdriver::frame(23); });
    std::printf("settled frame through %s: %.2f us\n", addon.c_str(), frame / 1000);
    return 0;
}
