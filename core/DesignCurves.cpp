#include "core/DesignCurves.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <mutex>
#include <numbers>
#include <thread>

#include "core/SIValue.h"
#include "engine/functions.h"
#include "numeric/numberformat.h"

namespace {

using E = TSRCValues;

// Hands the parameter set to this thread's engine, with the start guesses a
// first search uses.
void Apply(const TEngineParameters& p) {
    ApplyEngineParameters(p);
    E::Vout = p.Vin / 2;
    E::Vcres_0 = p.Vin / 2;
    E::Ih_0 = 0;
    E::I2_0 = 0;
    E::ValuesReset = false;
}

// The steady state at frequency f on this thread's engine, searched from
// the engine's present start values (the previous point's when the caller
// walks along a curve): Found with the voltage, or why not.
E::TSteadyOutcome SteadyOutcomeAt(const TEngineParameters& p, double f, double iout, double& vout) {
    const double ton = 1 / (2 * f) - p.Toff;
    if (!(ton > 0) || !std::isfinite(ton)) return E::TSteadyOutcome::NotFound;
    E::Ton = ton;
    if (E::FirstInvalidParameter() != nullptr) return E::TSteadyOutcome::NotFound;
    const double period = 2 * (ton + p.Toff);
    vout = E::SteadyState(period * iout, -1);
    if (E::SteadyOutcome == E::TSteadyOutcome::Found && !(std::isfinite(vout) && vout >= 0))
        return E::TSteadyOutcome::NotFound;
    return E::SteadyOutcome;
}

bool SteadyAt(const TEngineParameters& p, double f, double iout, double& vout) {
    return SteadyOutcomeAt(p, f, iout, vout) == E::TSteadyOutcome::Found;
}

int ThreadCount(int threads) {
    if (threads > 0) return threads;
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware == 0 ? 2 : static_cast<int>(hardware);
}

// Runs work(i) for i in [0, count) on `threads` new threads, each with an
// engine of its own set up from `p`; the calling thread's engine (the
// window's, with its plot) is left as it is.
template <class TWork>
void RunParallel(const TEngineParameters& p, int count, int threads, TWork work) {
    std::atomic<int> next{0};
    const auto worker = [&] {
        E::Init();
        Apply(p);
        for (int i = next++; i < count; i = next++) work(i);
        E::FreeStates();
    };
    const int n = std::clamp(ThreadCount(threads), 1, std::max(1, count));
    std::vector<std::thread> pool;
    for (int t = 0; t < n; ++t) pool.emplace_back(worker);
    for (auto& thread : pool) thread.join();
}

}  // namespace

TEngineParameters EngineParameters() {
    return {E::Vin, E::Cq1, E::Cq2, E::Cres, E::Ls1, E::Lh, E::Ls2, E::R2, E::Ton, E::Toff, E::U};
}

void ApplyEngineParameters(const TEngineParameters& p) {
    E::Vin = p.Vin;
    E::Cq1 = p.Cq1;
    E::Cq2 = p.Cq2;
    E::Cres = p.Cres;
    E::Ls1 = p.Ls1;
    E::Lh = p.Lh;
    E::Ls2 = p.Ls2;
    E::R2 = p.R2;
    E::Ton = p.Ton;
    E::Toff = p.Toff;
    E::U = p.U;
}

std::vector<double> GainLoads(double iout) { return {0, 0.25 * iout, 0.5 * iout, iout}; }

double SeriesResonance(const TEngineParameters& p) { return 1 / (2 * std::numbers::pi * std::sqrt((p.Ls1 + p.Ls2) * p.Cres)); }
double MagnetisingResonance(const TEngineParameters& p) {
    return 1 / (2 * std::numbers::pi * std::sqrt((p.Ls1 + p.Lh) * p.Cres));
}

double FirstHarmonicVout(const TEngineParameters& p, double f, double iout) {
    using C = std::complex<double>;
    const double w = 2 * std::numbers::pi * f;
    const C j(0, 1);
    const C z1 = j * w * p.Ls1 + 1.0 / (j * w * p.Cres);  // Cres and Ls1
    const C zh = j * w * p.Lh;
    const double i2 = std::numbers::pi / 2 * iout;  // fundamental of the rectifier current, the phase reference
    // V1 = I1·Z1 + V_Lh with V_Lh = I2·(jωLs2 + R2) + 4/π·Vout and I1 = I2 + V_Lh/Zh:
    // V1 = A + B·Vout.
    const C a = i2 * ((j * w * p.Ls2 + p.R2) * (1.0 + z1 / zh) + z1);
    const C b = 4 / std::numbers::pi * (1.0 + z1 / zh);
    const double c = 2 * p.Vin / std::numbers::pi;  // fundamental amplitude of the half bridge's square wave
    // |A + B·x| = c for the largest x ≥ 0.
    const double bb = std::norm(b), ab = (a * std::conj(b)).real();
    const double discriminant = ab * ab - bb * (std::norm(a) - c * c);
    if (!(discriminant >= 0) || bb == 0) return -1;
    const double x = (-ab + std::sqrt(discriminant)) / bb;
    return x >= 0 ? x : -1;
}

std::vector<double> GainFrequencies(const TGainRequest& request) {
    const int points = std::max(1, request.Points);
    std::vector<double> f(static_cast<std::size_t>(points));
    for (int k = 0; k < points; ++k)
        f[static_cast<std::size_t>(k)] =
            points == 1 ? request.FMin : request.FMin + (request.FMax - request.FMin) * k / (points - 1);
    return f;
}

std::vector<TGainCurve> GainCurves(const TEngineParameters& p, const TGainRequest& request, int threads,
                                   const std::atomic<bool>* cancel, const TProgress& progress) {
    const std::vector<double> f = GainFrequencies(request);
    const int points = static_cast<int>(f.size());

    // Work items: runs of neighbouring points of one curve, so that each search
    // starts from its neighbour's steady state.
    constexpr int Run = 10;
    const int runsPerCurve = (points + Run - 1) / Run;
    const int curves = static_cast<int>(request.Loads.size());
    std::vector<std::vector<double>> vout(request.Loads.size(), std::vector<double>(f.size(), NAN));
    std::atomic<int> done{0};
    std::mutex progressMutex;
    RunParallel(p, curves * runsPerCurve, threads, [&](int item) {
        const int curve = item / runsPerCurve;
        const int first = (item % runsPerCurve) * Run;
        const double iout = request.Loads[static_cast<std::size_t>(curve)];
        Apply(p);
        for (int k = first; k < std::min(points, first + Run); ++k) {
            if (cancel && cancel->load()) return;
            double v = 0;
            if (SteadyAt(p, f[static_cast<std::size_t>(k)], iout, v))
                vout[static_cast<std::size_t>(curve)][static_cast<std::size_t>(k)] = v;
            else
                Apply(p);  // a failed search leaves no good start for the next
            const int count = ++done;
            if (progress) {
                std::lock_guard lock(progressMutex);
                progress(count, curves * points);
            }
        }
    });

    std::vector<TGainCurve> result;
    for (std::size_t c = 0; c < request.Loads.size(); ++c) {
        TGainCurve curve;
        curve.Iout = request.Loads[c];
        for (std::size_t k = 0; k < f.size(); ++k) {
            const double v = vout[c][k];
            if (std::isnan(v))
                ++curve.Failed;
            else
                curve.Exact.push_back({f[k], v, v / (p.Vin / 2)});
            const double fha = FirstHarmonicVout(p, f[k], curve.Iout);
            if (fha >= 0) curve.Fha.push_back({f[k], fha, fha / (p.Vin / 2)});
        }
        result.push_back(std::move(curve));
    }
    return result;
}

int TGainFamily::Failed() const {
    int failed = 0;
    for (const TGainCurve& c : Curves) failed += c.Failed;
    return failed;
}

TGainFamily GainFamily(const TEngineParameters& p, const TGainRequest& request, int threads,
                       const std::atomic<bool>* cancel, const TProgress& progress) {
    TGainFamily family;
    family.Parameters = p;
    family.Request = request;
    family.Frequencies = GainFrequencies(request);
    family.Curves = GainCurves(p, request, threads, cancel, progress);
    family.SeriesResonance = SeriesResonance(p);
    family.MagnetisingResonance = MagnetisingResonance(p);
    family.Cancelled = cancel != nullptr && cancel->load();
    return family;
}

TGainSeries AlignedSeries(const TGainFamily& family, std::size_t curve) {
    const std::size_t n = family.Frequencies.size();
    TGainSeries series{std::vector<double>(n, NAN), std::vector<double>(n, NAN)};
    if (curve >= family.Curves.size()) return series;
    const TGainCurve& c = family.Curves[curve];
    // Both lists keep the frequencies' order and their very values.
    const auto fill = [&](const std::vector<TGainPoint>& points, std::vector<double>& into) {
        std::size_t k = 0;
        for (const TGainPoint& point : points) {
            while (k < n && family.Frequencies[k] != point.F) ++k;
            if (k < n) into[k] = point.Vout;
        }
    };
    fill(c.Exact, series.Exact);
    fill(c.Fha, series.Fha);
    return series;
}

std::string GainTable(const TGainFamily& family) {
    const auto cell = [](double value) { return std::isnan(value) ? std::string() : FormatGeneral(value, 15); };
    std::string table = "f";
    for (const TGainCurve& c : family.Curves) {
        const std::string load = FormatGeneral(c.Iout, 6) + "A";
        table += "\tVout(" + load + ")\tFHA(" + load + ")";
    }
    table += "\r\n";
    std::vector<TGainSeries> series;
    for (std::size_t c = 0; c < family.Curves.size(); ++c) series.push_back(AlignedSeries(family, c));
    for (std::size_t k = 0; k < family.Frequencies.size(); ++k) {
        table += cell(family.Frequencies[k]);
        for (const TGainSeries& s : series) table += "\t" + cell(s.Exact[k]) + "\t" + cell(s.Fha[k]);
        table += "\r\n";
    }
    return table;
}

std::string GainFailureText(const TGainFamily& family) {
    const int failed = family.Failed();
    if (failed == 0) return {};
    return std::to_string(failed) + " of " + std::to_string(family.AllPoints()) +
           " points without a steady state (left out)";
}

TGainEntries ReadGainEntries(const TSettings& settings) {
    TGainEntries entries;
    TGainRequest& r = entries.Request;
    const auto frequency = [&](const char* key, const std::string& text, double& value) {
        const TSIConversion c = ConvertSIValue(text);
        if (!c.Ok) {
            entries.Failed.push_back(key);
            entries.Problems.push_back(std::string(key) + " = \"" + EscapedForMessage(text) + "\" " +
                                       SIFailureText(c.Failure));
            return false;
        }
        value = c.Value;
        return true;
    };
    const bool fMin = frequency("Gain.FMin", settings.GainFMin, r.FMin);
    const bool fMax = frequency("Gain.FMax", settings.GainFMax, r.FMax);
    if (fMin && !(r.FMin > 0 && std::isfinite(r.FMin)))
        entries.Problems.push_back("Gain.FMin = \"" + EscapedForMessage(settings.GainFMin) +
                                   "\" is out of range: it must be greater than 0");
    else if (fMin && fMax && !(r.FMax > r.FMin && std::isfinite(r.FMax)))
        entries.Problems.push_back("Gain.FMax = \"" + EscapedForMessage(settings.GainFMax) +
                                   "\" is out of range: it must be greater than Gain.FMin");
    const TIntConversion points = ConvertIntValue(settings.GainPoints);
    if (!points.Ok) {
        entries.Failed.push_back("Gain.Points");
        entries.Problems.push_back("Gain.Points = \"" + EscapedForMessage(settings.GainPoints) +
                                   "\" is not a whole number");
    } else if (points.Value < 2 || points.Value > MaxGainPoints) {
        entries.Problems.push_back("Gain.Points = \"" + EscapedForMessage(settings.GainPoints) +
                                   "\" is out of range: a curve takes 2 to " + std::to_string(MaxGainPoints) +
                                   " points");
    } else {
        r.Points = points.Value;
    }
    return entries;
}

namespace {

// A point of the on-time solve's scan: the output voltage, or why none.
struct TScanPoint {
    double F = 0;
    double Vout = NAN;
    E::TSteadyOutcome Outcome = E::TSteadyOutcome::NotFound;
    // What the point says about the target: its voltage, 0 where the load is
    // beyond reach (the output would have to fall below 0 V to pass it), NaN
    // where nothing is known.
    double Level() const {
        if (Outcome == E::TSteadyOutcome::Found) return Vout;
        if (Outcome == E::TSteadyOutcome::BeyondReach) return 0;
        return NAN;
    }
};

std::string Volts(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6g V", v);
    return text;
}

std::string Hertz(double f) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6g Hz", f);
    return text;
}

}  // namespace

TTonSolution SolveTon(const TEngineParameters& p, double vout, double iout, double fMin, double fMax,
                      int threads, const std::atomic<bool>* cancel) {
    TTonSolution s;
    if (!(vout > 0) || !(iout >= 0) || !(fMin > 0) || !(fMax > fMin)) {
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
    scanRequest.Points = 24;
    const std::vector<double> frequencies = GainFrequencies(scanRequest);
    std::vector<TScanPoint> scan(frequencies.size());
    constexpr int Run = 6;
    const int points = static_cast<int>(frequencies.size());
    RunParallel(p, (points + Run - 1) / Run, threads, [&](int item) {
        Apply(p);
        for (int k = item * Run; k < std::min(points, (item + 1) * Run) && !cancelled(); ++k) {
            TScanPoint& point = scan[static_cast<std::size_t>(k)];
            point.F = frequencies[static_cast<std::size_t>(k)];
            point.Outcome = SteadyOutcomeAt(p, point.F, iout, point.Vout);
            if (point.Outcome != E::TSteadyOutcome::Found) Apply(p);
        }
    });
    if (cancelled()) {
        s.Error = "Solve Ton cancelled";
        return s;
    }
    std::size_t peak = scan.size();
    for (std::size_t k = 0; k < scan.size(); ++k)
        if (scan[k].Outcome == E::TSteadyOutcome::Found && (peak == scan.size() || scan[k].Vout > scan[peak].Vout))
            peak = k;
    if (peak == scan.size()) {
        bool beyond = true;
        for (const TScanPoint& point : scan) beyond = beyond && point.Outcome == E::TSteadyOutcome::BeyondReach;
        s.Error = beyond ? "Target out of reach: the load is beyond reach at every frequency from " + Hertz(fMin) +
                               " to " + Hertz(fMax)
                         : "No steady state between " + Hertz(fMin) + " and " + Hertz(fMax);
        return s;
    }
    if (vout > scan[peak].Vout) {
        s.Error = "Target out of reach: at this load the output reaches at most " + Volts(scan[peak].Vout) +
                  " (at " + Hertz(scan[peak].F) + ")";
        return s;
    }

    // Every interval of the falling branch is searched in frequency order:
    // between a point at or above the target and the next one at or below
    // it (a load beyond reach counts as below), the output passes the
    // target. A point without any state is looked into by halving its
    // intervals, since the answer may lie there too.
    RunParallel(p, 1, 1, [&](int) {
        Apply(p);
        const auto evaluate = [&](double f) {
            TScanPoint point;
            point.F = f;
            point.Outcome = SteadyOutcomeAt(p, f, iout, point.Vout);
            if (point.Outcome == E::TSteadyOutcome::NotFound) Apply(p);
            return point;
        };
        // Regula falsi (Illinois) between a, at or above the target, and b below it.
        const auto refine = [&](TScanPoint a, TScanPoint b) {
            double ga = a.Level() - vout, gb = b.Level() - vout;
            int side = 0;
            for (int iteration = 0; iteration < 100 && !cancelled(); ++iteration) {
                if (ga == 0 || std::abs(ga) <= 1e-9 * vout) {
                    s.Found = a.Outcome == E::TSteadyOutcome::Found;
                    s.Frequency = a.F;
                    s.Vout = a.Vout;
                    return;
                }
                double f = gb != ga ? b.F - gb * (b.F - a.F) / (gb - ga) : 0.5 * (a.F + b.F);
                if (!(f > std::min(a.F, b.F) && f < std::max(a.F, b.F))) f = 0.5 * (a.F + b.F);
                TScanPoint at = evaluate(f);
                if (std::isnan(at.Level())) {
                    at = evaluate(0.5 * (a.F + b.F));  // a gap in the branch: halve instead
                    if (std::isnan(at.Level())) return;
                }
                const double g = at.Level() - vout;
                if (std::abs(g) <= 1e-9 * vout && at.Outcome == E::TSteadyOutcome::Found) {
                    s.Found = true;
                    s.Frequency = at.F;
                    s.Vout = at.Vout;
                    return;
                }
                if (std::abs(b.F - a.F) <= 1e-12 * at.F) {
                    // As narrow as the numbers: the state nearer the target.
                    const TScanPoint& best = a.Outcome == E::TSteadyOutcome::Found ? a : at;
                    s.Found = best.Outcome == E::TSteadyOutcome::Found;
                    s.Frequency = best.F;
                    s.Vout = best.Vout;
                    return;
                }
                if (g >= 0) {
                    a = at, ga = g;
                    if (side == +1) gb *= 0.5;
                    side = +1;
                } else {
                    b = at, gb = g;
                    if (side == -1) ga *= 0.5;
                    side = -1;
                }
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
            if (search(scan[k], scan[k + 1], 4)) return;
        // The highest frequency itself may be the target.
        const TScanPoint& last = scan.back();
        if (last.Outcome == E::TSteadyOutcome::Found && std::abs(last.Vout - vout) <= 1e-9 * vout) {
            s.Found = true;
            s.Frequency = last.F;
            s.Vout = last.Vout;
        }
    });
    if (!s.Found && cancelled()) {
        s.Error = "Solve Ton cancelled";
        return s;
    }
    if (!s.Found) {
        // The highest frequency with a state still gives more than the target.
        std::size_t highest = peak;
        for (std::size_t k = peak; k < scan.size(); ++k)
            if (scan[k].Outcome == E::TSteadyOutcome::Found) highest = k;
        if (scan[highest].Vout > vout && highest + 1 == scan.size())
            s.Error = "Target out of reach: even the highest frequency, " + Hertz(scan[highest].F) + ", gives " +
                      Volts(scan[highest].Vout);
        else
            s.Error = "Solve Ton found no steady state at the target between " + Hertz(scan[highest].F) + " and " +
                      Hertz(fMax);
        return s;
    }
    s.Ton = 1 / (2 * s.Frequency) - p.Toff;
    return s;
}
