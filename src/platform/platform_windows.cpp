#include "platform/platform.h"
#include "platform/image_header.h"
#include "platform/region_windows.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <psapi.h>

std::uint16_t localClockSecond() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return now.wSecond;
}

namespace {

struct ImageHeader {
    const std::uint8_t* base;
    DWORD size;  // 0 until read and found sound
};

void readImageSize(void* context) {
    auto& header = *static_cast<ImageHeader*>(context);
    header.size = imageSizeFromHeader(header.base);
}

}  // namespace

// GetModuleHandleA(nullptr) answers the process's record of its executable's base
// without a system call.
const std::uint8_t* mainImageBase() { return reinterpret_cast<const std::uint8_t*>(GetModuleHandleA(nullptr)); }

// The size comes from the image's own header, read like any game memory, when it is
// there and sound; else from the loader's records. Both say the same of an intact
// image, but K32GetModuleInformation reads those records through ReadProcessMemory,
// which under Wine costs some 400 us a call (a search pass over 128 MiB: about 3 ms).
ByteRange mainImageRange() {
    const HMODULE module = GetModuleHandleA(nullptr);
    const auto* base = reinterpret_cast<const std::uint8_t*>(module);
    ImageHeader header{base, 0};
    const ByteRange page{base, base + kImageHeaderPage};
    if (base && isReadable(base, kImageHeaderPage) && guardedRead(page, readImageSize, &header) && header.size)
        return {base, base + header.size};
    MODULEINFO info{};  // a failed query leaves an empty range
    K32GetModuleInformation(GetCurrentProcess(), module, &info, sizeof info);
    base = static_cast<const std::uint8_t*>(info.lpBaseOfDll);
    return {base, base + info.SizeOfImage};
}

static_assert(kMemCommit == MEM_COMMIT && kMemReserve == MEM_RESERVE && kMemFree == MEM_FREE);
static_assert(kPageNoAccess == PAGE_NOACCESS && kPageReadOnly == PAGE_READONLY && kPageReadWrite == PAGE_READWRITE &&
              kPageWriteCopy == PAGE_WRITECOPY && kPageExecute == PAGE_EXECUTE &&
              kPageExecuteRead == PAGE_EXECUTE_READ && kPageExecuteReadWrite == PAGE_EXECUTE_READWRITE &&
              kPageExecuteWriteCopy == PAGE_EXECUTE_WRITECOPY && kPageGuard == PAGE_GUARD);

bool queryOwnRegion(std::uintptr_t address, MemoryRegion& region, void*) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(reinterpret_cast<const void*>(address), &info, sizeof info) == 0) return false;
    region = memoryRegionOf(info);
    return true;
}

// ---- guarded reads ----------------------------------------------------------------
//
// The fault handler is frame-based, not vectored: Windows offers it an exception only
// while lumenwickGuardedRun is on the faulting thread's stack, and finds it through
// this module's own unwind tables. So nothing is installed in the process, nothing
// is left behind at unload, nothing happens under the loader lock, and an exception
// raised anywhere else never reaches add-on code. Recovery is the one Windows itself
// uses for a handled exception: unwind to the guarded call. It resumes at the return
// address of the call that read came from, the only place a hardware shadow stack
// lets a thread resume in a module that registers no continuation targets.

extern "C" bool lumenwickGuardedRun(const ByteRange* range, GuardedRead read, void* context);
extern "C" const char lumenwickGuardedResume[];

// rcx: the range, kept in the frame for the handler (establisher frame + 32), which
// clears it to say that read faulted; rdx: read; r8: its context. Answers 1, or 0
// after a fault.
asm(R"(
    .text
    .p2align 4
    .def lumenwickGuardedRun; .scl 3; .type 32; .endef
    .seh_proc lumenwickGuardedRun
    .seh_handler lumenwickGuardedReadHandler, @except
lumenwickGuardedRun:
    subq $40, %rsp
    .seh_stackalloc 40
    .seh_endprologue
    movq %rcx, 32(%rsp)
    movq %r8, %rcx
    callq *%rdx
lumenwickGuardedResume:
    xorl %eax, %eax
    cmpq $0, 32(%rsp)
    setne %al
    addq $40, %rsp
    retq
    .seh_endproc
)");

namespace {

// A read (never a write or an execution) that failed inside the range of the guarded
// read: the memory was taken away, made unreadable or guarded since it was asked about.
bool isFaultOfTheGuardedRead(const EXCEPTION_RECORD& record, const ByteRange& range) {
    switch (record.ExceptionCode) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_IN_PAGE_ERROR:
    case STATUS_GUARD_PAGE_VIOLATION:
        break;
    default:
        return false;
    }
    if (record.NumberParameters < 2 || record.ExceptionInformation[0] != EXCEPTION_READ_FAULT) return false;
    const auto* address = reinterpret_cast<const std::uint8_t*>(record.ExceptionInformation[1]);
    return address >= range.begin && address < range.end;
}

}  // namespace

extern "C" [[gnu::used]] EXCEPTION_DISPOSITION lumenwickGuardedReadHandler(EXCEPTION_RECORD* record, void* frame,
                                                                         CONTEXT*, DISPATCHER_CONTEXT* dispatch) {
    // Registered for dispatch only; should an unwind pass ever call it, it has nothing to do.
    if (record->ExceptionFlags & EXCEPTION_UNWIND) return ExceptionContinueSearch;
    const ByteRange*& range = *reinterpret_cast<const ByteRange**>(static_cast<char*>(frame) + 32);
    if (!range || !isFaultOfTheGuardedRead(*record, *range)) return ExceptionContinueSearch;
    range = nullptr;
    RtlUnwindEx(frame, const_cast<char*>(lumenwickGuardedResume), record, nullptr, dispatch->ContextRecord,
                dispatch->HistoryTable);
    return ExceptionContinueSearch;  // not reached: the unwind resumes the guarded call
}

bool guardedRead(ByteRange range, GuardedRead read, void* context) {
    return lumenwickGuardedRun(&range, read, context);
}
