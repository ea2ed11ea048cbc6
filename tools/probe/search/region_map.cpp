/*
 * Builds one ordered map of an image's regions from separately queried slices, then answers
 * address queries from it. mergeSlices clips overlaps, queries again across gaps and extends the
 * end. queryMap then looks addresses up in the result and updates its image counters as it goes,
 * so the map must be writable.
 */
#include "search/region_map.h"

#include <algorithm>

namespace {

void appendClipped(std::vector<MemoryRegion>& regions, MemoryRegion region) {
    if (!regions.empty()) {
        if (region.end <= regions.back().end) return;
        // After [0x1000, 0x3000), an answer of [0x2000, 0x5000) is kept as [0x3000, 0x5000).
        region.begin = std::max(region.begin, regions.back().end);
    }
    regions.push_back(region);
}

// A gap that stays (the query fails there too) ends the walk at it.
void appendRegion(RegionMap& map, const MemoryRegion& region, RegionQuery query, void* context) {
    if (!map.regions.empty() && region.begin > map.regions.back().end) {
        ++map.seamsAskedAgain;
        std::vector<MemoryRegion> between;
        // The result is ignored because answers gathered before a failure still count; the last
        // may run past region.begin, so region is clipped in turn.
        askInTurn(query, context, map.regions.back().end, region.begin, between);
        for (const MemoryRegion& r : between) appendClipped(map.regions, r);
    }
    appendClipped(map.regions, region);
}

}  // namespace

bool askInTurn(RegionQuery query, void* context, std::uint64_t at, std::uint64_t to, std::vector<MemoryRegion>& out) {
    while (at < to) {
        MemoryRegion region;
        // An answer ending at or before the address asked would keep the loop from advancing.
        if (!query(static_cast<std::uintptr_t>(at), region, context) || region.end <= at) return false;
        out.push_back(region);
        at = region.end;
    }
    return true;
}

std::uint64_t sliceStart(std::uint64_t begin, std::uint64_t reach, std::size_t count, std::size_t k) {
    // Dividing first keeps the product within the range, and the last slice takes the remainder: 0
    // to 10 in 3 slices gives starts 0, 3, 6 and reach 10.
    return k >= count ? reach : begin + (reach - begin) / count * k;
}

RegionMap mergeSlices(std::uintptr_t imageBase, const std::vector<std::vector<MemoryRegion>>& slices, RegionQuery query,
                      void* context) {
    RegionMap map;
    map.image = imageBase;
    for (const auto& slice : slices)
        for (const MemoryRegion& r : slice) appendRegion(map, r, query, context);
    while (!map.regions.empty()) {
        const MemoryRegion last = map.regions.back();
        // The first free or foreign region is already in the map when this stops, so it marks
        // where the image ends.
        if (last.state == kMemFree || last.allocationBase != map.image) break;
        MemoryRegion next;
        if (!query(last.end, next, context) || next.end <= last.end) break;
        map.regions.push_back(next);
    }
    return map;
}

bool queryMap(std::uintptr_t address, MemoryRegion& region, void* context) {
    auto& map = *static_cast<RegionMap*>(context);
    // Finds the first region beginning past address; only the one before it can hold address,
    // unless address falls in a gap.
    auto after = std::upper_bound(map.regions.begin(), map.regions.end(), address,
                                  [](std::uintptr_t a, const MemoryRegion& r) { return a < r.begin; });
    if (after == map.regions.begin()) return false;
    const MemoryRegion& r = *(after - 1);
    if (address >= r.end) return false;
    region = r;
    if (r.state != kMemFree && r.allocationBase == map.image) {
        // Counts answers, not distinct regions: asking twice about one region adds two.
        ++map.imageRegions;
        map.imageEnd = std::max(map.imageEnd, r.end);
    }
    return true;
}
