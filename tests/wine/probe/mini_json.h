/*
 * Turns JSON text into a tree of values by recursive descent. Control enters at the free parse(),
 * whose temporary Parser reads one value, calls itself for nested ones and accepts only whitespace
 * after it. The methods share one cursor into the text, and each moves it past what it consumed,
 * so the next picks up from there.
 */
#pragma once
// Just enough JSON to read the probe's report back in a test: objects, arrays,
// strings (\" \\ and \u00XX escapes), numbers, true, false, null. A parse error
// throws, naming where.
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace json {

// kind says which field holds the content; the others keep their defaults, so a number has empty
// items and members.
struct Value {
    enum Kind { null, boolean, number, string, array, object } kind = null;
    bool flag = false;
    double value = 0;
    std::string text;
    std::vector<Value> items;
    std::map<std::string, Value> members;

    bool has(const std::string& key) const { return kind == object && members.count(key) != 0; }
    const Value& operator[](const std::string& key) const {
        auto it = members.find(key);
        if (kind != object || it == members.end()) throw std::runtime_error("no member " + key);
        return it->second;
    }
    // Throws std::out_of_range past the end, and for a value that is not an array, since its items
    // are empty.
    const Value& operator[](std::size_t i) const { return items.at(i); }
};

class Parser {
public:
    explicit Parser(const std::string& text) : s(text) {}
    Value document() {
        Value v = parse();
        space();
        // For "1 2" the cursor stands at 2 of 3 here, so the second number is refused.
        if (at != s.size()) fail("text after the value");
        return v;
    }

private:
    [[noreturn]] void fail(const char* what) const {
        throw std::runtime_error(std::string("JSON: ") + what + " at " + std::to_string(at));
    }
    void space() {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\n' || s[at] == '\r' || s[at] == '\t')) ++at;
    }
    bool take(const char* word) {
        const std::string w(word);
        if (s.compare(at, w.size(), w) != 0) return false;
        at += w.size();
        return true;
    }
    std::string text() {
        if (s[at] != '"') fail("expected a string");
        std::string out;
        for (++at; at < s.size() && s[at] != '"'; ++at) {
            if (s[at] != '\\') {
                out += s[at];
                continue;
            }
            const char e = s.at(++at);
            if (e == 'u') {
                out += static_cast<char>(std::strtol(s.substr(at + 1, 4).c_str(), nullptr, 16));
                at += 4;
            } else {
                out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
            }
        }
        if (at >= s.size()) fail("unterminated string");
        ++at;
        return out;
    }
    Value parse() {
        space();
        if (at >= s.size()) fail("expected a value");
        Value v;
        if (s[at] == '{') {
            v.kind = Value::object;
            ++at;
            space();
            // At the end of the text s[at] reads as '\0', so truncated input matches no bracket or
            // comma and ends in fail(). The empty object needs its own exit because the loop
            // demands a key.
            if (s[at] == '}') return ++at, v;
            for (;;) {
                space();
                std::string key = text();
                space();
                if (s[at++] != ':') fail("expected ':'");
                // A repeated key keeps its last value.
                v.members[key] = parse();
                space();
                if (s[at] == ',') {
                    ++at;
                    continue;
                }
                if (s[at++] != '}') fail("expected '}'");
                return v;
            }
        }
        if (s[at] == '[') {
            v.kind = Value::array;
            ++at;
            space();
            if (s[at] == ']') return ++at, v;
            for (;;) {
                v.items.push_back(parse());
                space();
                if (s[at] == ',') {
                    ++at;
                    continue;
                }
                if (s[at++] != ']') fail("expected ']'");
                return v;
            }
        }
        if (s[at] == '"') {
            v.kind = Value::string;
            v.text = text();
            return v;
        }
        if (take("true") || take("false")) {
            v.kind = Value::boolean;
            // Four characters back from the end of "true" is 't', from the end of "false" 'a'.
            v.flag = s[at - 4] == 't';
            return v;
        }
        if (take("null")) return v;
        char* end = nullptr;
        v.kind = Value::number;
        v.value = std::strtod(s.c_str() + at, &end);
        if (end == s.c_str() + at) fail("expected a value");
        at = static_cast<std::size_t>(end - s.c_str());
        return v;
    }

    // A reference, not a copy: the text must outlive the Parser.
    const std::string& s;
    std::size_t at = 0;
};

inline Value parse(const std::string& text) { return Parser(text).document(); }

}  // namespace json
