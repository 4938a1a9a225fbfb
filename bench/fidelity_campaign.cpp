// A random campaign over the design space: SRC and LLC tanks on 12–1000 V
// buses, below and above resonance, no load to beyond reach. Each design's
// steady state with the output current given is classified and checked:
//  - a state found must be periodic to 1e-9 of its peaks, meet the charge to
//    1e-9, hold no sliver of a state, and be stable (Floquet multipliers
//    of the period map, the voltage held, at most 1);
//  - a load beyond reach must be one that 0 V at the output cannot pass;
//  - every other refusal is checked against an independent answer: the
//    voltage bisected for the wanted charge over voltage-given states, or,
//    where the engine finds none, over the circuit let settle by itself.
//    A refusal for which that finds a state is false.
// Options (after the count and the seed):
//  far-below      LLC tanks with Lh 1.2–6 × Ls1, Ton 1.2–4 × the series half period
//  voltage-given  also a random output voltage given (0–1.5 × Vin)
//  roads          also the same loads reached along a sweep and a gain curve
//  monotone       also the charge over 0 … the no-load voltage: does it only fall?
//  lossy          with the losses: R1 0.001–0.3 × the series tank's impedance, the
//                 diodes' drop 1e-4–0.02 × Vin
//  only=N         only the N-th design (with its run log: add "log")
//
// Run: build/release/bench/fidelity_campaign [designs] [seed] [options]
// It prints each doubtful design as a line of batch-tool keys, then the counts.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "core/DesignCurves.h"
#include "plot/Graph2D.h"
#include "tests/common/designs.h"
#include "tests/common/engine.h"
#include "engine/api.h"
#include "engine/functions.h"

namespace {

struct TRandomDesign {
    TTestDesign D;
    bool Llc = false;
};

// Far below resonance, LLC tanks with a small magnetising inductance: where
// one period may not repeat itself.
bool FarBelow = false;

TRandomDesign RandomDesign(std::mt19937_64& rng) {
    std::uniform_real_distribution<double> unit(0, 1);
    const auto logUniform = [&](double lo, double hi) { return lo * std::pow(hi / lo, unit(rng)); };
    TRandomDesign r;
    TTestDesign& d = r.D;
    d.Name = "random";
    d.U = 1;
    d.Vin = logUniform(12, 1000);
    d.Ls1 = logUniform(1e-6, 100e-6);
    r.Llc = unit(rng) < 0.7;
    d.Lh = d.Ls1 * (r.Llc ? logUniform(1.5, 50) : logUniform(100, 1000));
    d.Ls2 = d.Ls1 * logUniform(0.05, 1.5);
    d.Cres = logUniform(10e-9, 1e-6);
    d.Cq = logUniform(10e-12, 2e-9);
    d.R2 = logUniform(1e-3, 10);
    d.Ton = logUniform(0.3, 3) * d.SeriesHalfPeriod();
    d.Toff = logUniform(10e-9, 500e-9);
    if (FarBelow) {
        r.Llc = true;
        d.Lh = d.Ls1 * logUniform(1.2, 6);
        d.Ton = logUniform(1.2, 4) * d.SeriesHalfPeriod();
    }
    const double z0 = std::sqrt((d.Ls1 + d.Ls2) / d.Cres);
    const double nominal = 4 / (std::numbers::pi * std::numbers::pi) * 0.5 * d.Vin / z0;
    const double pick = unit(rng);
    d.Iout = pick < 0.1 ? 0 : nominal * logUniform(0.01, 4);
    d.Vout = 0;
    return r;
}

std::string Keys(const TTestDesign& d) { return BatchOptions(d, 10); }

// Runs the circuit period after period from rest at output voltage v, as
// it would settle by itself, until a period ends where it (or the one 2 or 3
// periods before) started: the charge per period of that cycle, or NaN when
// it keeps moving. Slow, but it shares no search with the engine.
double SettledCharge(const TTestDesign& d, double v, int& cycle) {
    ApplyDesign(E, d);
    E.Vout = v;
    E.Vcres_0 = d.Vin / 2;
    std::vector<std::array<double, 3>> ends;
    std::vector<double> charges;
    for (int k = 0; k < 200000; ++k) {
        if (!E.CalcPeriod()) return NAN;
        const TSRCValues& last = *E.StateChain.back();
        const double t = last.Duration();
        E.Vcres_0 = last.VCres(t);
        E.Ih_0 = last.Ih(t);
        E.I2_0 = last.I2(t);
        ends.push_back({E.Vcres_0, E.Ih_0, E.I2_0});
        charges.push_back(E.Qout);
        if (ends.size() < 8) continue;
        double peakV = d.Vin, peakI = 0;
        for (const auto& s : E.StateChain)
            for (int j = 0; j <= 8; ++j) {
                const double x = s->Duration() * j / 8;
                peakV = std::max(peakV, std::fabs(s->VCres(x)));
                peakI = std::max({peakI, std::fabs(s->Ih(x)), std::fabs(s->I2(x))});
            }
        const std::size_t n = ends.size() - 1;
        for (int c = 1; c <= 3; ++c) {
            const auto& a = ends[n];
            const auto& b = ends[n - c];
            if (std::fabs(a[0] - b[0]) <= 1e-10 * peakV && std::fabs(a[1] - b[1]) <= 1e-10 * peakI &&
                std::fabs(a[2] - b[2]) <= 1e-10 * peakI) {
                cycle = c;
                double q = 0;
                for (int j = 0; j < c; ++j) q += charges[n - j];
                return q / c;
            }
        }
    }
    cycle = 0;
    return NAN;
}

// The voltage-given steady state from fresh start values: its charge per
// period, or NaN when it has none. Where the engine finds none, the circuit
// is let settle by itself (`settled` then says so).
double ChargeAt(const TTestDesign& d, double v, std::string* settled = nullptr) {
    ApplyDesign(E, d);
    E.SteadyState(TPeriodTarget::OutputVoltage(v));
    if (E.LastError.empty()) return E.Qout;
    int cycle = 0;
    const double q = SettledCharge(d, v, cycle);
    if (settled != nullptr) *settled = cycle == 0 ? "keeps moving" : "settles to a cycle of " + std::to_string(cycle);
    return cycle == 1 ? q : NAN;
}

// A state of the chain shorter than the events' time resolution, as text.
std::string TinyState() {
    const double period = SwitchingPeriod(E.Ton, E.Toff);
    for (std::size_t i = 0; i < E.StateChain.size(); ++i)
        if (E.StateChain[i]->Duration() > 0 && E.StateChain[i]->Duration() < 1e-12 * period)
            return "state " + std::to_string(i) + " " + KeyToStr(E.StateChain[i]->Key) + " lasts " +
                   LogNum(E.StateChain[i]->Duration()) + " s";
    return "";
}

// The end of one whole period from x at the engine's output voltage.
bool PeriodEnd(const std::array<double, 3>& x, std::array<double, 3>& end) {
    E.Vcres_0 = x[0], E.Ih_0 = x[1], E.I2_0 = x[2];
    if (!E.CalcPeriod() || !E.LastError.empty()) return false;
    const TSRCValues& last = *E.StateChain.back();
    const double t = last.Duration();
    end = {last.VCres(t), last.Ih(t), last.I2(t)};
    return true;
}

// The largest modulus of the Floquet multipliers of the period in the
// chain (the voltage held), from a finite-difference Jacobian of the
// period map; NaN when a period fails.
double LargestMultiplier() {
    const TSRCValues& first = *E.StateChain.front();
    const std::array<double, 3> x{first.Vcres0, first.Ih0, first.I20};
    double peakV = E.Vin, peakI = 0;
    for (const auto& st : E.StateChain)
        for (int j = 0; j <= 8; ++j) {
            const double t = st->Duration() * j / 8;
            peakV = std::max(peakV, std::fabs(st->VCres(t)));
            peakI = std::max({peakI, std::fabs(st->Ih(t)), std::fabs(st->I2(t))});
        }
    std::array<double, 3> base;
    if (!PeriodEnd(x, base)) return NAN;
    double m[3][3];
    for (int j = 0; j < 3; ++j) {
        // Central differences; I2 only upwards from a blocking start.
        const double h = 1e-6 * (j == 0 ? peakV : peakI);
        std::array<double, 3> up = x, down = x, a, b;
        up[j] += h;
        down[j] -= (j == 2 && x[2] == 0) ? 0 : h;
        if (!PeriodEnd(up, a) || !PeriodEnd(down, b)) return NAN;
        for (int i = 0; i < 3; ++i) m[i][j] = (a[i] - b[i]) / (up[j] - down[j]);
    }
    // Characteristic polynomial λ³ − c2 λ² + c1 λ − c0 and its roots.
    const double c2 = m[0][0] + m[1][1] + m[2][2];
    const double c1 = m[0][0] * m[1][1] - m[0][1] * m[1][0] + m[0][0] * m[2][2] - m[0][2] * m[2][0] +
                      m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const double c0 = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                      m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                      m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    std::complex<double> r[3] = {{0.4, 0.9}, {0.4, 0.9}, {0.4, 0.9}};
    r[1] *= r[0], r[2] *= r[1];
    const auto poly = [&](std::complex<double> z) { return ((z - c2) * z + c1) * z - c0; };
    for (int it = 0; it < 500; ++it)
        for (int k = 0; k < 3; ++k) {
            std::complex<double> den = 1;
            for (int l = 0; l < 3; ++l)
                if (l != k) den *= r[k] - r[l];
            r[k] -= poly(r[k]) / den;
        }
    return std::max({std::abs(r[0]), std::abs(r[1]), std::abs(r[2])});
}

// Bisects the voltage-given states for the wanted charge over [0, peak]:
// the voltage found, or NaN (with `why`).
double IndependentVoltage(const TTestDesign& d, std::string& why) {
    const double q = d.Charge();
    double lo = 0, hi = 0;
    const double q0 = ChargeAt(d, 0);
    if (std::isnan(q0)) {
        why = "no state at 0 V";
        return NAN;
    }
    if (q0 < q) {
        why = "beyond reach (0 V passes " + std::to_string(q0 / d.Period()) + " A)";
        return NAN;
    }
    // Up until the charge falls below the wanted.
    hi = d.Vin / 8;
    for (int k = 0; k < 60; ++k) {
        std::string settled;
        const double qh = ChargeAt(d, hi, &settled);
        if (std::isnan(qh)) {
            why = "no state at " + std::to_string(hi) + " V: " + settled;
            return NAN;
        }
        if (qh < q) break;
        lo = hi;
        hi *= 1.5;
    }
    for (int k = 0; k < 80 && hi - lo > 1e-12 * hi; ++k) {
        const double mid = (lo + hi) / 2;
        std::string settled;
        const double qm = ChargeAt(d, mid, &settled);
        if (std::isnan(qm)) {
            why = "no state at " + std::to_string(mid) + " V: " + settled;
            return NAN;
        }
        (qm > q ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

struct TTally {
    std::map<std::string, int> Counts;
    double LargestMultiplier = 0;
    double WorstRoad = 0;
    // Counts a verdict under its words before " (", and prints every doubtful one.
    void Add(int n, const TRandomDesign& r, const std::string& verdict, bool doubtful) {
        ++Counts[verdict.substr(0, verdict.find(" ("))];
        if (doubtful)
            std::printf("%d %s %s: %s\n   %s\n", n, r.Llc ? "LLC" : "SRC", verdict.c_str(), E.LastError.c_str(),
                        Keys(r.D).c_str());
    }
};

// The design's steady state with its current given, as the window runs it.
std::string CurrentGiven(const TTestDesign& d, double v, TTally& tally) {
    const std::string error = E.LastError;
    if (error.empty()) {
        const double residual = E.PeriodicityResidual();
        const double chargeError = d.Iout > 0 ? std::fabs(E.Qout - d.Charge()) / d.Charge() : 0;
        if (const std::string tiny = TinyState(); !tiny.empty()) return "found, but TINY STATE (" + tiny + ")";
        if (!(residual <= 1e-9) || !(chargeError <= 1e-9) || !(v >= 0))
            return "found, but untidy (residual " + LogNum(residual) + ", charge " + LogNum(chargeError) + ")";
        const double multiplier = LargestMultiplier();
        tally.LargestMultiplier = std::max(tally.LargestMultiplier, multiplier);
        if (multiplier > 1 + 1e-6) return "found, but UNSTABLE (multiplier " + LogNum(multiplier) + ")";
        return "found";
    }
    if (E.SteadyOutcome == TSteadyOutcome::BeyondReach) {
        const double q0 = ChargeAt(d, 0);
        return std::isnan(q0) || q0 < d.Charge() ? "beyond reach, right"
                                                 : "beyond reach, WRONG (0 V passes the charge)";
    }
    std::string why;
    const double vi = d.Iout > 0 ? IndependentVoltage(d, why) : NAN;
    if (why.rfind("beyond reach", 0) == 0) return "refused, WRONG REASON: " + why;
    if (std::isfinite(vi)) return "refused, FALSE (a state exists at " + LogNum(vi) + " V)";
    return "refused (" + why + ")";
}

// The same design with an output voltage given.
std::string VoltageGivenAt(const TTestDesign& d, double v, TTally& tally) {
    ApplyDesign(E, d);
    E.SteadyState(TPeriodTarget::OutputVoltage(v));
    if (!E.LastError.empty()) {
        int cycle = 0;
        SettledCharge(d, v, cycle);
        return "given V: refused (the circuit settles to a cycle of " + std::to_string(cycle) + ")";
    }
    const double residual = E.PeriodicityResidual();
    if (const std::string tiny = TinyState(); !tiny.empty()) return "given V: TINY STATE (" + tiny + ")";
    if (!(residual <= 1e-9)) return "given V: untidy (" + LogNum(residual) + ")";
    const double multiplier = LargestMultiplier();
    tally.LargestMultiplier = std::max(tally.LargestMultiplier, multiplier);
    return multiplier > 1 + 1e-6 ? "given V: UNSTABLE" : "given V: found";
}

// The same loads reached along a sweep from no load, and along a gain curve
// from a lower frequency: the same states, each sweep point meeting its charge.
std::string Roads(const TTestDesign& d, TTally& tally) {
    constexpr int Steps = 6;
    ApplyDesign(E, d);
    E.Vout = d.Vin / 2;
    for (int i = 0; i < Steps; ++i) {
        TTestDesign point = d;
        point.Iout = d.Iout * i / (Steps - 1);
        const double swept = E.SteadyState(TPeriodTarget::ChargePerPeriod(point.Charge()));
        const bool sweptOk = E.LastError.empty();
        const double sweptCharge = point.Iout > 0 ? std::fabs(E.Qout - point.Charge()) / point.Charge() : 0;
        const std::array<double, 3> keep{E.Vcres_0, E.Ih_0, E.I2_0};
        const double keepV = E.Vout;
        ApplyDesign(E, point);
        const double alone = RunSteadyState(E, point);
        const bool aloneOk = E.LastError.empty();
        tally.WorstRoad = std::max(tally.WorstRoad, std::fabs(swept - alone) / alone);
        if (sweptOk != aloneOk || std::fabs(swept - alone) > 1e-7 * alone)
            return "sweep point " + std::to_string(i) + ": " + LogNum(swept) + " V, alone " + LogNum(alone) +
                   " V";
        if (!(sweptCharge <= 1e-9))
            return "sweep point " + std::to_string(i) + " misses the charge by " + LogNum(sweptCharge);
        E.Vcres_0 = keep[0], E.Ih_0 = keep[1], E.I2_0 = keep[2], E.Vout = keepV;
    }
    TDesign p = EngineDesign(d);
    p.U = 1;  // as the campaign's batch-tool keys set it
    const double f = 1 / SwitchingPeriod(d.Ton, d.Toff);
    TGainRequest request;
    request.FMin = 0.97 * f;
    request.FMax = 1.03 * f;
    request.Points = 3;
    request.Loads = {d.Iout};
    const TGainCurve curve = GainCurves(p, request, 1).front();
    const double middle = GainFrequencies(request)[1];
    double gained = NAN;
    for (const TGainPoint& g : curve.Exact)
        if (g.F == middle) gained = g.Vout;
    TTestDesign point = d;
    point.Ton = 1 / (2 * middle) - d.Toff;
    ApplyDesign(E, point);
    const double alone = RunSteadyState(E, point);
    const bool aloneOk = E.LastError.empty();
    if (aloneOk && std::isfinite(gained))
        tally.WorstRoad = std::max(tally.WorstRoad, std::fabs(gained - alone) / alone);
    if (aloneOk != std::isfinite(gained) || (aloneOk && std::fabs(gained - alone) > 1e-7 * alone))
        return "gain point " + LogNum(gained) + " V, alone " + LogNum(alone) + " V";
    return "";
}

// The charge of the voltage-given states over 0 … the no-load voltage.
std::string ChargeShape(const TTestDesign& d) {
    TTestDesign noLoad = d;
    noLoad.Iout = 0;
    ApplyDesign(E, noLoad);
    const double top = RunSteadyState(E, noLoad);
    if (!E.LastError.empty() || !(top > 0)) return "no no-load voltage";
    double before = HUGE_VAL, vBefore = 0;
    for (int k = 0; k <= 60; ++k) {
        const double vk = top * k / 60;
        const double qk = ChargeAt(d, vk);
        if (std::isnan(qk)) return "no state at some voltage (" + LogNum(vk) + " V)";
        if (qk > before * (1 + 1e-6) + 1e-12 * d.Period() * d.Vin)
            return "charge RISES (from " + LogNum(before) + " at " + LogNum(vBefore) + " V to " + LogNum(qk) +
                   " at " + LogNum(vk) + " V)";
        before = qk, vBefore = vk;
    }
    return "charge falls with the voltage";
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 500;
    const unsigned long seed = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1;
    int only = -1;
    bool voltageGiven = false, roads = false, monotone = false, lossy = false;
    for (int a = 3; a < argc; ++a) {
        const std::string option = argv[a];
        if (option.rfind("only=", 0) == 0) only = std::atoi(argv[a] + 5);
        E.LogEnabled = E.LogEnabled || option == "log";
        FarBelow = FarBelow || option == "far-below";
        voltageGiven = voltageGiven || option == "voltage-given";
        roads = roads || option == "roads";
        monotone = monotone || option == "monotone";
        lossy = lossy || option == "lossy";
    }
    std::mt19937_64 rng(seed);
    TTally tally;
    double slowest = 0;
    std::vector<double> periods;
    std::string slowestKeys;
    for (int n = 0; n < count; ++n) {
        TRandomDesign r = RandomDesign(rng);
        if (lossy) {
            // Their own generator, so that the designs are the same with and without them.
            std::mt19937_64 lossRng(seed * 2000003 + static_cast<unsigned long>(n));
            std::uniform_real_distribution<double> unit(0, 1);
            const auto logUniform = [&](double lo, double hi) { return lo * std::pow(hi / lo, unit(lossRng)); };
            r.D.R1 = std::sqrt((r.D.Ls1 + r.D.Ls2) / r.D.Cres) * logUniform(1e-3, 0.3);
            r.D.Vf = r.D.Vin * logUniform(1e-4, 0.02) / (2 * r.D.U);
        }
        const TTestDesign& d = r.D;
        // Its own generator, so that the designs are the same with and without it.
        std::mt19937_64 voltageRng(seed * 1000003 + static_cast<unsigned long>(n));
        const double givenVoltage = d.Vin * std::uniform_real_distribution<double>(0, 1.5)(voltageRng);
        if (only >= 0 && n != only) continue;

        ApplyDesign(E, d);
        const auto start = std::chrono::steady_clock::now();
        E.PeriodsSimulated = 0;
        const double v = RunSteadyState(E, d);
        periods.push_back(E.PeriodsSimulated);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds > slowest) slowest = seconds, slowestKeys = Keys(d);
        if (only >= 0)
            for (const std::string& line : E.RunLog) std::printf("%s\n", line.c_str());
        std::string verdict = CurrentGiven(d, v, tally);
        if (roads && verdict == "found" && d.Iout > 0)
            if (const std::string road = Roads(d, tally); !road.empty())
                verdict = "found, but ANOTHER ROAD differs (" + road + ")";
        tally.Add(n, r, verdict, verdict != "found" && verdict != "beyond reach, right");
        if (voltageGiven) {
            const std::string given = VoltageGivenAt(d, givenVoltage, tally);
            tally.Add(n, r, given + " (at " + LogNum(givenVoltage) + " V)", given != "given V: found");
        }
        if (monotone) {
            const std::string shape = ChargeShape(d);
            tally.Add(n, r, shape, shape != "charge falls with the voltage");
        }
        std::fflush(stdout);
    }
    std::printf("\n%d designs, seed %lu\n", count, seed);
    for (const auto& [category, c] : tally.Counts) std::printf("  %-50s %d\n", category.c_str(), c);
    std::sort(periods.begin(), periods.end());
    double sum = 0;
    for (double p : periods) sum += p;
    if (!periods.empty())
        std::printf("periods per search: mean %.1f, median %.1f, 99 %% %.1f, max %.1f\n", sum / periods.size(),
                    periods[periods.size() / 2], periods[periods.size() * 99 / 100], periods.back());
    if (roads) std::printf("largest relative difference between roads %.3g\n", tally.WorstRoad);
    std::printf("largest multiplier of a found state %.6f\n", tally.LargestMultiplier);
    std::printf("slowest search %.3f s: %s\n", slowest, slowestKeys.c_str());
}
