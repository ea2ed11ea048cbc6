#include "identity/scrambled_literal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr char kPlain[] = "probe text over two key rounds";
constexpr auto kProbe = scramble(kPlain, 0x6e21b4d98fa3c75bULL);
constexpr std::size_t kSize = sizeof kPlain;

// Per-thread, as the lookup masks are.
LUMENWICK_PER_THREAD ThreadLiteral<kProbe> probe;

// What a thread-exit observer saw of one thread's buffer.
struct Seen {
    const char* buffer = nullptr;
    unsigned char bytes[kSize];
};

void copyBuffer(void* seen) {
    auto& s = *static_cast<Seen*>(seen);
    std::memcpy(s.bytes, s.buffer, kSize);
}

// Runs on a fresh thread: one observer registered before the literal's first use
// (so it runs after the literal's wipe, the list running last registered first) and
// one after it (so it runs before the wipe).
void observeThreadEnd(Seen& afterWipe, Seen& beforeWipe) {
    std::memset(afterWipe.bytes, 0xAA, kSize);
    std::memset(beforeWipe.bytes, 0xAA, kSize);
    std::thread([&] {
        ASSERT_TRUE(onThreadExit(copyBuffer, &afterWipe));
        afterWipe.buffer = beforeWipe.buffer = probe.instance().reveal();
        ASSERT_TRUE(onThreadExit(copyBuffer, &beforeWipe));
    }).join();
}

TEST(ScrambledLiteral, StoredFormHoldsNoPlainText) {
    const std::string stored(reinterpret_cast<const char*>(kProbe.bytes), kSize);
    EXPECT_EQ(stored.find("probe"), std::string::npos);
    for (std::size_t i = 0; i < kSize; ++i) {
        EXPECT_NE(kProbe.bytes[i], static_cast<std::uint8_t>(kPlain[i])) << "byte " << i;
        EXPECT_EQ(kProbe.bytes[i] ^ kProbe.key[i % 8], static_cast<std::uint8_t>(kPlain[i])) << "byte " << i;
    }

    ScrambledLiteral<kProbe> fresh;  // before reveal it holds the stored form
    EXPECT_TRUE(fresh.stillScrambled);
    EXPECT_EQ(std::memcmp(fresh.buffer, kProbe.bytes, kSize), 0);
}

TEST(ScrambledLiteral, WipeZeroesTheBufferAndKeepsTheFlag) {
    ScrambledLiteral<kProbe> literal;
    EXPECT_STREQ(literal.reveal(), kPlain);
    literal.wipe();
    EXPECT_TRUE(std::all_of(literal.buffer, literal.buffer + kSize, [](char c) { return c == 0; }));
    EXPECT_FALSE(literal.stillScrambled);
    EXPECT_STREQ(literal.reveal(), "") << "no second XOR after the wipe either";
}

TEST(ScrambledLiteral, SecondUseOnAThreadGivesTheSameAddressWithoutAnotherXor) {
    std::thread([] {
        const char* first = probe.instance().reveal();
        const char* second = probe.instance().reveal();
        EXPECT_EQ(first, second);
        EXPECT_STREQ(second, kPlain);
        EXPECT_FALSE(probe.instance().stillScrambled);
    }).join();
}

TEST(ScrambledLiteral, EachThreadHasItsOwnCopy) {
    const char* addresses[2] = {};
    std::string texts[2];
    std::atomic<int> revealed{0};
    auto body = [&](int k) {
        addresses[k] = probe.instance().reveal();
        texts[k] = addresses[k];
        ++revealed;
        while (revealed.load() < 2) std::this_thread::yield();  // both alive: no reuse of a freed block
    };
    std::thread a(body, 0), b(body, 1);
    a.join();
    b.join();
    EXPECT_NE(addresses[0], addresses[1]);
    EXPECT_EQ(texts[0], kPlain);
    EXPECT_EQ(texts[1], kPlain);
}

TEST(ScrambledLiteral, BufferIsZeroWhenItsThreadEnds) {
    Seen afterWipe, beforeWipe;
    observeThreadEnd(afterWipe, beforeWipe);
    EXPECT_STREQ(reinterpret_cast<const char*>(beforeWipe.bytes), kPlain) << "the observers see the live buffer";
    EXPECT_TRUE(std::all_of(afterWipe.bytes, afterWipe.bytes + kSize, [](unsigned char c) { return c == 0; }));
}

}  // namespace
