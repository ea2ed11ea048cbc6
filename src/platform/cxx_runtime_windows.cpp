// What the statically linked C++ runtime would otherwise leave in the game's process.
// Its thread support is winpthreads, for the standard library's sake only (the add-on
// starts no thread):
// - One-time initialisation on Windows's own primitives: the Itanium ABI's guard
//   calls behind every once-initialised static, and pthread_once, which the locale
//   set-up calls. winpthreads' versions take, at first use, a TLS slot, a duplicate
//   handle of the calling thread and a heap block for it, and keep them when the
//   module unloads: every load of the add-on into a process would leak them again.
// - No process-wide exception handler (the end of this file).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>

namespace {

SRWLOCK onceLock = SRWLOCK_INIT;
CONDITION_VARIABLE onceDone = CONDITION_VARIABLE_INIT;

// Claims a not-done, not-running initialisation, waiting while another thread runs
// it. True: the caller runs it and then calls finish.
bool claim(volatile std::uint8_t& done, volatile std::uint8_t& running) {
    AcquireSRWLockExclusive(&onceLock);
    while (!done && running) SleepConditionVariableSRW(&onceDone, &onceLock, INFINITE, 0);
    const bool mine = !done;
    if (mine) running = 1;
    ReleaseSRWLockExclusive(&onceLock);
    return mine;
}

void finish(volatile std::uint8_t& done, volatile std::uint8_t& running, bool completed) {
    AcquireSRWLockExclusive(&onceLock);
    if (completed) __atomic_store_n(&done, 1, __ATOMIC_RELEASE);
    running = 0;
    ReleaseSRWLockExclusive(&onceLock);
    WakeAllConditionVariable(&onceDone);
}

// Byte 0 of a guard is the compiler's "done" flag, which its inline fast path reads.
volatile std::uint8_t* flags(std::uint64_t* guard) { return reinterpret_cast<volatile std::uint8_t*>(guard); }

}  // namespace

extern "C" int __cxa_guard_acquire(std::uint64_t* guard) { return claim(flags(guard)[0], flags(guard)[1]) ? 1 : 0; }
extern "C" void __cxa_guard_release(std::uint64_t* guard) { finish(flags(guard)[0], flags(guard)[1], true); }
extern "C" void __cxa_guard_abort(std::uint64_t* guard) { finish(flags(guard)[0], flags(guard)[1], false); }

// The add-on links with --wrap=pthread_once: every call of the standard library's
// lands here, while winpthreads' thread code (which exception support needs for its
// thread keys) stays linked unused. pthread_once_t is a long, PTHREAD_ONCE_INIT 0.
extern "C" int __wrap_pthread_once(long* once, void (*init)(void)) {
    auto* state = reinterpret_cast<volatile std::uint8_t*>(once);
    if (__atomic_load_n(&state[0], __ATOMIC_ACQUIRE)) return 0;
    if (claim(state[0], state[1])) {
        init();
        finish(state[0], state[1], true);
    }
    return 0;
}

// Exception support still links winpthreads' thread code, which adds a vectored
// exception handler at process attach, first in the chain, that swallows every
// thread-naming exception (0x406D1388) raised anywhere in the game. The add-on must
// install no handler that sees the game's exceptions: its import of the call is
// answered here with "not added", so no handler exists to outlive the module (and
// winpthreads, holding a null handle, removes nothing at unload). winpthreads then only
// stops naming its own threads without a debugger, and the add-on starts none.
// rig.addon_file fails if the add-on ever imports the call again.
namespace {
PVOID WINAPI addNoVectoredHandler(ULONG, PVECTORED_EXCEPTION_HANDLER) { return nullptr; }
}  // namespace
extern "C" {
PVOID(WINAPI* __imp_AddVectoredExceptionHandler)(ULONG, PVECTORED_EXCEPTION_HANDLER) = addNoVectoredHandler;
}
