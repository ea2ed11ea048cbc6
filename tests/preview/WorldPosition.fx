// The preview checks' world-space effect: for known points of the preview's scene (the
// ground ahead of the camera, the tops of three low boxes), the depth where each is seen
// taken back to the world with Lumenwick::WorldPosition. Slot i, the pixels x 8i to 8i+7 of
// the top rows: red the height's error (1 unit is 255), green the distance's across the
// surface (8 units is 255), blue 255 where the point is on screen and in front. Elsewhere
// the scene passes through.
#include "Lumenwick.fxh"

texture2D BackBufferTex : COLOR;
sampler2D BackBuffer { Texture = BackBufferTex; MinFilter = POINT; MagFilter = POINT; };
texture2D DepthTex : DEPTH;
sampler2D Depth { Texture = DepthTex; MinFilter = POINT; MagFilter = POINT; };

float4 FullScreenVS(uint id : SV_VertexID, out float2 uv : TEXCOORD) : SV_Position
{
    uv = float2(id == 2 ? 2.0 : 0.0, id == 1 ? 2.0 : 0.0);
    return float4(uv * float2(2.0, -2.0) + float2(-1.0, 1.0), 0.0, 1.0);
}

float3 KnownPoint(int slot)
{
    float3 camera = Lumenwick::CameraPosition();
    if (slot == 0) return float3(camera.x + 15.0, camera.y - 60.0, -20.0);  // the ground, 20 below the eye
    if (slot == 1) return float3(-300.0, 2780.0, -12.0);  // box tops: 8, 12 and 6 above the ground
    if (slot == 2) return float3(-345.0, 2400.0, -8.0);
    return float3(-300.0, 2280.0, -14.0);
}

float4 WorldPositionPS(float4 position : SV_Position, float2 uv : TEXCOORD) : SV_Target
{
    int slot = int(position.x) / 8;
    if (position.y > 4.0 || slot > 3)
        return tex2D(BackBuffer, uv);
    float3 known = KnownPoint(slot);
    float4 screen = Lumenwick::WorldToScreen(known);
    bool seen = screen.w > 0.0 && all(screen.xy > 0.0) && all(screen.xy < 1.0);
    // The pixel the point falls in, read at its centre, as an effect reads its own pixel.
    float2 size = float2(BUFFER_WIDTH, BUFFER_HEIGHT);
    float2 at = (floor(screen.xy * size) + 0.5) / size;
    float3 world = Lumenwick::WorldPosition(at, tex2Dlod(Depth, float4(at, 0.0, 0.0)).x);
    return float4(saturate(abs(world.z - known.z)), saturate(length(world.xy - known.xy) / 8.0), seen ? 1.0 : 0.0, 1.0);
}

technique WorldPosition { pass { VertexShader = FullScreenVS; PixelShader = WorldPositionPS; } }
