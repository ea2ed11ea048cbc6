#pragma once
// A text literal carried XOR-scrambled in the image and unscrambled in place on
// first use. The stored form is computed at compile time; the plain text never
// reaches the object file.
//
//   inline constexpr auto kMaskText = scramble("x?x", 0x0123456789abcdefULL);
//   thread_local ScrambledLiteral<kMaskText> mask;   // per thread, wiped at thread exit
//   ScrambledLiteral<kNameText> name;                // process-wide, wiped at unload
#include <cstddef>
#include <cstdint>

template <std::size_t N>
struct ScrambledText {
    std::uint8_t bytes[N];  // text byte i ^ key[i % 8], terminator included
    std::uint8_t key[8];
};

template <std::size_t N>
consteval ScrambledText<N> scramble(const char (&text)[N], std::uint64_t key) {
    ScrambledText<N> out{};
    for (std::size_t i = 0; i < 8; ++i) out.key[i] = static_cast<std::uint8_t>(key >> (8 * i));
    for (std::size_t i = 0; i < N; ++i)
        out.bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(text[i]) ^ out.key[i % 8]);
    return out;
}

template <auto Text>
struct ScrambledLiteral {
    static constexpr std::size_t size = sizeof(Text.bytes);

    char buffer[size];
    bool stillScrambled;

    // Constant-initialised: a thread_local instance starts as a copy of the stored
    // form, and its destructor is registered on the thread's first use.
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
