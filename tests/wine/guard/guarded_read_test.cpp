// guardedRead and readGameMemory in the real loader: faults on memory taken away are
// contained and leave the caller's registers as they were; every other exception,
// and every fault outside the declared range, goes on to the process's handlers
// exactly as raised.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "game/game_memory.h"
#include "game/scanner.h"
#include "platform/platform.h"

// Saves every non-volatile register (with unwind codes), overwrites them all, then
// reads the byte at rcx. Only ever called on memory that faults.
extern "C" void clobberAndFault(void* address);
// Loads known values into every non-volatile register, calls faultUnderGuard, and
// answers the registers that no longer hold them: bits 0-7 rbx rbp rsi rdi r12-r15,
// bits 8-17 xmm6-xmm15, bit 31 when faultUnderGuard answered true.
extern "C" unsigned checkNonVolatiles();

std::uint8_t* faultAt = nullptr;
bool faultInMemcpy = false;  // else in clobberAndFault

// The copy game reads make: the fault lands in the C runtime's memcpy, outside the add-on.
void copyFromFaultAt(void*) {
    static volatile std::size_t size = 256;  // not known here: the library's memcpy, not an inlined copy
    std::uint8_t out[256];
    std::memcpy(out, faultAt, size);
    asm volatile("" : : "r"(out) : "memory");
}

extern "C" bool faultUnderGuard() {
    if (faultInMemcpy) return guardedRead({faultAt, faultAt + 256}, copyFromFaultAt, nullptr);
    return guardedRead({faultAt, faultAt + 1}, reinterpret_cast<GuardedRead>(clobberAndFault), faultAt);
}

namespace {


constexpr std::size_t kPage = 4096;

// Four pages: readable, no access, guard page, decommitted.
class TakenAway : public testing::Test {
protected:
    std::uint8_t* pages = nullptr;
    std::uint8_t* page(int i) const { return pages + i * kPage; }

    void SetUp() override {
        pages = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, 4 * kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        ASSERT_NE(pages, nullptr);
        std::memset(pages, 0x5A, 4 * kPage);
        DWORD old;
        ASSERT_TRUE(VirtualProtect(page(1), kPage, PAGE_NOACCESS, &old));
        ASSERT_TRUE(VirtualProtect(page(2), kPage, PAGE_READWRITE | PAGE_GUARD, &old));
        ASSERT_TRUE(VirtualFree(page(3), kPage, MEM_DECOMMIT));
    }
    void TearDown() override {
        if (pages) VirtualFree(pages, 0, MEM_RELEASE);
    }
    static DWORD protection(const void* at) {
        MEMORY_BASIC_INFORMATION info{};
        VirtualQuery(at, &info, sizeof info);
        return info.Protect;
    }
};

struct Copy {
    void* out;
    const void* from;
    std::size_t size;
};
void copy(void* context) {
    auto& c = *static_cast<Copy*>(context);
    std::memcpy(c.out, c.from, c.size);
}

TEST_F(TakenAway, AFaultedReadAnswersFalseAndTheNextReadWorks) {
    std::uint8_t out[256];
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(testing::Message() << "page " << i);
        // Straight at the page, the way a read goes when the region query is already stale.
        Copy c{out, page(i) - 16, 64};
        EXPECT_FALSE(guardedRead({page(i) - 16, page(i) + 48}, copy, &c));
        Copy fine{out, page(0) + 100, sizeof out};
        std::memset(out, 0, sizeof out);
        EXPECT_TRUE(guardedRead({page(0), page(1)}, copy, &fine));
        EXPECT_EQ(out[255], 0x5A);
    }
}

TEST_F(TakenAway, ReadGameMemoryAsksFirstAndLeavesAGuardPageGuarded) {
    std::uint8_t out[64];
    for (int i = 1; i <= 3; ++i) EXPECT_FALSE(readGameMemory(out, page(i) + 8, sizeof out)) << "page " << i;
    EXPECT_TRUE(protection(page(2)) & PAGE_GUARD) << "the guard page was touched";
    EXPECT_FALSE(readGameMemory(out, page(1) - 8, 16)) << "a span running into a page taken away";
    std::memset(out, 0, sizeof out);
    EXPECT_TRUE(readGameMemory(out, page(1) - sizeof out, sizeof out));
    EXPECT_EQ(out[0], 0x5A);
}

constexpr std::uint8_t pattern[] = {0x5A, 0x5B};

TEST_F(TakenAway, AScanThatFaultsMidwayIsAbandonedOnEveryPath) {
    // What the region walk would have seen before page 1 was taken away: pages 0 and 1.
    struct Scan {
        ByteRange range;
        const std::uint8_t* found;
    };
    for (ScanPath path : {ScanPath::sse2, ScanPath::avx2, ScanPath::avx512}) {
        if (!setScanPath(path)) continue;
        SCOPED_TRACE(path == ScanPath::sse2 ? "SSE2" : path == ScanPath::avx2 ? "AVX2" : "AVX-512");
        Scan scan{{page(0), page(2)}, page(0)};
        EXPECT_FALSE(guardedRead(
            scan.range,
            [](void* context) {
                auto& s = *static_cast<Scan*>(context);
                s.found = scanRange(s.range, pattern, "xx");
            },
            &scan));
        page(0)[kPage - 1] = 0x5B;  // a match to find once the scan stays where it may
        scan.range = {page(0), page(1)};
        EXPECT_TRUE(guardedRead(
            scan.range, [](void* context) {
                auto& s = *static_cast<Scan*>(context);
                s.found = scanRange(s.range, pattern, "xx");
            },
            &scan));
        EXPECT_EQ(scan.found, page(0) + kPage - 2);
        page(0)[kPage - 1] = 0x5A;
    }
    setScanPath(ScanPath::automatic);
}

// ---- what is not the guarded read's goes on unchanged --------------------------------

struct Seen {
    int calls = 0;
    EXCEPTION_RECORD record{};
};
Seen seen;
std::uint8_t* mendPage = nullptr;  // the handler makes this page writable and carries on

// Takes access violations on mendPage, exceptions raised with code 0xE0001234 and
// access violations raised by RaiseException without parameters.
LONG CALLBACK processHandler(EXCEPTION_POINTERS* e) {
    const EXCEPTION_RECORD& r = *e->ExceptionRecord;
    const bool violation = r.ExceptionCode == EXCEPTION_ACCESS_VIOLATION;
    const bool onMendPage = violation && r.NumberParameters >= 2 && mendPage &&
                            reinterpret_cast<std::uint8_t*>(r.ExceptionInformation[1]) >= mendPage &&
                            reinterpret_cast<std::uint8_t*>(r.ExceptionInformation[1]) < mendPage + kPage;
    const bool raised = r.ExceptionCode == 0xE0001234 || (violation && r.NumberParameters == 0);
    if (!onMendPage && !raised) return EXCEPTION_CONTINUE_SEARCH;
    ++seen.calls;
    seen.record = r;
    DWORD old;
    if (onMendPage) VirtualProtect(mendPage, kPage, PAGE_READWRITE, &old);
    return EXCEPTION_CONTINUE_EXECUTION;
}

class PassedOn : public TakenAway {
protected:
    void* handler = nullptr;
    void SetUp() override {
        TakenAway::SetUp();
        seen = {};
        handler = AddVectoredExceptionHandler(1, processHandler);
    }
    void TearDown() override {
        RemoveVectoredExceptionHandler(handler);
        mendPage = nullptr;
        TakenAway::TearDown();
    }
};

TEST_F(PassedOn, AFaultOutsideTheDeclaredRange) {
    mendPage = page(1);
    std::uint8_t out[16];
    Copy c{out, page(1), sizeof out};
    EXPECT_TRUE(guardedRead({page(0), page(1)}, copy, &c)) << "the process's handler mended it";
    ASSERT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.record.ExceptionCode, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
    EXPECT_EQ(seen.record.ExceptionInformation[0], 0u);
    EXPECT_EQ(seen.record.ExceptionInformation[1], reinterpret_cast<ULONG_PTR>(page(1)));
}

TEST_F(PassedOn, AWriteInsideIt) {
    DWORD old;
    ASSERT_TRUE(VirtualProtect(page(0), kPage, PAGE_READONLY, &old));
    mendPage = page(0);
    EXPECT_TRUE(guardedRead(
        {page(0), page(1)}, [](void* context) { static_cast<volatile std::uint8_t*>(context)[8] = 1; }, page(0)));
    ASSERT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.record.ExceptionInformation[0], 1u) << "a write";
    EXPECT_EQ(page(0)[8], 1);
}

// Parameters that look like a read fault inside the range: only the code tells.
TEST_F(PassedOn, AnyOtherExceptionOrARaisedViolation) {
    const ULONG_PTR readInRange[2] = {0, reinterpret_cast<ULONG_PTR>(page(1) + 8)};
    EXPECT_TRUE(guardedRead(
        {page(1), page(2)},
        [](void* params) { RaiseException(0xE0001234, 0, 2, static_cast<const ULONG_PTR*>(params)); },
        const_cast<ULONG_PTR*>(readInRange)));
    ASSERT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.record.ExceptionCode, 0xE0001234u);
    EXPECT_EQ(seen.record.NumberParameters, 2u);
    EXPECT_EQ(seen.record.ExceptionInformation[1], readInRange[1]);

    EXPECT_TRUE(guardedRead(
        {page(1), page(2)}, [](void*) { RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr); }, nullptr));
    ASSERT_EQ(seen.calls, 2);
    EXPECT_EQ(seen.record.ExceptionCode, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
    EXPECT_EQ(seen.record.NumberParameters, 0u);
}

// ---- the recovery restores the caller's registers ---------------------------------------

asm(R"(
    .text
    .p2align 4
    .def clobberAndFault; .scl 2; .type 32; .endef
    .seh_proc clobberAndFault
clobberAndFault:
    pushq %rbp
    .seh_pushreg %rbp
    pushq %rbx
    .seh_pushreg %rbx
    pushq %rsi
    .seh_pushreg %rsi
    pushq %rdi
    .seh_pushreg %rdi
    pushq %r12
    .seh_pushreg %r12
    pushq %r13
    .seh_pushreg %r13
    pushq %r14
    .seh_pushreg %r14
    pushq %r15
    .seh_pushreg %r15
    subq $168, %rsp
    .seh_stackalloc 168
    movdqa %xmm6, 0(%rsp)
    .seh_savexmm %xmm6, 0
    movdqa %xmm7, 16(%rsp)
    .seh_savexmm %xmm7, 16
    movdqa %xmm8, 32(%rsp)
    .seh_savexmm %xmm8, 32
    movdqa %xmm9, 48(%rsp)
    .seh_savexmm %xmm9, 48
    movdqa %xmm10, 64(%rsp)
    .seh_savexmm %xmm10, 64
    movdqa %xmm11, 80(%rsp)
    .seh_savexmm %xmm11, 80
    movdqa %xmm12, 96(%rsp)
    .seh_savexmm %xmm12, 96
    movdqa %xmm13, 112(%rsp)
    .seh_savexmm %xmm13, 112
    movdqa %xmm14, 128(%rsp)
    .seh_savexmm %xmm14, 128
    movdqa %xmm15, 144(%rsp)
    .seh_savexmm %xmm15, 144
    .seh_endprologue
    movq $-1, %rbx
    movq $-1, %rbp
    movq $-1, %rsi
    movq $-1, %rdi
    movq $-1, %r12
    movq $-1, %r13
    movq $-1, %r14
    movq $-1, %r15
    pcmpeqd %xmm6, %xmm6
    pcmpeqd %xmm7, %xmm7
    pcmpeqd %xmm8, %xmm8
    pcmpeqd %xmm9, %xmm9
    pcmpeqd %xmm10, %xmm10
    pcmpeqd %xmm11, %xmm11
    pcmpeqd %xmm12, %xmm12
    pcmpeqd %xmm13, %xmm13
    pcmpeqd %xmm14, %xmm14
    pcmpeqd %xmm15, %xmm15
    movb (%rcx), %al
    movdqa 0(%rsp), %xmm6
    movdqa 16(%rsp), %xmm7
    movdqa 32(%rsp), %xmm8
    movdqa 48(%rsp), %xmm9
    movdqa 64(%rsp), %xmm10
    movdqa 80(%rsp), %xmm11
    movdqa 96(%rsp), %xmm12
    movdqa 112(%rsp), %xmm13
    movdqa 128(%rsp), %xmm14
    movdqa 144(%rsp), %xmm15
    addq $168, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rdi
    popq %rsi
    popq %rbx
    popq %rbp
    retq
    .seh_endproc

    .p2align 4
    .def checkNonVolatiles; .scl 2; .type 32; .endef
    .seh_proc checkNonVolatiles
checkNonVolatiles:
    pushq %rbp
    .seh_pushreg %rbp
    pushq %rbx
    .seh_pushreg %rbx
    pushq %rsi
    .seh_pushreg %rsi
    pushq %rdi
    .seh_pushreg %rdi
    pushq %r12
    .seh_pushreg %r12
    pushq %r13
    .seh_pushreg %r13
    pushq %r14
    .seh_pushreg %r14
    pushq %r15
    .seh_pushreg %r15
    subq $200, %rsp
    .seh_stackalloc 200
    movdqa %xmm6, 32(%rsp)
    .seh_savexmm %xmm6, 32
    movdqa %xmm7, 48(%rsp)
    .seh_savexmm %xmm7, 48
    movdqa %xmm8, 64(%rsp)
    .seh_savexmm %xmm8, 64
    movdqa %xmm9, 80(%rsp)
    .seh_savexmm %xmm9, 80
    movdqa %xmm10, 96(%rsp)
    .seh_savexmm %xmm10, 96
    movdqa %xmm11, 112(%rsp)
    .seh_savexmm %xmm11, 112
    movdqa %xmm12, 128(%rsp)
    .seh_savexmm %xmm12, 128
    movdqa %xmm13, 144(%rsp)
    .seh_savexmm %xmm13, 144
    movdqa %xmm14, 160(%rsp)
    .seh_savexmm %xmm14, 160
    movdqa %xmm15, 176(%rsp)
    .seh_savexmm %xmm15, 176
    .seh_endprologue
    movabsq $0x1111111111111101, %rbx
    movabsq $0x1111111111111102, %rbp
    movabsq $0x1111111111111103, %rsi
    movabsq $0x1111111111111104, %rdi
    movabsq $0x1111111111111105, %r12
    movabsq $0x1111111111111106, %r13
    movabsq $0x1111111111111107, %r14
    movabsq $0x1111111111111108, %r15
    .irp n, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
    movabsq $0x2222222222222200 + \n, %rax
    movq %rax, %xmm\n
    punpcklqdq %xmm\n, %xmm\n
    .endr
    callq faultUnderGuard
    xorl %ecx, %ecx
    testb %al, %al
    jz 1f
    orl $0x80000000, %ecx
1:
    movabsq $0x1111111111111101, %rax
    cmpq %rax, %rbx
    setne %dl
    movzbl %dl, %edx
    orl %edx, %ecx
    movabsq $0x1111111111111102, %rax
    cmpq %rax, %rbp
    setne %dl
    movzbl %dl, %edx
    shll $1, %edx
    orl %edx, %ecx
    movabsq $0x1111111111111103, %rax
    cmpq %rax, %rsi
    setne %dl
    movzbl %dl, %edx
    shll $2, %edx
    orl %edx, %ecx
    movabsq $0x1111111111111104, %rax
    cmpq %rax, %rdi
    setne %dl
    movzbl %dl, %edx
    shll $3, %edx
    orl %edx, %ecx
    movabsq $0x1111111111111105, %rax
    cmpq %rax, %r12
    setne %dl
    movzbl %dl, %edx
    shll $4, %edx
    orl %edx, %ecx
    movabsq $0x1111111111111106, %rax
    cmpq %rax, %r13
    setne %dl
    movzbl %dl, %edx
    shll $5, %edx
    orl %edx, %ecx
    movabsq $0x1111111111111107, %rax
    cmpq %rax, %r14
    setne %dl
    movzbl %dl, %edx
    shll $6, %edx
    orl %edx, %ecx
    movabsq $0x1111111111111108, %rax
    cmpq %rax, %r15
    setne %dl
    movzbl %dl, %edx
    shll $7, %edx
    orl %edx, %ecx
    .irp n, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
    movabsq $0x2222222222222200 + \n, %rax
    movq %rax, %xmm0
    punpcklqdq %xmm0, %xmm0
    pcmpeqd %xmm\n, %xmm0
    pmovmskb %xmm0, %edx
    cmpl $0xFFFF, %edx
    setne %dl
    movzbl %dl, %edx
    shll $(\n + 2), %edx
    orl %edx, %ecx
    .endr
    movl %ecx, %eax
    movdqa 32(%rsp), %xmm6
    movdqa 48(%rsp), %xmm7
    movdqa 64(%rsp), %xmm8
    movdqa 80(%rsp), %xmm9
    movdqa 96(%rsp), %xmm10
    movdqa 112(%rsp), %xmm11
    movdqa 128(%rsp), %xmm12
    movdqa 144(%rsp), %xmm13
    movdqa 160(%rsp), %xmm14
    movdqa 176(%rsp), %xmm15
    addq $200, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rdi
    popq %rsi
    popq %rbx
    popq %rbp
    retq
    .seh_endproc
)");

TEST_F(TakenAway, RecoveryHandsBackEveryNonVolatileRegister) {
    for (bool inMemcpy : {false, true}) {
        faultInMemcpy = inMemcpy;
        for (int i = 1; i <= 3; ++i) {
            // A guard page gives one fault only: guard it again for the second round.
            DWORD old;
            if (i == 2) VirtualProtect(page(2), kPage, PAGE_READWRITE | PAGE_GUARD, &old);
            faultAt = page(i) + 100;
            EXPECT_EQ(checkNonVolatiles(), 0u) << "page " << i << (inMemcpy ? ", in memcpy" : "")
                                               << ": registers that changed (bit 31: no fault seen)";
        }
    }
}

}  // namespace
