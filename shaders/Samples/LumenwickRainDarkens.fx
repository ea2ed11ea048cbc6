// LumenwickRainDarkens.fx: the frame darkens outdoors while it rains, by up to 30 %.
// The smallest effect that uses the add-on's values; docs/effect-authors.md shows it in one piece.
//
// "Rain" is 0 to 1. When the rain stops it falls back to 0 over a few seconds on its
// own, so the frame brightens again smoothly: nothing to ease here.

// The header sits one folder up, in the effect folder ("Lumenwick.fxh" if you keep
// your effect beside it). It declares the add-on's uniforms: every one reads 0 until
// the add-on writes it, so this effect also compiles and runs without the add-on.
#include "../Lumenwick.fxh"

// The most the rain takes away, at "Rain" 1.
static const float kDarkening = 0.3;

texture2D BackBufferTex : COLOR;
sampler2D BackBuffer { Texture = BackBufferTex; };

// One triangle that covers the screen.
float4 FullScreenVS(uint id : SV_VertexID, out float2 uv : TEXCOORD) : SV_Position
{
    uv = float2(id == 2 ? 2.0 : 0.0, id == 1 ? 2.0 : 0.0);
    return float4(uv * float2(2.0, -2.0) + float2(-1.0, 1.0), 0.0, 1.0);
}

float4 RainDarkensPS(float4 position : SV_Position, float2 uv : TEXCOORD) : SV_Target
{
    float4 color = tex2D(BackBuffer, uv);
    // The game may go on reporting rain while the player is indoors: darken only outdoors.
    if (Lumenwick::IsRaining() && !Lumenwick::IsInterior())
        color.rgb *= 1.0 - kDarkening * Lumenwick::RainAmount();
    return color;
}

// Off until the player turns it on in the host's list.
technique LumenwickRainDarkens < enabled = false; ui_tooltip = "Darkens the frame outdoors while it rains (Lumenwick sample)."; >
{
    pass { VertexShader = FullScreenVS; PixelShader = RainDarkensPS; }
}
