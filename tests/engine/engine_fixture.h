// Shared set-up of the engine tests: the engine afresh with the window's
// start-up operating point, and a plot to draw its period into (for the
// tables that sample it).
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "core/PeriodCurves.h"
#include "plot/Graph2D.h"
#include "tests/common/designs.h"
#include "tests/common/engine.h"
#include "engine/api.h"
#include "engine/functions.h"
#include "numeric/numberformat.h"

class EngineTest : public testing::Test {
protected:
    void SetUp() override {
        SetDecimalSeparator(".");
        E.Init();
        Graph = std::make_unique<TGraph2D>(400, 200);
        Graph->AddAxis(1);
        ApplyDesign(E, StartDesign());
        E.ValuesReset = false;
    }
    void TearDown() override {
        Curves.Clear();
        E.Init();
    }
    // The engine's period in the plot, as the views draw it.
    void Draw() { Curves.Show(*Graph, E); }

    std::unique_ptr<TGraph2D> Graph;
    TPeriodCurves Curves;
};
