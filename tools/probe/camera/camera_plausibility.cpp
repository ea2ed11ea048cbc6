/*
 * Judges a raw camera block by arithmetic on its three matrices and words the result for a report.
 * judgeCamera widens the floats to double, sets aside a block that is still unset, then runs four
 * independent checks, each leaving an error and a pass flag. The verdict is plausible only if all
 * four pass. cameraVerdictText works from that stored result alone, so it can run after the block
 * is gone.
 */
#include "camera/camera_plausibility.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

using Matrix = double[4][4];

// Copying through memcpy lets the block start at any alignment. The 16 floats fill the matrix row
// by row.
void matrixAt(const std::uint8_t* block, std::size_t offset, Matrix m) {
    float f[16];
    std::memcpy(f, block + offset, sizeof f);
    for (int i = 0; i < 16; ++i) m[i / 4][i % 4] = f[i];
}

// The comparison is exact, and NaN differs from 0, so a matrix holding NaN does not count as zero;
// negative zero does.
bool isZero(const Matrix m) {
    for (int i = 0; i < 16; ++i)
        if (m[i / 4][i % 4] != 0) return false;
    return true;
}

bool isIdentity(const Matrix m) {
    for (int i = 0; i < 16; ++i)
        if (m[i / 4][i % 4] != (i / 4 == i % 4 ? 1.0 : 0.0)) return false;
    return true;
}

bool isFinite(const double* values, int count) {
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(values[i])) return false;
    return true;
}

// NaN propagates: a comparison with it would drop it.
double worse(double a, double b) { return std::isnan(a) || std::isnan(b) ? NAN : std::max(a, b); }

// The dot product is symmetric, so j starts at i: three row lengths and three right angles. A row
// scaled to length 2 gives 4 - 1 = 3. A mirrored set of axes also gives 0, which keeps the check
// independent of handedness.
double rotationError(const Matrix wv) {
    double error = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = i; j < 3; ++j) {
            const double dot = wv[i][0] * wv[j][0] + wv[i][1] * wv[j][1] + wv[i][2] * wv[j][2];
            error = worse(error, std::fabs(dot - (i == j ? 1.0 : 0.0)));
        }
    return error;
}

double inverseError(const Matrix wv, const Matrix vi) {
    // Row vectors: the translations sit in row 3, and the product's row 3 sums terms of
    // their size.
    double scale = 1;
    // Starting from 1 means small translations are never divided by less than 1, which would
    // inflate their error.
    for (int k = 0; k < 3; ++k) scale = std::max({scale, std::fabs(wv[3][k]), std::fabs(vi[3][k])});
    double error = 0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += wv[i][k] * vi[k][j];
            const double off = std::fabs(sum - (i == j ? 1.0 : 0.0));
            // With a translation of 2885, a miss of 0.3 counts as about 1e-4 and passes; undivided
            // it would fail. Column 3 holds no translation and stays unscaled.
            error = worse(error, i == 3 && j < 3 ? off / scale : off);
        }
    return error;
}

}  // namespace

CameraPlausibility judgeCamera(const std::uint8_t* block) {
    Matrix wv, wvp, vi;
    matrixAt(block, 0x00, wv);
    matrixAt(block, 0x40, wvp);
    matrixAt(block, 0x80, vi);
    CameraPlausibility judged;
    auto unset = [](const Matrix m) { return isZero(m) || isIdentity(m); };
    // All three must be unset. A single zero matrix beside filled ones goes on to the checks and
    // fails there. The early return keeps the default notYetSet verdict.
    if (unset(wv) && unset(wvp) && unset(vi)) return judged;

    CameraCheck* checks = judged.checks;
    auto check = [&](CameraCheckKind kind, double error) {
        CameraCheck& c = checks[static_cast<std::size_t>(kind)];
        c.error = error;
        c.passed = error <= kCameraTolerance;  // false for NaN
    };
    check(CameraCheckKind::rotation, rotationError(wv));
    check(CameraCheckKind::inverse, inverseError(wv, vi));
    // Both failures exceed the tolerance but stay distinct: infinity for all zeros, NaN for a
    // value that is not finite.
    check(CameraCheckKind::projection, isFinite(&wvp[0][0], 16) && !isZero(wvp) ? 0.0 : isZero(wvp) ? INFINITY : NAN);
    check(CameraCheckKind::position, isFinite(vi[3], 3) ? 0.0 : NAN);
    // The other two checks give only 0, infinity or NaN, so they have no size to report.
    judged.largestError = worse(checks[0].error, checks[1].error);
    judged.verdict = CameraVerdict::plausible;
    for (const CameraCheck& c : judged.checks)
        if (!c.passed) judged.verdict = CameraVerdict::implausible;
    return judged;
}

const char* cameraCheckFailure(CameraCheckKind kind) {
    switch (kind) {
    case CameraCheckKind::rotation: return "the upper 3x3 of WorldView is not a rotation";
    case CameraCheckKind::inverse: return "ViewInverse is not the inverse of WorldView";
    case CameraCheckKind::projection: return "WorldViewProj is not finite or all zero";
    case CameraCheckKind::position: break;
    }
    return "the camera position is not finite";
}

std::string errorText(double error) {
    if (!std::isfinite(error)) return "not finite";
    if (error == 0) return "0";
    char text[32];
    if (error >= 1e-2 && error < 1e4) {
        std::snprintf(text, sizeof text, "%.2g", error);
        return text;
    }
    std::snprintf(text, sizeof text, "%.0e", error);
    // 2e-06 -> 2e-6
    std::string out = text;
    // In "2e-06" the e is at 1, so digits starts at 3, past the sign. One zero goes and the loop
    // stops with a digit left; "1e-10" is unchanged.
    const std::size_t e = out.find('e');
    std::size_t digits = e + 2;
    while (digits + 1 < out.size() && out[digits] == '0') out.erase(digits, 1);
    return out;
}

std::string cameraVerdictText(const CameraPlausibility& judged) {
    switch (judged.verdict) {
    case CameraVerdict::notYetSet: return "not yet set: the camera holds zeros or the identity (a game still in its menus)";
    case CameraVerdict::plausible: return "looks like a camera (largest error " + errorText(judged.largestError) + ")";
    case CameraVerdict::implausible: break;
    }
    std::string text = "does not look like a camera: ";
    bool first = true;
    for (std::size_t k = 0; k < kCameraCheckCount; ++k) {
        const CameraCheck& c = judged.checks[k];
        if (c.passed) continue;
        text += std::string(first ? "" : "; ") + cameraCheckFailure(static_cast<CameraCheckKind>(k));
        // Relies on rotation and inverse being the first two kinds; the later ones have no
        // measured error to print.
        if (k < 2) text += " (error " + errorText(c.error) + ")";
        first = false;
    }
    return text;
}
