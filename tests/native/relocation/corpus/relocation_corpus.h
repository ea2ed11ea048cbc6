#pragma once
// The relocation corpus (real code: SQLite built by build_corpus.sh) and its sites:
// every load of a global by `mov r64, [rip+disp]` (or its 32-bit form: SQLite reads
// most of its globals' fields so) with the two instructions after it,
// as the camera code is, whose signature (displacements and immediates wildcarded)
// matches once in OLD and nowhere in NEW. The answer for a site comes from NEW's
// symbols: the same global at the same offset.
#include <Zydis/Zydis.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "relocate/relocation.h"

namespace relocation_corpus {

struct Symbol {
    std::uint32_t rva;
    std::string name;
};

struct Build {
    LoadedImage image;
    std::vector<Symbol> data;  // the data symbols (nm's b, d, r), by address
    std::unordered_map<std::string, std::vector<std::uint32_t>> byName;  // the names as nameOf gives them
    std::string error;
};

// A static variable's name as both compilers' symbols give it: gcc writes a function's
// static `x` as "x.N" (N counts through the file), clang as "function.x"; either way
// "x". A name clang made by splitting a struct ("s.0", "s.1") stays as it is: its
// fields' offsets are not in the symbols.
inline std::string nameOf(const std::string& symbol, const std::unordered_map<std::string, int>& bases) {
    const std::size_t dot = symbol.rfind('.');
    if (dot == std::string::npos || dot == 0) return symbol;
    const std::string tail = symbol.substr(dot + 1);
    if (tail.empty()) return symbol;
    if (tail.find_first_not_of("0123456789") != std::string::npos) return tail;
    const std::string base = symbol.substr(0, dot);
    auto found = bases.find(base);
    return found != bases.end() && found->second == 1 ? base : symbol;
}

inline Build loadBuild(const std::string& folder, const std::string& name) {
    Build build;
    if (!loadImage(folder + "/" + name + ".exe", build.image, build.error)) return build;
    std::ifstream in(folder + "/" + name + ".symbols");
    if (!in) {
        build.error = "cannot read " + folder + "/" + name + ".symbols";
        return build;
    }
    std::vector<Symbol> all;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string address, kind, symbol;
        if (!(words >> address >> kind >> symbol) || kind.size() != 1 || !std::strchr("bBdDrR", kind[0]) || symbol[0] == '.')
            continue;
        const std::uint64_t value = std::strtoull(address.c_str(), nullptr, 16);
        if (value < build.image.headers.imageBase) continue;
        all.push_back({static_cast<std::uint32_t>(value - build.image.headers.imageBase), symbol});
    }
    std::unordered_map<std::string, int> bases;
    for (const Symbol& s : all) {
        const std::size_t dot = s.name.rfind('.');
        if (dot != std::string::npos && dot > 0) ++bases[s.name.substr(0, dot)];
    }
    for (Symbol& s : all) {
        s.name = nameOf(s.name, bases);
        build.byName[s.name].push_back(s.rva);
    }
    std::stable_sort(all.begin(), all.end(), [](const Symbol& a, const Symbol& b) { return a.rva < b.rva; });
    build.data = std::move(all);
    return build;
}

// Where a signature matches, over an index of the image's offsets by their first
// three bytes (every site's signature begins with three fixed ones).
class MatchIndex {
public:
    MatchIndex(const LoadedImage& image, const std::unordered_set<std::uint32_t>& keys) : image(image) {
        const std::uint8_t* b = image.image.bytes.get();
        for (std::size_t i = 0; i + 3 <= image.image.size; ++i) {
            const std::uint32_t key = b[i] | b[i + 1] << 8 | b[i + 2] << 16;
            if (keys.count(key)) at[key].push_back(static_cast<std::uint32_t>(i));
        }
    }
    std::vector<std::uint32_t> matches(const CameraSignature& s) const {
        std::vector<std::uint32_t> out;
        auto found = at.find(keyOf(s));
        if (found == at.end()) return out;
        for (std::uint32_t i : found->second)
            if (i + s.size() <= image.image.size && signatureMatchesAt(s, image.image.bytes.get() + i, s.size())) out.push_back(i);
        return out;
    }
    static std::uint32_t keyOf(const CameraSignature& s) { return s.pattern[0] | s.pattern[1] << 8 | s.pattern[2] << 16; }

private:
    const LoadedImage& image;
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> at;
};

struct Site {
    std::uint32_t oldMatch = 0;  // RVA in OLD
    CameraSignature signature;
    std::string global;          // the symbol the load reaches in OLD
    std::uint32_t offset = 0;    // how far into it
    bool readOnly = false;       // the pointer variable lies in a section without write access
    std::uint32_t answer = 0;    // NEW's RVA of the same global at the same offset; 0 where NEW's symbols do not say
};

inline bool writable(const LoadedImage& image, std::uint64_t rva) {
    const PeSection* s = sectionContaining(image.headers, rva);
    return s && (s->characteristics & 0x80000000u);
}

// The global holding rva in OLD and where the same lies in NEW: the data symbol at or
// below it in its section, of a name both builds give once.
inline bool globalAt(const Build& old, const Build& neu, std::uint32_t rva, Site& site) {
    auto above = std::upper_bound(old.data.begin(), old.data.end(), rva, [](std::uint32_t r, const Symbol& s) { return r < s.rva; });
    if (above == old.data.begin()) return false;
    const std::uint32_t at = (above - 1)->rva;
    if (sectionContaining(old.image.headers, at) != sectionContaining(old.image.headers, rva)) return false;
    for (auto s = above; s != old.data.begin() && (s - 1)->rva == at; --s) {
        const std::string& name = (s - 1)->name;
        auto inOld = old.byName.find(name);
        auto inNew = neu.byName.find(name);
        if (inOld->second.size() != 1) continue;
        site.global = name;
        site.offset = rva - at;
        site.answer = inNew != neu.byName.end() && inNew->second.size() == 1 ? inNew->second[0] + site.offset : 0;
        if (site.answer) return true;
    }
    return !site.global.empty();
}

// Every site of OLD whose signature matches once there and nowhere in NEW.
inline std::vector<Site> sitesOf(const Build& old, const Build& neu) {
    ZydisDecoder decoder;
    ZydisDecoderInit(&decoder, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64);
    const std::uint8_t* bytes = old.image.image.bytes.get();
    std::vector<Site> candidates;
    for (const FunctionRange& f : old.image.functions) {
        struct Decoded {
            std::uint32_t rva;
            ZydisDecodedInstruction in;
        };
        std::vector<Decoded> stream;
        for (std::uint32_t at = f.begin; at < f.end;) {
            Decoded d{at, {}};
            if (!ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&decoder, nullptr, bytes + at, f.end - at, &d.in))) break;
            stream.push_back(d);
            at += d.in.length;
        }
        for (std::size_t i = 0; i + 2 < stream.size(); ++i) {
            const ZydisDecodedInstruction& load = stream[i].in;
            const bool ripRelative = (load.attributes & ZYDIS_ATTRIB_HAS_MODRM) && load.raw.modrm.mod == 0 && load.raw.modrm.rm == 5;
            if (load.mnemonic != ZYDIS_MNEMONIC_MOV || load.opcode != 0x8B || (load.operand_width != 64 && load.operand_width != 32) || !ripRelative || load.raw.disp.size != 32 ||
                load.raw.disp.offset != 3 || load.raw.modrm.reg == 4 /* no mov to rsp */)
                continue;
            Site site;
            const std::uint32_t begin = stream[i].rva, end = stream[i + 2].rva + stream[i + 2].in.length;
            if (end - begin > kLongestProbeSignature) continue;
            for (std::uint32_t k = 0; k < end - begin; ++k) {
                site.signature.pattern[k] = bytes[begin + k];
                site.signature.mask[k] = 'x';
            }
            for (std::size_t j = i; j <= i + 2; ++j) {
                const ZydisDecodedInstruction& in = stream[j].in;
                const std::uint32_t offset = stream[j].rva - begin;
                auto wildcard = [&](std::uint32_t from, std::uint32_t bits) {
                    for (std::uint32_t k = 0; k < bits / 8; ++k) {
                        site.signature.mask[offset + from + k] = '?';
                        site.signature.pattern[offset + from + k] = 0;
                    }
                };
                if (in.raw.disp.size) wildcard(in.raw.disp.offset, in.raw.disp.size);
                for (const auto& imm : in.raw.imm)
                    if (imm.size) wildcard(imm.offset, imm.size);
            }
            site.signature.displacementAt = 3;
            site.signature.instructionEnd = load.length;
            site.oldMatch = begin;
            const std::uint32_t target = static_cast<std::uint32_t>(std::int64_t{begin} + load.length + load.raw.disp.value);
            site.readOnly = !writable(old.image, target);
            if (!globalAt(old, neu, target, site)) site.global.clear();
            candidates.push_back(site);
        }
    }
    std::unordered_set<std::uint32_t> keys;
    for (const Site& s : candidates) keys.insert(MatchIndex::keyOf(s.signature));
    const MatchIndex inOld(old.image, keys), inNew(neu.image, keys);
    std::vector<Site> sites;
    for (const Site& s : candidates)
        if (inOld.matches(s.signature).size() == 1 && inNew.matches(s.signature).empty()) sites.push_back(s);
    return sites;
}

}  // namespace relocation_corpus
