// lumenwick_preview_effect: the author's effect file as the preview's compiler should see
// it. vkBasalt runs only the first technique of a file and has no way to set a uniform, so
// the preview compiles a copy of the file per technique in which every other technique is
// blanked out and the uniforms given with --set start with those values. Every line stays
// where it was (blanks keep their line breaks), so that the compiler's messages point at
// the author's lines. An include that the file's own folder holds is named by its full path,
// as it is found from the author's file (the copy lies elsewhere).
//   lumenwick_preview_effect --list EFFECT.fx           the file's techniques, one a line
//   lumenwick_preview_effect EFFECT.fx OUT.fx [--technique NAME] [--set NAME=VALUE[,VALUE...]]...
// Without --technique the first technique stays. Exit 2 with one line naming the file for
// a technique or uniform it does not declare, or a value that is not a number or a bool.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string effectName;

[[noreturn]] void refuse(const std::string& what) {
    std::fprintf(stderr, "preview: %s: %s\n", effectName.c_str(), what.c_str());
    std::exit(2);
}

struct Technique {
    std::string name;
    std::size_t begin, end;  // from the keyword to just past the closing brace
};
struct Uniform {
    std::string type, name;
    std::size_t valueBegin, valueEnd;  // the initializer after '=', or empty at the ';'
    bool hasValue;
};

// A scanner of an effect file's declarations: comments, strings and preprocessor lines are
// stepped over, so that a "technique" in a comment or a string is none.
class Scanner {
public:
    explicit Scanner(const std::string& text) : s(text) {}

    // Both keywords are taken wherever they stand: every branch of an #if is seen, so that
    // braces need not balance, and uniforms may sit in a namespace.
    void parse(std::vector<Technique>& techniques, std::vector<Uniform>& uniforms) {
        while (skipSpace(), i < s.size()) {
            if (isIdentStart(s[i])) {
                std::size_t start = i;
                std::string word = identifier();
                if (word == "technique") techniques.push_back(technique(start));
                else if (word == "uniform") uniform(uniforms);
                continue;
            }
            ++i;
        }
    }

private:
    const std::string& s;
    std::size_t i = 0;
    bool atLineStart = true;

    static bool isIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
    static bool isIdent(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

    // Steps over white space, comments and whole preprocessor lines.
    void skipSpace() {
        while (i < s.size()) {
            char c = s[i];
            if (c == '\n') {
                atLineStart = true;
                ++i;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++i;
            } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
                while (i < s.size() && s[i] != '\n') ++i;
            } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
                std::size_t close = s.find("*/", i + 2);
                i = close == std::string::npos ? s.size() : close + 2;
            } else if (c == '#' && atLineStart) {
                while (i < s.size() && s[i] != '\n') i += (s[i] == '\\' && i + 1 < s.size()) ? 2 : 1;
            } else if (c == '"') {
                ++i;
                while (i < s.size() && s[i] != '"') i += (s[i] == '\\') ? 2 : 1;
                ++i;
                atLineStart = false;
            } else {
                atLineStart = false;
                return;
            }
        }
    }
    std::string identifier() {
        std::size_t start = i;
        while (i < s.size() && isIdent(s[i])) ++i;
        atLineStart = false;
        return s.substr(start, i - start);
    }
    char peek() {
        skipSpace();
        return i < s.size() ? s[i] : '\0';
    }
    // Steps past the bracket that closes the one at i (open, close: the pair). Annotations
    // do not nest: their '<' is met twice where both branches of an #if open one (the
    // scanner sees every branch), and the first '>' closes them.
    void skipBracketed(char open, char close) {
        int nested = 0;
        while (skipSpace(), i < s.size()) {
            if (s[i] == open && (open != '<' || nested == 0)) ++nested;
            if (s[i] == close && --nested == 0) {
                ++i;
                return;
            }
            ++i;
        }
    }

    Technique technique(std::size_t start) {
        Technique t{"", start, start};
        if (isIdentStart(peek())) t.name = identifier();
        if (peek() == '<') skipBracketed('<', '>');
        if (peek() == '{') skipBracketed('{', '}');
        t.end = i;
        return t;
    }

    void uniform(std::vector<Uniform>& uniforms) {
        Uniform u{};
        if (!isIdentStart(peek())) return;
        u.type = identifier();
        if (!isIdentStart(peek())) return;
        u.name = identifier();
        if (peek() == '[') skipBracketed('[', ']');
        if (peek() == ':') {
            ++i;
            if (isIdentStart(peek())) identifier();
        }
        if (peek() == '<') skipBracketed('<', '>');
        if (peek() == '=') {
            ++i;
            u.hasValue = true;
            u.valueBegin = i;
            int nested = 0;
            while (skipSpace(), i < s.size() && !(s[i] == ';' && nested == 0)) {
                if (s[i] == '(' || s[i] == '{') ++nested;
                if (s[i] == ')' || s[i] == '}') --nested;
                ++i;
            }
            u.valueEnd = i;
        } else {
            u.valueBegin = u.valueEnd = i;
        }
        if (peek() != ';') return;
        uniforms.push_back(u);
    }
};

// Spaces in place of every character but line breaks.
void blank(std::string& text, std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k)
        if (text[k] != '\n' && text[k] != '\r') text[k] = ' ';
}

bool isValue(const std::string& v) {
    if (v == "true" || v == "false") return true;
    char* end = nullptr;
    std::strtod(v.c_str(), &end);
    return !v.empty() && *end == '\0' && v.find_first_of("xXpP") == std::string::npos;
}

// What the preparation does to the file: its technique kept, its uniforms' values.
struct Request {
    std::string technique;                                   // "" the first
    std::vector<std::pair<std::string, std::string>> sets;  // uniform, VALUE[,VALUE...]
};

Request readRequest(const std::vector<std::string>& args) {
    Request r;
    for (std::size_t k = 2; k < args.size(); ++k) {
        if (k + 1 >= args.size()) refuse(args[k] + " takes a value");
        if (args[k] == "--technique") {
            r.technique = args[++k];
        } else if (args[k] == "--set") {
            std::string set = args[++k];
            std::size_t eq = set.find('=');
            if (eq == std::string::npos || eq == 0) refuse("--set takes UNIFORM=VALUE[,VALUE...], got '" + set + "'");
            r.sets.emplace_back(set.substr(0, eq), set.substr(eq + 1));
        } else {
            refuse("unknown argument '" + args[k] + "'");
        }
    }
    return r;
}

// Each technique once: both branches of an #if may declare the same technique.
void listTechniques(const std::vector<Technique>& techniques) {
    std::vector<std::string> seen;
    for (const Technique& t : techniques)
        if (std::find(seen.begin(), seen.end(), t.name) == seen.end()) {
            seen.push_back(t.name);
            std::printf("%s\n", t.name.c_str());
        }
}

// The technique kept: the one asked for, which the file must declare, or the first.
std::string keptTechnique(const std::vector<Technique>& techniques, const std::string& wanted) {
    if (techniques.empty()) refuse("declares no technique");
    if (wanted.empty()) return techniques[0].name;
    bool declared = false;
    std::string names;
    for (std::size_t k = 0; k < techniques.size(); ++k) {
        declared = declared || techniques[k].name == wanted;
        if (names.find(techniques[k].name) == std::string::npos) names += (k ? ", " : "") + techniques[k].name;
    }
    if (!declared) refuse("no technique '" + wanted + "' (it declares " + names + ")");
    return wanted;
}

struct Edit {
    std::size_t begin, end;
    std::string with;  // "" blanks the range, keeping its line breaks
};

// The uniform's initializer replaced by value (VALUE[,VALUE...]).
Edit setUniform(const std::string& text, const std::vector<Uniform>& uniforms, const std::string& name,
                const std::string& value) {
    const Uniform* found = nullptr;
    for (const Uniform& u : uniforms)
        if (u.name == name) found = &u;
    if (!found) refuse("--set " + name + ": the file declares no uniform '" + name + "'");
    std::vector<std::string> parts;
    std::stringstream split(value);
    for (std::string part; std::getline(split, part, ',');) parts.push_back(part);
    if (parts.empty() || value.back() == ',') refuse("--set " + name + ": expected VALUE[,VALUE...], got '" + value + "'");
    std::string joined;
    for (const std::string& p : parts) {
        if (!isValue(p)) refuse("--set " + name + ": '" + p + "' is not a number, true or false");
        joined += (joined.empty() ? "" : ", ") + p;
    }
    std::string init = parts.size() == 1 ? joined : found->type + "(" + joined + ")";
    // The old initializer's line breaks stay after the new value.
    std::string breaks;
    for (std::size_t k = found->valueBegin; k < found->valueEnd; ++k)
        if (text[k] == '\n') breaks += '\n';
    return {found->valueBegin, found->valueEnd, (found->hasValue ? " " : " = ") + init + breaks};
}

// Replacements from the end backwards, so that earlier offsets stay valid.
void applyEdits(std::string& text, std::vector<Edit> edits) {
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin > b.begin; });
    for (const Edit& e : edits) {
        if (e.with.empty()) blank(text, e.begin, e.end);
        else text.replace(e.begin, e.end - e.begin, e.with);
    }
}

// Includes that the author's folder holds, named by their full path.
std::string withIncludesFromFolder(const std::string& text, const std::filesystem::path& folder) {
    static const std::regex include(R"re(^([ \t]*#[ \t]*include[ \t]*)"([^"]+)"(.*)$)re");
    std::string result;
    std::stringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_match(line, m, include)) {
            std::error_code error;
            const std::filesystem::path beside = (folder / m[2].str()).lexically_normal();
            if (std::filesystem::is_regular_file(beside, error))
                line = m[1].str() + "\"" + beside.string() + "\"" + m[3].str();
        }
        result += line;
        if (!lines.eof()) result += '\n';
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool list = !args.empty() && args[0] == "--list";
    if (list) args.erase(args.begin());
    if (args.size() < (list ? 1u : 2u)) {
        std::fprintf(stderr, "usage: lumenwick_preview_effect --list EFFECT.fx | EFFECT.fx OUT.fx [--technique NAME] "
                             "[--set NAME=VALUE]...\n");
        return 2;
    }
    effectName = args[0];
    std::ifstream in(args[0], std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    if (!in) refuse("cannot read the file");
    std::string text = buffer.str();
    std::vector<Technique> techniques;
    std::vector<Uniform> uniforms;
    Scanner(text).parse(techniques, uniforms);
    if (list) {
        listTechniques(techniques);
        return 0;
    }

    const Request request = readRequest(args);
    const std::string kept = keptTechnique(techniques, request.technique);
    std::vector<Edit> edits;
    for (const auto& [name, value] : request.sets) edits.push_back(setUniform(text, uniforms, name, value));
    for (const Technique& t : techniques)
        if (t.name != kept) edits.push_back({t.begin, t.end, ""});
    applyEdits(text, std::move(edits));
    text = withIncludesFromFolder(text, std::filesystem::absolute(args[0]).parent_path());
    std::ofstream out(args[1], std::ios::binary);
    out << text;
    if (!out) refuse("cannot write " + args[1]);
    return 0;
}
