#pragma once
// The session CSV: every frame's 21 uniforms of every effect, one line per frame and
// effect, as the simulator writes it and as a recording from a running game holds it.
//   frame,time,clock_second,effect,WorldView0.x,...,Snow.w
// A uniform the effect does not declare has four empty cells.
#include <string>
#include <vector>

namespace session {

struct CsvRow {
    int line = 0;  // in the file, from 1 (the header)
    long frame = 0;
    double time = 0;  // seconds
    std::string effect;
    float values[21][4] = {};  // zero where absent
    bool present[21] = {};
};

std::string csvHeader();  // with its newline

// Reads and checks the whole file: the header's columns, then on every line 88 cells,
// whole numbers, numbers or four empty cells per uniform, an effect name (letters,
// digits, '._-') and times that never go back. On the first fault returns false with
// error = "FILE:LINE: what was expected".
bool readCsv(const std::string& path, std::vector<CsvRow>& rows, std::string& error);
bool readCsvText(const std::string& file, const std::string& text, std::vector<CsvRow>& rows, std::string& error);

}  // namespace session
