#pragma once
// A real view, as games keep it (row vectors): ViewInverse holds the camera's right,
// up and forward axes and, in row 3, its position; WorldView is its inverse,
// WorldViewProj that times a perspective projection (65 degrees, 16:9, near 1, far
// 10000). Heading and pitch in degrees. For the tests that judge a camera block and
// the games that hold one.
#include <cmath>

struct ViewMatrices {
    float worldView[16], worldViewProj[16], viewInverse[16];
};

inline ViewMatrices realView(double heading, double pitch, const double position[3]) {
    constexpr double pi = 3.14159265358979323846;
    const double h = heading * pi / 180, p = pitch * pi / 180;
    const double forward[3] = {std::cos(h) * std::cos(p), std::sin(h) * std::cos(p), std::sin(p)};
    const double right[3] = {std::sin(h), -std::cos(h), 0};
    const double up[3] = {right[1] * forward[2] - right[2] * forward[1], right[2] * forward[0] - right[0] * forward[2],
                          right[0] * forward[1] - right[1] * forward[0]};
    const double* axes[3] = {right, up, forward};
    double vi[16] = {}, wv[16] = {}, proj[16] = {}, wvp[16] = {};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) {
            vi[4 * r + k] = axes[r][k];
            wv[4 * r + k] = axes[k][r];
        }
    for (int k = 0; k < 3; ++k) {
        vi[12 + k] = position[k];
        wv[12 + k] = -(position[0] * axes[k][0] + position[1] * axes[k][1] + position[2] * axes[k][2]);
    }
    vi[15] = wv[15] = 1;
    const double ys = 1 / std::tan(65 * pi / 360), fz = 10000.0 / 9999.0;
    proj[0] = ys * 9 / 16;
    proj[5] = ys;
    proj[10] = fz;
    proj[11] = 1;
    proj[14] = -fz;
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            for (int m = 0; m < 4; ++m) wvp[4 * r + k] += wv[4 * r + m] * proj[4 * m + k];
    ViewMatrices view;
    for (int i = 0; i < 16; ++i) {
        view.worldView[i] = static_cast<float>(wv[i]);
        view.worldViewProj[i] = static_cast<float>(wvp[i]);
        view.viewInverse[i] = static_cast<float>(vi[i]);
    }
    return view;
}
