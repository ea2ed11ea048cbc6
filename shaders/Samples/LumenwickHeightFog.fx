// LumenwickHeightFog.fx: a fog that lies on the ground and thins with height, thicker in
// fog weather and in the rain, none indoors. The game's depth and the add-on's camera
// together: each pixel's world point (Lumenwick::WorldPosition), and the fog the view ray
// passes through from the camera to it.
//
// The fog is densest at "Fog floor" (a world height, z up, in the game's units) and halves
// every "Thinning" units above it. Where a real game's ground lies is the game's: read a
// height off the monitor or the probe (the camera's z) and set the floor there. The
// preview's scene has its ground at -20.

// The header sits one folder up, in the effect folder ("Lumenwick.fxh" if you keep
// your effect beside it).
#include "../Lumenwick.fxh"

uniform float FogFloor < ui_type = "drag"; ui_label = "Fog floor"; ui_step = 1.0; > = -20.0;
uniform float FogThinning < ui_type = "drag"; ui_label = "Thinning"; ui_min = 1.0; ui_max = 500.0; > = 12.0;
uniform float FogDensity < ui_type = "drag"; ui_label = "Density"; ui_min = 0.0; ui_max = 0.1; ui_step = 0.0005; > = 0.004;

// Weather code 10 is what the game's index 11 becomes, the fog of the sample sessions (the
// name is ours, not the game's): there the fog is this many times as dense.
static const float kFogWeather = 10.0;
static const float kFogWeatherFactor = 4.0;
// At "Rain" 1 the fog is this many times as dense.
static const float kRainFactor = 2.5;
static const float3 kFogColor = float3(0.70, 0.74, 0.78);

texture2D BackBufferTex : COLOR;
sampler2D BackBuffer { Texture = BackBufferTex; };
// The raw depth, as the game wrote it: WorldPosition takes it through the game's own matrices,
// so that no linearization (and none of its settings) is involved.
texture2D DepthTex : DEPTH;
sampler2D Depth { Texture = DepthTex; MinFilter = POINT; MagFilter = POINT; };

// One triangle that covers the screen.
float4 FullScreenVS(uint id : SV_VertexID, out float2 uv : TEXCOORD) : SV_Position
{
    uv = float2(id == 2 ? 2.0 : 0.0, id == 1 ? 2.0 : 0.0);
    return float4(uv * float2(2.0, -2.0) + float2(-1.0, 1.0), 0.0, 1.0);
}

// How dense the weather makes the fog: blended from the current to the next code.
float WeatherFactor()
{
    float current = Lumenwick::CurrentWeather() == kFogWeather ? kFogWeatherFactor : 1.0;
    float next = Lumenwick::NextWeather() == kFogWeather ? kFogWeatherFactor : 1.0;
    return lerp(current, next, Lumenwick::WeatherTransition()) * (1.0 + (kRainFactor - 1.0) * Lumenwick::RainAmount());
}

float4 HeightFogPS(float4 position : SV_Position, float2 uv : TEXCOORD) : SV_Target
{
    float4 color = tex2D(BackBuffer, uv);
    if (!Lumenwick::IsCameraLive() || Lumenwick::IsInterior())
        return color;
    float3 camera = Lumenwick::CameraPosition();
    float3 world = Lumenwick::WorldPosition(uv, tex2D(Depth, uv).x);
    float3 ray = world - camera;
    float distance = length(ray);
    // Density at height z: FogDensity * 2^(-(z - FogFloor) / FogThinning). Its mean along the
    // ray, from the camera's height to the point's, in closed form.
    float k = log(2.0) / FogThinning;
    float atCamera = exp(-k * (camera.z - FogFloor));
    float rise = ray.z;
    float mean = abs(rise) > 0.01 ? atCamera * (1.0 - exp(-k * rise)) / (k * rise) : atCamera;
    float density = FogDensity * WeatherFactor() * min(mean, 8.0);
    float fog = 1.0 - exp(-density * distance);
    color.rgb = lerp(color.rgb, kFogColor * (1.0 - 0.25 * Lumenwick::RainAmount()), saturate(fog));
    return color;
}

// Off until the player turns it on in the host's list.
technique LumenwickHeightFog < enabled = false; ui_tooltip = "A fog on the ground, thicker in fog and rain, none indoors (Lumenwick sample)."; >
{
    pass { VertexShader = FullScreenVS; PixelShader = HeightFogPS; }
}
