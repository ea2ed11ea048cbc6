#pragma once
// Whether a camera block's values look like a camera, by checks that hold whatever
// the game's conventions (handedness, projection, units): the upper 3x3 of WorldView
// a rotation, ViewInverse its inverse, WorldViewProj finite and not all zero, the
// camera's position finite. A signature can go on matching after the camera object's
// layout changed; then the block holds something else, and these checks say so.
// Portable.
#include <cstddef>
#include <cstdint>
#include <string>

// Largest error a check allows. A game's float rotation holds to about 1e-6 and one it
// re-orthonormalises only now and then drifts to some 1e-4; the other contents of an
// object (positions, colours, counters, pointers) miss by far more than 1e-3.
inline constexpr double kCameraTolerance = 1e-3;

enum class CameraVerdict : std::uint8_t { plausible, implausible, notYetSet };

// rotation: largest |ri . rj - (i == j)| over the rows of WorldView's upper 3x3.
// inverse: largest |WorldView x ViewInverse - I| (the translation row measured against
// the size of the translations, so that a camera far from the origin has the same
// tolerance). projection, position: 0 when finite (and the projection not all zero),
// else not finite.
enum class CameraCheckKind : std::uint8_t { rotation, inverse, projection, position };
inline constexpr std::size_t kCameraCheckCount = 4;
inline constexpr const char* kCameraCheckNames[kCameraCheckCount] = {"rotation", "inverse", "projection", "position"};

struct CameraCheck {
    double error = 0;  // NaN or infinity when the values are not finite
    bool passed = false;
};

struct CameraPlausibility {
    CameraVerdict verdict = CameraVerdict::notYetSet;
    CameraCheck checks[kCameraCheckCount];
    double largestError = 0;  // of the checks that measure (rotation, inverse)
};

// From a copy of the camera block (its first 0xC0 bytes: WorldView, WorldViewProj,
// ViewInverse as the game holds them). A block whose three matrices are each all
// zero or the identity (a game still in its menus) is notYetSet.
CameraPlausibility judgeCamera(const std::uint8_t* block);

// "looks like a camera (largest error 2e-6)", "does not look like a camera:
// ViewInverse is not the inverse of WorldView (error 0.83)", or "not yet set: ...".
std::string cameraVerdictText(const CameraPlausibility& judged);

// What a failed check means, in a few words ("ViewInverse is not the inverse of WorldView").
const char* cameraCheckFailure(CameraCheckKind kind);

// An error as the report shows it: one significant digit, "2e-6", "0.83" (two), "0".
std::string errorText(double error);
