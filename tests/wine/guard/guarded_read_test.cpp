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
#include "guarded_copy.h"
#include "scan_ways.h"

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


TEST_F(TakenAway, AFaultedReadAnswersFalseAndTheNextReadWorks) {
    std::uint8_t out[256];
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(testing::Message() << "page " << i);
        // Straight at the page, the way a read goes when the region query is already stale.
        GuardedCopy c{out, page(i) - 16, 64};
        EXPECT_FALSE(guardedRead({page(i) - 16, page(i) + 48}, copyGuarded, &c));
        GuardedCopy fine{out, page(0) + 100, sizeof out};
        std::memset(out, 0, sizeof out);
        EXPECT_TRUE(guardedRead({page(0), page(1)}, copyGuarded, &fine));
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
    const ScanPath pinned = pinnedScanPath();
    for (ScanPath path : kScanPaths) {
        if (!setScanPath(path)) continue;
        SCOPED_TRACE(scanPathName(path));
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
    setScanPath(pinned);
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
    GuardedCopy c{out, page(1), sizeof out};
    EXPECT_TRUE(guardedRead({page(0), page(1)}, copyGuarded, &c)) << "the process's handler mended it";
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
    # Both functions keep every non-volatile register the way the x64 rules want it:
    # pushed or saved in the prologue, with an unwind code for each.
    .macro saveNonVolatiles frame, xmmAt
    .irp r, rbp, rbx, rsi, rdi, r12, r13, r14, r15
    pushq %\r
    .seh_pushreg %\r
    .endr
    subq $\frame, %rsp
    .seh_stackalloc \frame
    .set lwAt, \xmmAt
    .irp n, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
    movdqa %xmm\n, lwAt(%rsp)
    .seh_savexmm %xmm\n, lwAt
    .set lwAt, lwAt + 16
    .endr
    .seh_endprologue
    .endm

    .macro restoreNonVolatiles frame, xmmAt
    .set lwAt, \xmmAt
    .irp n, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
    movdqa lwAt(%rsp), %xmm\n
    .set lwAt, lwAt + 16
    .endr
    addq $\frame, %rsp
    .irp r, r15, r14, r13, r12, rdi, rsi, rbx, rbp
    popq %\r
    .endr
    retq
    .endm

    .text
    .p2align 4
    .def clobberAndFault; .scl 2; .type 32; .endef
    .seh_proc clobberAndFault
clobberAndFault:
    saveNonVolatiles 168, 0
    .irp r, rbx, rbp, rsi, rdi, r12, r13, r14, r15
    movq $-1, %\r
    .endr
    .irp n, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
    pcmpeqd %xmm\n, %xmm\n
    .endr
    movb (%rcx), %al
    restoreNonVolatiles 168, 0
    .seh_endproc

    .p2align 4
    .def checkNonVolatiles; .scl 2; .type 32; .endef
    .seh_proc checkNonVolatiles
checkNonVolatiles:
    saveNonVolatiles 200, 32
    .set lwBit, 0
    .irp r, rbx, rbp, rsi, rdi, r12, r13, r14, r15
    movabsq $0x1111111111111101 + lwBit, %\r
    .set lwBit, lwBit + 1
    .endr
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
    .set lwBit, 0
    .irp r, rbx, rbp, rsi, rdi, r12, r13, r14, r15
    movabsq $0x1111111111111101 + lwBit, %rax
    cmpq %rax, %\r
    setne %dl
    movzbl %dl, %edx
    shll $lwBit, %edx
    orl %edx, %ecx
    .set lwBit, lwBit + 1
    .endr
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
    restoreNonVolatiles 200, 32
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
