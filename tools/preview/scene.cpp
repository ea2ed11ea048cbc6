/*
 * Turns the ground plane and the box table into one flat list of triangles, built anew on each
 * call. The list can be drawn without an index buffer, since shared corners are repeated.
 */
#include "scene.h"

namespace preview {

namespace {
// Splits a-b-c-d along the diagonal a-c, adding 6 vertices or 24 floats. Corners must go round the
// edge in order, counterclockwise seen from outside, so that both triangles face outward.
void quad(std::vector<float>& out, const float (&a)[3], const float (&b)[3], const float (&c)[3], const float (&d)[3],
          float material) {
    for (const float* p : {a, b, c, a, c, d}) out.insert(out.end(), {p[0], p[1], p[2], material});
}
}  // namespace

std::vector<float> sceneTriangles() {
    std::vector<float> out;
    // Wider than the far plane (10000) reaches from anywhere on the walk: beyond it is sky.
    const float e = 20000, g = kGroundHeight;
    quad(out, {-e, -e, g}, {e, -e, g}, {e, e, g}, {-e, e, g}, 0);
    float number = 1;
    // Five faces per box: the underside lies on the ground. The first box spans x -310 to -290, y
    // 2770 to 2790, z -20 to -12. Numbers follow table order, so reordering kBoxes renumbers them.
    for (const Box& box : kBoxes) {
        const float x0 = box.x - box.halfWidth, x1 = box.x + box.halfWidth;
        const float y0 = box.y - box.halfWidth, y1 = box.y + box.halfWidth;
        const float z0 = g, z1 = g + box.height;
        quad(out, {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}, number);  // top
        quad(out, {x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}, number);  // -y
        quad(out, {x1, y1, z0}, {x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, number);  // +y
        quad(out, {x0, y1, z0}, {x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, number);  // -x
        quad(out, {x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}, number);  // +x
        number += 1;
    }
    return out;
}

}  // namespace preview
