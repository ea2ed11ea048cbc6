#pragma once
// Session scripts: what happens in the simulated game, one event per line.
// The format is described in sessions/README.md; parseSession is its only reader.
#include <cstdint>
#include <string>
#include <vector>

namespace session {

enum class Block { Camera, Weather, Fallback };
enum class Hazard { NoAccess, Guard, Decommit };

struct Event {
    enum Kind {
        Rate,         // ints[0]: frames per simulated second
        Effect,       // text: effect name; uniforms: the names it declares
        Technique,    // text: effect, text2: technique, flag: on
        Appear,       // block
        Weather,      // ints[0..1]: current, next index
        Transition,   // numbers[0]
        Rain,         // numbers[0]
        Environment,  // numbers[0]
        Fallback,     // ints[0..1]: current, next index; numbers[0]: rain indicator
        Camera,       // numbers[0..2]: position
        Move,         // numbers[0..2]: target, numbers[3]: seconds
        Heading,      // numbers[0]: degrees
        Fov,          // numbers[0]
        Take,         // block, hazard: the game takes the block's memory away
        Restore,      // block: its memory is back (and written again)
        Flip,         // flag: a game thread flips image pages between readable and no access
        End,
    } kind;
    double time = 0;
    int line = 0;
    Block block = Block::Camera;
    Hazard hazard = Hazard::NoAccess;
    std::int32_t ints[2] = {0, 0};
    float numbers[4] = {0, 0, 0, 0};
    bool flag = false;
    std::string text, text2;
    std::vector<std::string> uniforms;
};

struct Script {
    std::string file;
    int rate = 4;       // frames per simulated second
    double end = 0;     // seconds; frames run for 0 <= t < end
    std::vector<Event> events;  // in file order, times non-decreasing; Rate and End are folded in
};

// Effect and technique names: letters, digits, '.', '_' and '-' (they become CSV cells,
// chart titles and keys of the technique table).
bool isPlainName(const std::string& name);

// A Unix path ("/...") as Wine's Z: drive; anything else as it is.
std::string nativePath(std::string path);
// The whole file at path (Unix paths through nativePath); false when it cannot be read.
bool readFile(const std::string& path, std::string& text);

// Reads and checks the whole file. On the first bad line returns false with
// error = "FILE:LINE: what was expected" (or "FILE: ..." for file-wide faults), FILE
// as given. A UTF-8 byte-order mark at the start is skipped.
bool parseSession(const std::string& path, Script& out, std::string& error);
bool parseSessionText(const std::string& file, const std::string& text, Script& out, std::string& error);

}  // namespace session
