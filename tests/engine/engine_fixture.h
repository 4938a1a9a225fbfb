// Shared set-up of the engine tests: a plot to draw into and the window's
// start-up operating point.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "Graph2D.h"
#include "functions.h"
#include "numberformat.h"

using E = TSRCValues;

// The calculator's start-up values: 380 V in, 40 pF switch capacitances,
// 100 nF resonant capacitor, 5 µH leakage on both sides, 700 µH magnetising
// inductance, 2 Ω, 3 µs on-time with 50 ns dead time.
inline void SetInitialParameters() {
    E::Vin = 380;
    E::Vout = 180;
    E::Vcres_0 = 190;
    E::Ih_0 = 0;
    E::I2_0 = 0;
    E::Cq1 = 40e-12;
    E::Cq2 = 40e-12;
    E::Cres = 100e-9;
    E::Ls1 = 5e-6;
    E::Lh = 700e-6;
    E::Ls2 = 5e-6;
    E::R2 = 2;
    E::Ton = 3e-6;
    E::Toff = 50e-9;
    E::U = 10;
}

class EngineTest : public testing::Test {
protected:
    void SetUp() override {
        SetDecimalSeparator(".");
        Graph = std::make_unique<TGraph2D>(400, 200);
        Graph->AddAxis(1);
        E::Graph = Graph.get();
        E::Init();
        SetInitialParameters();
        E::ValuesReset = false;
    }
    void TearDown() override {
        E::FreeStates();
        E::Init();
        E::ShowMessage = nullptr;
        E::Graph = nullptr;
    }

    std::unique_ptr<TGraph2D> Graph;
};
