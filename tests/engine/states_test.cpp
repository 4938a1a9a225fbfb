// The circuit states against the physics: each closed form is compared with
// a fine numerical integration of the circuit equations from the same start.
#include <cmath>
#include <numbers>
#include <random>

#include "tests/engine/engine_fixture.h"
#include "tests/common/compare.h"

namespace {

// A predecessor with given end values, to start a state anywhere.
class FakeState : public TSRCValues {
public:
    FakeState(TStateKey key, double tEnd, double ih, double i2, double vcres, double vmid, double vlh)
        : TSRCValues(E, key), IhEnd(ih), I2End(i2), VcresEnd(vcres), VmidEnd(vmid), VlhEnd(vlh) {
        T0 = tEnd;
        TEnd = tEnd;
    }
    double Ih(double) const override { return IhEnd; }
    double I2(double) const override { return I2End; }
    double VLh(double) const override { return VlhEnd; }
    double VMid(double) const override { return VmidEnd; }
    double VCres(double) const override { return VcresEnd; }
    using TSRCValues::ScheduledFollower;
    using TSRCValues::TryEvent;
    // The scheduled follower, then the events in their order, as every state decides.
    void DecideFollower(TSwitchAction action, std::initializer_list<TScheduled> scheduled,
                        std::initializer_list<TEvent> events) {
        ScheduledFollower(action, scheduled);
        for (const TEvent& e : events) TryEvent(e.Time, e.Follower);
    }

    double IhEnd, I2End, VcresEnd, VmidEnd, VlhEnd;
};

// The circuit equations, integrated with classic Runge-Kutta:
//   y = (Ih, I2, v_Cres, v_mid); i1 = Ih + I2
//   rectifier conducting:  dI2/dt = [Lh(v_mid - v_C) - (Ls1 + Lh)(R2·I2 + dV)] / (Ls1·Ls2 + Lh·Ls1 + Lh·Ls2)
//                          dIh/dt = (Ls2·dI2/dt + R2·I2 + dV) / Lh
//   rectifier blocking:    dI2/dt = 0, dIh/dt = (v_mid - v_C) / (Ls1 + Lh)
//   dv_C/dt = i1/Cres; v_mid fixed by a conducting switch, else dv_mid/dt = -i1/(Cq1 + Cq2)
struct Circuit {
    TStateKey key;
    double dV;  // ±Vout while conducting

    struct Y {
        double ih, i2, vc, vmid;
    };
    double DIh(const Y& y) const {
        if (!key.D) return (y.vmid - y.vc) / (E.Ls1 + E.Lh);
        return (E.Ls2 * DI2(y) + E.R2 * y.i2 + dV) / E.Lh;
    }
    double DI2(const Y& y) const {
        if (!key.D) return 0;
        return (E.Lh * (y.vmid - y.vc) - (E.Ls1 + E.Lh) * (E.R2 * y.i2 + dV)) /
               (E.Ls1 * E.Ls2 + E.Lh * E.Ls1 + E.Lh * E.Ls2);
    }
    Y F(const Y& y) const {
        const double i1 = y.ih + y.i2;
        const bool fixedMid = key.Q1 != swOff || key.Q2 != swOff;
        return {DIh(y), DI2(y), i1 / E.Cres, fixedMid ? 0 : -i1 / (E.Cq1 + E.Cq2)};
    }
    Y Step(const Y& y, double h) const {
        const auto add = [](const Y& a, const Y& b, double s) {
            return Y{a.ih + s * b.ih, a.i2 + s * b.i2, a.vc + s * b.vc, a.vmid + s * b.vmid};
        };
        const Y k1 = F(y), k2 = F(add(y, k1, h / 2)), k3 = F(add(y, k2, h / 2)), k4 = F(add(y, k3, h));
        return {y.ih + h / 6 * (k1.ih + 2 * k2.ih + 2 * k3.ih + k4.ih),
                y.i2 + h / 6 * (k1.i2 + 2 * k2.i2 + 2 * k3.i2 + k4.i2),
                y.vc + h / 6 * (k1.vc + 2 * k2.vc + 2 * k3.vc + k4.vc),
                y.vmid + h / 6 * (k1.vmid + 2 * k2.vmid + 2 * k3.vmid + k4.vmid)};
    }
};

struct StartCase {
    const char* name;
    TStateKey key;
    double ih0, i20, vcres0, vq20;
    bool positive;
};

// Every switch key with and without the rectifier, both polarities.
const StartCase StartCases[] = {
    {"Qc1", {swClosed, swOff, false}, -0.4, 0, 175, 380, true},
    {"Qc2", {swOff, swClosed, false}, 0.4, 0, 205, 0, true},
    {"Qd1", {swDiode, swOff, false}, -1.5, 0, 150, 380, true},
    {"Qd2", {swOff, swDiode, false}, 1.5, 0, 230, 0, true},
    {"0", {swOff, swOff, false}, 0.41, 0, 205, 240, true},
    {"Qc1_D+", {swClosed, swOff, true}, -0.4, 0.3, 175, 380, true},
    {"Qc1_D-", {swClosed, swOff, true}, -0.4, -0.8, 175, 380, false},
    {"Qc2_D+", {swOff, swClosed, true}, 0.4, 0.8, 205, 0, true},
    {"Qc2_D-", {swOff, swClosed, true}, 0.4, -0.3, 205, 0, false},
    {"Qd1_D", {swDiode, swOff, true}, -2, -1, 150, 380, false},
    {"Qd2_D", {swOff, swDiode, true}, 2, 1, 230, 0, true},
    {"0_D+", {swOff, swOff, true}, 0.4, 0.2, 205, 380, true},
    {"0_D-", {swOff, swOff, true}, -0.4, -0.2, 175, 0, false},
};

// A predecessor hands over the start values; its v_Lh sign sets the polarity.
std::unique_ptr<TSRCValues> SolveFrom(const StartCase& c, double t0 = 1e-6) {
    FakeState prev({swOff, swOff, false}, t0, c.ih0, c.i20, c.vcres0, c.vq20, c.positive ? 1 : -1);
    auto state = TSRCValues::Create(E, c.key);
    state->Solve(&prev);
    return state;
}

class States : public EngineTest {};

TEST_F(States, ClosedFormsFollowTheCircuitEquations) {
    // The calculator's series-resonant start-up values; an LLC with a small
    // magnetising inductance and a larger R2; a secondary so strongly damped
    // that the conducting state has three real roots (R2 = 1 kΩ against the
    // 80 pF of the dead time, 30 Ω against Cres); and a tiny R2, whose slow
    // real mode must not lose digits against the constant part.
    for (int design = 0; design < 4; ++design) {
        ApplyDesign(E, StartDesign());
        if (design == 1) {
            E.Lh = 30e-6;
            E.Ls1 = 12e-6;
            E.Ls2 = 8e-6;
            E.R2 = 7;
            E.Cres = 47e-9;
            E.Cq1 = E.Cq2 = 300e-12;
        }
        if (design == 2) E.R2 = 1000;
        if (design == 3) E.R2 = 10e-6;
        for (const StartCase& c : StartCases) {
            SCOPED_TRACE(testing::Message() << "design " << design << ", state " << c.name);
            const auto state = SolveFrom(c);
            ASSERT_TRUE(state->Failure.empty()) << state->Failure;
            ASSERT_EQ(state->Positive, c.positive);

            if (design == 2 && c.key.D && c.key.Q1 == swOff && c.key.Q2 == swOff) {
                EXPECT_LT(state->StateModes().Mu, 0);  // three real roots
            }
            // Over one and a half oscillations, or a few time constants of
            // the slowest real mode, resolving the fastest.
            const TModes& m = state->StateModes();
            const double fast = std::max({m.Mu > 0 ? m.Root : 0.0, std::fabs(m.Sigma) + (m.Mu < 0 ? m.Root : 0.0),
                                          m.Real ? std::fabs(m.R) : 0.0});
            const double horizon = m.Mu > 0 ? 1.5 * 2 * std::numbers::pi / m.Root : 3 / std::max(std::fabs(m.Sigma) - m.Root, 1e3);
            const double rate = fast;
            const int steps = std::max(20000, static_cast<int>(horizon * rate * 2000));
            const double h = horizon / steps;

            const Circuit circuit{c.key, c.positive ? E.Vout : -E.Vout};
            Circuit::Y y{c.ih0, c.key.D ? c.i20 : 0, c.vcres0,
                         c.key.Q1 != swOff ? E.Vin : (c.key.Q2 != swOff ? 0 : c.vq20)};
            struct Sample { double t; Circuit::Y y; double vlh; };
            std::vector<Sample> samples;
            for (int n = 0; n <= steps; ++n) {
                if (n % (steps / 8) == 0) samples.push_back({n * h, y, E.Lh * circuit.DIh(y)});
                y = circuit.Step(y, h);
            }
            // Tolerance relative to each signal's range over the horizon.
            double scaleI = 1e-9, scaleV = 1e-9, scaleVlh = 1e-9;
            for (const Sample& s : samples) {
                scaleI = std::max({scaleI, std::fabs(s.y.ih), std::fabs(s.y.i2)});
                scaleV = std::max({scaleV, std::fabs(s.y.vc), std::fabs(s.y.vmid)});
                scaleVlh = std::max(scaleVlh, std::fabs(s.vlh));
            }
            for (const Sample& s : samples) {
                SCOPED_TRACE(testing::Message() << "t=" << s.t);
                EXPECT_NEAR(state->Ih(s.t), s.y.ih, 1e-6 * scaleI);
                EXPECT_NEAR(state->I2(s.t), s.y.i2, 1e-6 * scaleI);
                EXPECT_NEAR(state->VCres(s.t), s.y.vc, 1e-6 * scaleV);
                EXPECT_NEAR(state->VMid(s.t), s.y.vmid, 1e-6 * scaleV);
                EXPECT_NEAR(state->VLh(s.t), s.vlh, 1e-6 * scaleVlh);
            }
        }
    }
}

TEST_F(States, RealRootOfTheConductingStateKeepsItsDigitsAtSmallR2) {
    // At a small R2 the real root r ≈ -R2/(Lh + Ls2) is tiny against the
    // pair; Cardano's form alone loses about 1e-9 of it at 10 µΩ. Checked
    // against Newton on the cubic in extended precision.
    for (const double r2 : {10e-6, 1e-3, 2.0}) {
        SCOPED_TRACE(testing::Message() << "R2 = " << r2);
        E.R2 = r2;
        const auto state = SolveFrom({"Qc1_D", {swClosed, swOff, true}, -0.4, 0.1, 175, 380, true});
        const auto& conducting = static_cast<const TDShort&>(*state);
        const long double a3 = conducting.Poly3, a2 = conducting.Poly2, a1 = conducting.Poly1, a0 = conducting.Poly0;
        long double r = conducting.RootR;
        for (int i = 0; i < 8; ++i) r -= (((a3 * r + a2) * r + a1) * r + a0) / ((3 * a3 * r + 2 * a2) * r + a1);
        EXPECT_NEAR(conducting.RootR / static_cast<double>(r), 1.0, 1e-14);
    }
}

TEST_F(States, ConductingStateKeepsBothLoopsAtEveryInstant) {
    std::mt19937 random(7);
    for (const StartCase& c : StartCases) {
        if (!c.key.D) continue;
        SCOPED_TRACE(c.name);
        const auto state = SolveFrom(c);
        const double omega = static_cast<TDShort&>(*state).Omega;
        ASSERT_GT(omega, 0);
        std::uniform_real_distribution<double> instant(0, 4 * std::numbers::pi / omega);
        const double dV = c.positive ? E.Vout : -E.Vout;
        for (int n = 0; n < 5; ++n) {
            const double t = instant(random);
            const double h = 1e-4 / omega;  // central differences, error ~ (hω)²
            const auto slope = [&](double (TSRCValues::*signal)(double) const) {
                return ((*state).*signal)(t + h) / (2 * h) - ((*state).*signal)(t - h) / (2 * h);
            };
            const double primary = state->VMid(t) - state->VCres(t);
            EXPECT_NEAR(primary, E.Ls1 * slope(&TSRCValues::I1) + state->VLh(t), 1e-6 * std::max(1.0, std::fabs(primary)));
            const double secondary = E.Ls2 * slope(&TSRCValues::I2) + E.R2 * state->I2(t) + dV;
            EXPECT_NEAR(state->VLh(t), secondary, 1e-6 * std::max(1.0, std::fabs(state->VLh(t))));
            EXPECT_NEAR(state->VLh(t), E.Lh * slope(&TSRCValues::Ih), 1e-6 * std::max(1.0, std::fabs(state->VLh(t))));
        }
    }
}

TEST_F(States, LevelAlreadyPassedEndsTheStateAtItsStart) {
    // At the start v_Lh = Lh/(Lh + Ls1)·(Vin - Vcres0) ≈ 189 V, far above Vout.
    E.Vout = 10;
    E.I2_0 = 0;
    E.Vcres_0 = 190;
    auto state = TSRCValues::Create(E, {swClosed, swOff, false});
    state->Solve(nullptr);
    EXPECT_EQ(state->Duration(), 0);
    EXPECT_EQ(state->NextKey, (TStateKey{swClosed, swOff, true}));

    // A body-diode current already above zero: o = 0, dead time follows.
    const StartCase diode{"Qd1", {swDiode, swOff, false}, 0.5, 0, 190, 380, true};
    E.Vout = 1e4;
    const auto open = SolveFrom(diode);
    EXPECT_EQ(open->Duration(), 0);
    EXPECT_EQ(open->NextKey, (TStateKey{swOff, swOff, false}));

    // Positive polarity with I2 already below zero: z = 0, the rectifier blocks.
    E.Vout = 180;
    const StartCase backwards{"Qc1_D", {swClosed, swOff, true}, 0, -1, 190, 380, true};
    const auto conducting = SolveFrom(backwards);
    EXPECT_TRUE(conducting->Positive);
    EXPECT_EQ(conducting->Duration(), 0);
    EXPECT_EQ(conducting->NextKey, (TStateKey{swClosed, swOff, false}));
}

TEST_F(States, OutputVoltageAboveThePeakOfVLhGivesNoRectifierEvent) {
    E.Vout = 1e4;
    auto state = TSRCValues::Create(E, {swClosed, swOff, false});
    state->Solve(nullptr);
    auto& open = static_cast<TDOpen&>(*state);
    const double peak = E.Lh * open.Omega * std::hypot(open.CosCoef, open.SinCoef);
    ASSERT_LT(peak, E.Vout);
    EXPECT_EQ(state->FindCrossing(open.Slope(), E.Vout / E.Lh, true), 1e7);
    EXPECT_EQ(state->TEnd, E.Ton);  // the scheduled opening of Q1 ends it
    EXPECT_EQ(state->NextKey, (TStateKey{swOff, swOff, false}));
}

TEST_F(States, EventAtTheScheduledInstantKeepsTheScheduledFollower) {
    FakeState state({swClosed, swOff, false}, 0, 0, 0, 0, 0, 0);
    state.T0 = 0;
    state.TEnd = 3e-6;
    state.DecideFollower(Q1_open, {{Q1_open, {swOff, swOff, false}}}, {{3e-6, {swClosed, swOff, true}}});
    EXPECT_EQ(state.NextKey, (TStateKey{swOff, swOff, false}));
    EXPECT_EQ(state.TEnd, 3e-6);
    // Of two events at one instant the first listed wins; an action without
    // an entry leaves the none key.
    state.TEnd = 3e-6;
    InitKey(state.NextKey, true);
    state.DecideFollower(Q2_close, {{Q1_open, {swOff, swOff, false}}},
                         {{1e-6, {swOff, swOff, true}}, {1e-6, {swOff, swDiode, false}}});
    EXPECT_EQ(state.NextKey, (TStateKey{swOff, swOff, true}));
    EXPECT_EQ(state.TEnd, 1e-6);
}

TEST_F(States, BodyDiodeOfQ2HandsOverToQ1WithTheRectifierConducting) {
    // Just after Q2 opened, i1 and I2 large and positive: neither reaches zero
    // before Q1 closes at the period end.
    const double period = ((E.Ton + E.Toff) + E.Ton) + E.Toff;
    const StartCase c{"Qd2_D", {swOff, swDiode, true}, 5, 5, 230, 0, true};
    const auto state = SolveFrom(c, 2 * E.Ton + E.Toff + 1e-9);
    EXPECT_EQ(state->TEnd, period);
    EXPECT_EQ(state->NextKey, (TStateKey{swClosed, swOff, true}));
}

TEST_F(States, SwitchingMaxima) {
    // The first state counts as the turn-on of Q1: current, but no voltage.
    E.Ih_0 = -0.7;
    E.I2_0 = 0.2;
    auto first = TSRCValues::Create(E, {swClosed, swOff, true});
    first->Solve(nullptr);
    EXPECT_DOUBLE_EQ(E.IOnMax, 0.5);
    EXPECT_EQ(E.VOnMax, 0);

    // After a state with Q1 closed, Q1 closed again is no turn-on ...
    E.VOnMax = E.IOnMax = E.IOffMax = 0;
    FakeState closed({swClosed, swOff, false}, 1e-6, 2, 0, 190, 100, 1);
    auto again = TSRCValues::Create(E, {swClosed, swOff, true});
    again->Solve(&closed);
    EXPECT_EQ(E.VOnMax, 0);
    EXPECT_EQ(E.IOnMax, 0);
    // ... after the dead time it is: v_mid 100 V below the rail.
    FakeState dead({swOff, swOff, false}, 1e-6, 2, 0, 190, 100, 1);
    again->Solve(&dead);
    EXPECT_EQ(E.VOnMax, 280);
    EXPECT_EQ(E.IOnMax, 2);
    // Opening a switch records the current it interrupts.
    auto off = TSRCValues::Create(E, {swOff, swOff, false});
    off->Solve(&closed);
    EXPECT_EQ(E.IOffMax, 2);
}

TEST_F(States, CurvesAreDefinedOnTheStateIntervalOnly) {
    E.Vout = 1e4;
    E.StateChain.push_back(TSRCValues::Create(E, {swClosed, swOff, false}));
    const TSRCValues* state = E.StateChain.back().get();
    E.StateChain.back()->Solve(nullptr);
    Draw();
    const TPeriodCurves::TStateCurves& curves = Curves.Curves().at(0);
    const IFunction& i1 = *curves.I1->Fn;
    EXPECT_EQ(i1.Eval(state->T0), state->I1(0));
    EXPECT_EQ(i1.Eval(state->TEnd), state->I1(state->Duration()));
    EXPECT_TRUE(IsUndefined(i1.Eval(std::nextafter(state->TEnd, 1.0))));
    EXPECT_TRUE(IsUndefined(i1.Eval(std::nextafter(state->T0, -1.0))));
    EXPECT_EQ(curves.VMid->YAxis, Graph->YAxes[1].get());
    EXPECT_EQ(curves.I1->YAxis, Graph->YAxes[0].get());
    EXPECT_EQ(curves.End->Value, state->TEnd);
    // Eight items a state, and none left of a period drawn before.
    Draw();
    EXPECT_EQ(Graph->Items.size(), 8u);
}

TEST_F(States, MirroredConductionPassesTheSameCharge) {
    const StartCase up{"Qc1_D+", {swClosed, swOff, true}, -0.4, 0.3, 190 - 15, 380, true};
    const StartCase down{"Qc2_D-", {swOff, swClosed, true}, 0.4, -0.3, 190 + 15, 0, false};
    E.Qout = E.IntIh = 0;
    SolveFrom(up);
    const double qUp = E.Qout, intUp = E.IntIh;
    E.Qout = E.IntIh = 0;
    SolveFrom(down, 1e-6 + E.Ton + E.Toff);
    EXPECT_GT(qUp, 0);
    EXPECT_TRUE(RelativelyNear(E.Qout, qUp, 1e-9));
    EXPECT_NEAR(E.IntIh, -intUp, 1e-9 * std::fabs(intUp));
}

TEST_F(States, BackwardsCurrentAtThePeriodStartKeepsItsPolarity) {
    // The rectifier conducts backwards across the period boundary: the first
    // state conducts with negative polarity until I2 has risen to zero.
    E.Vout = 150;
    E.I2_0 = -0.6;
    E.Ih_0 = -1;
    auto state = TSRCValues::Create(E, {swClosed, swOff, true});
    state->Solve(nullptr);
    EXPECT_FALSE(state->Positive);
    EXPECT_GT(state->Duration(), 0);
    EXPECT_NEAR(state->I2(0), -0.6, 1e-12);
    EXPECT_NEAR(state->I2(state->Duration()), 0, 1e-9);
    EXPECT_EQ(state->NextKey, (TStateKey{swClosed, swOff, false}));
    // The blocking state after it starts where the current ended: continuous.
    auto next = TSRCValues::Create(E, state->NextKey);
    next->Solve(state.get());
    EXPECT_EQ(next->I20, state->I2(state->Duration()));
    EXPECT_EQ(next->Ih0, state->Ih(state->Duration()));
}

}  // namespace
