#version 450
layout(location = 0) in vec3 world;
layout(location = 1) flat in float material;
layout(location = 0) out vec4 color;

// How much of a grid line of the given spacing covers this pixel (0 to 1).
float gridLine(vec2 p, float spacing)
{
    vec2 cell = p / spacing;
    vec2 distanceToLine = abs(fract(cell - 0.5) - 0.5) / max(fwidth(cell), vec2(1e-6));
    return clamp(1.0 - min(distanceToLine.x, distanceToLine.y), 0.0, 1.0);
}

void main()
{
    if (material < 0.5) {
        vec3 ground = vec3(0.34, 0.40, 0.28);
        ground = mix(ground, vec3(0.22, 0.27, 0.18), gridLine(world.xy, 10.0) * 0.8);
        ground = mix(ground, vec3(0.85, 0.85, 0.78), gridLine(world.xy, 100.0));
        color = vec4(ground, 1.0);
        return;
    }
    const vec3 palette[4] = vec3[4](vec3(0.80, 0.45, 0.25), vec3(0.30, 0.50, 0.80), vec3(0.75, 0.70, 0.35),
                                    vec3(0.65, 0.35, 0.60));
    vec3 normal = normalize(cross(dFdx(world), dFdy(world)));
    float light = 0.35 + 0.65 * abs(normal.z) + 0.35 * abs(normal.x);
    vec3 base = palette[int(material + 0.5) % 4];
    color = vec4(min(base * light, vec3(1.0)), 1.0);
}
