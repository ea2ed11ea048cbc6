// The preview checks' effect with two techniques, a UI value and a preprocessor value:
// "Left" paints the left half (red: the uniform "Amount"), "Right" the right half (green:
// RIGHT_GREEN, in 255ths). Elsewhere the frame passes through.
#ifndef RIGHT_GREEN
#define RIGHT_GREEN 0
#endif
uniform float Amount < ui_type = "slider"; ui_min = 0.0; ui_max = 1.0; > = 0.25;

texture2D BackBufferTex : COLOR;
sampler2D BackBuffer { Texture = BackBufferTex; };

float4 FullScreenVS(uint id : SV_VertexID, out float2 uv : TEXCOORD) : SV_Position
{
    uv = float2(id == 2 ? 2.0 : 0.0, id == 1 ? 2.0 : 0.0);
    return float4(uv * float2(2.0, -2.0) + float2(-1.0, 1.0), 0.0, 1.0);
}
float4 LeftPS(float4 position : SV_Position, float2 uv : TEXCOORD) : SV_Target
{
    return uv.x < 0.5 ? float4(Amount, 0.0, 0.0, 1.0) : tex2D(BackBuffer, uv);
}
float4 RightPS(float4 position : SV_Position, float2 uv : TEXCOORD) : SV_Target
{
    return uv.x >= 0.5 ? float4(0.0, RIGHT_GREEN / 255.0, 0.0, 1.0) : tex2D(BackBuffer, uv);
}

technique Left { pass { VertexShader = FullScreenVS; PixelShader = LeftPS; } }
technique Right { pass { VertexShader = FullScreenVS; PixelShader = RightPS; } }
