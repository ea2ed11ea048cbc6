// Lumenwick.fxh: the game's camera, weather and environment, as the Lumenwick add-on
// writes them into an effect's uniforms every frame.
//
//     #include "Lumenwick.fxh"
//     float3 p = Lumenwick::WorldPosition(texcoord, depth);
//     if (Lumenwick::IsRaining()) color.rgb *= 1.0 - 0.3 * Lumenwick::RainAmount();
//
// Uniforms, float4 each, zero until the add-on writes them (and for good without it):
//   WorldView0..3       world to view space, the game's matrix row by row
//   WorldViewProj0..3   world to clip space
//   ViewInverse0..3     view to world space; row 3 is the camera position
//   WorldInverseVP0..3  the inverse of WorldViewProj (all zero while that is singular)
//   qWeather            x current and y next weather code (1 to 15), z transition 0..1,
//                       w proximity to the world's reference point (1 within 5950 units, 0 beyond 6050)
//   ExteriorInterior.x  1 indoors, 0 outdoors
//   FieldOfView.x       the game's field of view, in its own units
//   Rain.x              rain 0..1, falling back to 0 smoothly when the rain stops
//   Snow                0
// Everything is 0 for the first 20 seconds of the game and until the add-on has found the
// game's camera and weather in memory: IsLive() says whether they have arrived.
//
// Conventions. Matrices take row vectors, as the game keeps them: the uniforms are the
// rows, a point p goes to clip space as mul(float4(p, 1.0), WorldViewProj()), and row 3
// holds the translation. Clip space: x right and y up (-1 to 1), z/w the raw depth that the
// game's depth buffer holds (not a linearised one). Texture coordinates: (0, 0) top left.
//
// Helpers, in namespace Lumenwick:
//   float4x4 WorldView(), WorldViewProj(), ViewInverse(), WorldInverseVP()
//   float3 CameraPosition()
//   float3 WorldPosition(float2 texcoord, float depth)  the world point seen there at that raw depth
//   float4 WorldToScreen(float3 p)     xy texture coordinate, z raw depth, w > 0 in front of the camera
//   int    CurrentWeather(), NextWeather()   weather codes, 0 before they arrive
//   float  WeatherTransition(), RainAmount(), Proximity()
//   bool   IsRaining(), IsInterior()
//   bool   IsLive(), IsCameraLive(), IsWeatherLive()
//
// Without the add-on (tests, screenshots of a chosen moment): #define LUMENWICK_INIT_<uniform>
// as a float4 before including this file, and that uniform starts with it instead of zero
// (the session simulator writes them all: lumenwick_session SESSION --defines SECOND FILE).
//
// The uniforms stay at global scope: in a namespace their names would be qualified and the
// add-on, which looks them up by name, would not find them. They are hidden from the host's
// variable editor, since the add-on overwrites them every frame.
#pragma once

#ifndef LUMENWICK_INIT_WorldView0
#define LUMENWICK_INIT_WorldView0 float4(0.0, 0.0, 0.0, 0.0)
#endif
uniform float4 WorldView0 < hidden = true; > = LUMENWICK_INIT_WorldView0;

#ifndef LUMENWICK_INIT_WorldView1
#define LUMENWICK_INIT_WorldView1 float4(0.0, 0.0, 0.0, 0.0)
#endif
uniform float4 WorldView1 < hidden = true; > = LUMENWICK_INIT_WorldView1;

#ifndef LUMENWICK_INIT_WorldView2
#define LUMENWICK_INIT_WorldView2 float4(0.0, 0.0, 0.0, 0.0)
#endif
uniform float4 WorldView2 < hidden = true; > = LUMENWICK_INIT_WorldView2;

#ifndef LUMENWICK_INIT_WorldView3
#define LUMENWICK_INIT_WorldView3 float4(0.0, 0.0, 0.0, 0.0)
#endif
uniform float4 WorldView3 < hidden = true; > = LUMENWICK_INIT_WorldView3;

#ifndef LUMENWICK_INIT_WorldViewProj0
#define LUMENWICK_INIT_WorldViewProj0 float4(0.0, 0.0, 0.0, 0.0)
#endif
uniform float4 WorldViewProj0 < hidden = true; > = LUMENWICK_INIT_WorldViewProj0;

#ifndef LUMENWICK_INIT_WorldViewProj1
#define LUMENWICK_INIT_WorldViewProj1 float4(0.0, 0.0, 0.0, 0.0)
#endif
uniform float4 WorldViewProj1 < hidden = true; > = LUMENWICK_INIT_WorldViewProj1;

#ifndef LUMENWICK_INIT_WorldViewProj2
#define LUMENWICK_INIT_WorldViewProj2 float4(0.0, 0.0, 0.0, 0.0)
#endif
uniform float4 WorldViewProj2 < hidden = true; > = LUMENWICK_INIT_WorldViewProj2;

#ifndef LUMENWICK_INIT_WorldViewProj3
#define LUMENWICK_INIT_WorldViewProj3 float4(0.0, 0.0, 0.0, 0.0)
#endif
uniform float4 WorldViewProj3 < hidden = true; > = LUMENWICK_INIT_WorldViewProj3;

#ifndef LUMENWICK_INIT_ViewInverse0
#define LUMENWICK_INIT_ViewInverse0 float4(0.0, 0.0, 0.0, 0.0)
#endif
uniform float4 ViewInverse0 < hidden = true; > = LUMENWICK_INIT_ViewInverse0;

#ifndef LUMENWICK_INIT_ViewInverse1
#define LUMENWICK_INIT_ViewInverse1 float4(0.0, 0.0, 0.0, 0.0)
#endif
uniform float4 ViewInverse1 < hidden = true; > = LUMENWICK_INIT_ViewInverse1;

#ifndef LUMENWICK_INIT_ViewInverse2
#define LUMENWICK_INIT_ViewInverse2 float4(0.0, 0.0, 0.0, 0.0)
#endif
uniform float4 ViewInverse2 < hidden = true; > = LUMENWICK_INIT_ViewInverse2;

#ifndef LUMENWICK_INIT_ViewInverse3
#define LUMENWICK_INIT_ViewInverse3 float4(0.0, 0.0, 0.0, 0.0)
#endif
uniform float4 ViewInverse3 < hidden = true; > = LUMENWICK_INIT_ViewInverse3;

#ifndef LUMENWICK_INIT_WorldInverseVP0
#define LUMENWICK_INIT_WorldInverseVP0 float4(0.0, 0.0, 0.0, 0.0)
#endif
uniform float4 WorldInverseVP0 < hidden = true; > = LUMENWICK_INIT_WorldInverseVP0;

#ifndef LUMENWICK_INIT_WorldInverseVP1
#define LUMENWICK_INIT_WorldInverseVP1 float4(0.0, 0.0, 0.0, 0.0)
#endif
uniform float4 WorldInverseVP1 < hidden = true; > = LUMENWICK_INIT_WorldInverseVP1;

#ifndef LUMENWICK_INIT_WorldInverseVP2
#define LUMENWICK_INIT_WorldInverseVP2 float4(0.0, 0.0, 0.0, 0.0)
#endif
uniform float4 WorldInverseVP2 < hidden = true; > = LUMENWICK_INIT_WorldInverseVP2;

#ifndef LUMENWICK_INIT_WorldInverseVP3
#define LUMENWICK_INIT_WorldInverseVP3 float4(0.0, 0.0, 0.0, 0.0)
#endif
uniform float4 WorldInverseVP3 < hidden = true; > = LUMENWICK_INIT_WorldInverseVP3;

#ifndef LUMENWICK_INIT_qWeather
#define LUMENWICK_INIT_qWeather float4(0.0, 0.0, 0.0, 0.0)
#endif
uniform float4 qWeather < hidden = true; > = LUMENWICK_INIT_qWeather;

#ifndef LUMENWICK_INIT_ExteriorInterior
#define LUMENWICK_INIT_ExteriorInterior float4(0.0, 0.0, 0.0, 0.0)
#endif
uniform float4 ExteriorInterior < hidden = true; > = LUMENWICK_INIT_ExteriorInterior;

#ifndef LUMENWICK_INIT_FieldOfView
#define LUMENWICK_INIT_FieldOfView float4(0.0, 0.0, 0.0, 0.0)
#endif
uniform float4 FieldOfView < hidden = true; > = LUMENWICK_INIT_FieldOfView;

#ifndef LUMENWICK_INIT_Rain
#define LUMENWICK_INIT_Rain float4(0.0, 0.0, 0.0, 0.0)
#endif
uniform float4 Rain < hidden = true; > = LUMENWICK_INIT_Rain;

#ifndef LUMENWICK_INIT_Snow
#define LUMENWICK_INIT_Snow float4(0.0, 0.0, 0.0, 0.0)
#endif
uniform float4 Snow < hidden = true; > = LUMENWICK_INIT_Snow;

namespace Lumenwick
{
    float4x4 WorldView() { return float4x4(WorldView0, WorldView1, WorldView2, WorldView3); }
    float4x4 WorldViewProj() { return float4x4(WorldViewProj0, WorldViewProj1, WorldViewProj2, WorldViewProj3); }
    float4x4 ViewInverse() { return float4x4(ViewInverse0, ViewInverse1, ViewInverse2, ViewInverse3); }
    float4x4 WorldInverseVP() { return float4x4(WorldInverseVP0, WorldInverseVP1, WorldInverseVP2, WorldInverseVP3); }

    float3 CameraPosition() { return ViewInverse3.xyz; }

    float3 WorldPosition(float2 texcoord, float depth)
    {
        float4 clip = float4(texcoord.x * 2.0 - 1.0, 1.0 - texcoord.y * 2.0, depth, 1.0);
        float4 world = mul(clip, WorldInverseVP());
        return world.w != 0.0 ? world.xyz / world.w : float3(0.0, 0.0, 0.0);
    }

    float4 WorldToScreen(float3 p)
    {
        float4 clip = mul(float4(p, 1.0), WorldViewProj());
        if (clip.w == 0.0)
            return float4(0.0, 0.0, 0.0, 0.0);
        float3 ndc = clip.xyz / clip.w;
        return float4(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5, ndc.z, clip.w);
    }

    int CurrentWeather() { return int(qWeather.x + 0.5); }
    int NextWeather() { return int(qWeather.y + 0.5); }
    float WeatherTransition() { return qWeather.z; }
    float Proximity() { return qWeather.w; }
    float RainAmount() { return Rain.x; }
    // Also while the rain that stopped is still falling back to 0.
    bool IsRaining() { return Rain.x > 0.0; }
    bool IsInterior() { return ExteriorInterior.x > 0.5; }

    // A camera matrix read from the game has 1 in the corner; weather codes start at 1.
    bool IsCameraLive() { return ViewInverse3.w != 0.0; }
    bool IsWeatherLive() { return qWeather.x != 0.0; }
    bool IsLive() { return IsCameraLive() || IsWeatherLive(); }
}
