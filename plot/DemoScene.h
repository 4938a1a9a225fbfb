// A small picture that shows what the plot draws: curves in the three line
// patterns, a gap, a polyline against a second (blue) axis and a marker.
#pragma once

#include <vector>

#include "plot/Graph2D.h"

// The scene's items, owned by the caller so that they live as long as it wants.
struct TDemoScene {
    std::vector<TItemPtr<TFunction>> Curves;
    TItemPtr<TLine> Polyline;
    TItemPtr<TBar> Marker;
};

// Fills an empty plot: horizontal range 0 … 10 µs ("t"), currents on the
// first vertical axis, a second axis in blue at the right edge for volts.
TDemoScene BuildDemoScene(TGraph2D& plot);
// Draws, fits the vertical axes to the data and draws again, as a view does.
void ShowFitted(TGraph2D& plot, const void* sender);
