// LumenwickMonitor.fx: a small overlay in the top left corner that shows whether the
// Lumenwick add-on's values arrive in this game. Enable the technique "LumenwickMonitor".
//
//   [light] [current code] [next code] [field of view] [inverse mark] [interior]
//   T [transition bar]
//   R [rain bar]
//   P [proximity bar]
//
//   light         amber: waiting (every value still zero); green: live
//   codes         the current and the next weather code, two digits ("--": not a code)
//   field of view the game's field of view, rounded, three digits
//   inverse mark  green when WorldInverseVP times WorldViewProj is the identity, red otherwise
//   interior      blue indoors, grey outdoors
//   bars          filled from the left in proportion to the value, 0 to 1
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

    // The layout in font dots, from the panel's corner.
    static const int kPanelWidth = 63;
    static const int kPanelHeight = 29;
    static const int kRowY = 2;          // the top row: squares 6 dots high, glyphs 5
    static const int kLightX = 2;
    static const int kCurrentX = 10;
    static const int kNextX = 20;
    static const int kFovX = 31;
    static const int kInverseX = 46;
    static const int kInteriorX = 55;
    static const int kSquare = 6;
    static const int kLabelX = 2;
    static const int kBarX = 8;
    static const int kBarWidth = 50;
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
        if (InSquare(cell, kLightX, kRowY))
            c = Lumenwick::IsLive() ? kGood : kWaiting;
        else if (InSquare(cell, kInverseX, kRowY))
            c = InverseError() < 0.02 ? kGood : kBad;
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
            // Filled by the pixel, not by the dot: the bars resolve 1 / (50 * scale).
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

technique LumenwickMonitor < ui_tooltip = "Shows whether the Lumenwick add-on's camera and weather values arrive."; >
{
    pass
    {
        VertexShader = LumenwickMonitor::VS;
        PixelShader = LumenwickMonitor::PS;
    }
}
