/*
 * Holds the flag by which device initialisation makes the add-on withdraw.
 */
#include "host/stand_down.h"

bool standDown = false;
