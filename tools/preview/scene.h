// The preview's world: a ground plane with a grid and boxes at known places, in the
// game's axes (z up) and units. docs/effect-authors.md lists the same numbers.
#pragma once
#include <vector>

namespace preview {

inline constexpr float kGroundHeight = -20.0f;

struct Box {
    float x, y;       // centre of the footprint
    float halfWidth;  // half the side of the square footprint
    float height;     // above the ground
};

// Along the default session's walk: the camera stands at (-320, 2885, 0) looking along -y.
inline const Box kBoxes[] = {
    {-300, 2780, 10, 8},  {-380, 2700, 15, 40},  {-250, 2560, 20, 80},  {-345, 2400, 25, 12},
    {-200, 2180, 30, 120}, {-470, 2060, 20, 60}, {-320, 1750, 40, 200}, {-110, 1450, 50, 150},
    {-300, 2280, 12, 6},   {-600, 1250, 50, 300}, {-330, 600, 80, 400},
};

// Triangles as xyzw: w is 0 for the ground and the box's number from 1 for a box.
std::vector<float> sceneTriangles();

}  // namespace preview
