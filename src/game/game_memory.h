#pragma once
// Reads of memory the game owns. The game reprotects, decommits and frees it as it
// pleases, at any moment: no read here takes the game down. Nothing the region query
// calls unreadable or guarded is touched; a page changed after the query faults, and
// that fault is contained (a guard set in that window is lost, as to any reader).
#include <cstddef>

// Copies size bytes at from into out. False when they cannot be read now; out is
// then in no particular state and must not be used.
bool readGameMemory(void* out, const void* from, std::size_t size);
