#pragma once
// Smoothed snow level kept by both weather decoders. No uniform receives it:
// "Snow" carries snowFlag. 0 at load, never reset.
extern float snowLevel;
