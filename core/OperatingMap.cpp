#include "core/OperatingMap.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "core/Figures.h"
#include "core/Requests.h"
#include "core/Workers.h"
#include "numeric/numberformat.h"
#include "numeric/siformat.h"

namespace {

// A regulated point meets the target to this part of it: ten times closer
// than the on-time solve resolves it, so that the point's on-time run alone
// still gives the target well within the solve's resolution.
constexpr double Resolution = 1e-10;
// Steps of the secant from a neighbour's on-time before the point is handed
// to the full solve, and the largest step, relative to the frequency.
constexpr int MaxSecantSteps = 8;
constexpr double MaxStepRatio = 0.2;
// The relative frequency step of a first slope where no neighbour gives one.
constexpr double SlopeStep = 1e-4;
// A secant step from this near the target is expected to meet it: its state
// is rated on the way.
constexpr double RateFrom = 1e-7;

}  // namespace

const char* MapReasonName(TMapReason reason) {
    switch (reason) {
    case TMapReason::Ok: return "ok";
    case TMapReason::GainTooLow: return "gain too low";
    case TMapReason::AboveFMax: return "above f_max";
    case TMapReason::NoSteadyState: return "no steady state";
    case TMapReason::NotRun: return "not run";
    }
    return "";
}

std::vector<double> MapAxis(double min, double max, std::int32_t points) {
    const std::int32_t n = std::max<std::int32_t>(1, points);
    std::vector<double> axis(static_cast<std::size_t>(n));
    for (std::int32_t k = 0; k < n; ++k)
        axis[static_cast<std::size_t>(k)] = n == 1 ? min : min + (max - min) * k / (n - 1);
    if (n > 1) axis.back() = max;
    return axis;
}

std::vector<double> MapVinAxis(const TMapRequest& r) {
    return r.VinValues.empty() ? MapAxis(r.VinMin, r.VinMax, r.VinPoints) : r.VinValues;
}

std::vector<double> MapIoutAxis(const TMapRequest& r) {
    return r.IoutValues.empty() ? MapAxis(r.IoutMin, r.IoutMax, r.IoutPoints) : r.IoutValues;
}

std::string MapRequestProblem(const TMapRequest& r) {
    const auto finite = [](double v) { return std::isfinite(v); };
    if (!finite(r.Vout) || !(r.Vout > 0)) return "the regulated output voltage must be greater than 0";
    if (!r.VinValues.empty() || !r.IoutValues.empty()) {
        TMapRequest ranges = r;
        ranges.VinValues.clear();
        ranges.IoutValues.clear();
        for (const double v : r.VinValues)
            if (!finite(v) || !(v > 0)) return "the input voltages must be greater than 0";
        for (const double i : r.IoutValues)
            if (!finite(i) || i < 0) return "the load currents must not be negative";
        const auto points = [](std::size_t n) { return Within(TQuantity::MapPoints, static_cast<std::int64_t>(n)); };
        if (!r.VinValues.empty() && !points(r.VinValues.size()))
            return "each axis needs " + RangeText(TQuantity::MapPoints) + " points";
        if (!r.IoutValues.empty() && !points(r.IoutValues.size()))
            return "each axis needs " + RangeText(TQuantity::MapPoints) + " points";
        if (!r.VinValues.empty()) ranges.VinMin = ranges.VinMax = r.VinValues.front(), ranges.VinPoints = 1;
        if (!r.IoutValues.empty()) ranges.IoutMin = ranges.IoutMax = r.IoutValues.front(), ranges.IoutPoints = 1;
        return MapRequestProblem(ranges);
    }
    if (!finite(r.VinMin) || !finite(r.VinMax) || !(r.VinMin > 0)) return "the input voltages must be greater than 0";
    if (r.VinMin > r.VinMax) return "the input range's lowest voltage lies above its highest";
    if (!finite(r.IoutMin) || !finite(r.IoutMax) || r.IoutMin < 0) return "the load currents must not be negative";
    if (r.IoutMin > r.IoutMax) return "the load range's lowest current lies above its highest";
    if (!Within(TQuantity::MapPoints, r.VinPoints) || !Within(TQuantity::MapPoints, r.IoutPoints))
        return "each axis needs " + RangeText(TQuantity::MapPoints) + " points";
    if (!finite(r.FMin) || !finite(r.FMax) || !(r.FMin > 0) || !(r.FMax > r.FMin))
        return "the frequency limits need 0 < f_min < f_max";
    return "";
}

namespace {

// The points of a walk along a row (one load, the input rising) or the
// first column (one input, the load rising), each searched from the state
// and on-time of the one before it. Where the point before could not be
// regulated, its reason is tried first at this point's limits: a few
// steady states instead of the full solve's scan.
class TMapWalk {
public:
    TMapWalk(const TDesign& design, const TMapRequest& request, const std::atomic<bool>* cancel)
        : Design(design), Request(request), Cancel(cancel) {}

    // A row's walk begins where the walk down the first column left its
    // first point.
    void Seed(const TMapSeed& seed) {
        Start = seed.Start;
        Warm = seed.Warm;
        Last = seed.Reason;
        PeakF = seed.PeakFrequency;
        Known = 0;
        Seeded = seed.Reason == TMapReason::Ok && seed.Slope < 0;
        SeedF = seed.Frequency;
        SeedSlope = seed.Slope;
    }

    // The point (vin, iout); `along` is the walk's coordinate (the input
    // along a row, the load along the column).
    TMapPoint At(double vin, double iout, double along) {
        TMapPoint point;
        point.Vin = vin;
        point.Iout = iout;
        Design.Vin = vin;
        Iout = iout;
        Periods = 0;
        Slope = NAN;
        bool done = false;
        if (Cancelled()) {
            point.Message = "cancelled";
            return point;
        }
        if (Last == TMapReason::AboveFMax) {
            done = StillAbove(point);
        } else if (Last == TMapReason::GainTooLow) {
            done = StillTooLow(point);
        } else if (Seeded) {
            // The point itself, regulated already: its state is rated at once.
            done = Secant(point, SeedF, SeedSlope, true);
        } else if (Known >= 1) {
            // The frequency and the output's slope move smoothly along the
            // walk: the parabola through the last three points predicts them.
            const double f = Predicted(along, LastF), slope = Predicted(along, LastSlope);
            done = Secant(point, std::clamp(f, Request.FMin, Request.FMax), slope < 0 ? slope : NAN);
        }
        Seeded = false;
        if (!done) Solve(point);
        point.Periods = Periods;
        point.Slope = point.Ok() ? Slope : NAN;
        point.PeakFrequency = point.Reason == TMapReason::GainTooLow ? PeakF : NAN;
        Last = point.Reason;
        if (point.Ok() && Slope < 0) {
            for (int k = Remembered - 1; k > 0; --k) {
                LastVin[k] = LastVin[k - 1];
                LastF[k] = LastF[k - 1];
                LastSlope[k] = LastSlope[k - 1];
            }
            LastVin[0] = along;
            LastF[0] = point.State.Figures.Frequency;
            LastSlope[0] = Slope;
            Known = std::min(Known + 1, Remembered);
        } else {
            Known = 0;
        }
        return point;
    }

    // Where a row whose first point this was would start.
    TMapSeed SeedOf(const TMapPoint& point) const {
        TMapSeed seed;
        seed.Reason = point.Reason;
        seed.Frequency = point.Ok() ? point.State.Figures.Frequency : NAN;
        seed.Slope = point.Slope;
        seed.PeakFrequency = point.PeakFrequency;
        seed.Start = Start;
        seed.Warm = Warm;
        return seed;
    }

private:
    TDesign Design;
    TMapRequest Request;
    double Iout = 0;
    const std::atomic<bool>* Cancel;
    bool Seeded = false;  // the next point is the seed's own
    double SeedF = NAN, SeedSlope = NAN;
    TEngine Engine;
    TStart Start;
    bool Warm = false;  // Start is a steady state of this row
    TMapReason Last = TMapReason::NotRun;
    // The last regulated neighbours, nearest first: the walk's coordinate,
    // the frequency and the output's slope dV/df there.
    static constexpr int Remembered = 3;
    int Known = 0;
    double LastVin[Remembered] = {}, LastF[Remembered] = {}, LastSlope[Remembered] = {};
    double Slope = NAN;  // dV/df at the point just regulated

    // The polynomial through the known neighbours' values at `along` (Lagrange).
    double Predicted(double along, const double (&values)[Remembered]) const {
        double sum = 0;
        for (int j = 0; j < Known; ++j) {
            double weight = 1;
            for (int k = 0; k < Known; ++k)
                if (k != j) weight *= (along - LastVin[k]) / (LastVin[j] - LastVin[k]);
            sum += weight * values[j];
        }
        return sum;
    }
    double PeakF = NAN;      // the gain peak's frequency in the solve's scan, where the gain was too low
    double Periods = 0;

    bool Cancelled() const { return Cancel != nullptr && Cancel->load(); }

    // The steady state at switching frequency f (dead time kept), from the
    // row's last state.
    TResult Eval(double f, bool ratings) {
        TDesign at = Design;
        at.Ton = 1 / (2 * f) - Design.Toff;
        TRunOptions options;
        options.StartOfDesign = !Warm;
        options.Start = Start;
        options.Residual = false;
        options.Ratings = ratings;
        TResult r = FindSteadyState(Engine, at, TLoad::OutputCurrent(Iout), options);
        Periods += r.Figures.Periods;
        if (r.Ok() && std::isfinite(r.Figures.Vout)) {
            Start = r.Next;
            Warm = true;
        }
        return r;
    }

    bool Met(double v) const { return std::abs(v - Request.Vout) <= Resolution * Request.Vout; }

    // The regulated state once its frequency is found: rated, from its own
    // periodic state.
    bool Finish(TMapPoint& point, double f) {
        TResult r = Eval(f, true);
        if (!r.Ok() || !Met(r.Figures.Vout)) return false;
        Take(point, std::move(r));
        return true;
    }

    static void Take(TMapPoint& point, TResult state) {
        point.Reason = TMapReason::Ok;
        point.Ton = state.Design.Ton;
        point.State = std::move(state);
    }

    // Even the highest frequency gives more than the target.
    bool AboveAtFMax(TMapPoint& point, const TResult& atMax) {
        if (!atMax.Ok() || !(atMax.Figures.Vout > Request.Vout)) return false;
        point.Reason = TMapReason::AboveFMax;
        point.Message = "Target out of reach: even the highest frequency, " + FormatSI(Request.FMax, 5) +
                        "Hz, gives " + FormatSI(atMax.Figures.Vout, 5) + "V";
        return true;
    }

    bool StillAbove(TMapPoint& point) { return AboveAtFMax(point, Eval(Request.FMax, false)); }

    // The output still peaks below the target near where it peaked at the
    // point before (the solve's own refinement of its peak, from there).
    bool StillTooLow(TMapPoint& point) {
        if (!(PeakF > 0)) return false;
        const TMaximumSearch top = GainPeakNear(
            [&](double f) {
                const TResult r = Eval(f, false);
                // A load beyond reach passes only at no voltage: 0 V, as the solve counts it.
                if (r.Status == TStatus::BeyondReach) return 0.0;
                return r.Ok() ? r.Figures.Vout : NAN;
            },
            PeakF, Request.FMin, Request.FMax, Request.Vout);
        if (top.Stopped || !(top.Value >= 0)) return false;
        PeakF = top.X;
        point.Reason = TMapReason::GainTooLow;
        point.Message = "Target out of reach: at this load the output reaches at most " + FormatSI(top.Value, 5) +
                        "V (at " + FormatSI(top.X, 5) + "Hz)";
        return true;
    }

    // The secant on the frequency from a first guess: true with the point
    // regulated on a falling branch within the limits (or above f_max where
    // the target lies beyond it); false hands it to the full solve. The
    // step expected to meet the target rates its state, which saves a
    // search for the ratings.
    bool Secant(TMapPoint& point, double f, double slope, bool rateFirst = false) {
        TResult a = Eval(f, rateFirst);
        if (!a.Ok()) return false;
        double fa = f;
        if (!(slope < 0)) {
            const double fb = fa * (1 + SlopeStep);
            TResult b = Eval(fb, false);
            if (!b.Ok()) return false;
            slope = (b.Figures.Vout - a.Figures.Vout) / (fb - fa);
            fa = fb;
            a = std::move(b);
        }
        for (int step = 0; step < MaxSecantSteps && !Cancelled(); ++step) {
            const double va = a.Figures.Vout;
            if (!(slope < 0)) return false;  // beyond the gain peak or on a rising branch
            if (Met(va)) {
                if (fa < Request.FMin || fa > Request.FMax) return false;
                Slope = slope;
                if (!a.Ratings.Valid) return Finish(point, fa);
                Take(point, std::move(a));
                return true;
            }
            double fb = fa - (va - Request.Vout) / slope;
            fb = std::clamp(fb, fa * (1 - MaxStepRatio), fa * (1 + MaxStepRatio));
            if (fb < Request.FMin) return false;  // near the gain peak: the full solve
            if (fb > Request.FMax) {
                // Falling towards the target beyond f_max: f_max says whether it lies there.
                if (fa == Request.FMax) return AboveAtFMax(point, a);
                fb = Request.FMax;
            }
            TResult b = Eval(fb, std::abs(va - Request.Vout) <= RateFrom * Request.Vout);
            if (!b.Ok()) return false;
            if (fb != fa) slope = (b.Figures.Vout - va) / (fb - fa);
            fa = fb;
            a = std::move(b);
        }
        return false;
    }

    // The full on-time solve, as "solve Ton" runs it alone, then the secant
    // to meet the target to the map's resolution from its answer.
    void Solve(TMapPoint& point) {
        const TTonSolution s = SolveTon(Design, Request.Vout, Iout, Request.FMin, Request.FMax, 1, Cancel);
        Periods += s.Periods;
        PeakF = s.PeakFrequency;
        switch (s.Outcome) {
        case TTonSolution::Solved: break;
        case TTonSolution::GainTooLow: point.Reason = TMapReason::GainTooLow; break;
        case TTonSolution::AboveFMax: point.Reason = TMapReason::AboveFMax; break;
        case TTonSolution::Cancelled: point.Reason = TMapReason::NotRun; break;
        case TTonSolution::BadRequest:
        case TTonSolution::NoSteadyState: point.Reason = TMapReason::NoSteadyState; break;
        }
        if (s.Outcome != TTonSolution::Solved) {
            point.Message = s.Error;
            return;
        }
        if (Secant(point, s.Frequency, NAN) && point.Ok()) return;
        point.Reason = TMapReason::NotRun;
        if (Finish(point, s.Frequency)) return;
        // The solve's answer meets the target to its own resolution only.
        TResult r = Eval(s.Frequency, true);
        if (r.Ok()) {
            Take(point, std::move(r));
            return;
        }
        point.Reason = TMapReason::NoSteadyState;
        point.Message = r.Message;
    }
};

}  // namespace

std::vector<TMapSeed> MapSeeds(const TDesign& given, const TMapRequest& request, const std::atomic<bool>* cancel) {
    const TDesign design = given.HeldOutput();
    std::vector<TMapSeed> seeds;
    const std::vector<double> vin = MapVinAxis(request), iout = MapIoutAxis(request);
    if (vin.empty()) return seeds;
    TMapWalk walk(design, request, cancel);
    for (const double i : iout) seeds.push_back(walk.SeedOf(walk.At(vin.front(), i, i)));
    return seeds;
}

std::vector<TMapPoint> MapRow(const TDesign& given, const TMapRequest& request, double iout, const TMapSeed& seed,
                              const std::atomic<bool>* cancel) {
    const TDesign design = given.HeldOutput();
    const std::vector<double> vin = MapVinAxis(request);
    std::vector<TMapPoint> row;
    row.reserve(vin.size());
    TMapWalk walk(design, request, cancel);
    walk.Seed(seed);
    for (const double v : vin) row.push_back(walk.At(v, iout, v));
    if (request.Looped && given.Cout > 0) {
        // The loop at each regulated point: its plant with the capacitor, one
        // engine for the row (the capacitor's modes are the same parts').
        TEngine E;
        for (TMapPoint& p : row) {
            if (!p.Ok() || (cancel != nullptr && cancel->load())) continue;
            TDesign d = p.State.Design;
            d.Cout = given.Cout;
            d.Rload = 0;
            const TSmallSignal m = SmallSignalModel(E, d, TLoad::OutputCurrent(iout));
            if (!m.Ok) continue;
            const TLoopMargins margins = LoopMargins(m, request.Loop);
            p.Crossover = margins.Crossover;
            p.PhaseMargin = margins.PhaseMargin;
            p.GainMargin = margins.GainMargin;
        }
    }
    return row;
}

std::vector<TMapWorst> MapWorstCases(const std::vector<TMapPoint>& points) {
    std::vector<TMapWorst> worst;
    const auto figures = MapFigures();
    for (std::size_t k = 0; k < figures.size(); ++k) {
        const TMapFigure::TWorst kind = figures[k].Worst;
        if (kind == TMapFigure::None) continue;
        for (const bool largest : {false, true}) {
            if ((kind == TMapFigure::Largest && !largest) || (kind == TMapFigure::Smallest && largest)) continue;
            TMapWorst w;
            w.Figure = k;
            w.Largest = largest;
            for (std::size_t p = 0; p < points.size(); ++p) {
                const double v = figures[k].Of(points[p]);
                if (std::isnan(v)) continue;
                if (w.Point < 0 || (largest ? v > w.Value : v < w.Value)) {
                    w.Value = v;
                    w.Point = static_cast<std::int64_t>(p);
                }
            }
            if (w.Point < 0 && figures[k].Asked) continue;
            worst.push_back(w);
        }
    }
    return worst;
}

TOperatingMap OperatingMap(const TDesign& design, const TMapRequest& request, int threads,
                           const std::atomic<bool>* cancel, const TMapProgress& progress) {
    TOperatingMap map;
    map.Design = design;
    map.Request = request;
    if (!MapRequestProblem(request).empty()) return map;
    map.Vin = MapVinAxis(request);
    map.Iout = MapIoutAxis(request);
    const std::size_t nv = map.Vin.size(), ni = map.Iout.size();
    map.Points.resize(nv * ni);
    std::atomic<std::int64_t> done{0};
    std::mutex progressMutex;
    const auto all = static_cast<std::int64_t>(nv * ni);
    const std::vector<TMapSeed> seeds = MapSeeds(design, request, cancel);
    RunParallel(static_cast<int>(ni), threads, [&](int ii) {
        const auto at = static_cast<std::size_t>(ii);
        std::vector<TMapPoint> row = MapRow(design, request, map.Iout[at], seeds[at], cancel);
        std::move(row.begin(), row.end(), map.Points.begin() + static_cast<std::ptrdiff_t>(ii * nv));
        const std::int64_t count = done += static_cast<std::int64_t>(nv);
        if (progress) {
            std::lock_guard lock(progressMutex);
            progress(count, all);
        }
    });
    map.Cancelled = cancel != nullptr && cancel->load();
    for (const TMapPoint& p : map.Points) map.Periods += p.Periods;
    map.Worst = MapWorstCases(map.Points);
    return map;
}

std::int64_t TOperatingMap::Count(TMapReason reason) const {
    return std::count_if(Points.begin(), Points.end(), [reason](const TMapPoint& p) { return p.Reason == reason; });
}

double TOperatingMap::FrequencyMin() const {
    double f = NAN;
    for (const TMapPoint& p : Points)
        if (p.Ok() && !(p.State.Figures.Frequency >= f)) f = p.State.Figures.Frequency;
    return f;
}

double TOperatingMap::FrequencyMax() const {
    double f = NAN;
    for (const TMapPoint& p : Points)
        if (p.Ok() && !(p.State.Figures.Frequency <= f)) f = p.State.Figures.Frequency;
    return f;
}

std::string MapTable(const TOperatingMap& map) {
    const auto figures = MapFigures();
    const auto cell = [](double value) { return std::isnan(value) ? std::string() : FormatGeneral(value, 15); };
    std::string table = "Vin\tIout\tReason";
    for (const TMapFigure& f : figures) table += std::string("\t") + f.Name;
    table += "\r\n";
    for (const TMapPoint& p : map.Points) {
        table += cell(p.Vin) + "\t" + cell(p.Iout) + "\t" + MapReasonName(p.Reason);
        for (const TMapFigure& f : figures) table += "\t" + cell(f.Of(p));
        table += "\r\n";
    }
    return table;
}

std::vector<std::string> MapWorstLines(const TOperatingMap& map) {
    std::vector<std::string> lines;
    const auto figures = MapFigures();
    const auto si = [](double v, const char* unit) { return FormatSI(v, 5) + unit; };
    for (const TMapWorst& w : map.Worst) {
        const TMapFigure& f = figures[w.Figure];
        std::string line = std::string(f.Caption) + ": " + (w.Largest ? "largest " : "smallest ");
        if (w.Point < 0) {
            lines.push_back(line + "none (no point is regulated)");
            continue;
        }
        const TMapPoint& p = map.Points[static_cast<std::size_t>(w.Point)];
        const std::string value = *f.Unit == '\0' ? FormatGeneral(w.Value, 5) : si(w.Value, f.Unit);
        lines.push_back(line + value + " at Vin = " + si(p.Vin, "V") + ", I'out = " + si(p.Iout, "A"));
    }
    return lines;
}
