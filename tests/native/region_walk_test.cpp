#include "platform/region_walk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

TEST(RegionWalk, ReadableRegions) {
    struct Case {
        std::uint32_t state, protect;
        bool readable;
    };
    constexpr std::uint32_t kNoCache = 0x200, kWriteCombine = 0x400;
    const Case cases[] = {
        {kMemCommit, kPageReadOnly, true},
        {kMemCommit, kPageReadWrite, true},
        {kMemCommit, kPageWriteCopy, true},
        {kMemCommit, kPageExecuteRead, true},
        {kMemCommit, kPageExecuteReadWrite, true},
        {kMemCommit, kPageExecuteWriteCopy, true},
        {kMemCommit, kPageReadWrite | kNoCache, true},
        {kMemCommit, kPageExecuteRead | kWriteCombine, true},
        {kMemCommit, kPageNoAccess, false},
        {kMemCommit, kPageExecute, false},
        {kMemCommit, 0, false},
        {kMemCommit, kPageReadWrite | kPageGuard, false},
        {kMemCommit, kPageExecuteRead | kPageGuard, false},
        {kMemCommit, kPageReadWrite | kPageNoAccess, false},
        {kMemReserve, kPageReadWrite, false},
        {kMemFree, kPageReadWrite, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "state " << c.state << ", protect " << c.protect);
        EXPECT_EQ(isReadableRegion({0x1000, 0x2000, 0x1000, c.state, c.protect}), c.readable);
    }
}

// A scripted address space: the query answers the listed region holding the address
// (addresses are only numbers here, nothing is read), fails past the last one.
struct Script {
    std::vector<MemoryRegion> regions;
    std::vector<std::uintptr_t> asked;
};

bool answer(std::uintptr_t address, MemoryRegion& region, void* context) {
    auto& script = *static_cast<Script*>(context);
    script.asked.push_back(address);
    for (const MemoryRegion& r : script.regions) {
        if (r.begin <= address && address < r.end) {
            region = r;
            return true;
        }
    }
    return false;
}

using Runs = std::vector<std::pair<std::uintptr_t, std::uintptr_t>>;

bool collect(ByteRange run, void* context) {
    static_cast<Runs*>(context)->emplace_back(reinterpret_cast<std::uintptr_t>(run.begin),
                                              reinterpret_cast<std::uintptr_t>(run.end));
    return true;
}

constexpr std::uintptr_t kBase = 0x140000000;
constexpr std::uintptr_t kPage = 0x1000;

MemoryRegion image(std::uintptr_t fromPage, std::uintptr_t toPage, std::uint32_t protect,
                   std::uint32_t state = kMemCommit) {
    return {kBase + fromPage * kPage, kBase + toPage * kPage, kBase, state, protect};
}

TEST(RegionWalk, ImageRunsEndWithTheImagesAllocation) {
    // Headers, code, a no-access page, data twice (merged), a guard page, more data;
    // then what the process has after the image.
    const std::vector<MemoryRegion> layout = {
        image(0, 1, kPageReadOnly),
        image(1, 4, kPageExecuteRead),
        image(4, 5, kPageNoAccess),
        image(5, 6, kPageReadOnly),
        image(6, 8, kPageReadWrite),
        image(8, 9, kPageReadWrite | kPageGuard),
        image(9, 12, kPageWriteCopy),
    };
    const std::uintptr_t imageEnd = kBase + 12 * kPage;
    const Runs inside = {{kBase, kBase + 4 * kPage}, {kBase + 5 * kPage, kBase + 8 * kPage}, {kBase + 9 * kPage, imageEnd}};

    // Whatever the image's sizes say (none is given to the walk: a game may overstate
    // them, or understate them to one page), the image is its allocation.
    struct Case {
        const char* name;
        std::vector<MemoryRegion> after;  // regions past the image's last page
    };
    const std::uintptr_t next = kBase + 16 * kPage;  // the next 64 KiB boundary
    const Case cases[] = {
        {"an adjacent private allocation", {{imageEnd, imageEnd + 16 * kPage, imageEnd, kMemCommit, kPageReadWrite}}},
        {"the free rest of the granule, then an allocation",
         {{imageEnd, next, 0, kMemFree, kPageNoAccess}, {next, next + 16 * kPage, next, kMemCommit, kPageReadWrite}}},
        {"a free region that claims the image's base",
         {{imageEnd, next, kBase, kMemFree, kPageNoAccess}, {next, next + 16 * kPage, kBase, kMemCommit, kPageReadWrite}}},
        {"the end of the address space", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script script{layout, {}};
        script.regions.insert(script.regions.end(), c.after.begin(), c.after.end());
        Runs runs;
        forEachReadableImageRun(reinterpret_cast<const std::uint8_t*>(kBase), answer, &script, collect, &runs);
        EXPECT_EQ(runs, inside);
        // One query per region, none past the first that is not the image's.
        EXPECT_LE(script.asked.size(), layout.size() + 1);
        for (std::uintptr_t address : script.asked) EXPECT_LE(address, imageEnd);
    }
}

TEST(RegionWalk, StopsOnAnswersItCannotUse) {
    Runs runs;
    // After the first region, answers that end at or before the address asked (a
    // wrapped size): the walk ends there instead of looping.
    const RegionQuery stale = [](std::uintptr_t address, MemoryRegion& region, void*) {
        region = address == kBase ? image(0, 2, kPageReadOnly) : MemoryRegion{address - kPage, address, kBase, kMemCommit, kPageReadOnly};
        return true;
    };
    forEachReadableImageRun(reinterpret_cast<const std::uint8_t*>(kBase), stale, nullptr, collect, &runs);
    EXPECT_EQ(runs, (Runs{{kBase, kBase + 2 * kPage}}));

    // The visitor stops the walk: no further run, no further query.
    Script two{{image(0, 1, kPageReadOnly), image(1, 2, kPageNoAccess), image(2, 3, kPageReadOnly)}, {}};
    int visits = 0;
    forEachReadableImageRun(
        reinterpret_cast<const std::uint8_t*>(kBase), answer, &two,
        [](ByteRange, void* count) {
            ++*static_cast<int*>(count);
            return false;
        },
        &visits);
    EXPECT_EQ(visits, 1);
    EXPECT_EQ(two.asked.size(), 2u);

    // No image asks nothing.
    Script none{{}, {}};
    runs.clear();
    forEachReadableImageRun(nullptr, answer, &none, collect, &runs);
    EXPECT_TRUE(runs.empty());
    EXPECT_TRUE(none.asked.empty());
}

}  // namespace
