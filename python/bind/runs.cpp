// The calls on one design: steady state, start-up, sweep, gain family, on-time solve
// (the package's runs.py checks their arguments and documents them).
#include <optional>

#include "engine/startup.h"
#include "python/bind/common.h"

namespace bindings {

namespace {

// Converts the load and the start from Python while the interpreter lock is held, searches without
// it, and hands the result to Finish with true, where Transient passes false.
TPyResult SteadyState(const TPyDesign& d, const py::object& iout, const py::object& vout, const py::object& start,
                      bool ratings, bool log) {
    // Made before the lock is released, because the conversion reads Python objects.
    const TLoad load = LoadOf(iout, vout);
    TRunOptions options;
    options.Start = StartOf(start, d.Start);
    // Start and this flag are set together wherever a call here supplies its own start; StartUp
    // hands over an output voltage instead and leaves both alone.
    options.StartOfDesign = false;
    options.Ratings = ratings;
    options.Log = log;
    TResult run;
    {
        // No Python object may be touched while this lives. The engine call gets C++ values, and
        // the end of the block takes the lock back before Finish runs.
        py::gil_scoped_release free;
        run = FindSteadyState(d.Values, load, options);
    }
    return Finish(std::move(run), true);
}

TPyResult Transient(const TPyDesign& d, double vout, bool log) {
    TRunOptions options;
    // From rest, in the order VCres, Ih, I2, Vout: the capacitor at half the input voltage, both
    // currents zero, the output at vout. An input of 380 V gives 190 V.
    options.Start = {d.Values.Vin / 2, 0, 0, vout};
    options.StartOfDesign = false;
    options.Log = log;
    TResult run;
    {
        py::gil_scoped_release free;
        run = StartUpPeriod(d.Values, vout, options);
    }
    return Finish(std::move(run), false);
}

// Settles soft start, load, steps and loop into engine values first, so that a bad argument raises
// before the run; then copies the run's per-period series and its summaries into one dict.
py::dict StartUp(const TPyDesign& d, const py::object& voutGiven, const py::object& ioutGiven, std::int32_t periods,
                 const py::object& softTon, std::int32_t softPeriods, std::int32_t loadPeriod, double load,
                 std::int32_t vinPeriod, double vin, double startVout, const py::object& loopGiven) {
    // Comes first because the soft start below is measured against the design's Ton.
    Check(d.Values);
    if (!Within(TQuantity::StartUpPeriods, periods))
        throw py::value_error("periods must be from " + RangeText(TQuantity::StartUpPeriods));
    // Both or neither: no on-time with 0 periods passes, an on-time with 0 periods or 5 periods
    // without an on-time raises.
    if (softTon.is_none() != (softPeriods == 0))
        throw py::value_error("a soft start needs both softstart_ton and softstart_periods");
    TSoftStart soft;
    if (!softTon.is_none()) {
        soft.Ton0 = Number(softTon, "softstart_ton");
        soft.Periods = softPeriods;
        // The negated range also refuses NaN. With a Ton of 3 µs, 1 µs passes and 4 µs does not. A
        // count of 0 was refused above, so only negative ones are left to catch.
        if (!(soft.Ton0 > 0 && soft.Ton0 <= d.Values.Ton) || softPeriods < 0)
            throw py::value_error("softstart_ton must lie above 0 and up to Ton, softstart_periods be 1 or more");
    }
    // Held at Vout, or with the output capacitor into its load (the current,
    // or the design's resistor) from its start voltage.
    const TLoad loadOf = voutGiven.is_none() ? TLoad::OutputCurrent(ioutGiven.is_none() ? 0 : Number(ioutGiven, "Iout"))
                                             : TLoad::OutputVoltage(Number(voutGiven, "Vout"));
    TRunSteps steps;
    steps.LoadPeriod = loadPeriod, steps.Load = load, steps.VinPeriod = vinPeriod, steps.Vin = vin;
    // (gain, zero, pole, reference, ramp periods, Ton min, Ton max) or None.
    std::optional<TLoopControl> loop;
    if (!loopGiven.is_none()) {
        // The cast demands exactly seven entries that convert to these types. The first three fill
        // the nested braces of TLoopControl, the other four follow in the tuple's order.
        const auto l = loopGiven.cast<std::tuple<double, double, double, double, std::int32_t, double, double>>();
        loop = TLoopControl{{std::get<0>(l), std::get<1>(l), std::get<2>(l)}, std::get<3>(l), std::get<4>(l),
                            std::get<5>(l), std::get<6>(l)};
    }
    TRunOptions options;
    options.Ratings = true;
    TStartUpRun run;
    {
        py::gil_scoped_release free;
        // An engine of its own for the call: with the lock released, other Python threads may be
        // in here at the same time.
        TEngine engine;
        // The loop goes in as a pointer into this frame, null when none was given, so it has to
        // outlive the call.
        run = StartUpRun(engine, d.Values, loadOf, periods, soft, options, steps, startVout, loop ? &*loop : nullptr);
    }
    // A refused design or request becomes a ValueError; a run that ended with another status still
    // returns its dict, with that result under "last".
    if (run.Last.Status == TStatus::InvalidDesign) throw py::value_error(run.Last.Message);
    py::dict out;
    out["I1Peak"] = Array(run.I1Peak);
    out["VCresMax"] = Array(run.VCresMax);
    out["VCresMin"] = Array(run.VCresMin);
    out["Charge"] = Array(run.Charge);
    out["VoutEnd"] = Array(run.VoutEnd);
    out["VoutMean"] = Array(run.VoutMean);
    // Copied element by element into vectors of double, the form in which the other series reach
    // Array.
    std::vector<double> q1(run.HardQ1.begin(), run.HardQ1.end()), q2(run.HardQ2.begin(), run.HardQ2.end());
    out["HardQ1"] = Array(q1);
    out["HardQ2"] = Array(q2);
    out["output_capacitor"] = run.OutputFilter;
    out["Ton"] = Array(run.Ton);
    const THardPeriods hard = HardPeriods(run);
    py::dict h;
    h["switches"] = hard.Switches;
    h["periods"] = hard.Ranges;
    // 0 means that there was no such period and becomes None.
    h["first"] = hard.First > 0 ? py::object(py::int_(hard.First)) : py::object(py::none());
    h["count"] = hard.Count;
    h["capacitive"] = hard.Capacitive;
    out["hard"] = h;
    py::list responses;
    for (const TOutputResponse& r : run.Responses) {
        py::dict one;
        one["cause"] = r.Cause;
        one["period"] = r.Period;
        one["Final"] = r.Final;
        one["Undershoot"] = r.Undershoot;
        one["Overshoot"] = r.Overshoot;
        // Counted from 1, so 0 means not settled.
        one["settled"] = r.Settled > 0 ? py::object(py::int_(r.Settled)) : py::object(py::none());
        responses.append(one);
    }
    out["responses"] = responses;
    // Counted from 0, unlike the responses above: 0 is the first period and a real answer, and a
    // negative value becomes None.
    out["settled"] = run.Settled >= 0 ? py::object(py::int_(run.Settled)) : py::object(py::none());
    // Moves the last period out of the run, so nothing may read run.Last after this.
    out["last"] = Finish(std::move(run.Last), true);
    return out;
}

// Runs the load sweep and turns its points into parallel columns of equal length, in which a
// failed point keeps its place.
py::dict Sweep(const TPyDesign& d, double iout, std::int32_t steps, const py::object& start) {
    Check(d.Values);
    // The negated comparison refuses NaN along with negative values; infinity needs the second
    // test.
    if (!(iout >= 0) || !std::isfinite(iout)) throw py::value_error("Iout must be 0 or more");
    if (!Within(TQuantity::SweepSteps, steps))
        throw py::value_error("steps must be from " + RangeText(TQuantity::SweepSteps));
    TRunOptions options;
    options.Start = StartOf(start, d.Start);
    options.StartOfDesign = false;
    TSweep sweep;
    {
        py::gil_scoped_release free;
        sweep = SweepLoad(d.Values, iout, steps, options);
    }
    std::vector<double> i, v, von, ion, ioff;
    // Written in place, since a std::vector<bool> has no plain bool storage to copy from.
    py::array_t<bool> ok(static_cast<py::ssize_t>(sweep.Points.size()));
    py::list messages;
    for (std::size_t k = 0; k < sweep.Points.size(); ++k) {
        // A point without a steady state has no figures (the window's gaps).
        const TResult& p = sweep.Points[k];
        const bool found = p.Ok();
        // The load is kept for a failed point too, so the axis has no gaps where the figures are
        // NaN.
        i.push_back(p.Load.Value);
        v.push_back(found ? p.Figures.Vout : NAN);
        von.push_back(found ? p.Figures.VOnMax : NAN);
        ion.push_back(found ? p.Figures.IOnMax : NAN);
        ioff.push_back(found ? p.Figures.IOffMax : NAN);
        ok.mutable_data()[k] = p.Ok();
        messages.append(p.Message);
    }
    py::dict out;
    out["I"] = Array(i);
    out["Vout"] = Array(v);
    out["VOnMax"] = Array(von);
    out["IOnMax"] = Array(ion);
    out["IOffMax"] = Array(ioff);
    out["ok"] = ok;
    out["message"] = messages;
    out["periods"] = sweep.Periods;
    return out;
}

// Computes one curve per load over a shared frequency list and returns matrices with a row per
// load and a column per frequency.
py::dict Gain(const TPyDesign& d, double fmin, double fmax, std::int32_t points, const std::vector<double>& loads,
              const py::object& threads) {
    Check(d.Values);
    // NaN fails these negated comparisons as well; an infinite end is caught by the isfinite
    // tests.
    if (!(fmin > 0) || !std::isfinite(fmin) || !(fmax > fmin) || !std::isfinite(fmax))
        throw py::value_error("the frequencies must be 0 < fmin < fmax");
    if (!Within(TQuantity::GainPoints, points))
        throw py::value_error("points must be from " + RangeText(TQuantity::GainPoints));
    if (loads.empty()) throw py::value_error("loads must name at least one output current");
    for (double load : loads)
        if (!(load >= 0) || !std::isfinite(load)) throw py::value_error("the loads must be output currents of 0 or more");
    TGainRequest request;
    request.FMin = fmin;
    request.FMax = fmax;
    request.Points = points;
    request.Loads = loads;
    // Read before the lock is released, as the argument is a Python object.
    const int n = Threads(threads);
    TGainFamily family;
    {
        py::gil_scoped_release free;
        family = GainFamily(d.Values, request, n);
    }
    const auto rows = static_cast<py::ssize_t>(family.Curves.size());
    const auto cols = static_cast<py::ssize_t>(family.Frequencies.size());
    // Four loads at 100 points give four matrices of 4 by 100.
    py::array_t<double> vout({rows, cols}), gain({rows, cols}), voutFha({rows, cols}), gainFha({rows, cols});
    std::vector<double> failed;
    // The gain is the output voltage over half the input: at 380 V, an output of 190 V has a gain
    // of 1.
    const double half = d.Values.Vin / 2;
    for (py::ssize_t c = 0; c < rows; ++c) {
        // Brings the curve onto the family's common frequency list, so that index k means the same
        // frequency in every row.
        const TGainSeries series = AlignedSeries(family, static_cast<std::size_t>(c));
        for (py::ssize_t k = 0; k < cols; ++k) {
            const auto at = static_cast<std::size_t>(k);
            vout.mutable_at(c, k) = series.Exact[at];
            gain.mutable_at(c, k) = series.Exact[at] / half;
            voutFha.mutable_at(c, k) = series.Fha[at];
            gainFha.mutable_at(c, k) = series.Fha[at] / half;
        }
        failed.push_back(family.Curves[static_cast<std::size_t>(c)].Failed);
    }
    py::dict out;
    out["frequency"] = Array(family.Frequencies);
    out["loads"] = Array(loads);
    out["Vout"] = vout;
    out["Gain"] = gain;
    out["VoutFHA"] = voutFha;
    out["GainFHA"] = gainFha;
    out["failed"] = Array(failed);
    out["SeriesResonance"] = family.SeriesResonance;
    out["MagnetisingResonance"] = family.MagnetisingResonance;
    return out;
}

// Looks for the on-time that gives vout at iout, with the switching frequency kept between the two
// bounds.
TTonSolution SolveOnTime(const TPyDesign& d, double vout, double iout, const py::object& fmin,
                         const py::object& fmax, const py::object& threads) {
    Check(d.Values);
    // A bound left out comes from the window's initial settings, whereas _gain has its defaults in
    // the binding.
    const TGainRequest defaults = ReadGainEntries(TSettings::WindowInitial()).Request;
    const double lo = fmin.is_none() ? defaults.FMin : Number(fmin, "fmin");
    const double hi = fmax.is_none() ? defaults.FMax : Number(fmax, "fmax");
    // Tested after the defaults are filled in, so a lone fmin above the default fmax is refused
    // too.
    if (!(lo > 0) || !std::isfinite(lo) || !(hi > lo) || !std::isfinite(hi))
        throw py::value_error("the frequencies must be 0 < fmin < fmax");
    if (!(vout > 0) || !std::isfinite(vout)) throw py::value_error("Vout must be greater than 0");
    if (!(iout >= 0) || !std::isfinite(iout)) throw py::value_error("Iout must be 0 or more");
    const int n = Threads(threads);
    // Lasts to the end of the function. The returned value is converted for Python only after the
    // destructor has taken the lock back.
    py::gil_scoped_release free;
    return SolveTon(d.Values, vout, iout, lo, hi, n);
}

}  // namespace

// The names in py::arg are matched to the C++ parameters by position, so they must stay in the
// order of each function's parameter list. Everything after the design is keyword-only.
void BindRuns(py::module_& m) {
    m.def("_steady_state", &SteadyState, py::arg("design"), py::kw_only(), py::arg("Iout") = py::none(),
          py::arg("Vout") = py::none(), py::arg("start") = py::none(), py::arg("ratings") = true,
          py::arg("log") = false);
    m.def("_transient", &Transient, py::arg("design"), py::kw_only(), py::arg("Vout"), py::arg("log") = false);
    m.def("_startup", &StartUp, py::arg("design"), py::kw_only(), py::arg("Vout") = py::none(),
          py::arg("Iout") = py::none(), py::arg("periods"), py::arg("softstart_ton") = py::none(),
          py::arg("softstart_periods") = 0, py::arg("load_period") = 0, py::arg("load") = 0.0,
          py::arg("vin_period") = 0, py::arg("vin") = 0.0, py::arg("start_vout") = 0.0,
          py::arg("loop") = py::none());
    m.def("_sweep", &Sweep, py::arg("design"), py::kw_only(), py::arg("Iout"), py::arg("steps") = 20,
          py::arg("start") = py::none());
    m.def("_gain", &Gain, py::arg("design"), py::kw_only(), py::arg("fmin") = 50e3, py::arg("fmax") = 300e3,
          py::arg("points") = 100, py::arg("loads") = std::vector<double>{0, 0.25, 0.5, 1.0},
          py::arg("threads") = py::none());
    m.def("_solve_ton", &SolveOnTime, py::arg("design"), py::kw_only(), py::arg("Vout"), py::arg("Iout"),
          py::arg("fmin") = py::none(), py::arg("fmax") = py::none(), py::arg("threads") = py::none());
}

}  // namespace bindings
