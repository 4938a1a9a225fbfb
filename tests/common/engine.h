// The engine the engine's own tests drive step by step (a period, a search,
// a state): one for the test program, which every test sets up afresh.
#pragma once

#include "engine/functions.h"

inline TEngine E;
