// LumenwickMonitor.fx: a small overlay in the top left corner that shows whether the
// Lumenwick add-on's values arrive in this game. Enable the technique "LumenwickMonitor".
//
//   (weather light) [current code] [next code] [interior]  (camera light) [field of view] [inverse mark]
//   T [transition bar]
//   R [rain bar]
//   P [proximity bar]
//
//   lights        round, one for the weather (before its codes), one for the camera (before its values):
//                 amber while the add-on may still be searching (the first 210 seconds since the
//                 game started), green once that part's values arrive, red when they never did
//                 (the add-on has given up: its search ends about 180 seconds after the start)
//   codes         the current and the next weather code, two digits ("--": not a code)
//   interior      blue indoors, grey outdoors
//   field of view the game's field of view, rounded, three digits
//   inverse mark  grey until the camera arrives (red there would read as the failure light), then
//                 green when WorldInverseVP times WorldViewProj is the identity, red otherwise
//   bars          filled from the left in proportion to the value, 0 to 1
//
// The weather has arrived when there is a weather code (codes start at 1); the camera when its
// matrices are not all zero. The time since the start is the host's "timer"; outside the host
// (screenshots of a chosen moment) #define LUMENWICK_TIMER_MS, the milliseconds since the start,
// before this file.
//
// Size and place, in pixels: #define LUMENWICK_MONITOR_SCALE (pixels per font dot, default 2),
// LUMENWICK_MONITOR_X and LUMENWICK_MONITOR_Y (the panel's top left corner, default 8, 8).
#include "Lumenwick.fxh"

#ifndef LUMENWICK_MONITOR_SCALE
#define LUMENWICK_MONITOR_SCALE 2
#endif
#ifndef LUMENWICK_MONITOR_X
#define LUMENWICK_MONITOR_X 8
#endif
#ifndef LUMENWICK_MONITOR_Y
#define LUMENWICK_MONITOR_Y 8
#endif

namespace LumenwickMonitor
{
    texture2D BackBufferTex : COLOR;
    // Point sampling at texel centres: the frame passes through unchanged outside the panel.
    sampler2D BackBuffer { Texture = BackBufferTex; MinFilter = POINT; MagFilter = POINT; MipFilter = POINT; };

#ifdef LUMENWICK_TIMER_MS
    float MillisecondsSinceStart() { return float(LUMENWICK_TIMER_MS); }
#else
    uniform float Timer < source = "timer"; >;
    float MillisecondsSinceStart() { return Timer; }
#endif
    // The add-on gives a part up about 180 seconds after the game's first frame; a game that
    // shows fewer than one frame a second (while loading) counts its seconds more slowly.
    static const float kSearchEndsMs = 210000.0;

    // The layout in font dots, from the panel's corner.
    static const int kPanelWidth = 70;
    static const int kPanelHeight = 29;
    static const int kRowY = 2;          // the top row: squares 6 dots high, glyphs 5
    static const int kWeatherLightX = 2;
    static const int kCurrentX = 10;
    static const int kNextX = 20;
    static const int kInteriorX = 30;
    static const int kCameraLightX = 40;
    static const int kFovX = 48;
    static const int kInverseX = 62;
    static const int kSquare = 6;
    static const int kLabelX = 2;
    static const int kBarX = 8;
    static const int kBarWidth = 60;
    static const int kBarHeight = 5;
    static const int kTransitionY = 10;
    static const int kRainY = 16;
    static const int kProximityY = 22;

    static const float3 kPanel = float3(24.0, 24.0, 24.0) / 255.0;
    static const float3 kText = float3(240.0, 240.0, 240.0) / 255.0;
    static const float3 kWaiting = float3(255.0, 176.0, 0.0) / 255.0;
    static const float3 kGood = float3(0.0, 208.0, 96.0) / 255.0;
    static const float3 kBad = float3(224.0, 48.0, 48.0) / 255.0;
    static const float3 kOff = float3(64.0, 64.0, 64.0) / 255.0;
    static const float3 kInside = float3(96.0, 160.0, 255.0) / 255.0;
    static const float3 kRainFill = float3(96.0, 160.0, 255.0) / 255.0;
    static const float3 kProximityFill = float3(255.0, 128.0, 208.0) / 255.0;

    // Glyphs of 3 by 5 dots, the top row in the highest bits, each row's left dot first.
    static const int kDash = 10;
    static const int kLetterT = 11;
    static const int kLetterR = 12;
    static const int kLetterP = 13;
    int Glyph(int c)
    {
        if (c == 0) return 31599;
        if (c == 1) return 11415;
        if (c == 2) return 29671;
        if (c == 3) return 29647;
        if (c == 4) return 23497;
        if (c == 5) return 31183;
        if (c == 6) return 31215;
        if (c == 7) return 29257;
        if (c == 8) return 31727;
        if (c == 9) return 31695;
        if (c == kLetterT) return 29842;
        if (c == kLetterR) return 27565;
        if (c == kLetterP) return 27556;
        return 448;
    }

    bool GlyphDot(int2 cell, int2 at, int c)
    {
        int2 d = cell - at;
        if (d.x < 0 || d.x >= 3 || d.y < 0 || d.y >= 5)
            return false;
        int bit = 14 - (d.y * 3 + d.x);
        return ((Glyph(c) >> bit) & 1) != 0;
    }

    // A whole number of "places" digits, one dot apart; dashes when the value does not fit
    // (NaN included).
    bool NumberDot(int2 cell, int2 at, float value, int places)
    {
        int d = cell.x - at.x;
        if (d < 0 || d >= places * 4 - 1)
            return false;
        int place = d / 4;
        float limit = places == 3 ? 999.5 : 99.5;
        int c = kDash;
        if (value >= 0.0 && value < limit)
        {
            int n = int(value + 0.5);
            int power = places - 1 - place;
            if (power == 2) n = n / 100;
            if (power == 1) n = n / 10;
            c = n % 10;
        }
        return GlyphDot(cell, int2(at.x + place * 4, at.y), c);
    }

    bool InSquare(int2 cell, int x, int y)
    {
        return cell.x >= x && cell.x < x + kSquare && cell.y >= y && cell.y < y + kSquare;
    }

    // The lights are round, by the pixel: told apart from the square marks at a glance.
    bool InDisc(float2 position, int x, int y)
    {
        float2 centre = float2(LUMENWICK_MONITOR_X, LUMENWICK_MONITOR_Y) + (float2(x, y) + kSquare * 0.5) * LUMENWICK_MONITOR_SCALE;
        return length(position - centre) < kSquare * 0.5 * LUMENWICK_MONITOR_SCALE;
    }

    float Fill(float v)
    {
        return v > 0.0 ? min(v, 1.0) : 0.0;
    }

    // How far WorldInverseVP times WorldViewProj is from the identity, each element
    // against the size of the products it sums (plus one): single precision loses more
    // the farther the camera stands from the world's origin, a wrong inverse is off by
    // about 1.
    float InverseError()
    {
        float4x4 inverse = Lumenwick::WorldInverseVP();
        float4x4 m = Lumenwick::WorldViewProj();
        float4x4 p = mul(inverse, m);
        float4x4 inverseSize = float4x4(abs(inverse[0]), abs(inverse[1]), abs(inverse[2]), abs(inverse[3]));
        float4x4 mSize = float4x4(abs(m[0]), abs(m[1]), abs(m[2]), abs(m[3]));
        float4x4 size = mul(inverseSize, mSize);
        float4 d = max(max(abs(p[0] - float4(1.0, 0.0, 0.0, 0.0)) / (size[0] + 1.0),
                           abs(p[1] - float4(0.0, 1.0, 0.0, 0.0)) / (size[1] + 1.0)),
                       max(abs(p[2] - float4(0.0, 0.0, 1.0, 0.0)) / (size[2] + 1.0),
                           abs(p[3] - float4(0.0, 0.0, 0.0, 1.0)) / (size[3] + 1.0)));
        return max(max(d.x, d.y), max(d.z, d.w));
    }

    bool IsZero(float4 row) { return all(row == 0.0); }

    bool CameraArrived()
    {
        return !(IsZero(WorldView0) && IsZero(WorldView1) && IsZero(WorldView2) && IsZero(WorldView3) &&
                 IsZero(WorldViewProj0) && IsZero(WorldViewProj1) && IsZero(WorldViewProj2) && IsZero(WorldViewProj3) &&
                 IsZero(ViewInverse0) && IsZero(ViewInverse1) && IsZero(ViewInverse2) && IsZero(ViewInverse3));
    }

    bool WeatherArrived()
    {
        return qWeather.x != 0.0 || qWeather.y != 0.0;
    }

    float3 Light(bool arrived)
    {
        if (arrived)
            return kGood;
        return MillisecondsSinceStart() < kSearchEndsMs ? kWaiting : kBad;
    }

    void VS(in uint id : SV_VertexID, out float4 position : SV_Position, out float2 texcoord : TEXCOORD)
    {
        texcoord.x = (id == 2) ? 2.0 : 0.0;
        texcoord.y = (id == 1) ? 2.0 : 0.0;
        position = float4(texcoord * float2(2.0, -2.0) + float2(-1.0, 1.0), 0.0, 1.0);
    }

    float4 PS(float4 position : SV_Position, float2 texcoord : TEXCOORD) : SV_Target
    {
        float4 color = tex2D(BackBuffer, texcoord);
        int2 cell = int2(floor((position.xy - float2(LUMENWICK_MONITOR_X, LUMENWICK_MONITOR_Y)) / LUMENWICK_MONITOR_SCALE));
        if (cell.x < 0 || cell.y < 0 || cell.x >= kPanelWidth || cell.y >= kPanelHeight)
            return color;

        float3 c = kPanel;
        if (InDisc(position.xy, kWeatherLightX, kRowY))
            c = Light(WeatherArrived());
        else if (InDisc(position.xy, kCameraLightX, kRowY))
            c = Light(CameraArrived());
        else if (InSquare(cell, kInverseX, kRowY))
            c = !CameraArrived() ? kOff : InverseError() < 0.02 ? kGood : kBad;
        else if (InSquare(cell, kInteriorX, kRowY))
            c = Lumenwick::IsInterior() ? kInside : kOff;
        else if (NumberDot(cell, int2(kCurrentX, kRowY), qWeather.x, 2) || NumberDot(cell, int2(kNextX, kRowY), qWeather.y, 2) ||
                 NumberDot(cell, int2(kFovX, kRowY), FieldOfView.x, 3))
            c = kText;
        else if (GlyphDot(cell, int2(kLabelX, kTransitionY), kLetterT) || GlyphDot(cell, int2(kLabelX, kRainY), kLetterR) ||
                 GlyphDot(cell, int2(kLabelX, kProximityY), kLetterP))
            c = kText;
        else if (cell.x >= kBarX && cell.x < kBarX + kBarWidth)
        {
            // Filled by the pixel, not by the dot: the bars resolve 1 / (60 * scale).
            float along = (position.x - LUMENWICK_MONITOR_X - kBarX * LUMENWICK_MONITOR_SCALE) / (kBarWidth * LUMENWICK_MONITOR_SCALE);
            if (cell.y >= kTransitionY && cell.y < kTransitionY + kBarHeight)
                c = along < Fill(Lumenwick::WeatherTransition()) ? kText : kOff;
            else if (cell.y >= kRainY && cell.y < kRainY + kBarHeight)
                c = along < Fill(Lumenwick::RainAmount()) ? kRainFill : kOff;
            else if (cell.y >= kProximityY && cell.y < kProximityY + kBarHeight)
                c = along < Fill(Lumenwick::Proximity()) ? kProximityFill : kOff;
        }
        return float4(c, color.a);
    }
}

technique LumenwickMonitor < ui_tooltip = "Shows whether the Lumenwick add-on's weather and camera values arrive: amber while it searches, green once they arrive, red when they never did."; >
{
    pass
    {
        VertexShader = LumenwickMonitor::VS;
        PixelShader = LumenwickMonitor::PS;
    }
}
