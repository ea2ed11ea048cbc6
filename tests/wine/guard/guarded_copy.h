#pragma once
// A guarded read as the add-on's copies of game memory make it, without the region
// query in front: the way a read goes when the query's answer is already stale.
#include <cstddef>
#include <cstring>

struct GuardedCopy {
    void* out;
    const void* from;
    std::size_t size;
};

inline void copyGuarded(void* context) {
    const auto& c = *static_cast<const GuardedCopy*>(context);
    std::memcpy(c.out, c.from, c.size);
}
