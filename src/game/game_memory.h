#pragma once
// Reads of memory the game owns. The game reprotects, decommits and frees it as it
// pleases, at any moment: no read here faults, and none touches a guard page.
#include <cstddef>

// Copies size bytes at from into out. False when they cannot be read now; out is
// then in no particular state and must not be used.
bool readGameMemory(void* out, const void* from, std::size_t size);
