// LumenwickProximity.fx: a violet haze gathers at the edges of the screen as the player
// comes near one place in the game's world.
//
// "qWeather" w is the camera's nearness to that place: 1 within 5950 units of it, falling
// to 0 between 5950 and 6050 units, 0 beyond. It is 0 until the add-on has found the
// camera. (The place itself is at (-320, -1195, -4800) in world units:
// Lumenwick::WorldToScreen(float3(-320.0, -1195.0, -4800.0)) says where it is on the screen.)

#include "../Lumenwick.fxh"

static const float3 kHaze = float3(0.80, 0.30, 1.00);
// How much of the haze replaces the frame in the corners, at full nearness.
static const float kStrength = 0.5;

texture2D BackBufferTex : COLOR;
sampler2D BackBuffer { Texture = BackBufferTex; };

float4 FullScreenVS(uint id : SV_VertexID, out float2 uv : TEXCOORD) : SV_Position
{
    uv = float2(id == 2 ? 2.0 : 0.0, id == 1 ? 2.0 : 0.0);
    return float4(uv * float2(2.0, -2.0) + float2(-1.0, 1.0), 0.0, 1.0);
}

float4 ProximityPS(float4 position : SV_Position, float2 uv : TEXCOORD) : SV_Target
{
    float4 color = tex2D(BackBuffer, uv);
    // 0 in the middle of the screen, 1 from about two thirds of the way to a corner.
    float2 fromCentre = uv - 0.5;
    float edge = saturate(dot(fromCentre, fromCentre) * 2.5);
    color.rgb = lerp(color.rgb, kHaze, kStrength * edge * Lumenwick::Proximity());
    return color;
}

technique LumenwickProximity < enabled = false; ui_tooltip = "A haze at the screen's edges near the world's reference point (Lumenwick sample)."; >
{
    pass { VertexShader = FullScreenVS; PixelShader = ProximityPS; }
}
