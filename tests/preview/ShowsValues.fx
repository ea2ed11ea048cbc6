// The preview checks' effect: paints the values the contact sheet labels into two blocks
// of the frame, so that two moments draw the same frame exactly when those values agree.
// Left block: current code / 15, next code / 15, transition. Right block: rain, interior,
// proximity. Elsewhere the picture passes through.
#include "Lumenwick.fxh"

texture2D BackBufferTex : COLOR;
sampler2D BackBuffer { Texture = BackBufferTex; MinFilter = POINT; MagFilter = POINT; };

float4 FullScreenVS(uint id : SV_VertexID, out float2 uv : TEXCOORD) : SV_Position
{
    uv = float2(id == 2 ? 2.0 : 0.0, id == 1 ? 2.0 : 0.0);
    return float4(uv * float2(2.0, -2.0) + float2(-1.0, 1.0), 0.0, 1.0);
}

float4 ShowsValuesPS(float4 position : SV_Position, float2 uv : TEXCOORD) : SV_Target
{
    float4 color = tex2D(BackBuffer, uv);
    if (uv.y < 0.5 && uv.x < 0.25)
        color.rgb = float3(qWeather.x / 15.0, qWeather.y / 15.0, qWeather.z);
    if (uv.y < 0.5 && uv.x > 0.75)
        color.rgb = float3(Rain.x, ExteriorInterior.x, qWeather.w);
    return color;
}

technique ShowsValues { pass { VertexShader = FullScreenVS; PixelShader = ShowsValuesPS; } }
