#include "core/SolveTon.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>

#include "core/GainCurves.h"
#include "core/Workers.h"
#include "numeric/bracket.h"
#include "numeric/siformat.h"

namespace {

// Points of the coarse scan over the frequency range, and of the runs in
// which neighbouring points start from each other's states.
constexpr int ScanPoints = SolveTonScanPoints;
constexpr int ScanRun = 6;
// The target is met to this part of it; the frequency is resolved to this
// part of itself (the on-time's rounding is far below).
constexpr double Resolution = 1e-9;
constexpr double FrequencyResolution = 1e-12;
// Steps of the refinement, and halvings of an interval with a point
// without a state.
constexpr int MaxRefineSteps = 100;
constexpr int MaxSplits = 4;

// A point of the on-time solve's scan: the output voltage, or why none.
struct TScanPoint {
    double F = 0;
    double Vout = NAN;
    TStatus Outcome = TStatus::NotFound;
    // What the point says about the target: its voltage, 0 where the load is
    // beyond reach (the output would have to fall below 0 V to pass it), NaN
    // where nothing is known.
    double Level() const {
        if (Outcome == TStatus::Ok) return Vout;
        if (Outcome == TStatus::BeyondReach) return 0;
        return NAN;
    }
};

// The gain peak is resolved to this part of its frequency (its output then
// to far below the target's resolution), in at most this many steady states.
constexpr double PeakResolution = 1e-7;
constexpr double CoarsePeakResolution = 1e-3, CoarsePeakMargin = 1e-4;
constexpr int MaxPeakEvaluations = 40;

// Figures as the entries show them: "186.61V", "300KHz".
std::string Volts(double v) { return FormatSI(v, 5) + "V"; }
std::string Hertz(double f) { return FormatSI(f, 5) + "Hz"; }

}  // namespace

TMaximumSearch GainPeakNear(const std::function<double(double)>& level, double f, double fMin, double fMax,
                            double vout) {
    const double step = (fMax - fMin) / (ScanPoints - 1);
    const auto reaches = [vout](double v) { return v >= vout; };
    // A peak found to a thousandth of its frequency is within some 1e-5 of
    // its height: one that far below the target is below it, and needs no
    // more steps.
    const TMaximumSearch coarse = MaximumOnInterval(level, std::max(fMin, f - step), std::min(fMax, f + step),
                                                    CoarsePeakResolution * f, MaxPeakEvaluations, reaches);
    if (coarse.Stopped || !(coarse.Value >= (1 - CoarsePeakMargin) * vout)) return coarse;
    const double around = 2 * CoarsePeakResolution * coarse.X;
    TMaximumSearch fine = MaximumOnInterval(level, std::max(fMin, coarse.X - around), std::min(fMax, coarse.X + around),
                                            PeakResolution * coarse.X, MaxPeakEvaluations, reaches);
    fine.Evaluations += coarse.Evaluations;
    if (!fine.Stopped && !(fine.Value >= coarse.Value)) fine.X = coarse.X, fine.Value = coarse.Value;
    return fine;
}

TTonSolution SolveTon(const TDesign& given, double vout, double iout, double fMin, double fMax,
                      int threads, const std::atomic<bool>* cancel) {
    const TDesign p = given.HeldOutput();
    TTonSolution s;
    if (!(vout > 0) || !(iout >= 0) || !(fMin > 0) || !(fMax > fMin)) {
        s.Outcome = TTonSolution::BadRequest;
        s.Error = "Solve Ton needs an output voltage above 0, an output current of at least 0 and a frequency range";
        return s;
    }
    const auto cancelled = [cancel] { return cancel != nullptr && cancel->load(); };
    // A coarse scan finds the gain peak and the branch above it, on which
    // the output falls as the frequency rises; runs of neighbouring points
    // start from each other's states.
    TGainRequest scanRequest;
    scanRequest.FMin = fMin;
    scanRequest.FMax = fMax;
    scanRequest.Points = ScanPoints;
    const std::vector<double> frequencies = GainFrequencies(scanRequest);
    std::vector<TScanPoint> scan(frequencies.size());
    const int points = static_cast<int>(frequencies.size());
    std::vector<double> scanPeriods(static_cast<std::size_t>((points + ScanRun - 1) / ScanRun));
    RunParallel((points + ScanRun - 1) / ScanRun, threads, [&](int item) {
        TCurveWalk walk(p);
        for (int k = item * ScanRun; k < std::min(points, (item + 1) * ScanRun) && !cancelled(); ++k) {
            TScanPoint& point = scan[static_cast<std::size_t>(k)];
            point.F = frequencies[static_cast<std::size_t>(k)];
            point.Outcome = walk.At(point.F, iout, point.Vout);
            if (point.Outcome != TStatus::Ok) walk.Restart();
        }
        scanPeriods[static_cast<std::size_t>(item)] = walk.Periods;
    });
    for (const double n : scanPeriods) s.Periods += n;
    if (cancelled()) {
        s.Outcome = TTonSolution::Cancelled;
        s.Error = "Solve Ton cancelled";
        return s;
    }
    std::size_t peak = scan.size();
    for (std::size_t k = 0; k < scan.size(); ++k)
        if (scan[k].Outcome == TStatus::Ok && (peak == scan.size() || scan[k].Vout > scan[peak].Vout))
            peak = k;
    if (peak == scan.size()) {
        bool beyond = true;
        for (const TScanPoint& point : scan) beyond = beyond && point.Outcome == TStatus::BeyondReach;
        s.Outcome = beyond ? TTonSolution::GainTooLow : TTonSolution::NoSteadyState;
        s.Error = beyond ? "Target out of reach: the load is beyond reach at every frequency from " + Hertz(fMin) +
                               " to " + Hertz(fMax)
                         : "No steady state between " + Hertz(fMin) + " and " + Hertz(fMax);
        return s;
    }
    if (vout > scan[peak].Vout) {
        // Between the scan's points the output may rise higher: the peak
        // itself decides, and where it reaches the target it joins the scan
        // as the start of the falling branch.
        TCurveWalk walk(p);
        const TMaximumSearch top = GainPeakNear(
            [&](double f) {
                double v = NAN;
                const TStatus status = walk.At(f, iout, v);
                if (status != TStatus::Ok) walk.Restart();
                return status == TStatus::Ok ? v : NAN;
            },
            scan[peak].F, fMin, fMax, vout);
        s.Periods += walk.Periods;
        if (top.Stopped) {
            TScanPoint reached;
            reached.F = top.X;
            reached.Vout = top.Value;
            reached.Outcome = TStatus::Ok;
            const auto at = std::find_if(scan.begin(), scan.end(), [&](const TScanPoint& q) { return q.F > top.X; });
            const auto inserted = scan.insert(at, reached);
            peak = static_cast<std::size_t>(inserted - scan.begin());
        } else if (top.Value > scan[peak].Vout) {
            scan[peak].F = top.X;
            scan[peak].Vout = top.Value;
        }
    }
    s.PeakFrequency = scan[peak].F;
    s.PeakVout = scan[peak].Vout;
    if (vout > scan[peak].Vout) {
        s.Outcome = TTonSolution::GainTooLow;
        s.Error = "Target out of reach: at this load the output reaches at most " + Volts(scan[peak].Vout) +
                  " (at " + Hertz(scan[peak].F) + ")";
        return s;
    }

    // Every interval of the falling branch is searched in frequency order:
    // between a point at or above the target and the next one at or below
    // it (a load beyond reach counts as below), the output passes the
    // target. A point without any state is looked into by halving its
    // intervals, since the answer may lie there too.
    RunParallel(1, 1, [&](int) {
        TCurveWalk walk(p);
        // Counted however the search below returns.
        struct TCount {
            TCurveWalk& Walk;
            double& Periods;
            ~TCount() { Periods += Walk.Periods; }
        } count{walk, s.Periods};
        const auto evaluate = [&](double f) {
            TScanPoint point;
            point.F = f;
            point.Outcome = walk.At(f, iout, point.Vout);
            if (point.Outcome == TStatus::NotFound) walk.Restart();
            return point;
        };
        // The shared bracketed solver between a, at or above the target, and b
        // below it; a point without a state there is no value (the solver
        // looks aside).
        const auto refine = [&](const TScanPoint& a, const TScanPoint& b) {
            if (std::abs(a.Level() - vout) <= Resolution * vout) {
                s.Found = a.Outcome == TStatus::Ok;
                s.Frequency = a.F;
                s.Vout = a.Vout;
                return;
            }
            TScanPoint last = a;
            const auto level = [&](double f, double, double) {
                if (cancelled()) return std::numeric_limits<double>::quiet_NaN();
                last = evaluate(f);
                return last.Level() - vout;
            };
            const auto met = [&](double, double g) {
                return std::abs(g) <= Resolution * vout && last.Outcome == TStatus::Ok;
            };
            const TRootSearch r =
                RegulaFalsi(level, a.F, b.F, a.Level() - vout, b.Level() - vout, met, MaxRefineSteps,
                            FrequencyResolution * b.F);
            if (r.Outcome == TRootSearch::Converged) {
                s.Found = true;
                s.Frequency = last.F;
                s.Vout = last.Vout;
            } else if (r.Outcome == TRootSearch::Exhausted && last.Outcome == TStatus::Ok &&
                       std::abs(last.Vout - vout) <= 1e-6 * vout) {
                // As narrow as the numbers: the state there.
                s.Found = true;
                s.Frequency = last.F;
                s.Vout = last.Vout;
            }
        };
        // Splits [a, b] where an end has no state, up to a depth; refines
        // the first pair of known points that brackets the target.
        std::function<bool(const TScanPoint&, const TScanPoint&, int)> search =
            [&](const TScanPoint& a, const TScanPoint& b, int depth) {
                if (cancelled()) return true;
                const double la = a.Level(), lb = b.Level();
                if (!std::isnan(la) && !std::isnan(lb)) {
                    if (la >= vout && lb <= vout) {
                        refine(a, b);
                        return true;
                    }
                    return false;
                }
                if (depth == 0) return false;
                const TScanPoint middle = evaluate(0.5 * (a.F + b.F));
                return search(a, middle, depth - 1) || search(middle, b, depth - 1);
            };
        for (std::size_t k = peak; k + 1 < scan.size(); ++k)
            if (search(scan[k], scan[k + 1], MaxSplits)) return;
        // The highest frequency itself may be the target.
        const TScanPoint& last = scan.back();
        if (last.Outcome == TStatus::Ok && std::abs(last.Vout - vout) <= Resolution * vout) {
            s.Found = true;
            s.Frequency = last.F;
            s.Vout = last.Vout;
        }
    });
    if (!s.Found && cancelled()) {
        s.Outcome = TTonSolution::Cancelled;
        s.Error = "Solve Ton cancelled";
        return s;
    }
    if (!s.Found) {
        // The highest frequency with a state still gives more than the target.
        std::size_t highest = peak;
        for (std::size_t k = peak; k < scan.size(); ++k)
            if (scan[k].Outcome == TStatus::Ok) highest = k;
        const bool above = scan[highest].Vout > vout && highest + 1 == scan.size();
        s.Outcome = above ? TTonSolution::AboveFMax : TTonSolution::NoSteadyState;
        if (above)
            s.Error = "Target out of reach: even the highest frequency, " + Hertz(scan[highest].F) + ", gives " +
                      Volts(scan[highest].Vout);
        else
            s.Error = "Solve Ton found no steady state at the target between " + Hertz(scan[highest].F) + " and " +
                      Hertz(fMax);
        return s;
    }
    s.Outcome = TTonSolution::Solved;
    s.Ton = 1 / (2 * s.Frequency) - p.Toff;
    return s;
}
