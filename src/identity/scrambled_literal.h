#pragma once
// A text literal carried XOR-scrambled in the image and unscrambled in place on
// first use. The stored form is computed at compile time; the plain text never
// reaches the object file.
//
//   inline constexpr auto kMaskText = scramble("x?x", 0x0123456789abcdefULL);
//   ScrambledLiteral<kNameText> name;                     // process-wide, wiped at unload
//   LUMENWICK_PER_THREAD ThreadLiteral<kMaskText> mask;   // per thread, wiped at thread exit
#include <cstddef>
#include <cstdint>
#include <new>

#if !defined(_WIN32)
#include <cxxabi.h>
#endif

template <std::size_t N>
struct ScrambledText {
    std::uint8_t bytes[N];  // text byte i ^ key[i % 8], terminator included
    std::uint8_t key[8];
};

template <std::size_t N>
consteval ScrambledText<N> scramble(const char (&text)[N], std::uint64_t key) {
    ScrambledText<N> out{};
    for (std::size_t i = 0; i < 8; ++i) {
        out.key[i] = static_cast<std::uint8_t>(key >> (8 * i));
        // A zero key byte would store every eighth character in clear.
        if (out.key[i] == 0) throw "scramble: every key byte must be non-zero";
    }
    for (std::size_t i = 0; i < N; ++i)
        out.bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(text[i]) ^ out.key[i % 8]);
    return out;
}

template <auto Text>
struct ScrambledLiteral {
    static constexpr std::size_t size = sizeof(Text.bytes);

    char buffer[size];
    bool stillScrambled;

    // Constant-initialised, so a process-wide instance holds the stored form
    // before any code runs.
    constexpr ScrambledLiteral() : buffer{}, stillScrambled(true) {
        for (std::size_t i = 0; i < size; ++i) buffer[i] = static_cast<char>(Text.bytes[i]);
    }
    ~ScrambledLiteral() { wipe(); }
    ScrambledLiteral(const ScrambledLiteral&) = delete;
    ScrambledLiteral& operator=(const ScrambledLiteral&) = delete;

    const char* reveal() {
        if (stillScrambled) {
            for (std::size_t i = 0; i < size; ++i) buffer[i] = static_cast<char>(buffer[i] ^ Text.key[i % 8]);
            stillScrambled = false;
        }
        return buffer;
    }

    // Volatile stores: the zeroing must survive even though nothing reads the buffer afterwards.
    void wipe() {
        volatile char* bytes = buffer;
        for (std::size_t i = 0; i < size; ++i) bytes[i] = 0;
    }
};

// Per-thread instances.
//
//   LUMENWICK_PER_THREAD ThreadLiteral<kMaskText> mask;   // namespace scope, one TU
//   const char* text = mask.instance().reveal();
//
// instance() is the calling thread's ScrambledLiteral: created on the thread's first
// use (stored form copied in, stillScrambled set, wipe registered with
// onThreadExit). onThreadExit(call, arg) adds call(arg) to the calling thread's list
// of thread-exit calls, run last registered first when the thread ends (on Windows
// also on the thread that detaches the module). It answers false when the entry
// cannot be added; that instance then simply goes unwiped.
#if defined(_WIN32)
// Not C++ thread_local here: mingw-w64's GCC emulates it on the heap, and at thread
// exit the emulation frees a thread's objects before libstdc++ runs their
// destructors, so a wipe would write into freed memory (and the main thread's list
// crashes at exit). The instances sit in the module's own PE TLS block instead,
// which the loader releases only after every thread-detach callback, and a TLS
// callback of ours runs the list. Sections .tls$LWJ and .tls$LWK sort inside
// mingw-w64's template (.tls to .tls$ZZZ); lower case would sort after its end.
#define LUMENWICK_PER_THREAD __attribute__((section(".tls$LWK")))

extern "C" unsigned long _tls_index;  // mingw-w64's tlssup
extern "C" char _tls_start;           // first byte of the module's TLS template

namespace scrambled_detail {
// The objects declared LUMENWICK_PER_THREAD are the template; this is the copy of
// the calling thread.
template <class T>
T& thisThreadCopy(T& templateCopy) {
    char** blocks;  // TEB.ThreadLocalStoragePointer
    asm("movq %%gs:0x58, %0" : "=r"(blocks));
    char* block = blocks[_tls_index];
    return *reinterpret_cast<T*>(block + (reinterpret_cast<char*>(&templateCopy) - &_tls_start));
}

struct ThreadExitList {
    static constexpr std::size_t capacity = 8;
    std::size_t count;
    void (*calls[capacity])(void*);
    void* args[capacity];
};
// A section of its own: one comdat copy for the whole module.
__attribute__((section(".tls$LWJ"))) inline ThreadExitList threadExitList{};

inline void __stdcall runThreadExitList(void*, unsigned long reason, void*) {
    constexpr unsigned long processDetach = 0, threadDetach = 3;
    if (reason != processDetach && reason != threadDetach) return;
    ThreadExitList& list = thisThreadCopy(threadExitList);
    while (list.count > 0) {
        --list.count;
        list.calls[list.count](list.args[list.count]);
    }
}

using TlsCallback = void(__stdcall*)(void*, unsigned long, void*);
// Joins the image's TLS callback array (between mingw-w64's .CRT$XLA and .CRT$XLZ).
__attribute__((section(".CRT$XLL"), used)) inline const TlsCallback threadExitCallback = runThreadExitList;
}  // namespace scrambled_detail

inline bool onThreadExit(void (*call)(void*), void* arg) {
    auto& list = scrambled_detail::thisThreadCopy(scrambled_detail::threadExitList);
    if (list.count == list.capacity) return false;
    list.calls[list.count] = call;
    list.args[list.count] = arg;
    ++list.count;
    return true;
}
#else
#define LUMENWICK_PER_THREAD thread_local

extern "C" void* __dso_handle;  // the C++ runtime's handle of this module

inline bool onThreadExit(void (*call)(void*), void* arg) {
    return __cxxabiv1::__cxa_thread_atexit(call, arg, &__dso_handle) == 0;
}
#endif

// Zero-initialised and trivially destructible, so every thread starts with an empty
// slot and nothing but the registered wipe runs at its end. On Windows an instance
// must be declared LUMENWICK_PER_THREAD: instance() finds the thread's copy by the
// object's offset in the TLS template, which means nothing for any other object.
template <auto Text>
struct ThreadLiteral {
    bool created;
    alignas(ScrambledLiteral<Text>) unsigned char storage[sizeof(ScrambledLiteral<Text>)];

    ScrambledLiteral<Text>& instance() {
#if defined(_WIN32)
        ThreadLiteral& slot = scrambled_detail::thisThreadCopy(*this);
#else
        ThreadLiteral& slot = *this;
#endif
        if (!slot.created) {
            slot.created = true;
            auto* fresh = new (slot.storage) ScrambledLiteral<Text>();
            onThreadExit([](void* literal) { static_cast<ScrambledLiteral<Text>*>(literal)->wipe(); }, fresh);
            return *fresh;
        }
        return *std::launder(reinterpret_cast<ScrambledLiteral<Text>*>(slot.storage));
    }
};
