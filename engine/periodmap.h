// The steady-state search's period map: the half period of the half bridge
// followed by its mirror, as a function of the start values and the output
// voltage, and the trust-region Newton that finds its fixed point. The
// search's tolerances and budgets are here so that each part of the search
// reads the same numbers.
#pragma once

#include <string>

#include "engine/functions.h"

namespace SteadySearch {

// Change over a period, relative to each quantity's scale, below which the
// period counts as periodic; the wanted charge is met to the same relative
// tolerance. Rounding in a period is near 1e-13, so this is reachable.
constexpr double Tolerance = 1e-11;
// Where the Newton steps stall on rounding, this is still accepted.
constexpr double Acceptable = 1e-9;
// The largest change over a found period against the drive's scale: far
// above what a state periodic to Acceptable of its own swing can show (a
// swing of a million times the drive), far below a tank that rings up.
constexpr double DriveTolerance = 1e-3;
// A found period whose end misses its start by more than this (of its peaks)
// is plainly not periodic; one within Acceptable of the half-period map can
// show a little more over the whole period in a lightly damped tank.
constexpr double NotPeriodic = 1e-6;
// Budgets in half periods: one voltage-given solve, the Newton search on
// the voltage before the bracketed search takes over, and a whole search (a
// net that a sound search never meets).
constexpr long SolveBudget = 600;
constexpr long NewtonBudget = 1200;
constexpr long SearchBudget = 40000;
// The period map bends where an event appears or vanishes (above resonance:
// whether the rectifier still conducts as a half period ends). Where the
// trust region has shrunk to a tenth of the residual, the linear models no
// longer lead to the solution: the search lets the circuit run
// EscapePeriods half periods and starts Newton again, at most MaxEscapes
// times.
constexpr double StallRadius = 0.1;
constexpr int MaxEscapes = 8;
constexpr int EscapePeriods = 4;
// Accepted steps after which the change over a period must have halved.
constexpr int CrawlSteps = 8;
// Relative step of the finite-difference Jacobian.
constexpr double Differencing = 1e-7;
// The trust region: a step whose reduction of the change over a period is
// below ShrinkBelow of the model's prediction halves the region, above
// GrowAbove lets it grow; one above AcceptAbove is taken at all. A region
// below SmallestRadius (in units of the state's peaks) is rounding.
constexpr double ShrinkBelow = 0.25, GrowAbove = 0.75, AcceptAbove = 1e-4;
constexpr double SmallestRadius = 1e-14;
// A charge within this of the wanted one is met by Newton on the start values
// and the voltage together (the joint Newton).
constexpr double PolishFrom = 1e-3;
// Along the voltage search, the joint Newton is tried from every periodic
// state whose charge is within this of the wanted (relative).
constexpr double JointFrom = 1;
// Newton on the joint system from the first step: at most this many half
// periods before the voltage search takes over, each step halved at most
// JointHalvings times while it does not reduce the residual.
constexpr int JointEvaluations = 12;
constexpr int JointHalvings = 3;
// A joint Newton whose residual is below JointNear may take JointFinish more.
constexpr double JointNear = 1e-3;
constexpr int JointFinish = 3;
constexpr double JointVoltageChange = 0.5;
// A secondary current at the period start below this many times the
// tolerance of the state's current scale is rounding noise.
constexpr double I2Noise = 1e3 * Tolerance;
// Steps of the Newton search on the voltage, and of the bracketed search
// (each halves the bracket at least every fourth step: 200 pass the number
// range).
constexpr int MaxVoltageSteps = 100;
constexpr int MaxBracketSteps = 200;
// An output voltage far above anything a tank can reach: the rectifier never
// conducts (the no-load tank).
constexpr double NoLoadVoltage = 1e30;

// The half bridge is symmetric: mirrored at Vin/2 (v_mid → Vin − v_mid,
// v_Cres → Vin − v_Cres, every current negated), its second half period is
// its first. So the periodic state is sought as a fixed point of the half
// period followed by that mirror, K(X) = X. This also conditions the problem
// well where the full period map has a slow mode: a mode that flips sign
// every half period (a DC offset of v_Cres and Ih, which nothing but R2 damps)
// is a multiplier near +1 of the full map, but near −1 of K.
//
// One evaluation: the half period from start values X (v_Cres, Ih, I2) at
// output voltage V, F = K(X) − X, and the charge Q the rectifier passes in
// a whole period (twice that of the half).
struct TEval {
    double X[3] = {0, 0, 0};
    double V = 0;
    double F[3] = {0, 0, 0};
    double Q = 0;
};

class TPeriodMap {
public:
    explicit TPeriodMap(TEngine& engine) : E(engine) {}

    long Periods = 0;
    long Limit = SearchBudget;  // Eval fails from this count on
    double Scale[3] = {1, 1, 1};  // v_Cres, Ih, I2
    double VScale = 1;
    double QScale = 1;
    std::string Failure;  // why the last Eval failed
    // Without load the rectifier never conducts: I2 stays 0 and is no
    // unknown (a trial current would meet an output voltage of 1e30 V).
    bool I2Fixed = false;

    // Simulates the period; false when it failed (LastError says why) or the
    // budget is spent.
    bool Eval(TEval& e);

    // Whether the engine's chain is the period of e as it stands.
    bool ShowsPeriodOf(const TEval& e) const;

    double Norm(const TEval& e) const;

    // Whether the chain holds the half period of `at`.
    bool HoldsHalfPeriodOf(const TEval& at) const;
    // Jacobian of (F, Q) over (X, V) in scaled units, from the closed forms
    // of the chain, which must hold the half period of `at` (not a whole
    // period shown since). False where it does not or has no derivatives.
    bool ClosedFormJacobian(const TEval& at, double (&jacobian)[4][4]) const;

    // The Jacobian at `at`: from the closed forms, else by forward
    // differences.
    bool Jacobian(const TEval& at);

    // Broyden's update of the Jacobian with the step from `from` to `to`.
    void Broyden(const TEval& from, const TEval& to);

    bool HaveJacobian() const { return HaveJ; }

    // At a periodic X(V): dX/dV and the total dQ/dV along the periodic states.
    bool VoltageSensitivity(double (&dxdv)[3], double& dqdv) const;

    // Powell's dogleg in a trust region on K(X) − X = 0 at fixed voltage
    // e.V, from e.X; e holds the periodic period on success. The period map
    // is only piecewise smooth (an event that appears or vanishes bends it)
    // and may have a nearly neutral direction, where plain Newton steps
    // overshoot: the trust region keeps each step where the linear model
    // was found to hold.
    bool SolveFixed(TEval& e);

    bool SolveFixedWithin(TEval& e);

    // Lets the circuit run on from e for a number of half periods that
    // doubles with every escape, and drops the Jacobian of the old place.
    bool Escape(TEval& e, int& escapes);

    // Newton on X and V together at the end of the voltage search: the
    // charge can depend so strongly on the start values that a periodic
    // state found to the tolerance still misses the charge by more, while
    // the joint step meets both. e is the state reached; false leaves it.
    // Newton on the joint system (start values and voltage) from the first
    // step, each step with the Jacobian of its own half period's closed
    // forms. False where it does not converge within a few half periods (or
    // ends where the rectifier's start current is rounding noise, which
    // SnapI2 handles): the voltage search then takes over from `e` as it was.
    bool Joint(TEval& e, double q, int halvings = JointHalvings);

    // A secondary current at the period start that is rounding noise makes
    // a conducting state of no length and an I2 that is "periodic" only
    // against a peak of that size: where the rectifier blocks at the period
    // start, the start is taken with no current at all, and the other start
    // values are solved again for it.
    bool SnapI2(TEval& e);

    static double Dot(const double (&a)[3], const double (&b)[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

    // The dogleg step p for the scaled residual r inside `radius` (set to
    // the Newton step's length when negative). False when J gives no step.
    bool DoglegStep(const double (&r)[3], double& radius, double (&p)[3]) const;

private:
    TEngine& E;  // runs the periods
    double J[4][4] = {};
    bool HaveJ = false;
    bool FreshJ = false;
    bool ScalesSet = false;
    TEval LastRun{{NAN, NAN, NAN}, NAN};  // the period in the engine's chain
    bool LastOk = false;                  // LastRun's F and Q are its own
    double LastStamp = -1;                // the engine's period count after it

    void SetScales(const TEval& e);

    // Peaks at the state boundaries of the period in the chain (that of e):
    // enough to weigh the quantities against each other.
    void Peaks(const TEval& e, double& v, double& i) const;

public:
    // Takes the scales from the period of e (the one in the chain) where
    // they differ from it by more than a factor `by`: a state found far from
    // the first guess (a tank that rings up to a hundred times its input)
    // would otherwise be weighed, and its change measured, against the
    // guess. The Jacobian is carried over to the new units.
    void Rescale(const TEval& e, double by);
};

}  // namespace SteadySearch
