#version 450
// Row-vector matrix as the game keeps it, uploaded row by row: GLSL reads it as its transpose,
// so transpose(M) * p is the game's p * M.
layout(push_constant) uniform Camera { mat4 worldViewProj; } camera;
layout(location = 0) in vec4 position;  // xyz world position, w: 0 ground, 1.. box number
layout(location = 0) out vec3 world;
layout(location = 1) flat out float material;
void main()
{
    world = position.xyz;
    material = position.w;
    vec4 clip = camera.worldViewProj * vec4(position.xyz, 1.0);
    // The game's clip space has y up, Vulkan's y down; z/w is the same 0 (near) to 1 (far).
    gl_Position = vec4(clip.x, -clip.y, clip.z, clip.w);
}
