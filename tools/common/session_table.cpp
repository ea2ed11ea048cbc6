/*
 * Formats one moment's uniforms as a fixed-width text row or as a CSV line. Both find a value by
 * its position in the array, and the CSV header walks kUniformNames in order, so a cell's column
 * is right only while the two orders agree.
 */
#include "session_table.h"

#include <cstdio>

const char* sessionTableColumns() {
    return "   t  warm-up  blocks  qWeather x      y      z      w    Rain  Interior  FieldOfView  camera x        y        z\n";
}

std::string sessionTableRow(long second, const std::string& phase, const std::string& blocks,
                            const float values[kUniformCount][4]) {
    const float* q = values[16];
    const float* position = values[11];
    char row[512];
    std::snprintf(row, sizeof row, "%4ld  %-7s  %-6s  %6.3f %6.3f %6.3f %6.3f  %6.4f  %4.1f      %7.3f      %8.1f %8.1f %8.1f\n",
                  second, phase.c_str(), blocks.c_str(), q[0], q[1], q[2], q[3], values[19][0], values[17][0],
                  values[18][0], position[0], position[1], position[2]);
    return row;
}

std::string sessionCsvHeader() {
    std::string header = "frame,time,clock_second,effect";
    for (const char* uniform : kUniformNames)
        for (const char* component : {"x", "y", "z", "w"}) header += std::string(",") + uniform + "." + component;
    return header + "\n";
}

std::string sessionCsvRow(long frame, double time, unsigned clockSecond, const std::string& effect,
                          const float values[kUniformCount][4], const bool* declared) {
    char cells[160];
    std::snprintf(cells, sizeof cells, "%ld,%.4f,%u,", frame, time, clockSecond);
    std::string line = cells + effect;
    for (std::size_t u = 0; u < kUniformCount; ++u) {
        // Four commas for an undeclared uniform keep the later cells under their headers: the
        // formatted branch adds four as well.
        if (declared && !declared[u]) {
            line += ",,,,";
            continue;
        }
        const float* v = values[u];
        // Nine significant digits are enough to restore the same float.
        std::snprintf(cells, sizeof cells, ",%.9g,%.9g,%.9g,%.9g", v[0], v[1], v[2], v[3]);
        line += cells;
    }
    return line + "\n";
}
