/*
 * Writes and checks the session CSV's header and reads its rows. One generated list of column
 * names serves both the writer and the header check, so a changed name or order reaches both at
 * once. Reading runs from whole text to lines to cells to typed values: the header must pass
 * before a row is looked at, and the first fault ends the reading with a message that carries the
 * line reached.
 */
#include "session_csv.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "session_script.h"
#include "sim_driver.h"

namespace session {
namespace {

constexpr int kFixedColumns = 4, kColumns = kFixedColumns + 21 * 4;

std::vector<std::string> columnNames() {
    std::vector<std::string> names = {"frame", "time", "clock_second", "effect"};
    for (const char* u : simdriver::kUniformNames)
        for (const char* c : {"x", "y", "z", "w"}) names.push_back(std::string(u) + "." + c);
    return names;
}

// No quoting: every comma separates. There is always one cell more than commas, so "a,,b," gives
// four cells, the second and last empty, and an empty line gives one empty cell.
std::vector<std::string> splitCells(const std::string& line) {
    std::vector<std::string> cells(1);
    for (char c : line) {
        if (c == ',') cells.emplace_back();
        else cells.back() += c;
    }
    return cells;
}

// NaN and infinities as printf writes them are numbers here: the game can hold them.
bool parseNumber(const std::string& cell, double& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtod(cell.c_str(), &end);
    // The end test refuses trailing text such as "1.5x". A finite value beyond the largest float
    // is refused because the caller narrows to float; "inf" passes, while "1e999" overflows with
    // ERANGE and does not.
    return !cell.empty() && end == cell.c_str() + cell.size() && errno != ERANGE &&
           !(std::isfinite(out) && std::fabs(out) > 3.4028234663852886e38);
}

bool parseWhole(const std::string& cell, long& out) {
    if (cell.empty()) return out = 0, true;  // an empty cell is a zero
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(cell.c_str(), &end, 10);
    // The upper limit lets the value fit a long even where that has 32 bits. "12.0" fails, as
    // parsing stops at the point.
    if (end != cell.c_str() + cell.size() || errno == ERANGE || v < 0 || v > 2147483647) return false;
    out = long(v);
    return true;
}

}  // namespace

std::string csvHeader() {
    std::string h;
    for (const std::string& name : columnNames()) h += (h.empty() ? "" : ",") + name;
    return h + "\n";
}

// Rows accepted before a fault stay in the vector when this returns false.
bool readCsvText(const std::string& file, const std::string& text, std::vector<CsvRow>& rows, std::string& error) {
    rows.clear();
    const std::vector<std::string> names = columnNames();
    std::istringstream in(text);
    std::string line;
    int lineNumber = 0;
    auto fail = [&](const std::string& what) {
        error = file + ":" + std::to_string(lineNumber) + ": " + what;
        return false;
    };
    double lastTime = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        // getline leaves the '\r' of a CRLF ending, which would otherwise spoil the last column's
        // name or number.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A UTF-8 byte order mark would otherwise become part of the first column's name.
        if (lineNumber == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        std::vector<std::string> cells = splitCells(line);
        if (lineNumber == 1) {
            for (int c = 0; c < kColumns; ++c) {
                if (c >= int(cells.size()))
                    return fail("expected column '" + names[c] + "' (column " + std::to_string(c + 1) +
                                " of the header), got the end of the line");
                if (cells[c] != names[c])
                    return fail("expected column '" + names[c] + "' (column " + std::to_string(c + 1) +
                                " of the header), got '" + cells[c] + "'");
            }
            if (int(cells.size()) > kColumns) return fail("expected the header to end after 'Snow.w', got '" + cells[kColumns] + "'");
            continue;
        }
        // Blank lines are skipped but counted, so reported line numbers match the file.
        if (line.empty()) continue;
        if (int(cells.size()) != kColumns)
            return fail("expected " + std::to_string(kColumns) + " cells, got " + std::to_string(cells.size()));
        CsvRow r;
        r.line = lineNumber;
        long clockSecond = 0;
        if (!parseWhole(cells[0], r.frame)) return fail("expected a frame number (a whole number), got '" + cells[0] + "'");
        // NaN must be refused here: it would pass both this range test and the order test below.
        if (!parseNumber(cells[1], r.time) || !std::isfinite(r.time) || r.time < 0)
            return fail("expected a time in seconds (0 or more), got '" + cells[1] + "'");
        if (!parseWhole(cells[2], clockSecond)) return fail("expected a clock second (a whole number), got '" + cells[2] + "'");
        // Equal times pass, since one frame has a row for each effect.
        if (r.time < lastTime) {
            std::ostringstream last;
            last << lastTime;
            return fail("expected a time of " + last.str() + " or later (times never go back), got '" + cells[1] + "'");
        }
        lastTime = r.time;
        r.effect = cells[3];
        if (!isPlainName(r.effect)) return fail("expected an effect name of letters, digits and '._-', got '" + r.effect + "'");
        for (int u = 0; u < 21; ++u)
            for (int c = 0; c < 4; ++c) {
                // For u = 1, c = 2 the index is 4 + 4 + 2 = 10, the eleventh column.
                const std::string& cell = cells[kFixedColumns + 4 * u + c];
                if (cell.empty()) continue;  // a zero
                double v = 0;
                if (!parseNumber(cell, v))
                    return fail("expected a number in column '" + names[kFixedColumns + 4 * u + c] + "', got '" + cell + "'");
                r.values[u][c] = float(v);
                // One filled cell is enough, even a written 0; only four empty cells leave the
                // uniform absent.
                r.present[u] = true;
            }
        rows.push_back(r);
    }
    // Only empty text gets here with no line counted; a header alone succeeds with no rows.
    if (lineNumber == 0) {
        lineNumber = 1;
        return fail("expected the header 'frame,time,clock_second,effect,...', the file is empty");
    }
    return true;
}

bool readCsv(const std::string& path, std::vector<CsvRow>& rows, std::string& error) {
    std::string text;
    // On this failure rows keeps its earlier contents, as clearing happens in readCsvText.
    if (!readFile(path, text)) {
        error = path + ": cannot read the file";
        return false;
    }
    return readCsvText(path, text, rows, error);
}

}  // namespace session
