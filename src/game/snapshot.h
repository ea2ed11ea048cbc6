#pragma once
// Every value the add-on sends to effects. Written by the sampler, read by the
// publisher, all on the host's frame thread; zero at load and never reset.

struct Row {
    float x, y, z, w;
};

struct Matrix4 {
    Row rows[4];
};

struct GameSnapshot {
    Matrix4 worldView;
    Matrix4 worldViewProj;
    Matrix4 viewInverse;
    Matrix4 worldInverseVP;
    Row weather;  // current code, next code, transition, proximity factor
    float exteriorInterior;
    float fieldOfView;
    float rainLevel;
    bool snowFlag;
};

extern GameSnapshot gameSnapshot;
