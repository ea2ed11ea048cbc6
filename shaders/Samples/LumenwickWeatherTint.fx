// LumenwickWeatherTint.fx: a colour tint for each kind of weather, blended through the
// game's weather transitions so that a change of weather never snaps.
//
// "qWeather" x is the current weather code, y the next one and z how far the game has
// gone from the current to the next (0 to 1). While the weather holds, x and y are the
// same; when the change completes, the game makes the next code the current one and z
// starts again from 0, so a blend of the two codes by z runs on without a jump.

#include "../Lumenwick.fxh"

texture2D BackBufferTex : COLOR;
sampler2D BackBuffer { Texture = BackBufferTex; };

// The codes are the game's kinds of weather, 1 to 15 (0 while the add-on is not live).
// Three of them are tinted here; every other code leaves the frame as it is: give them
// the tints your game needs.
float3 TintOf(int code)
{
    if (code == 1) return float3(1.08, 1.03, 0.92);   // clear: a warm sun
    if (code == 3) return float3(0.86, 0.94, 1.10);   // rain: cold and dim
    if (code == 10) return float3(1.10, 1.12, 1.14);  // fog: pale
    return float3(1.0, 1.0, 1.0);
}

float4 FullScreenVS(uint id : SV_VertexID, out float2 uv : TEXCOORD) : SV_Position
{
    uv = float2(id == 2 ? 2.0 : 0.0, id == 1 ? 2.0 : 0.0);
    return float4(uv * float2(2.0, -2.0) + float2(-1.0, 1.0), 0.0, 1.0);
}

float4 WeatherTintPS(float4 position : SV_Position, float2 uv : TEXCOORD) : SV_Target
{
    float4 color = tex2D(BackBuffer, uv);
    float3 tint = lerp(TintOf(Lumenwick::CurrentWeather()), TintOf(Lumenwick::NextWeather()),
                       saturate(Lumenwick::WeatherTransition()));
    color.rgb = saturate(color.rgb * tint);
    return color;
}

technique LumenwickWeatherTint < enabled = false; ui_tooltip = "Tints the frame by the weather, through its transitions (Lumenwick sample)."; >
{
    pass { VertexShader = FullScreenVS; PixelShader = WeatherTintPS; }
}
