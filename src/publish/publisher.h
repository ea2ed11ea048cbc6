#pragma once
#include "host/effect_runtime.h"

// Handler of host event 76.
void LW_HOST_CALL onFrame(effect_runtime* runtime, void* unused1, void* unused2, void* unused3);

// Callback of enumerate_techniques; userData is never read.
void LW_HOST_CALL onTechnique(effect_runtime* runtime, effect_technique technique, void* userData);
