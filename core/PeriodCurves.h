// An engine's period drawn into a plot: for each state of its chain the
// seven waveforms as curves over the state's interval and a bar at its end.
// The curves read the engine's states when the plot draws, so Show follows
// every run on that engine (which may replace its states) before the plot
// draws again.
#pragma once

#include <vector>

#include "engine/api.h"
#include "engine/periodwaves.h"
#include "plot/Graph2D.h"

class TPeriodCurves {
public:
    // Replaces the curves by those of the engine's chain, shown or hidden
    // as the curves were.
    void Show(TGraph2D& plot, const TEngine& engine);
    // Takes the curves out of the plot (before the engine's states go).
    void Clear() { States.clear(); }
    void SetVisible(bool visible);
    bool Visible() const { return Shown; }
    // The curves of one state, in chain order.
    struct TStateCurves {
        TItemPtr<TFunction> I1, Ih, I2, VLh, VMid, VCres, ISec;
        TItemPtr<TBar> End;
    };
    const std::vector<TStateCurves>& Curves() const { return States; }

private:
    std::vector<TStateCurves> States;
    bool Shown = true;
};
