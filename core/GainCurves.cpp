/*
 * Computes output voltage over frequency for several loads and lays the result out as a table.
 * GainFrequencies fixes one grid; GainCurves solves every load on it in parallel, then sorts the
 * values into exact points and failures and adds the first-harmonic points. GainFamily bundles the
 * curves with that grid and the resonances. Since a curve leaves out points without a value,
 * AlignedSeries puts them back on the grid before GainTable writes its rows.
 */
#include "core/GainCurves.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

#include "numeric/numberformat.h"

std::vector<double> GainLoads(double iout) { return {0, 0.25 * iout, 0.5 * iout, iout}; }

std::vector<double> GainFrequencies(const TGainRequest& request) {
    // At least one point is produced even for a zero or negative count. One point is handled apart
    // because the step would divide by points - 1 = 0. Six points from 50 kHz to 300 kHz lie 50
    // kHz apart, both ends included.
    const int points = std::max(1, request.Points);
    std::vector<double> f(static_cast<std::size_t>(points));
    for (int k = 0; k < points; ++k)
        f[static_cast<std::size_t>(k)] =
            points == 1 ? request.FMin : request.FMin + (request.FMax - request.FMin) * k / (points - 1);
    return f;
}

std::vector<TGainCurve> GainCurves(const TDesign& given, const TGainRequest& request, int threads,
                                   const std::atomic<bool>* cancel, const TProgress& progress) {
    const TDesign p = given.HeldOutput();
    const std::vector<double> f = GainFrequencies(request);
    const int points = static_cast<int>(f.size());

    // Work items: runs of neighbouring points of one curve, so that each search
    // starts from its neighbour's steady state.
    constexpr int Run = 10;
    // Rounds up so that a remainder gets its own shorter run: 100 points make 10 runs, 101 make
    // 11, the last with one point.
    const int runsPerCurve = (points + Run - 1) / Run;
    const int curves = static_cast<int>(request.Loads.size());
    // NaN marks a point without a value, so points never reached after a cancel also end up in
    // Failed. The full size is set up front because the workers write into it.
    std::vector<std::vector<double>> vout(request.Loads.size(), std::vector<double>(f.size(), NAN));
    std::atomic<int> done{0};
    std::mutex progressMutex;
    // With 10 runs per curve, item 23 is curve 2 starting at point 30. Items cover separate cells,
    // so writing vout needs no lock.
    RunParallel(curves * runsPerCurve, threads, [&](int item) {
        const int curve = item / runsPerCurve;
        const int first = (item % runsPerCurve) * Run;
        const double iout = request.Loads[static_cast<std::size_t>(curve)];
        // The walk carries state from one point to the next, so each item has its own and its
        // points must be taken in order.
        TCurveWalk walk(p);
        for (int k = first; k < std::min(points, first + Run); ++k) {
            // Cancelling is checked between points; a search already started is finished first.
            if (cancel && cancel->load()) return;
            double v = 0;
            if (walk.At(f[static_cast<std::size_t>(k)], iout, v) == TStatus::Ok)
                vout[static_cast<std::size_t>(curve)][static_cast<std::size_t>(k)] = v;
            else
                walk.Restart();
            // Failed points count as done too. The count is taken before the lock, so progress may
            // be told 7 before 6; the lock only keeps the calls from overlapping.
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
            // Worked out even where the exact search failed, so the two lists can differ in
            // length. A negative or NaN result is left out.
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

TGainFamily GainFamily(const TDesign& given, const TGainRequest& request, int threads,
                       const std::atomic<bool>* cancel, const TProgress& progress) {
    const TDesign p = given.HeldOutput();
    TGainFamily family;
    family.Parameters = p;
    family.Request = request;
    family.Frequencies = GainFrequencies(request);
    family.Curves = GainCurves(p, request, threads, cancel, progress);
    family.SeriesResonance = SeriesResonance(p);
    family.MagnetisingResonance = MagnetisingResonance(p);
    // Read once the curves are back, so a cancel that comes after the last point also sets it.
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
        // One forward pass is enough: on a grid of 100, 150 and 200 kHz where 150 failed, the
        // second point skips a cell and leaves it NaN.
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
    // Aligned series all have one entry per frequency, so the row loop can index them without a
    // check.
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

