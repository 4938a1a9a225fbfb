// Shared set-up of the engine tests: a plot to draw into and the window's
// start-up operating point.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "plot/Graph2D.h"
#include "tests/common/designs.h"
#include "engine/api.h"
#include "engine/functions.h"
#include "numeric/numberformat.h"

using E = TSRCValues;

class EngineTest : public testing::Test {
protected:
    void SetUp() override {
        SetDecimalSeparator(".");
        Graph = std::make_unique<TGraph2D>(400, 200);
        Graph->AddAxis(1);
        Hooks = std::make_unique<TEngineHooks>(*Graph);
        ApplyDesign(StartDesign());
        E::ValuesReset = false;
    }
    void TearDown() override {
        Hooks.reset();
        E::Init();
    }

    std::unique_ptr<TGraph2D> Graph;
    std::unique_ptr<TEngineHooks> Hooks;
};
