#include "game/game_memory.h"

#include <cstdint>
#include <cstring>

#include "platform/platform.h"

namespace {

struct Copy {
    void* out;
    const void* from;
    std::size_t size;
};

void copy(void* context) {
    const Copy& c = *static_cast<const Copy*>(context);
    std::memcpy(c.out, c.from, c.size);
}

}  // namespace

bool readGameMemory(void* out, const void* from, std::size_t size) {
    // Asked first: what the system calls unreadable or guarded is never touched, and a
    // fault stays the rare race it is (the game's own vectored handlers see it first).
    if (!isReadable(from, size)) return false;
    Copy c{out, from, size};
    const auto* begin = static_cast<const std::uint8_t*>(from);
    return guardedRead({begin, begin + size}, copy, &c);
}
