// Design curves: the gain view's family, its [Gain] entries and the on-time
// solve, all on the worker threads of core/Workers.h.
#pragma once

#include "core/GainCurves.h"
#include "core/GainEntries.h"
#include "core/SolveTon.h"
#include "core/Workers.h"
