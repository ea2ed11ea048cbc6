/*
 * Turns the text of a session script into a Script, or stops at the first fault with a message
 * that names the file and, where one applies, the line. parseSession loads the text through
 * readFile and hands it to parseSessionText, which splits each line into words, reads them through
 * a LineReader and picks a branch by the event name. What earlier lines set up (last time,
 * declared effects and techniques, blocks taken away, page flipping) decides whether a later line
 * is legal, so lines must be checked in file order. Accepted events go to out.events, while the
 * frame rate and end time go into their own fields.
 */
#include "session_script.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "sim_driver.h"

namespace session {
namespace {

// Upper bound of a line's time, itself allowed. The error text for a bad time spells the same
// bound out, so change both together.
constexpr double kLongestSession = 3600;

// A cursor over the words of one line. When one of its reading methods fails, next rests on the
// refused word, which is what lets got() quote it. Each method returns false after setting error,
// so calls can be chained with && and the first failure ends the chain. file is a reference, so
// the string must outlive the reader.
struct LineReader {
    const std::string& file;
    int line;
    std::vector<std::string> words;
    std::size_t next = 1;  // words[0] is the time
    std::string error;

    // Returns false in every case, so callers can write "return fail(...)" or "ok = fail(...)". A
    // second call replaces the first message, which is why later checks are guarded by ok.
    bool fail(const std::string& what) {
        error = file + ":" + std::to_string(line) + ": " + what;
        return false;
    }
    std::string got() const { return next < words.size() ? "'" + words[next] + "'" : "the end of the line"; }

    // The whole word must be a number: "70x" fails because strtod stops before the x. The 3.0e38
    // limit lies just below the largest float (about 3.4e38), so the cast cannot overflow: "1e39"
    // fits a double but is refused here. On failure out keeps its old value.
    bool number(float& out, const char* what) {
        if (next >= words.size()) return fail(std::string("expected ") + what + ", got the end of the line");
        const std::string& w = words[next];
        char* end = nullptr;
        errno = 0;
        double v = std::strtod(w.c_str(), &end);
        // nan is allowed on purpose: the game can hold one and the add-on must cope.
        if (end != w.c_str() + w.size() || w.empty() || errno == ERANGE || std::isinf(v) ||
            (std::isfinite(v) && std::fabs(v) > 3.0e38))
            return fail(std::string("expected ") + what + ", got " + got());
        out = static_cast<float>(v);
        ++next;
        return true;
    }
    bool finite(float& out, const char* what) {
        std::size_t at = next;
        if (!number(out, what)) return false;
        if (!std::isfinite(out)) {
            // number() has already stepped past the word, so go back for got() to quote the nan
            // and not the word after it.
            next = at;
            return fail(std::string("expected ") + what + " (a finite number), got " + got());
        }
        return true;
    }
    // Parses into a long long first, so that values outside 32 bits are seen before the cast:
    // "2147483648" parses but is refused. "4.0" fails too, since strtoll stops at the dot, and
    // base 10 makes "010" mean ten.
    bool integer(std::int32_t& out, const char* what) {
        if (next >= words.size()) return fail(std::string("expected ") + what + ", got the end of the line");
        const std::string& w = words[next];
        char* end = nullptr;
        errno = 0;
        long long v = std::strtoll(w.c_str(), &end, 10);
        if (end != w.c_str() + w.size() || w.empty() || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
            return fail(std::string("expected ") + what + " (a whole number), got " + got());
        out = static_cast<std::int32_t>(v);
        ++next;
        return true;
    }
    bool word(std::string& out, const char* what) {
        if (next >= words.size()) return fail(std::string("expected ") + what + ", got the end of the line");
        out = words[next++];
        return true;
    }
    bool name(std::string& out, const char* what) {
        if (!word(out, what)) return false;
        if (!isPlainName(out)) {
            // word() has moved on already; step back so that the message quotes the refused name.
            --next;
            return fail(std::string("expected ") + what + " of letters, digits and '._-', got " + got());
        }
        return true;
    }
    // Called last in a chain, so that a surplus word is an error instead of being silently
    // dropped.
    bool done() {
        if (next < words.size()) return fail("expected the end of the line, got " + got());
        return true;
    }
};

bool knownUniform(const std::string& name) {
    for (const char* u : simdriver::kUniformNames)
        if (name == u) return true;
    return false;
}

std::string uniformList() {
    std::string all;
    for (const char* u : simdriver::kUniformNames) all += std::string(all.empty() ? "" : ", ") + u;
    return all;
}

}  // namespace

bool isPlainName(const std::string& name) {
    if (name.empty()) return false;
    // Explicit ASCII ranges keep the result independent of the locale and refuse the bytes of
    // non-ASCII letters.
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-'))
            return false;
    return true;
}

std::string nativePath(std::string path) {
    // "/tmp/a.txt" becomes "Z:/tmp/a.txt". path is a by-value copy, so the caller's string stays
    // as it was.
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    return path;
}

bool readFile(const std::string& path, std::string& text) {
    std::ifstream in(nativePath(path), std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    // An empty file counts as read: inserting no characters sets the fail bit on all, not on in,
    // and text becomes empty. The parser then reports the absent 'end' line.
    return !in.bad();
}

// out is reset at once and filled line by line, so after a false return it can hold the events
// before the bad line. Use it only when the result is true.
bool parseSessionText(const std::string& file, const std::string& text, Script& out, std::string& error) {
    out = Script{};
    out.file = file;
    // Left in place, the mark would stick to the first word of the first line, and a time there
    // would not parse.
    std::istringstream in(text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text);
    std::string raw;
    int lineNumber = 0;
    double lastTime = 0;
    bool ended = false, sawRate = false;
    std::vector<std::string> effects;
    std::vector<std::pair<std::string, std::string>> techniques;
    // Indexed by int(Block), so its size must follow the number of Block values.
    bool taken[3] = {false, false, false};
    bool flipping = false;
    while (std::getline(in, raw)) {
        ++lineNumber;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        // Without a '#', find gives npos and substr keeps the whole line. A '#' cuts even inside a
        // word: "fov 70#wide" reads as "fov 70".
        std::string content = raw.substr(0, raw.find('#'));
        LineReader r{file, lineNumber, {}};
        std::istringstream words(content);
        for (std::string w; words >> w;) r.words.push_back(w);
        // Blank and comment-only lines are skipped after being counted, so reported line numbers
        // match the file. They may also follow the 'end' line.
        if (r.words.empty()) continue;
        // For faults found before the event branches, where returning at once is simplest. The
        // branches set ok instead, and their message is copied out after the chain.
        auto failWith = [&](const std::string& what) {
            r.fail(what);
            error = r.error;
            return false;
        };
        if (ended) return failWith("expected nothing after the 'end' line, got '" + r.words[0] + "'");

        Event e{};
        e.line = lineNumber;
        {
            const std::string& t = r.words[0];
            char* end = nullptr;
            double v = std::strtod(t.c_str(), &end);
            // isfinite is needed besides the range test, because nan compares false with both
            // bounds and would slip through.
            if (end != t.c_str() + t.size() || !std::isfinite(v) || v < 0 || v > kLongestSession)
                return failWith("expected a time in seconds (0 to 3600) at the start of the line, got '" + t + "'");
            // Equal times are fine and keep file order: after a line at 2.5, another at 2.5 passes
            // and one at 2.4 fails.
            if (v < lastTime) {
                std::ostringstream last;
                last << lastTime;
                return failWith("expected a time of " + last.str() + " or later (times never go back), got '" + t + "'");
            }
            e.time = lastTime = v;
        }
        if (r.words.size() < 2) return failWith("expected an event after the time, got the end of the line");
        const std::string name = r.words[1];
        // Skips the time and the event name, leaving the reader at the first argument.
        r.next = 2;
        bool ok = true;
        auto atZero = [&]() {
            if (e.time != 0) return r.fail("expected '" + name + "' at time 0 only, it sets up the session");
            return true;
        };
        if (name == "rate") {
            e.kind = Event::Rate;
            ok = atZero() && r.integer(e.ints[0], "frames per simulated second") && r.done();
            // Checked after done(), so a malformed line is reported before a value out of range.
            // With no 'rate' line, out.rate keeps the default from Script.
            if (ok && (e.ints[0] < 1 || e.ints[0] > 100)) ok = r.fail("expected frames per second from 1 to 100, got " + std::to_string(e.ints[0]));
            if (ok && sawRate) ok = r.fail("expected one 'rate' line only");
            if (ok) {
                out.rate = e.ints[0];
                sawRate = true;
            }
        } else if (name == "effect") {
            e.kind = Event::Effect;
            std::string list;
            ok = atZero() && r.name(e.text, "an effect name") && r.word(list, "'all' or uniform names separated by commas") &&
                 r.done();
            if (ok) {
                for (const std::string& fx : effects)
                    if (fx == e.text) ok = r.fail("expected a new effect name, '" + e.text + "' is declared already");
            }
            if (ok && list == "all") {
                for (const char* u : simdriver::kUniformNames) e.uniforms.push_back(u);
            } else if (ok) {
                std::istringstream names(list);
                // The list is a single word, so it cannot contain spaces: in "a, b" the b is a
                // separate word, which done() has refused already.
                for (std::string u; ok && std::getline(names, u, ',');) {
                    if (!knownUniform(u)) ok = r.fail("expected 'all' or uniform names from " + uniformList() + ", got '" + u + "'");
                    for (const std::string& seen : e.uniforms)
                        if (ok && seen == u) ok = r.fail("expected each uniform once, '" + u + "' is listed twice");
                    if (ok) e.uniforms.push_back(u);
                }
                if (ok && e.uniforms.empty()) ok = r.fail("expected 'all' or uniform names separated by commas");
            }
            // Recorded once the whole line has passed; 'technique' lines look names up here, so an
            // effect must be declared on an earlier line, even at time 0.
            if (ok) effects.push_back(e.text);
        } else if (name == "technique") {
            e.kind = Event::Technique;
            std::string state;
            ok = r.name(e.text, "an effect name") && r.name(e.text2, "a technique name") && r.word(state, "'on' or 'off'");
            if (ok && state != "on" && state != "off") {
                // Steps back onto the word just read so that got() quotes it; the other keyword
                // checks below do the same.
                --r.next;
                ok = r.fail("expected 'on' or 'off', got " + r.got());
            }
            ok = ok && r.done();
            e.flag = state == "on";
            if (ok) {
                bool effectKnown = false, techniqueKnown = false;
                for (const std::string& fx : effects) effectKnown |= fx == e.text;
                for (const auto& t : techniques) techniqueKnown |= t.first == e.text && t.second == e.text2;
                if (!effectKnown) ok = r.fail("expected an effect declared by an earlier 'effect' line, got '" + e.text + "'");
                else if (!techniqueKnown && e.time != 0)
                    ok = r.fail("expected technique '" + e.text2 + "' to be declared at time 0 before it is switched");
                else if (!techniqueKnown)
                    techniques.emplace_back(e.text, e.text2);
            }
        } else if (name == "appear" || name == "take" || name == "restore") {
            // The three share the reading of the block name. 'appear' neither checks nor changes
            // whether a block is taken.
            e.kind = name == "appear" ? Event::Appear : name == "take" ? Event::Take : Event::Restore;
            std::string which;
            ok = r.word(which, "'camera', 'weather' or 'fallback'");
            if (ok) {
                if (which == "camera") e.block = Block::Camera;
                else if (which == "weather") e.block = Block::Weather;
                else if (which == "fallback") e.block = Block::Fallback;
                else {
                    --r.next;
                    ok = r.fail("expected 'camera', 'weather' or 'fallback', got " + r.got());
                }
            }
            // After an unknown block name e.block is still its default, Camera, so the index stays
            // valid; the ok tests below keep the flag unused then.
            bool& isTaken = taken[int(e.block)];
            if (ok && e.kind == Event::Take) {
                std::string how;
                ok = r.word(how, "'noaccess', 'guard' or 'decommit'");
                if (ok) {
                    if (how == "noaccess") e.hazard = Hazard::NoAccess;
                    else if (how == "guard") e.hazard = Hazard::Guard;
                    else if (how == "decommit") e.hazard = Hazard::Decommit;
                    else {
                        --r.next;
                        ok = r.fail("expected 'noaccess', 'guard' or 'decommit', got " + r.got());
                    }
                }
                if (ok && e.hazard == Hazard::Decommit && e.block != Block::Camera)
                    ok = r.fail("expected 'noaccess' or 'guard': the " + which +
                                " block lies in the game's image, whose pages cannot be decommitted");
                // For each block, 'take' and 'restore' must alternate, starting with 'take'.
                // Blocks are tracked separately, so the weather block can be taken while the
                // camera block is away.
                if (ok && isTaken) ok = r.fail("expected a 'restore " + which + "' first, the block is taken away already");
                if (ok) isTaken = true;
            } else if (ok && e.kind == Event::Restore) {
                if (!isTaken) ok = r.fail("expected a 'take " + which + "' before, the block is not taken away");
                isTaken = false;
            }
            ok = ok && r.done();
        } else if (name == "flip") {
            e.kind = Event::Flip;
            std::string state;
            ok = r.word(state, "'on' or 'off'");
            if (ok && state != "on" && state != "off") {
                --r.next;
                ok = r.fail("expected 'on' or 'off', got " + r.got());
            }
            e.flag = state == "on";
            // flipping starts false, so the first 'flip' must be 'on', and each later one must
            // change the state.
            if (ok && e.flag == flipping)
                ok = r.fail(flipping ? "expected 'flip off', the pages are flipping already"
                                     : "expected 'flip on', the pages are not flipping");
            if (ok) flipping = e.flag;
            ok = ok && r.done();
        } else if (name == "weather") {
            e.kind = Event::Weather;
            // && reads left to right and stops at the first failure, so the words fill ints in
            // order and the message is about the first bad one.
            ok = r.integer(e.ints[0], "the current weather index") && r.integer(e.ints[1], "the next weather index") && r.done();
        } else if (name == "transition" || name == "rain" || name == "environment") {
            e.kind = name == "transition" ? Event::Transition : name == "rain" ? Event::Rain : Event::Environment;
            ok = r.number(e.numbers[0], name == "transition"    ? "a transition value"
                                        : name == "rain"        ? "a rain amount"
                                                                : "an environment value (20 means interior)") &&
                 r.done();
        } else if (name == "fallback") {
            e.kind = Event::Fallback;
            ok = r.integer(e.ints[0], "the current weather index") && r.integer(e.ints[1], "the next weather index") &&
                 r.number(e.numbers[0], "a rain indicator (-100 means no rain)") && r.done();
        } else if (name == "camera") {
            e.kind = Event::Camera;
            ok = r.number(e.numbers[0], "the camera's x") && r.number(e.numbers[1], "the camera's y") &&
                 r.number(e.numbers[2], "the camera's z") && r.done();
        } else if (name == "move") {
            e.kind = Event::Move;
            // Unlike 'camera', which reads with number() and so accepts nan, a move needs finite
            // values throughout.
            ok = r.finite(e.numbers[0], "the target x") && r.finite(e.numbers[1], "the target y") &&
                 r.finite(e.numbers[2], "the target z") && r.finite(e.numbers[3], "the seconds the move takes") && r.done();
            // Tests the float, not the written text: "1e-60" is a valid double but becomes 0 in
            // the cast and is refused here.
            if (ok && !(e.numbers[3] > 0)) ok = r.fail("expected the move to take more than 0 seconds");
        } else if (name == "heading") {
            e.kind = Event::Heading;
            ok = r.finite(e.numbers[0], "a heading in degrees") && r.done();
        } else if (name == "fov") {
            e.kind = Event::Fov;
            ok = r.number(e.numbers[0], "a field of view") && r.done();
        } else if (name == "end") {
            e.kind = Event::End;
            ok = r.done();
            if (ok && e.time < 1) ok = r.fail("expected the session to end at 1 second or later");
            if (ok) {
                out.end = e.time;
                // From here on, any further line with words on it is an error.
                ended = true;
            }
        } else {
            ok = r.fail("expected an event (rate, effect, technique, appear, weather, transition, rain, environment, "
                        "fallback, camera, move, heading, fov, take, restore, flip, end), got '" + name + "'");
        }
        if (!ok) {
            error = r.error;
            return false;
        }
        // Rate and End have been stored in out.rate and out.end, so consumers of events never meet
        // them. Moving e is fine because it is rebuilt for each line.
        if (e.kind != Event::Rate && e.kind != Event::End) out.events.push_back(std::move(e));
    }
    // These two faults belong to the whole file, so the message has no line number. If both lines
    // are absent, 'end' is the one reported.
    if (!ended) {
        error = file + ": expected an 'end' line, the file has none";
        return false;
    }
    if (effects.empty()) {
        error = file + ": expected at least one 'effect' line, the file has none";
        return false;
    }
    return true;
}

bool parseSession(const std::string& path, Script& out, std::string& error) {
    std::string text;
    // When reading fails, out is left untouched, since the reset happens in parseSessionText.
    if (!readFile(path, text)) {
        error = path + ": cannot read the file";
        return false;
    }
    return parseSessionText(path, text, out, error);
}

}  // namespace session
