// The root finder under the unit name the program has always given it.
#pragma once

#include "numeric/rootfinder.h"
