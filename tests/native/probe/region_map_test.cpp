// The probe's region map, merged from slices asked for at different moments, against
// the add-on's walk over the same memory: no hole at a seam whatever the game changed
// between two slices' answers.
#include "search/region_map.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

constexpr std::uintptr_t kBase = 0x140000000;
constexpr std::uintptr_t kPage = 0x1000;

std::uintptr_t page(std::uintptr_t n) { return kBase + n * kPage; }

MemoryRegion image(std::uintptr_t from, std::uintptr_t to, std::uint32_t protect = kPageReadWrite) {
    return {page(from), page(to), kBase, kMemCommit, protect};
}

// An address space as VirtualQueryEx answers it: the region holding the address, from
// the address's page on. Queries at an address in failOnce fail the first time.
struct Script {
    std::vector<MemoryRegion> regions;
    std::vector<std::uintptr_t> failOnce;
    std::size_t queries = 0;
};

bool answer(std::uintptr_t address, MemoryRegion& region, void* context) {
    auto& script = *static_cast<Script*>(context);
    ++script.queries;
    for (auto at = script.failOnce.begin(); at != script.failOnce.end(); ++at)
        if (*at == address) {
            script.failOnce.erase(at);
            return false;
        }
    for (const MemoryRegion& r : script.regions)
        if (r.begin <= address && address < r.end) {
            region = r;
            region.begin = address & ~(kPage - 1);
            return true;
        }
    return false;
}

using Runs = std::vector<std::pair<std::uintptr_t, std::uintptr_t>>;

Runs walk(RegionMap& map) {
    Runs runs;
    forEachReadableImageRun(
        reinterpret_cast<const std::uint8_t*>(kBase), queryMap, &map,
        [](ByteRange run, void* out) {
            static_cast<Runs*>(out)->emplace_back(reinterpret_cast<std::uintptr_t>(run.begin),
                                                  reinterpret_cast<std::uintptr_t>(run.end));
            return true;
        },
        &runs);
    return runs;
}

// The image: 64 pages, read-write but for the headers; then a free region.
const std::vector<MemoryRegion> kImage = {image(0, 1, kPageReadOnly), image(1, 64),
                                          {page(64), page(80), 0, kMemFree, kPageNoAccess}};

std::vector<std::vector<MemoryRegion>> sliced(Script& script, std::uintptr_t reach, std::size_t count) {
    std::vector<std::vector<MemoryRegion>> slices(count);
    for (std::size_t k = 0; k < count; ++k)
        askInTurn(answer, &script, sliceStart(kBase, reach, count, k), sliceStart(kBase, reach, count, k + 1), slices[k]);
    return slices;
}

TEST(RegionMap, SlicesMergedWithoutHoles) {
    struct Case {
        const char* name;
        std::vector<std::vector<MemoryRegion>> slices;  // empty: ask the script in slices of reach
        std::uintptr_t reach;
        std::vector<std::uintptr_t> failOnce;
        Runs runs;
        std::size_t askedAgain;
    };
    const Runs whole = {{kBase, page(64)}};
    const Case cases[] = {
        // The page just past the seam at page 16 was read-only when the first slice asked
        // (its answer ends there), one with its neighbours when the second did.
        {"answers overlap at the seam", {{image(0, 1, kPageReadOnly), image(1, 17)}, {image(16, 64)}}, page(64), {}, whole, 0},
        {"the earlier answer stands where both speak",
         {{image(0, 1, kPageReadOnly), image(1, 17)}, {image(16, 40, kPageNoAccess), image(40, 64)}}, page(64), {},
         {{kBase, page(17)}, {page(40), page(64)}}, 0},
        {"one slice's answer spans the next slice's", {{image(0, 1, kPageReadOnly), image(1, 64)}, {image(16, 20), image(20, 64)}},
         page(64), {}, whole, 0},
        {"asked in four slices", {}, page(64), {}, whole, 0},
        // The first slice's walk ended early: the pages up to the next slice are asked again.
        {"a slice ended early", {}, page(64), {page(1)}, whole, 1},
        {"an image larger than its sizes say", {}, page(1), {}, whole, 0},
        {"sizes that overstate the image", {}, page(80), {}, whole, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script script{kImage, c.failOnce};
        const auto slices = c.slices.empty() ? sliced(script, c.reach, 4) : c.slices;
        RegionMap map = mergeSlices(kBase, slices, answer, &script);
        for (std::size_t k = 1; k < map.regions.size(); ++k)
            EXPECT_EQ(map.regions[k].begin, map.regions[k - 1].end) << "region " << k;
        EXPECT_EQ(walk(map), c.runs);
        EXPECT_EQ(map.imageEnd, page(64));
        EXPECT_EQ(map.seamsAskedAgain, c.askedAgain);
    }
}

// A gap the system cannot answer either ends the walk there, as a failed query ends
// the add-on's.
TEST(RegionMap, AGapThatStaysEndsTheWalk) {
    Script script{kImage, {page(8)}};
    const std::vector<std::vector<MemoryRegion>> slices = {{image(0, 1, kPageReadOnly), image(1, 8)}, {image(32, 64)}};
    RegionMap map = mergeSlices(kBase, slices, answer, &script);
    EXPECT_EQ(map.seamsAskedAgain, 1u);
    EXPECT_EQ(walk(map), (Runs{{kBase, page(8)}}));
}

}  // namespace
