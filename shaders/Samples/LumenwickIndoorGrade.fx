// LumenwickIndoorGrade.fx: a warmer, softer grade indoors. Walking in or out blends
// between the outdoor and the indoor look over a second and a half instead of jumping.
//
// "ExteriorInterior" x flips from 0 to 1 in the frame the player goes indoors. To ease,
// the effect needs to remember from one frame to the next how far indoors its grade is:
// it keeps that in a render target of one pixel, and moves it toward the flag by the
// time that the frame took ("frametime", in milliseconds), which keeps the pace the same
// at any frame rate.

#include "../Lumenwick.fxh"

static const float kEaseSeconds = 1.5;
// A long frame (a loading screen at the door) counts as this many seconds at most, so
// that the ease still shows after it.
static const float kLongestStep = 0.1;

uniform float FrameTime < source = "frametime"; >;

namespace LumenwickIndoorGrade
{
    texture2D BackBufferTex : COLOR;
    sampler2D BackBuffer { Texture = BackBufferTex; };

    // How far indoors the grade is, 0 to 1, in r; g is 1 once this effect has written it
    // (a new render target may hold anything). The namespace keeps these textures the
    // effect's own: the host shares textures of the same name between effects.
    texture2D AmountTex { Width = 1; Height = 1; Format = RG16; };
    sampler2D Amount { Texture = AmountTex; MinFilter = POINT; MagFilter = POINT; };
    // A pass cannot read the render target it writes: this frame's amount goes here
    // first, and is copied back for the next frame.
    texture2D NextAmountTex { Width = 1; Height = 1; Format = RG16; };
    sampler2D NextAmount { Texture = NextAmountTex; MinFilter = POINT; MagFilter = POINT; };

    float4 FullScreenVS(uint id : SV_VertexID, out float2 uv : TEXCOORD) : SV_Position
    {
        uv = float2(id == 2 ? 2.0 : 0.0, id == 1 ? 2.0 : 0.0);
        return float4(uv * float2(2.0, -2.0) + float2(-1.0, 1.0), 0.0, 1.0);
    }

    float4 StepPS(float4 position : SV_Position, float2 uv : TEXCOORD) : SV_Target
    {
        float2 kept = tex2D(Amount, float2(0.5, 0.5)).rg;
        // Until then the grade starts outdoors, as the add-on's values do before they arrive.
        float amount = kept.g == 1.0 ? kept.r : 0.0;
        float step = min(FrameTime * 0.001, kLongestStep) / kEaseSeconds;
        float target = Lumenwick::IsInterior() ? 1.0 : 0.0;
        amount += clamp(target - amount, -step, step);
        return float4(amount, 1.0, 0.0, 1.0);
    }

    float4 KeepPS(float4 position : SV_Position, float2 uv : TEXCOORD) : SV_Target
    {
        return tex2D(NextAmount, float2(0.5, 0.5));
    }

    float4 GradePS(float4 position : SV_Position, float2 uv : TEXCOORD) : SV_Target
    {
        float4 color = tex2D(BackBuffer, uv);
        // Indoors: a little less colour, and warmer.
        float luma = dot(color.rgb, float3(0.2126, 0.7152, 0.0722));
        float3 indoor = lerp(float3(luma, luma, luma), color.rgb, 0.8) * float3(1.10, 1.00, 0.85);
        // smoothstep: the change starts and ends gently.
        color.rgb = lerp(color.rgb, saturate(indoor), smoothstep(0.0, 1.0, tex2D(Amount, float2(0.5, 0.5)).r));
        return color;
    }
}

technique LumenwickIndoorGrade < enabled = false; ui_tooltip = "A warmer grade indoors, eased in and out (Lumenwick sample)."; >
{
    pass Step
    {
        VertexShader = LumenwickIndoorGrade::FullScreenVS;
        PixelShader = LumenwickIndoorGrade::StepPS;
        RenderTarget = LumenwickIndoorGrade::NextAmountTex;
    }
    pass Keep
    {
        VertexShader = LumenwickIndoorGrade::FullScreenVS;
        PixelShader = LumenwickIndoorGrade::KeepPS;
        RenderTarget = LumenwickIndoorGrade::AmountTex;
    }
    pass Grade { VertexShader = LumenwickIndoorGrade::FullScreenVS; PixelShader = LumenwickIndoorGrade::GradePS; }
}
