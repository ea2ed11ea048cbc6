#include "install/reshade_log.h"

#include <cstdlib>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A line's message after the host's prefix, "HH:MM:SS:mmm [TTTTT] | LEVEL | " (debug
// builds put "YYYY-MM-DDT" first; the thread id zero-padded before 6.3, space-padded
// since); false for a line without it (a further line of the message before).
bool messageOf(std::string_view line, std::string_view& message) {
    std::size_t p = 0;
    auto digits = [&](std::size_t n) {
        if (line.size() - p < n) return false;
        for (std::size_t i = 0; i < n; ++i)
            if (!isDigit(line[p + i])) return false;
        p += n;
        return true;
    };
    auto is = [&](char c) {
        if (p >= line.size() || line[p] != c) return false;
        ++p;
        return true;
    };
    if (line.size() > 10 && line[4] == '-' && line[10] == 'T' &&
        !(digits(4) && is('-') && digits(2) && is('-') && digits(2) && is('T')))
        return false;
    if (!(digits(2) && is(':') && digits(2) && is(':') && digits(2) && is(':') && digits(3) && is(' ') && is('[')))
        return false;
    while (p < line.size() && (isDigit(line[p]) || line[p] == ' ')) ++p;
    if (!(is(']') && is(' ') && is('|') && is(' ')) || line.size() - p < 6) return false;
    p += 5;  // the level, padded to five
    if (!(is(' ') && is('|'))) return false;
    is(' ');
    message = line.substr(p);
    return true;
}

// message = head, a quote (' since 6.3, " before), the path, the same quote, then a
// rest that begins with tail. A path may hold a quote: it ends at the last quote
// before such a rest.
bool quotedPath(std::string_view message, std::string_view head, std::string_view tail, std::string& path) {
    if (message.size() <= head.size() + 1 || message.substr(0, head.size()) != head) return false;
    const char quote = message[head.size()];
    if (quote != '\'' && quote != '"') return false;
    std::string pattern(1, quote);
    pattern += tail;
    const std::size_t end = message.rfind(pattern);
    if (end == std::string_view::npos || end <= head.size()) return false;
    path.assign(message.substr(head.size() + 1, end - head.size() - 1));
    return true;
}

// A name in double quotes after head, up to the last `"` that precedes tail.
bool quotedName(std::string_view message, std::string_view head, std::string_view tail, std::string& name) {
    return message.size() > head.size() && message[head.size()] == '"' && quotedPath(message, head, tail, name);
}

int numberAt(std::string_view text, std::size_t at) {
    long value = 0;
    std::size_t n = 0;
    for (; at + n < text.size() && isDigit(text[at + n]) && n < 9; ++n) value = value * 10 + (text[at + n] - '0');
    return n ? static_cast<int>(value) : 0;
}

// A number in parentheses after the text marker, 0 when there is none.
int numberAfter(std::string_view text, std::string_view marker) {
    const std::size_t at = text.find(marker);
    return at == std::string_view::npos ? 0 : numberAt(text, at + marker.size());
}

std::string shown(std::string_view text, std::size_t most) {
    std::string out;
    for (std::size_t i = 0; i < text.size() && out.size() < most; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        out += c >= 0x20 && c != 0x7F ? char(c) : '?';
    }
    return out;
}

constexpr std::size_t kNone = static_cast<std::size_t>(-1);
// A log names a few add-ons and effects; a file that names more is not read for more
// (nor made slow by them).
constexpr std::size_t kMostAddons = 256, kMostEffects = 1024;

// The entry of the add-on file at path, new if need be; kNone when there are too many.
std::size_t addonNamed(ReshadeLog& log, const std::string& path) {
    for (std::size_t k = 0; k < log.addons.size(); ++k)
        if (log.addons[k].path == path) return k;
    if (log.addons.size() == kMostAddons) return kNone;
    log.addons.push_back(LogAddon{});
    log.addons.back().path = path;
    return log.addons.size() - 1;
}

bool firstLineOf(std::string_view message, ReshadeLog& log) {
    constexpr std::string_view head = "Initializing crosire's ReShade version ";
    if (message.substr(0, head.size()) != head || message.size() <= head.size()) return false;
    const char quote = message[head.size()];
    const std::size_t end = message.find(quote, head.size() + 1);
    if ((quote != '\'' && quote != '"') || end == std::string_view::npos) return false;
    log.version.assign(message.substr(head.size() + 1, end - head.size() - 1));
    const std::string_view rest = message.substr(end);
    log.bits = rest.substr(0, 14).find("(64-bit)") != std::string_view::npos   ? 64
               : rest.substr(0, 14).find("(32-bit)") != std::string_view::npos ? 32
                                                                                : 0;
    // The path may hold a quote: it ends at the last quote before " into ".
    constexpr std::string_view from = " loaded from ";
    const std::size_t at = rest.find(from);
    if (at != std::string_view::npos && rest.size() > at + from.size()) {
        const std::string_view path = rest.substr(at + from.size());
        const char open = path[0];
        std::size_t close = open == '\'' || open == '"' ? path.rfind(std::string{open} + " into ") : std::string_view::npos;
        if (close == std::string_view::npos && (open == '\'' || open == '"')) close = path.rfind(open);
        if (close != std::string_view::npos && close > 0) log.loadedFrom.assign(path.substr(1, close - 1));
    }
    return true;
}

// One message; current: the add-on being loaded (the one "Loading add-on from" named
// last), effect: the effect whose compile line came last (kNone: none).
void messageLine(std::string_view message, ReshadeLog& log, std::size_t& current, std::size_t& effect) {
    std::string path, name;
    effect = kNone;
    if (quotedPath(message, "Searching for add-ons (*.addon, *.addon64) in ", " ...", path)) {
        log.searchedAddons = true;
        log.addonFolder = path;
    } else if (quotedPath(message, "Skipped loading add-on from ",
                          " because this build of ReShade has only limited add-on functionality.", path)) {
        if (const std::size_t k = addonNamed(log, path); k != kNone) log.addons[k].skippedLimited = true;
    } else if (quotedPath(message, "Loading add-on from ", " ...", path)) {
        current = addonNamed(log, path);
        if (current != kNone) log.addons[current].loading = true;
    } else if (quotedPath(message, "Failed to load add-on from ", " with error code ", path)) {
        if (const std::size_t k = addonNamed(log, path); k != kNone)
            log.addons[k].errorCode = numberAt(message, message.rfind(" with error code ") + 17);
    } else if (quotedPath(message, "No add-on was registered by ", ". Unloading again ...", path)) {
        if (const std::size_t k = addonNamed(log, path); k != kNone) log.addons[k].noneRegistered = true;
    } else if (quotedName(message, "Registered add-on ", " v", name)) {
        if (current == kNone) return;
        LogAddon& addon = log.addons[current];
        if (addon.registered.size() < 16) addon.registered.push_back(name);
        const std::string_view rest = message.substr(message.rfind("\" v") + 3);
        addon.registeredVersion.assign(rest.substr(0, rest.find(' ')));
        addon.apiVersion = numberAfter(rest, "using ReShade API version ");
    } else if (quotedName(message, "Unregistered add-on ", ".", name)) {
        for (LogAddon& addon : log.addons)
            for (const std::string& registered : addon.registered)
                if (registered == name) addon.unregistered = true;
    } else if (current == kNone) {
    } else if (message == "> Add-on failed to initialize or is disabled. Skipped.") {
        log.addons[current].initFailedOrDisabled = true;
    } else if (message.starts_with("Failed to register add-on, because the requested API version (")) {
        log.addons[current].refusedApi = numberAfter(message, "API version (");
        log.addons[current].supportedApi = numberAfter(message, "is not supported (");
    } else if (quotedName(message, "Failed to register add-on, because another one with the same name (",
                          ") was already registered!", name)) {
        log.addons[current].duplicateName = name;
    } else if (message.find("ImGui") != std::string_view::npos && message.find("not supported") != std::string_view::npos) {
        log.addons[current].imguiRefused = true;
    }
    if (log.effects.size() == kMostEffects) return;
    if (quotedPath(message, "Successfully compiled ", " in ", path)) {
        log.effects.push_back(LogEffect{path, true, message.find(" with warnings:") != std::string_view::npos, {}});
        effect = log.effects.size() - 1;
    } else if (quotedPath(message, "Failed to compile ", ":", path)) {
        log.effects.push_back(LogEffect{path, false, false, {}});
        effect = log.effects.size() - 1;
    }
}

}  // namespace

std::string_view fileNameOf(std::string_view path) {
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

ReshadeLog parseReshadeLog(std::string_view text, bool cut) {
    ReshadeLog log;
    log.cut = cut;
    if (text.size() > kLogReadLimit) {
        text = text.substr(0, kLogReadLimit);
        log.cut = true;
    }
    if (log.cut) {
        // The last line read may be cut short.
        const std::size_t end = text.rfind('\n');
        text = text.substr(0, end == std::string_view::npos ? 0 : end);
    }
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    if (text.empty()) {
        log.firstLine = "(empty)";
        return log;
    }
    if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF") ||
        (text.size() > 3 && text[0] && !text[1] && text[2] && !text[3])) {
        log.firstLine = "(UTF-16 text, not the UTF-8 ReShade writes)";
        return log;
    }
    std::size_t current = kNone, effect = kNone;
    bool first = true;
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string_view message;
        const bool prefixed = messageOf(line, message);
        if (first) {
            first = false;
            if (!prefixed || !firstLineOf(message, log)) {
                log.firstLine = shown(line, 200);
                return log;
            }
            log.recognised = true;
            continue;
        }
        if (!prefixed) {
            // A further line of the message before: the compiler's, after a compile line.
            std::vector<std::string>* lines = effect == kNone ? nullptr : &log.effects[effect].messages;
            if (lines && lines->size() < 20 && !line.empty()) lines->push_back(shown(line, 300));
            continue;
        }
        messageLine(message, log, current, effect);
    }
    return log;
}
