// The pointer variable matched by what references it rather than by one function:
// across compilers a site's own function is often merged into its callers or split,
// while the functions that read a global, taken together, stay much the same.
#include <algorithm>
#include <cstring>
#include <map>
#include <thread>
#include <unordered_map>

#include "relocate/relocation_steps.h"
#include "text/formatted.h"

namespace {

constexpr std::uint32_t kWritable = 0x80000000u;   // IMAGE_SCN_MEM_WRITE
constexpr std::uint32_t kExecutable = 0x20000000u;  // IMAGE_SCN_MEM_EXECUTE
constexpr std::size_t kThreads = 8;
constexpr std::uint32_t kContentBytes = 16;  // of read-only data, as a string or table's identity
// Enough paired functions to judge by, how alike the best must be and its lead.
constexpr std::size_t kLeastPairs = 3;
constexpr double kLeastLikeness = 0.5, kLeastLikenessLead = 0.2;
// Bytes around a variable whose neighbours may show its shift, and how many initialised
// bytes that are not zero must lie alike between them in both builds.
constexpr std::uint32_t kNeighbourhood = 512;
constexpr long kLeastAgreeingBytes = 2;

struct References {
    std::vector<std::vector<std::uint32_t>> writable;  // per function: the writable data it reaches, sorted, once each
    std::vector<std::vector<std::uint64_t>> contents;  // per function: the read-only data it reaches, by content, and the
                                                       // functions it imports, by name; sorted, once each
    std::vector<std::vector<std::size_t>> callees, callers;  // direct calls between listed functions, once each
};

// An import's name where a slot of the import table still holds the RVA of its hint
// and name, as the file has it: the same in any build that imports it.
bool importNameOf(const LoadedImage& image, std::uint32_t slot, std::uint64_t& content) {
    if (slot + 8 > image.image.size) return false;
    std::uint64_t to;
    std::memcpy(&to, image.image.bytes.get() + slot, 8);
    if (to == 0 || to + 3 >= image.image.size) return false;
    const PeSection* s = sectionContaining(image.headers, to);
    if (!s || (s->characteristics & kExecutable)) return false;
    // A name as a linker writes one: an identifier (a plain value of a variable that
    // happens to reach some string is seldom one).
    const std::uint8_t* name = image.image.bytes.get() + to + 2;
    auto identifier = [](std::uint8_t c, bool first) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (!first && ((c >= '0' && c <= '9') || c == '@' || c == '$'));
    };
    std::uint64_t h = 1099511628211ull;
    std::size_t n = 0;
    for (; to + 2 + n < image.image.size && name[n] && n < 128; ++n) {
        if (!identifier(name[n], n == 0)) return false;
        h = (h ^ name[n]) * 1099511628211ull;
    }
    if (n < 3 || to + 2 + n >= image.image.size || name[n]) return false;
    content = h;
    return true;
}

std::size_t functionStartingAt(const LoadedImage& image, std::uint32_t rva) {
    auto f = std::lower_bound(image.functions.begin(), image.functions.end(), rva,
                              [](const FunctionRange& g, std::uint32_t r) { return g.begin < r; });
    return f != image.functions.end() && f->begin == rva ? static_cast<std::size_t>(f - image.functions.begin()) : SIZE_MAX;
}

template <typename T>
void sortOnce(std::vector<T>& v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

std::uint64_t contentOf(const LoadedImage& image, std::uint32_t at) {
    std::uint64_t h = 1469598103934665603ull;
    for (std::uint32_t b = 0; b < kContentBytes; ++b) h = (h ^ image.image.bytes.get()[at + b]) * 1099511628211ull;
    return h;
}

References referencesOf(const LoadedImage& image) {
    References r;
    const std::size_t n = image.functions.size();
    r.writable.resize(n);
    r.contents.resize(n);
    r.callees.resize(n);
    r.callers.resize(n);
    const std::size_t threads = std::min<std::size_t>(std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kThreads), n / 256 + 1);
    auto slice = [&](std::size_t k) {
        for (std::size_t i = n * k / threads; i < n * (k + 1) / threads; ++i) {
            const std::uint8_t* bytes = image.image.bytes.get();
            for (const RelocInstruction& in : decodeRange(image, image.functions[i].begin, image.functions[i].end)) {
                if (in.length == 5 && bytes[in.rva] == 0xE8) {
                    std::int32_t rel;
                    std::memcpy(&rel, bytes + in.rva + 1, 4);
                    const std::size_t callee = functionStartingAt(image, static_cast<std::uint32_t>(std::int64_t{in.rva} + 5 + rel));
                    if (callee != SIZE_MAX) r.callees[i].push_back(callee);
                }
                if (!in.target) continue;
                const PeSection* s = sectionContaining(image.headers, in.target);
                if (!s || (s->characteristics & kExecutable)) continue;
                std::uint64_t content;
                if (importNameOf(image, in.target, content)) r.contents[i].push_back(content);
                else if (s->characteristics & kWritable) r.writable[i].push_back(in.target);
                else if (in.target + kContentBytes <= image.image.size) r.contents[i].push_back(contentOf(image, in.target));
            }
            sortOnce(r.writable[i]);
            sortOnce(r.contents[i]);
            sortOnce(r.callees[i]);
        }
    };
    std::vector<std::thread> workers;
    for (std::size_t k = 1; k < threads; ++k) workers.emplace_back(slice, k);
    slice(0);
    for (std::thread& t : workers) t.join();
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t callee : r.callees[i]) r.callers[callee].push_back(i);
    return r;
}

// Functions paired so far (OLD's index -> NEW's, and back), and the pairs whose
// callers and callees are still to be looked at.
struct Pairing {
    std::unordered_map<std::size_t, std::size_t> pairs, reverse;
    std::vector<std::pair<std::size_t, std::size_t>> work;
    void add(std::size_t o, std::size_t n) {
        pairs.emplace(o, n);
        reverse.emplace(n, o);
        work.emplace_back(o, n);
    }
};

// Functions that reference read-only data or an import no other function of either
// image references, where every such datum pairs them alike.
Pairing pairByUniqueContents(const References& old, const References& neu) {
    struct Users {
        std::size_t old = 0, neu = 0;  // how many functions reference it
        std::size_t oldFunction = 0, newFunction = 0;
    };
    std::unordered_map<std::uint64_t, Users> users;
    for (std::size_t i = 0; i < old.contents.size(); ++i)
        for (std::uint64_t c : old.contents[i]) {
            Users& u = users[c];
            ++u.old;
            u.oldFunction = i;
        }
    for (std::size_t i = 0; i < neu.contents.size(); ++i)
        for (std::uint64_t c : neu.contents[i]) {
            auto found = users.find(c);
            if (found == users.end()) continue;
            ++found->second.neu;
            found->second.newFunction = i;
        }
    constexpr std::size_t kTorn = SIZE_MAX;  // data that pair it with two functions
    std::unordered_map<std::size_t, std::size_t> forward, backward;
    for (const auto& [content, u] : users) {
        if (u.old != 1 || u.neu != 1) continue;
        auto f = forward.emplace(u.oldFunction, u.newFunction).first;
        if (f->second != u.newFunction) f->second = kTorn;
        auto b = backward.emplace(u.newFunction, u.oldFunction).first;
        if (b->second != u.oldFunction) b->second = kTorn;
    }
    Pairing pairing;
    for (const auto& [o, n] : forward)
        if (n != kTorn && backward[n] == o) pairing.add(o, n);
    return pairing;
}

// The one function of around not yet paired, or SIZE_MAX when none or several are.
using FunctionMap = std::unordered_map<std::size_t, std::size_t>;

std::size_t aloneUnpaired(const std::vector<std::size_t>& around, const FunctionMap& paired) {
    std::size_t one = SIZE_MAX;
    for (std::size_t f : around) {
        if (paired.count(f)) continue;
        if (one != SIZE_MAX) return SIZE_MAX;
        one = f;
    }
    return one;
}

// Along the call graph: where a paired function's callees (or callers) not yet
// paired come down to one on each side, those two are counterparts too.
void pairAlongCalls(const References& old, const References& neu, Pairing& p) {
    while (!p.work.empty()) {
        const auto [o, n] = p.work.back();
        p.work.pop_back();
        for (bool down : {true, false}) {
            const std::size_t a = aloneUnpaired(down ? old.callees[o] : old.callers[o], p.pairs);
            const std::size_t b = aloneUnpaired(down ? neu.callees[n] : neu.callers[n], p.reverse);
            if (a == SIZE_MAX || b == SIZE_MAX) continue;
            p.add(a, b);
        }
    }
}

// A function's paired callers and callees, as NEW's functions (OLD's by their
// counterparts), sorted: what it is known by among its unpaired siblings.
std::vector<std::size_t> pairedAround(const References& refs, std::size_t f, const FunctionMap& paired, bool byCounterpart) {
    std::vector<std::size_t> key;
    for (const auto* around : {&refs.callees[f], &refs.callers[f]})
        for (std::size_t g : *around)
            if (auto found = paired.find(g); found != paired.end()) key.push_back(byCounterpart ? found->second : g);
    std::sort(key.begin(), key.end());
    return key;
}

// Among a paired function's several unpaired callees (or callers), those whose own
// paired callers and callees are the same and no other's on either side.
void pairBySameNeighbours(const References& old, const References& neu, Pairing& p) {
    std::vector<std::pair<std::size_t, std::size_t>> known(p.pairs.begin(), p.pairs.end());
    for (const auto& [o, n] : known)
        for (bool down : {true, false}) {
            std::map<std::vector<std::size_t>, std::pair<std::size_t, std::size_t>> oldKeys, newKeys;  // key -> function, count
            for (std::size_t a : down ? old.callees[o] : old.callers[o])
                if (!p.pairs.count(a)) {
                    auto& e = oldKeys[pairedAround(old, a, p.pairs, true)];
                    e = {a, e.second + 1};
                }
            for (std::size_t b : down ? neu.callees[n] : neu.callers[n])
                if (!p.reverse.count(b)) {
                    auto& e = newKeys[pairedAround(neu, b, p.reverse, false)];
                    e = {b, e.second + 1};
                }
            for (const auto& [key, a] : oldKeys) {
                auto b = newKeys.find(key);
                if (key.empty() || a.second != 1 || b == newKeys.end() || b->second.second != 1) continue;
                if (p.pairs.count(a.first) || p.reverse.count(b->second.first)) continue;
                p.add(a.first, b->second.first);
            }
        }
}

// OLD's function index -> NEW's: first by unique contents, then along their calls.
std::unordered_map<std::size_t, std::size_t> pairedFunctions(const References& old, const References& neu) {
    Pairing pairing = pairByUniqueContents(old, neu);
    for (int round = 0; round < 4; ++round) {
        pairAlongCalls(old, neu, pairing);
        pairBySameNeighbours(old, neu, pairing);
        if (pairing.work.empty()) break;
    }
    return pairing.pairs;
}

bool references(const std::vector<std::uint32_t>& sorted, std::uint32_t rva) { return std::binary_search(sorted.begin(), sorted.end(), rva); }

}  // namespace

namespace {

// One variable of OLD matched by its referencing pairs alone.
DataMatch matchByReaders(const References& oldRefs, const References& newRefs, const std::unordered_map<std::size_t, std::size_t>& pairs,
                         std::uint32_t oldVariable) {
    DataMatch m;
    // How many paired functions of NEW reference each variable, and how many of those
    // are counterparts of OLD's functions that reference the old one.
    std::unordered_map<std::uint32_t, std::size_t> referencing, shared;
    for (const auto& [o, n] : pairs) {
        const bool oldReads = references(oldRefs.writable[o], oldVariable);
        m.pairs += oldReads;
        for (std::uint32_t v : newRefs.writable[n]) {
            ++referencing[v];
            if (oldReads) ++shared[v];
        }
    }
    if (m.pairs < kLeastPairs) return m;
    for (const auto& [v, common] : shared) {
        const double likeness = 2.0 * static_cast<double>(common) / static_cast<double>(m.pairs + referencing[v]);
        if (likeness > m.likeness) {
            m.runnerUp = m.likeness;
            m.likeness = likeness;
            m.variable = v;
            m.shared = common;
        } else if (likeness > m.runnerUp) {
            m.runnerUp = likeness;
        }
    }
    m.matched = m.likeness >= kLeastLikeness && m.likeness - m.runnerUp >= kLeastLikenessLead;
    return m;
}

// How far the initialised bytes of OLD's [from, to) agree with NEW's at `shift`: the
// count of equal bytes that are not zero, or -1 where they differ (a quadword that
// holds an address of its image on both sides may differ).
long agreeingBytes(const LoadedImage& old, const LoadedImage& image, std::uint32_t from, std::uint32_t to, std::int64_t shift) {
    auto address = [](const LoadedImage& im, std::uint64_t v) { return v >= im.headers.imageBase && v < im.headers.imageBase + im.image.size; };
    long agreeing = 0;
    for (std::uint32_t at = from & ~7u; at < to; at += 8) {
        const std::int64_t there = std::int64_t{at} + shift;
        if (at + 8 > old.image.size || there < 0 || static_cast<std::uint64_t>(there) + 8 > image.image.size) return -1;
        std::uint64_t a, b;
        std::memcpy(&a, old.image.bytes.get() + at, 8);
        std::memcpy(&b, image.image.bytes.get() + there, 8);
        if (a == b) {
            for (int k = 0; k < 8; ++k) agreeing += ((a >> (8 * k)) & 0xFF) != 0;
        } else if (!(address(old, a) && address(image, b))) {
            return -1;
        }
    }
    return agreeing;
}

// By the variables beside it, where its readers do not say: a struct's fields keep
// their offsets in any build, so a neighbour matched by its own readers, whose
// initialised bytes from it to the old variable lie the same in NEW, gives the shift.
// Zero-filled data shows nothing (there, separate globals lie side by side and a
// compiler orders them as it likes): without enough agreeing bytes no neighbour counts,
// and neighbours that give different shifts give none.
void matchByNeighbours(const LoadedImage& old, const LoadedImage& image, const References& oldRefs, const References& newRefs,
                       const std::unordered_map<std::size_t, std::size_t>& pairs, std::uint32_t oldVariable, DataMatch& m) {
    const PeSection* section = sectionContaining(old.headers, oldVariable);
    std::vector<std::uint32_t> beside;
    for (const auto& [o, n] : pairs)
        for (std::uint32_t v : oldRefs.writable[o])
            if (v != oldVariable && v + kNeighbourhood > oldVariable && v < oldVariable + kNeighbourhood &&
                sectionContaining(old.headers, v) == section)
                beside.push_back(v);
    sortOnce(beside);
    std::int64_t shift = 0;
    std::size_t agreeing = 0;
    double likeness = 0, runnerUp = 0;
    for (std::uint32_t v : beside) {
        const DataMatch near = matchByReaders(oldRefs, newRefs, pairs, v);
        if (!near.matched) continue;
        const std::int64_t d = std::int64_t{near.variable} - v;
        if (agreeingBytes(old, image, std::min(v, oldVariable), std::max(v, oldVariable) + 8, d) < kLeastAgreeingBytes) continue;
        if (agreeing && d != shift) return;
        if (!agreeing) {
            likeness = near.likeness;
            runnerUp = near.runnerUp;
        }
        shift = d;
        ++agreeing;
    }
    if (!agreeing) return;
    m.likeness = likeness;
    m.runnerUp = runnerUp;
    m.variable = static_cast<std::uint32_t>(std::int64_t{oldVariable} + shift);
    m.neighbours = agreeing;
    m.matched = true;
}

}  // namespace

DataMatch matchPointerVariable(const LoadedImage& old, const LoadedImage& image, std::uint32_t oldVariable) {
    const References oldRefs = referencesOf(old), newRefs = referencesOf(image);
    const std::unordered_map<std::size_t, std::size_t> pairs = pairedFunctions(oldRefs, newRefs);
    DataMatch m = matchByReaders(oldRefs, newRefs, pairs, oldVariable);
    if (!m.matched) matchByNeighbours(old, image, oldRefs, newRefs, pairs, oldVariable, m);
    if (!m.matched) {
        m.reason = m.pairs < kLeastPairs
                       ? formatted("only %zu functions that reference the old pointer variable have a certain counterpart in %s", m.pairs,
                                   image.name.c_str())
                       : formatted("the functions that reference the old pointer variable point to no one variable of %s (%.2f alike, the "
                                   "runner-up %.2f)",
                                   image.name.c_str(), m.likeness, m.runnerUp);
        return m;
    }
    std::vector<bool> paired(image.functions.size(), false);
    for (const auto& [o, n] : pairs) paired[n] = references(oldRefs.writable[o], oldVariable);
    for (bool first : {true, false})
        for (std::size_t i = 0; i < image.functions.size(); ++i)
            if (paired[i] == first && references(newRefs.writable[i], m.variable)) m.readers.push_back(image.functions[i]);
    return m;
}
