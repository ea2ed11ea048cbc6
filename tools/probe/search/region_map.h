#pragma once
// A running game's image regions as the probe asks for them: in slices, several at
// once, each slice one region after another, then merged into one map that answers
// the add-on's walk (forEachReadableImageRun). Portable: the query is the process's
// VirtualQueryEx on Windows, a script in tests.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/region_walk.h"

struct RegionMap {
    std::vector<MemoryRegion> regions;  // in address order, not overlapping; apart only where a gap stayed
    std::uintptr_t image = 0;
    std::size_t imageRegions = 0;     // answers the walk took as the image's own
    std::uintptr_t imageEnd = 0;      // where the last of them ends
    std::size_t seamsAskedAgain = 0;  // seams between slices whose answers did not meet
};

// The regions from at on, one query after another, until to, appended to out; false
// when a query fails (or gives an answer it cannot use).
bool askInTurn(RegionQuery query, void* context, std::uint64_t at, std::uint64_t to, std::vector<MemoryRegion>& out);

// Where slice k of [begin, reach) begins, of count slices: the last ends at reach.
std::uint64_t sliceStart(std::uint64_t begin, std::uint64_t reach, std::size_t count, std::size_t k);

// The map of the image at imageBase from the slices' answers, in slice order. Two
// slices' answers overlap where the game changed a region between them: each answer
// is true of every page it spans at the moment it was given, so the earlier stands
// for the pages both cover and the later for the rest. Where they do not meet (a
// slice's walk ended early) the pages between are asked for again. Past the last
// slice, while the map still ends in the image's allocation (an image larger than
// its sizes say), the walk goes on one region after another.
RegionMap mergeSlices(std::uintptr_t imageBase, const std::vector<std::vector<MemoryRegion>>& slices, RegionQuery query,
                      void* context);

// A RegionQuery over the map (context: the RegionMap), counting the answers that are
// the image's own.
bool queryMap(std::uintptr_t address, MemoryRegion& region, void* context);
