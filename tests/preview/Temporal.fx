// The preview checks' temporal effect: a one-pixel render target eased toward a value
// that follows the host's frame count, timer, frame time and a random number, every frame;
// the frame shows it. Two runs with the same arguments must draw the same pixels.
uniform int FrameCount < source = "framecount"; >;
uniform float Timer < source = "timer"; >;
uniform float FrameTime < source = "frametime"; >;
uniform int Random < source = "random"; min = 0; max = 1000; >;

texture2D StateTex { Width = 1; Height = 1; Format = RGBA32F; };
sampler2D State { Texture = StateTex; MinFilter = POINT; MagFilter = POINT; };
texture2D BackBufferTex : COLOR;
sampler2D BackBuffer { Texture = BackBufferTex; };

float4 FullScreenVS(uint id : SV_VertexID, out float2 uv : TEXCOORD) : SV_Position
{
    uv = float2(id == 2 ? 2.0 : 0.0, id == 1 ? 2.0 : 0.0);
    return float4(uv * float2(2.0, -2.0) + float2(-1.0, 1.0), 0.0, 1.0);
}

float4 EaseStatePS(float4 position : SV_Position, float2 uv : TEXCOORD) : SV_Target
{
    float4 target = float4(frac(Timer / 1000.0), (FrameCount % 64) / 63.0, FrameTime / 50.0, Random / 1000.0);
    return lerp(tex2Dfetch(State, int4(0, 0, 0, 0)), target, 0.2);
}

float4 ShowStatePS(float4 position : SV_Position, float2 uv : TEXCOORD) : SV_Target
{
    float4 state = tex2Dfetch(State, int4(0, 0, 0, 0));
    if (uv.x < 0.25) return float4(state.rgb, 1.0);
    if (uv.x < 0.5) return float4(state.aaa, 1.0);
    return tex2D(BackBuffer, uv) * (0.5 + 0.5 * state.r);
}

technique Temporal
{
    pass { VertexShader = FullScreenVS; PixelShader = EaseStatePS; RenderTarget = StateTex; }
    pass { VertexShader = FullScreenVS; PixelShader = ShowStatePS; }
}
