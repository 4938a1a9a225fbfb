// Small pictures that show what the plot draws: curves in the three line
// patterns, a gap, a polyline against a second (blue) axis and a marker; and
// a colour map with its bar, marks, markers and contours.
#pragma once

#include <vector>

#include "plot/ColorMap.h"
#include "plot/Contour.h"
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

// An operating map as a converter's would look (made-up figures): the
// efficiency over input voltage × output current, the switching frequency's
// contours over it, failing points marked by reason and hard-switching
// points hatched.
struct TColorMapScene {
    TItemPtr<TColorMap> Map;
    std::vector<TItemPtr<TContour>> Contours;
};
TColorMapScene BuildColorMapScene(TGraph2D& plot);

// Draws, fits the axes to the data and draws again, as a view does.
void ShowFitted(TGraph2D& plot, const void* sender);
