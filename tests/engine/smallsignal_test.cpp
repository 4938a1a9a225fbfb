// The converter linearised at its steady state with the output capacitor:
// its responses against the engine's own time domain (the on-time or the
// input modulated sinusoidally, period by period, the output's component at
// that frequency fitted over whole modulation periods) and its DC gains
// against neighbouring steady states.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <utility>

#include "engine/functions.h"
#include "engine/smallsignal.h"
#include "engine/startup.h"

namespace {

struct TCase {
    const char* Name;
    TDesign Design;
    TLoad Load;
};

std::vector<TCase> Cases() {
    TDesign llc{400, 100e-12, 100e-12, 24e-9, 60e-6, 3e-6, 300e-6, 0.5, 3.5e-6, 100e-9, 4, 0, 0};
    llc.Cout = 20e-6, llc.Rload = 40;
    TDesign below = llc;
    below.Ton = 5.5e-6, below.Cout = 5e-6, below.Rload = 60;
    TDesign current = llc;
    current.Rload = 0;
    return {
        {"LLC above resonance into 40 Ω", llc, TLoad::OutputCurrent(0)},
        {"LLC below resonance into 60 Ω", below, TLoad::OutputCurrent(0)},
        {"LLC into 1.5 A", current, TLoad::OutputCurrent(1.5)},
    };
}

// Which input the run modulates.
enum TInput { OnTime, InputVoltage };

// The measured response: from the steady state, `settle` periods and then
// `measured` more with the input modulated at f by `amplitude`, the mean
// output's component at f over the measured periods, per unit of input.
// Also the output's value as each period starts (`start`).
std::complex<double> Measured(const TCase& c, const TSmallSignal& m, TInput input, double f, double amplitude,
                              std::complex<double>* start = nullptr) {
    TEngine E;
    FindSteadyState(E, c.Design, c.Load);
    const double period = c.Design.Period();
    const int settle = 4000, measured = 800;  // 800: whole periods of every f below
    std::vector<double> y, y0;
    for (int k = 0; k < settle + measured; ++k) {
        const double u = amplitude * std::sin(2 * std::numbers::pi * f * period * k);
        if (input == OnTime) E.Ton = c.Design.Ton + u;
        else E.Vin = c.Design.Vin + u;
        if (k >= settle) y0.push_back(E.Vout - m.Steady.Start.Vout);
        EXPECT_TRUE(E.CalcPeriod());
        double integral = 0;
        for (const auto& s : E.StateChain) integral += s->VOutIntegral(s->Duration());
        if (k >= settle) y.push_back(integral / SwitchingPeriod(E.Ton, E.Toff) - m.Steady.Figures.Vout);
        const TSRCValues::TEndValues end = E.StateChain.back()->End();
        E.Vcres_0 = end.VCres, E.Ih_0 = end.Ih, E.I2_0 = end.I2, E.Vout = end.Vout;
    }
    const auto fit = [&](const std::vector<double>& v) {
        double p = 0, q = 0, sum = 0;
        for (const double x : v) sum += x;
        const double mean = sum / measured;
        for (int i = 0; i < measured; ++i) {
            const double phase = 2 * std::numbers::pi * f * period * (settle + i);
            p += (v[static_cast<std::size_t>(i)] - mean) * std::sin(phase);
            q += (v[static_cast<std::size_t>(i)] - mean) * std::cos(phase);
        }
        return std::complex<double>(p, q) * (2.0 / measured) / amplitude;
    };
    if (start != nullptr) *start = fit(y0);
    return fit(y);
}

double Db(std::complex<double> h) { return 20 * std::log10(std::abs(h)); }
double Degrees(std::complex<double> h) { return std::arg(h) * 180 / std::numbers::pi; }

// At six frequencies from f_s/200 to f_s/5 the control-to-output (the
// period's mean and the value as it starts) and the input-to-output
// responses are the engine's own time domain's to 0.01 dB and 0.05° (they
// agree to 7e-4 dB and 2e-3°).
TEST(SmallSignal, ResponsesAreTheTimeDomains) {
    for (const TCase& c : Cases()) {
        SCOPED_TRACE(c.Name);
        const TSmallSignal m = SmallSignalModel(c.Design, c.Load);
        ASSERT_TRUE(m.Ok) << m.Message;
        const double fs = 1 / c.Design.Period();
        for (const double divisor : {200.0, 100.0, 50.0, 20.0, 10.0, 5.0}) {
            const double f = fs / divisor;
            SCOPED_TRACE(testing::Message() << "f = f_s/" << divisor);
            const std::complex<double> control = ControlToOutput(m, f);
            std::complex<double> measuredStart;
            const std::complex<double> measured = Measured(c, m, OnTime, f, 1e-4 * c.Design.Ton, &measuredStart);
            EXPECT_NEAR(Db(measured), Db(control), 0.01);
            EXPECT_NEAR(std::remainder(Degrees(measured) - Degrees(control), 360.0), 0, 0.05);
            const std::complex<double> start = ControlToStartOutput(m, f);
            EXPECT_NEAR(Db(measuredStart), Db(start), 0.01);
            EXPECT_NEAR(std::remainder(Degrees(measuredStart) - Degrees(start), 360.0), 0, 0.05);
            const std::complex<double> audio = InputToOutput(m, f);
            const std::complex<double> measuredAudio = Measured(c, m, InputVoltage, f, 1e-4 * c.Design.Vin);
            EXPECT_NEAR(Db(measuredAudio), Db(audio), 0.01);
            EXPECT_NEAR(std::remainder(Degrees(measuredAudio) - Degrees(audio), 360.0), 0, 0.05);
        }
    }
}

// At 0 Hz each response is how the steady state moves: the mean output of
// the steady states a little above and below each input.
TEST(SmallSignal, DcGainsAreTheSteadyStatesSlopes) {
    for (const TCase& c : Cases()) {
        SCOPED_TRACE(c.Name);
        const TSmallSignal m = SmallSignalModel(c.Design, c.Load);
        ASSERT_TRUE(m.Ok) << m.Message;
        const auto slope = [&](auto move, double h) {
            TDesign up = c.Design, down = c.Design;
            TLoad upLoad = c.Load, downLoad = c.Load;
            move(up, upLoad, h);
            move(down, downLoad, -h);
            const TResult a = FindSteadyState(up, upLoad), b = FindSteadyState(down, downLoad);
            EXPECT_TRUE(a.Ok() && b.Ok());
            return (a.Figures.Vout - b.Figures.Vout) / (2 * h);
        };
        const double ton = slope([](TDesign& d, TLoad&, double s) { d.Ton += s; }, 1e-5 * c.Design.Ton);
        EXPECT_NEAR(ControlToOutput(m, 0).real(), ton, 1e-4 * std::fabs(ton));
        EXPECT_NEAR(ControlToOutput(m, 0).imag(), 0, 1e-9 * std::fabs(ton));
        const double vin = slope([](TDesign& d, TLoad&, double s) { d.Vin += s; }, 1e-5 * c.Design.Vin);
        EXPECT_NEAR(InputToOutput(m, 0).real(), vin, 1e-4 * std::fabs(vin));
        const bool resistor = c.Design.Rload > 0;
        const double load = slope(
            [resistor](TDesign& d, TLoad& l, double s) {
                if (resistor) d.Rload += s;
                else l.Value += s;
            },
            1e-5 * (resistor ? c.Design.Rload : c.Load.Value));
        EXPECT_NEAR(LoadToOutput(m, 0).real(), load, 1e-4 * std::fabs(load));
        // A heavier load pulls the output down; a longer on-time above
        // resonance lowers the frequency towards it and raises the output.
        if (resistor) {
            EXPECT_GT(load, 0);
        } else {
            EXPECT_LT(load, 0);
        }
    }
}

// A compensator set for a crossover at f_s/200 (its zero at three times
// that, its pole at f_s/4): the margins find the crossover there, and they
// agree with the closed loop's poles, an independent way to stability: at
// every gain from a tenth to ten times, the loop is stable where the gain
// margin is positive; at 0.8 times the gain margin's gain it is stable, at
// 1.25 times unstable. (The below-resonance tank's response rises towards
// f_s/2: its loop here has no gain margin, and its poles say so too.)
TEST(SmallSignal, MarginsAgreeWithTheClosedLoopsPoles) {
    for (const TCase& c : Cases()) {
        SCOPED_TRACE(c.Name);
        const TSmallSignal m = SmallSignalModel(c.Design, c.Load);
        ASSERT_TRUE(m.Ok) << m.Message;
        const double fs = 1 / c.Design.Period(), fc = fs / 200;
        TCompensator k{1, 3 * fc, fs / 4};
        // Negative feedback whichever way the on-time moves the output.
        const double sign = ControlToOutput(m, 0).real() > 0 ? 1 : -1;
        k.Gain = sign / std::abs(LoopGain(m, k, fc));
        const TLoopMargins margins = LoopMargins(m, k);
        EXPECT_NEAR(margins.Crossover, fc, 1e-6 * fc);
        EXPECT_NEAR(std::abs(LoopGain(m, k, margins.Crossover)), 1, 1e-9);
        // The integrator's −90°, the delay's and the plant's few degrees.
        EXPECT_GT(margins.PhaseMargin, 90);
        EXPECT_LT(margins.PhaseMargin, 110);
        for (const double factor : {0.1, 0.3, 1.0, 3.0, 10.0}) {
            TCompensator scaled = k;
            scaled.Gain *= factor;
            const TLoopMargins g = LoopMargins(m, scaled);
            if (std::fabs(g.GainMargin) < 0.5) continue;  // too near the edge to call
            EXPECT_EQ(ClosedLoopSpectralRadius(m, scaled) < 1, g.GainMargin > 0) << factor << " " << g.GainMargin;
        }
        ASSERT_TRUE(std::isfinite(margins.GainMargin));
        EXPECT_GT(margins.PhaseCrossover, margins.Crossover);
        for (const auto& [factor, stable] : {std::pair{0.8, true}, std::pair{1.25, false}}) {
            TCompensator scaled = k;
            scaled.Gain *= factor * std::pow(10, margins.GainMargin / 20);
            EXPECT_EQ(ClosedLoopSpectralRadius(m, scaled) < 1, stable) << factor;
        }
        // Tustin's compensator is the continuous one well below f_s.
        const std::complex<double> low = CompensatorResponse(k, fs / 1e4, c.Design.Period());
        const std::complex<double> s(0, 2 * std::numbers::pi * fs / 1e4);
        const std::complex<double> continuous = k.Gain * (1.0 + s / (2 * std::numbers::pi * k.Zero)) /
                                                (s * (1.0 + s / (2 * std::numbers::pi * k.Pole)));
        EXPECT_NEAR(std::abs(low / continuous), 1, 1e-6);
    }
}

// The loop closed in the run itself (the on-time set each period by the
// compensator from the mean output's error): switched on from rest with the
// reference's ramp it settles on the reference; a small load step and input
// step of 1e-4 then move the output as the linear model with the same loop
// predicts, period by period, to 0.5 % of the predicted dip (the difference
// grows with the step, as the circuit's curvature does: 3 % at a 0.4 %
// input step).
// The loops of the closed-loop runs: crossover at f_s/500, the zero at three
// times that, the pole at f_s/4; the reference the design's own output.
TLoopControl StableLoop(const TCase& c, const TSmallSignal& m) {
    const double fs = 1 / c.Design.Period(), fc = fs / 500;
    TLoopControl loop;
    loop.Compensator = {1, 3 * fc, fs / 4};
    loop.Compensator.Gain = 1 / std::abs(LoopGain(m, loop.Compensator, fc));
    loop.Reference = m.Steady.Figures.Vout;  // the design's own on-time holds it
    return loop;
}

TEST(SmallSignal, TheClosedLoopRunIsTheModelsPrediction) {
    const TCase c = Cases()[0];  // LLC above resonance into 40 Ω
    const TSmallSignal m = SmallSignalModel(c.Design, c.Load);
    ASSERT_TRUE(m.Ok) << m.Message;
    TLoopControl loop = StableLoop(c, m);
    loop.RampPeriods = 300;
    loop.TonMin = 0.3 * c.Design.Ton, loop.TonMax = 2 * c.Design.Ton;
    ASSERT_LT(ClosedLoopSpectralRadius(m, loop.Compensator), 1);
    for (const TStepInput input : {TStepInput::Load, TStepInput::Input}) {
        const bool load = input == TStepInput::Load;
        SCOPED_TRACE(load ? "load step" : "input step");
        const int at = 4000, periods = 4600;
        TRunSteps steps;
        const double step = -1e-4 * (load ? c.Design.Rload : c.Design.Vin);
        if (load) steps.LoadPeriod = at, steps.Load = c.Design.Rload + step;
        else steps.VinPeriod = at, steps.Vin = c.Design.Vin + step;
        TEngine engine;
        const TStartUpRun run = StartUpRun(engine, c.Design, c.Load, periods, {}, {}, steps, 0, &loop);
        ASSERT_TRUE(run.Last.Ok()) << run.Last.Message;
        // Settled on the reference before the step, at the design's on-time.
        EXPECT_NEAR(run.VoutMean[at - 2], loop.Reference, 1e-6 * loop.Reference);
        EXPECT_NEAR(run.Ton[at - 2], c.Design.Ton, 1e-6 * c.Design.Ton);
        const std::vector<double> predicted = PredictedStep(m, &loop.Compensator, input, step, periods - at + 1);
        double dip = 0, worst = 0;
        for (std::size_t k = 0; k < predicted.size(); ++k) {
            dip = std::max(dip, std::fabs(predicted[k]));
            worst = std::max(worst, std::fabs(run.VoutMean[at - 1 + k] - loop.Reference - predicted[k]));
        }
        EXPECT_GT(dip, 1e-4 * 1e-2 * loop.Reference);
        EXPECT_LT(worst, 0.005 * dip) << worst << " of " << dip;
        // The loop brings the output back to the reference.
        EXPECT_NEAR(run.VoutMean.back(), loop.Reference, 0.05 * dip);
        ASSERT_EQ(run.Responses.size(), 2u);
        EXPECT_EQ(run.Responses[1].Final, loop.Reference);
    }
}

// Switched on with the reference at once, the loop overshoots it (the
// tank's first periods pump the empty capacitor), and the on-time then sits
// at its lower limit while the load discharges the capacitor. The
// integrator does not wind up meanwhile: the on-time leaves the limit as
// soon as the output has come down to the reference (a wound-up integrator
// holds it there for many periods more, the output falling far below).
TEST(SmallSignal, TheClosedLoopDoesNotWindUpAtItsOnTimeLimit) {
    const TCase c = Cases()[0];
    const TSmallSignal m = SmallSignalModel(c.Design, c.Load);
    ASSERT_TRUE(m.Ok) << m.Message;
    TLoopControl loop = StableLoop(c, m);
    loop.TonMin = 0.3 * c.Design.Ton, loop.TonMax = 1.2 * c.Design.Ton;
    TEngine engine;
    const TStartUpRun run = StartUpRun(engine, c.Design, c.Load, 3000, {}, {}, {}, 0, &loop);
    ASSERT_TRUE(run.Last.Ok()) << run.Last.Message;
    EXPECT_EQ(run.Ton.front(), loop.TonMin);
    int limited = 0, heldBelow = 0;
    for (std::size_t k = 10; k < run.Ton.size(); ++k) {
        if (run.Ton[k] != loop.TonMin) continue;
        ++limited;
        heldBelow += run.VoutMean[k - 1] < loop.Reference;
    }
    EXPECT_GT(limited, 10);
    EXPECT_LE(heldBelow, 1);
    EXPECT_NEAR(run.VoutMean.back(), loop.Reference, 1e-6 * loop.Reference);
}

TEST(SmallSignal, NeedsTheOutputCapacitor) {
    TDesign held = Cases()[0].Design;
    held.Cout = 0;
    const TSmallSignal m = SmallSignalModel(held, TLoad::OutputCurrent(1));
    EXPECT_FALSE(m.Ok);
    EXPECT_NE(m.Message.find("output capacitor"), std::string::npos);
    EXPECT_TRUE(std::isnan(ControlToOutput(m, 1e3).real()));
}

}  // namespace
