// Evaluates the helpers of Lumenwick.fxh and writes the results, bit for bit, into the
// top row of the frame: value i takes pixels 2i and 2i + 1. The first holds bits 0 to 23
// (red, green, blue), the second bits 24 to 31 in red, 165 in green and i mod 256 in blue,
// so that a shifted or missing row is seen as such. fx_test.cpp reads them back; the
// order of the values is kProbe* there.
#include "Lumenwick.fxh"

namespace Probe
{
    texture2D BackBufferTex : COLOR;
    sampler2D BackBuffer { Texture = BackBufferTex; MinFilter = POINT; MagFilter = POINT; MipFilter = POINT; };

    float4 Uniform(int u)
    {
        if (u == 0) return WorldView0;
        if (u == 1) return WorldView1;
        if (u == 2) return WorldView2;
        if (u == 3) return WorldView3;
        if (u == 4) return WorldViewProj0;
        if (u == 5) return WorldViewProj1;
        if (u == 6) return WorldViewProj2;
        if (u == 7) return WorldViewProj3;
        if (u == 8) return ViewInverse0;
        if (u == 9) return ViewInverse1;
        if (u == 10) return ViewInverse2;
        if (u == 11) return ViewInverse3;
        if (u == 12) return WorldInverseVP0;
        if (u == 13) return WorldInverseVP1;
        if (u == 14) return WorldInverseVP2;
        if (u == 15) return WorldInverseVP3;
        if (u == 16) return qWeather;
        if (u == 17) return ExteriorInterior;
        if (u == 18) return FieldOfView;
        if (u == 19) return Rain;
        return Snow;
    }

    float Component(float4 v, int c)
    {
        return c == 0 ? v.x : c == 1 ? v.y : c == 2 ? v.z : v.w;
    }

    // Texture coordinate and raw depth of the sampled screen points: fractions of powers of
    // two, which every compiler reads exactly.
    float3 Sample(int s)
    {
        if (s == 0) return float3(0.5, 0.5, 0.5);
        if (s == 1) return float3(0.25, 0.75, 0.875);
        if (s == 2) return float3(0.875, 0.125, 0.9990234375);
        return float3(0.125, 0.375, 0.0078125);
    }

    float4x4 Matrix(int m)
    {
        if (m == 0) return Lumenwick::WorldView();
        if (m == 1) return Lumenwick::WorldViewProj();
        if (m == 2) return Lumenwick::ViewInverse();
        return Lumenwick::WorldInverseVP();
    }

    float Flag(bool b)
    {
        return b ? 1.0 : 0.0;
    }

    float Value(int i)
    {
        // 0..83: the uniforms as the effect received them
        if (i < 84)
            return Component(Uniform(i / 4), i % 4);
        i -= 84;
        // 84..99: float4(1, 2, 3, 1) through each matrix
        if (i < 16)
            return Component(mul(float4(1.0, 2.0, 3.0, 1.0), Matrix(i / 4)), i % 4);
        i -= 16;
        // 100..102: the camera position
        if (i < 3)
            return Component(float4(Lumenwick::CameraPosition(), 0.0), i);
        i -= 3;
        // 103..114: the world position of each sampled screen point
        if (i < 12)
        {
            float3 s = Sample(i / 3);
            return Component(float4(Lumenwick::WorldPosition(s.xy, s.z), 0.0), i % 3);
        }
        i -= 12;
        // 115..130: each of those world positions back on the screen
        if (i < 16)
        {
            float3 s = Sample(i / 4);
            return Component(Lumenwick::WorldToScreen(Lumenwick::WorldPosition(s.xy, s.z)), i % 4);
        }
        i -= 16;
        // 131..134: the reference point on the screen
        if (i < 4)
            return Component(Lumenwick::WorldToScreen(float3(-320.0, -1195.0, -4800.0)), i);
        i -= 4;
        // 135..144: weather, environment and liveness
        if (i == 0) return float(Lumenwick::CurrentWeather());
        if (i == 1) return float(Lumenwick::NextWeather());
        if (i == 2) return Lumenwick::WeatherTransition();
        if (i == 3) return Lumenwick::RainAmount();
        if (i == 4) return Lumenwick::Proximity();
        if (i == 5) return Flag(Lumenwick::IsRaining());
        if (i == 6) return Flag(Lumenwick::IsInterior());
        if (i == 7) return Flag(Lumenwick::IsLive());
        if (i == 8) return Flag(Lumenwick::IsCameraLive());
        return Flag(Lumenwick::IsWeatherLive());
    }

    static const int kValues = 145;

    void VS(in uint id : SV_VertexID, out float4 position : SV_Position, out float2 texcoord : TEXCOORD)
    {
        texcoord.x = (id == 2) ? 2.0 : 0.0;
        texcoord.y = (id == 1) ? 2.0 : 0.0;
        position = float4(texcoord * float2(2.0, -2.0) + float2(-1.0, 1.0), 0.0, 1.0);
    }

    float4 PS(float4 position : SV_Position, float2 texcoord : TEXCOORD) : SV_Target
    {
        uint x = uint(position.x);
        if (uint(position.y) != 0u || x >= uint(2 * kValues))
            return tex2D(BackBuffer, texcoord);
        uint i = x / 2u;
        uint bits = asuint(Value(int(i)));
        if ((x & 1u) == 0u)
            return float4(float(bits & 255u), float((bits >> 8) & 255u), float((bits >> 16) & 255u), 255.0) / 255.0;
        return float4(float(bits >> 24), 165.0, float(i & 255u), 255.0) / 255.0;
    }
}

technique Probe
{
    pass
    {
        VertexShader = Probe::VS;
        PixelShader = Probe::PS;
    }
}
