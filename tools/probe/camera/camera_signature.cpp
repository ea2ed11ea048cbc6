/*
 * Converts camera signatures between their text form and a byte pattern with a mask, and tests
 * them against memory. A signature comes either from the built-in one or from parsed text, and
 * both paths yield a mask of only 'x' and '?'. The mask's length is the signature's length
 * everywhere. The parser checks everything before it stores a byte, so the matcher can compare
 * without checking the signature again.
 */
#include "camera/camera_signature.h"

#include <cstring>
#include <utility>

#include "text/formatted.h"
#include "game/signatures.h"

// The mask is measured because a pattern may contain zero bytes, which would end a string early.
// The mask must therefore stay null-terminated.
std::size_t CameraSignature::size() const { return std::strlen(mask); }

CameraSignature builtInCameraSignature() {
    CameraSignature s;
    const Signature builtIn = blockSignature(GameBlock::camera);
    const std::size_t n = std::strlen(builtIn.mask);
    for (std::size_t i = 0; i < n; ++i) {
        // Any mask character other than '?' becomes 'x', and wildcard bytes become 0, so the copy
        // does not carry bytes that are never compared.
        s.mask[i] = builtIn.mask[i] == '?' ? '?' : 'x';
        s.pattern[i] = builtIn.mask[i] == '?' ? 0 : builtIn.pattern[i];
    }
    s.displacementAt = kCameraDisplacementAt;
    s.instructionEnd = kCameraInstructionEnd;
    return s;
}

namespace {

// Returns false so that a caller can set the message and leave in one statement.
bool fail(std::string& error, std::string why) {
    error = std::move(why);
    return false;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Takes decimal digits only, with no sign or space. Three digits cap the value at 999, so neither
// this sum nor the later disp + 4 can overflow.
bool parseOffset(const std::string& text, std::size_t& value) {
    if (text.empty() || text.size() > 3) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    return true;
}

}  // namespace

bool parseCameraSignature(const std::string& text, CameraSignature& signature, std::string& error) {
    // Cleared first, so a failed parse leaves a default signature and no remains of an earlier
    // one.
    signature = CameraSignature{};
    const std::size_t slash = text.find('/');
    // Each search starts at the previous separator, which enforces the order slash, at sign,
    // comma. After a miss it restarts at 0, but the test below rejects the text anyway.
    const std::size_t at = text.find('@', slash == std::string::npos ? 0 : slash);
    const std::size_t comma = text.find(',', at == std::string::npos ? 0 : at);
    if (slash == std::string::npos || at == std::string::npos || comma == std::string::npos)
        return fail(error, "a signature is HEX/MASK@DISP,END, as 488B1500000000/xxx????@3,7");
    const std::string hex = text.substr(0, slash), mask = text.substr(slash + 1, at - slash - 1);
    for (char c : hex)
        if (hexDigit(c) < 0) return fail(error, formatted("the pattern holds '%c', which is not a hex digit", c));
    if (hex.empty()) return fail(error, "the pattern is empty");
    if (hex.size() % 2) return fail(error, formatted("the pattern has an odd number of hex digits (%zu)", hex.size()));
    const std::size_t bytes = hex.size() / 2;
    // Must come before the copy loop, which writes into the signature's arrays without a bound of
    // its own.
    if (bytes > kLongestProbeSignature)
        return fail(error, formatted("the pattern has %zu bytes, more than the %zu a signature may have", bytes, kLongestProbeSignature));
    if (mask.size() != bytes)
        return fail(error, formatted("the mask has %zu characters for %zu pattern bytes", mask.size(), bytes));
    for (char c : mask)
        if (c != 'x' && c != '?') return fail(error, formatted("the mask holds '%c': it takes 'x' (this byte) and '?' (any byte)", c));
    if (mask.find('x') == std::string::npos) return fail(error, "the mask is all wildcards: it would match anywhere");
    std::size_t disp = 0, end = 0;
    if (!parseOffset(text.substr(at + 1, comma - at - 1), disp) || !parseOffset(text.substr(comma + 1), end))
        return fail(error, "DISP and END are byte offsets into the pattern, as in @3,7");
    // For 7 bytes, @3,7 passes since 3 + 4 = 7, while @4,7 fails since the displacement would end
    // at 8.
    if (end > bytes || disp + 4 > end)
        return fail(error, formatted("the displacement's 4 bytes at %zu must lie within the pattern (%zu bytes) and end by the "
                                     "instruction's end at %zu",
                                     disp, bytes, end));
    for (std::size_t i = 0; i < bytes; ++i) {
        // Two digits make a byte, high half first: '4' and '8' give 4 * 16 + 8 = 0x48.
        signature.pattern[i] = static_cast<std::uint8_t>(hexDigit(hex[2 * i]) * 16 + hexDigit(hex[2 * i + 1]));
        signature.mask[i] = mask[i];
    }
    signature.displacementAt = disp;
    signature.instructionEnd = end;
    return true;
}

// Wildcards print as 00 whatever the pattern holds there, so signatures that match the same bytes
// and have the same offsets give the same text.
std::string cameraSignatureText(const CameraSignature& signature) {
    std::string hex;
    for (std::size_t i = 0; i < signature.size(); ++i) hex += formatted("%02X", signature.mask[i] == '?' ? 0 : signature.pattern[i]);
    return hex + "/" + signature.mask + formatted("@%zu,%zu", signature.displacementAt, signature.instructionEnd);
}

// size is the number of bytes readable from bytes on. A signature that would run past them is
// refused before anything is read.
bool signatureMatchesAt(const CameraSignature& signature, const std::uint8_t* bytes, std::size_t size) {
    const std::size_t n = signature.size();
    if (size < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (signature.mask[i] != '?' && bytes[i] != signature.pattern[i]) return false;
    return true;
}
