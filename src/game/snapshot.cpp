/*
 * Defines the one game state instance that sampler and publisher share.
 */
#include "game/snapshot.h"

GameSnapshot gameSnapshot{};
