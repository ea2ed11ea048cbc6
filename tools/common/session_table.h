#pragma once
// The session simulator's table and CSV, for every tool that shows what effects
// receive: the simulator itself, and the probe reading a running game. The preview
// reads the CSV back, so its columns and number formats are fixed here once.
#include <string>

#include "publish/uniforms.h"

// The table's column line, newline included.
const char* sessionTableColumns();

// One table row: the second, the warm-up column ("5/20", "search", "settled"), the
// blocks column ("CWF", "C.F", ...) and the uniforms in the add-on's order. Shows
// "qWeather", "Rain", "ExteriorInterior", "FieldOfView" and the camera position
// ("ViewInverse3").
std::string sessionTableRow(long second, const std::string& phase, const std::string& blocks,
                            const float values[kUniformCount][4]);

// frame,time,clock_second,effect, then "WorldView0.x" ... "Snow.w"; newline included.
std::string sessionCsvHeader();

// One CSV line. A uniform whose declared[u] is false gets empty cells (declared
// null: every uniform declared).
std::string sessionCsvRow(long frame, double time, unsigned clockSecond, const std::string& effect,
                          const float values[kUniformCount][4], const bool* declared = nullptr);
