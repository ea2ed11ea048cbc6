#pragma once
// A camera signature as a maintainer writes it, to try one without rebuilding the
// add-on: HEX/MASK@DISP,END (the pattern's bytes in hex, the mask with '?' for any
// byte and 'x' for a byte that must be as given, the offset of the pointer
// variable's 32-bit displacement and that of the end of its instruction, from which
// the displacement counts). The add-on itself keeps its built-in signature. Portable.
#include <cstddef>
#include <cstdint>
#include <string>

#include "game/scanner.h"

// The probe's searches keep this many bytes of a chunk's end for the next.
inline constexpr std::size_t kLongestProbeSignature = 64;

struct CameraSignature {
    std::uint8_t pattern[kLongestProbeSignature] = {};
    char mask[kLongestProbeSignature + 1] = {};  // 'x' or '?'; strlen(mask) bytes
    std::size_t displacementAt = 0;
    std::size_t instructionEnd = 0;

    std::size_t size() const;
    Signature signature() const { return {pattern, mask}; }
};

// The add-on's own camera signature, in this form.
CameraSignature builtInCameraSignature();

// False with what is wrong (one line, without the option's name) for a text that is
// no signature: no "/", "@" or ",", an odd number of hex digits or one that is none,
// a mask of another length or with other characters, more than 64 bytes, offsets
// outside it, a displacement that does not end by the instruction's end, or nothing
// but wildcards.
bool parseCameraSignature(const std::string& text, CameraSignature& signature, std::string& error);

// HEX/MASK@DISP,END, wildcard bytes as 00.
std::string cameraSignatureText(const CameraSignature& signature);

// True when signature matches at bytes (size bytes readable there).
bool signatureMatchesAt(const CameraSignature& signature, const std::uint8_t* bytes, std::size_t size);
