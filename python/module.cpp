// The calculator from Python: the engine's value API and the design curves
// on numbers and numpy arrays. The package's __init__.py adds the table
// front end (solve_many on pandas DataFrames) on top of this module.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/DesignRows.h"
#include "core/GainCurves.h"
#include "core/Requests.h"
#include "core/GainEntries.h"
#include "core/ParameterPass.h"
#include "core/Ratings.h"
#include "core/SettingsRecord.h"
#include "core/SolveTon.h"
#include "core/Tolerance.h"
#include "engine/api.h"
#include "engine/design.h"

namespace py = pybind11;

namespace {

// A design as Python holds it: the circuit values and where a search starts.
struct TPyDesign {
    TDesign Values;
    TStart Start;
};

// The entries the window starts with: the design's default values.
const TPassResult& InitialPass() {
    static const TPassResult pass = [] {
        const TSettings entries = TSettings::WindowInitial();
        return DeriveParameters(entries, SecondaryTexts(entries));
    }();
    return pass;
}

TStart DefaultStart() { return EntryStart(); }

// The Python name of a design value: the turns ratio is `u`, the others as
// the documents name them.
std::string PyName(const TParameter& p) { return p.Member == &TDesign::U ? "u" : p.Name; }

void Check(const TDesign& d) {
    if (const std::string problem = DesignProblem(d); !problem.empty()) throw py::value_error(problem);
}

// A bool is a number to Python, and no value of a converter.
bool IsBool(const py::handle& value) {
    if (PyBool_Check(value.ptr())) return true;
    const std::string type = py::str(py::type::handle_of(value).attr("__name__"));
    return type == "bool_" || type == "bool";
}

std::string TypeName(const py::handle& value) { return py::str(py::type::handle_of(value).attr("__name__")); }

// A real number given for `name` (a float, an int, a numpy number; not a
// bool, not a text); TypeError naming the argument otherwise.
double Number(const py::handle& value, const std::string& name) {
    if (IsBool(value) || py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value) ||
        !PyNumber_Check(value.ptr()) || PyComplex_Check(value.ptr()))
        throw py::type_error(name + " must be a number, not " + TypeName(value));
    const double v = PyFloat_AsDouble(value.ptr());
    if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return v;
}

// A design value: a finite number (the rules bound it further).
double DesignValue(const py::handle& value, const std::string& name) {
    const double v = Number(value, name);
    if (!std::isfinite(v)) throw py::value_error(name + " must be a finite number, not " + py::repr(py::float_(v)).cast<std::string>());
    return v;
}

int Threads(const py::object& threads) {
    if (threads.is_none()) return 0;
    if (IsBool(threads) || !PyIndex_Check(threads.ptr()))
        throw py::type_error("threads must be None or a whole number, not " + TypeName(threads));
    const long long n = threads.cast<long long>();
    if (!Within(TQuantity::Threads, n))
        throw py::value_error("threads must be None or a whole number from " + RangeText(TQuantity::Threads));
    return static_cast<int>(n);
}

TStart StartOf(const py::object& start, const TStart& otherwise) {
    if (start.is_none()) return otherwise;
    if (!py::isinstance<TStart>(start))
        throw py::type_error("start must be a srccalc.Start or None, not " + TypeName(start));
    return start.cast<TStart>();
}

py::dict StartDict(const TStart& s) {
    py::dict d;
    d["VCres"] = s.VCres;
    d["Ih"] = s.Ih;
    d["I2"] = s.I2;
    d["Vout"] = s.Vout;
    return d;
}

// The result of a steady state or start-up period, with the ratings rows of
// the steady state.
struct TPyResult {
    TResult Run;
    std::vector<TRatingRow> Ratings;
    bool Steady = true;

    // The load given, and the one found (NaN where nothing was found).
    double Vout() const {
        if (Run.Load.Kind == TLoad::Voltage) return Run.Load.Value;
        return Run.Ok() ? Run.Figures.Vout : NAN;
    }
    double Iout() const {
        if (Steady && Run.Load.Kind == TLoad::Current) return Run.Load.Value;
        return Run.Ok() ? Run.Figures.Iout : NAN;
    }
};

// The figures of a period: each with its JSON name, its unit and its value.
// A run that found no period has none: every figure is NaN (what a failed
// search last tried is not the design's).
struct TFigure {
    const char* Name;
    const char* Unit;
    double (*Of)(const TResult&);
    bool Column = true;  // a column of solve_many's tables (the next start values are a Result's alone)
};
const std::vector<TFigure>& FigureTable() {
    static const std::vector<TFigure> table = {
        {"Qout", "C", [](const TResult& r) { return r.Figures.Qout; }},
        {"IntIh", "C", [](const TResult& r) { return r.Figures.IntIh; }},
        {"VOnMax", "V", [](const TResult& r) { return r.Figures.VOnMax; }},
        {"IOnMax", "A", [](const TResult& r) { return r.Figures.IOnMax; }},
        {"IOffMax", "A", [](const TResult& r) { return r.Figures.IOffMax; }},
        {"PeriodicityResidual", "", [](const TResult& r) { return r.Figures.PeriodicityResidual; }},
        {"ChargeWanted", "C", [](const TResult& r) { return r.Figures.ChargeWanted; }},
        {"ChargeError", "", [](const TResult& r) { return r.Figures.ChargeError; }},
        {"OutputCurrentDelivered", "A", [](const TResult& r) { return r.Figures.Qout / r.Design.Period(); }},
        {"Vcres_0", "V", [](const TResult& r) { return r.Next.VCres; }, false},
        {"Ih_0", "A", [](const TResult& r) { return r.Next.Ih; }, false},
        {"I2_0", "A", [](const TResult& r) { return r.Next.I2; }, false},
    };
    return table;
}

double FigureOf(const TResult& r, const TFigure& f) { return r.Ok() ? f.Of(r) : NAN; }

py::dict Figures(const TResult& r) {
    py::dict d;
    for (const TFigure& f : FigureTable()) d[py::str(f.Name)] = FigureOf(r, f);
    return d;
}

// Names of the figures columns of solve_many, in order.
const std::vector<std::string>& FigureNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const TFigure& f : FigureTable())
            if (f.Column) n.push_back(f.Name);
        return n;
    }();
    return names;
}

// The rating rows in the batch tool's order: those of a steady state whose
// switches turn on soft (with the dead time left) and hard (with the charge
// missing), merged.
const std::vector<TRatingRow>& RatingTable() {
    static const std::vector<TRatingRow> rows = [] {
        TRatings soft, hard;
        soft.Valid = hard.Valid = true;
        soft.Q1.TurnOn.Soft = soft.Q2.TurnOn.Soft = true;
        hard.Q1.TurnOn.Soft = hard.Q2.TurnOn.Soft = false;
        const std::vector<TRatingRow> a = RatingRows(soft), b = RatingRows(hard);
        std::vector<TRatingRow> k;
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
            k.push_back(a[i]);
            if (b[i].Key != a[i].Key) k.push_back(b[i]);
        }
        return k;
    }();
    return rows;
}

const std::vector<std::string>& RatingKeys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> k;
        for (const TRatingRow& row : RatingTable()) k.push_back(row.Key);
        return k;
    }();
    return keys;
}

py::array_t<double> Array(const std::vector<double>& v) {
    py::array_t<double> a(static_cast<py::ssize_t>(v.size()));
    std::copy(v.begin(), v.end(), a.mutable_data());
    return a;
}

TPyResult Finish(TResult run, bool steady) {
    if (run.Status == TStatus::InvalidDesign) throw py::value_error(run.Message);
    TPyResult r;
    r.Steady = steady;
    if (steady && run.Ok() && run.Ratings.Valid) r.Ratings = RatingRows(run.Ratings);
    r.Run = std::move(run);
    return r;
}

TLoad LoadOf(const py::object& iout, const py::object& vout) {
    if (iout.is_none() == vout.is_none()) throw py::value_error("give the load as either Iout or Vout");
    if (!iout.is_none()) return TLoad::OutputCurrent(Number(iout, "Iout"));
    return TLoad::OutputVoltage(Number(vout, "Vout"));
}

TPyResult SteadyState(const TPyDesign& d, const py::object& iout, const py::object& vout, const py::object& start,
                      bool ratings, bool log) {
    const TLoad load = LoadOf(iout, vout);
    TRunOptions options;
    options.Start = StartOf(start, d.Start);
    options.StartOfDesign = false;
    options.Ratings = ratings;
    options.Log = log;
    TResult run;
    {
        py::gil_scoped_release free;
        run = FindSteadyState(d.Values, load, options);
    }
    return Finish(std::move(run), true);
}

TPyResult Transient(const TPyDesign& d, double vout, bool log) {
    TRunOptions options;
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

py::dict StartUp(const TPyDesign& d, double vout, std::int32_t periods, const py::object& softTon,
                 std::int32_t softPeriods) {
    Check(d.Values);
    if (!Within(TQuantity::StartUpPeriods, periods))
        throw py::value_error("periods must be from " + RangeText(TQuantity::StartUpPeriods));
    if (softTon.is_none() != (softPeriods == 0))
        throw py::value_error("a soft start needs both softstart_ton and softstart_periods");
    TSoftStart soft;
    if (!softTon.is_none()) {
        soft.Ton0 = Number(softTon, "softstart_ton");
        soft.Periods = softPeriods;
        if (!(soft.Ton0 > 0 && soft.Ton0 <= d.Values.Ton) || softPeriods < 0)
            throw py::value_error("softstart_ton must lie above 0 and up to Ton, softstart_periods be 1 or more");
    }
    TRunOptions options;
    options.Ratings = true;
    TStartUpRun run;
    {
        py::gil_scoped_release free;
        run = StartUpRun(d.Values, vout, periods, soft, options);
    }
    py::dict out;
    out["I1Peak"] = Array(run.I1Peak);
    out["VCresMax"] = Array(run.VCresMax);
    out["VCresMin"] = Array(run.VCresMin);
    out["Charge"] = Array(run.Charge);
    out["settled"] = run.Settled >= 0 ? py::object(py::int_(run.Settled)) : py::object(py::none());
    out["last"] = Finish(std::move(run.Last), true);
    return out;
}

py::dict Sweep(const TPyDesign& d, double iout, std::int32_t steps, const py::object& start) {
    Check(d.Values);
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
    py::array_t<bool> ok(static_cast<py::ssize_t>(sweep.Points.size()));
    py::list messages;
    for (std::size_t k = 0; k < sweep.Points.size(); ++k) {
        // A point without a steady state has no figures (the window's gaps).
        const TResult& p = sweep.Points[k];
        const bool found = p.Ok();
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

py::dict Gain(const TPyDesign& d, double fmin, double fmax, std::int32_t points, const std::vector<double>& loads,
              const py::object& threads) {
    Check(d.Values);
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
    const int n = Threads(threads);
    TGainFamily family;
    {
        py::gil_scoped_release free;
        family = GainFamily(d.Values, request, n);
    }
    const auto rows = static_cast<py::ssize_t>(family.Curves.size());
    const auto cols = static_cast<py::ssize_t>(family.Frequencies.size());
    py::array_t<double> vout({rows, cols}), gain({rows, cols}), voutFha({rows, cols}), gainFha({rows, cols});
    std::vector<double> failed;
    const double half = d.Values.Vin / 2;
    for (py::ssize_t c = 0; c < rows; ++c) {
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

TTonSolution SolveOnTime(const TPyDesign& d, double vout, double iout, const py::object& fmin,
                         const py::object& fmax, const py::object& threads) {
    Check(d.Values);
    const TGainRequest defaults = ReadGainEntries(TSettings::WindowInitial()).Request;
    const double lo = fmin.is_none() ? defaults.FMin : Number(fmin, "fmin");
    const double hi = fmax.is_none() ? defaults.FMax : Number(fmax, "fmax");
    if (!(lo > 0) || !std::isfinite(lo) || !(hi > lo) || !std::isfinite(hi))
        throw py::value_error("the frequencies must be 0 < fmin < fmax");
    if (!(vout > 0) || !std::isfinite(vout)) throw py::value_error("Vout must be greater than 0");
    if (!(iout >= 0) || !std::isfinite(iout)) throw py::value_error("Iout must be 0 or more");
    const int n = Threads(threads);
    py::gil_scoped_release free;
    return SolveTon(d.Values, vout, iout, lo, hi, n);
}

// A settings file's parameter pass, as the batch tool makes it; problems
// with its entries are a ValueError in the batch tool's words.
TPassResult PassOf(const std::string& path, TSettings& entries) {
    entries = TSettings::WindowInitial();
    std::string error;
    if (!LoadSettings(path, entries, error)) throw py::value_error("cannot read " + path + ": " + error);
    const TSecondaryTexts secondary = SecondaryTexts(entries);
    const TPassResult pass = DeriveParameters(entries, secondary);
    const std::vector<TEntryProblem> problems = AllProblems(pass, entries, false);
    if (!problems.empty()) {
        std::string text;
        for (const TEntryProblem& problem : problems) text += (text.empty() ? "" : "; ") + ProblemText(problem, entries, secondary);
        throw py::value_error(text);
    }
    return pass;
}

TPyDesign FromSettings(const std::string& path) {
    TSettings entries;
    const TPassResult pass = PassOf(path, entries);
    return {pass.Design(), EntryStart()};
}

py::dict SettingsLoad(const std::string& path) {
    TSettings entries;
    const TPassResult pass = PassOf(path, entries);
    py::dict load;
    if (entries.CalcI)
        load["Iout"] = pass.IoutValue;
    else
        load["Vout"] = pass.Vout;
    return load;
}

// solve_many's core: the design columns (by name) and the load columns in,
// the result columns out; the rows run with the GIL released.
py::dict SolveRowsOf(const py::dict& columns, const TPyDesign& base, bool ratings, const py::object& threads,
                     const py::object& progress) {
    py::ssize_t n = -1;
    std::vector<std::pair<double TDesign::*, py::array_t<double, py::array::c_style | py::array::forcecast>>> values;
    py::array_t<double, py::array::c_style | py::array::forcecast> iout, vout;
    bool haveI = false, haveV = false;
    const auto column = [&](const std::string& name) {
        auto a = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(columns[py::str(name)]);
        if (!a || a.ndim() != 1) throw py::value_error("column " + name + " must be a one-dimensional array of numbers");
        if (n >= 0 && a.shape(0) != n) throw py::value_error("the columns must all have the same length");
        n = a.shape(0);
        return a;
    };
    for (const TParameter& p : DesignParameters()) {
        const std::string name = PyName(p);
        if (columns.contains(name)) values.emplace_back(p.Member, column(name));
    }
    if (columns.contains("Iout")) iout = column("Iout"), haveI = true;
    if (columns.contains("Vout")) vout = column("Vout"), haveV = true;
    if (!haveI && !haveV) throw py::value_error("the table needs a column Iout or Vout (the load of each row)");
    if (n < 0) n = 0;

    std::vector<TDesignRow> rows(static_cast<std::size_t>(n));
    for (py::ssize_t k = 0; k < n; ++k) {
        TDesignRow& row = rows[static_cast<std::size_t>(k)];
        row.Design = base.Values;
        for (auto& [member, a] : values) row.Design.*member = a.at(k);
        row.Start = base.Start;
        const double i = haveI ? iout.at(k) : NAN;
        const double v = haveV ? vout.at(k) : NAN;
        if (!std::isnan(i))
            row.Load = TLoad::OutputCurrent(i);
        else if (!std::isnan(v))
            row.Load = TLoad::OutputVoltage(v);
        else
            row.Problem = "the row gives neither Iout nor Vout";
    }
    const int count = Threads(threads);
    TRowProgress report;
    if (!progress.is_none()) {
        report = [&progress](int done) {
            py::gil_scoped_acquire held;
            progress(done);
        };
    }
    std::vector<TRowResult> results;
    {
        py::gil_scoped_release free;
        results = SolveRows(rows, ratings, count, nullptr, report);
    }

    // A row that found no steady state has no figures: its found load and
    // every figure NaN, the load it was given as given.
    const auto size = static_cast<py::ssize_t>(results.size());
    py::array_t<bool> ok(size);
    py::list status, message;
    std::vector<double> outV, outI, frequency, periods;
    std::vector<const TFigure*> figureColumns;
    for (const TFigure& f : FigureTable())
        if (f.Column) figureColumns.push_back(&f);
    std::vector<std::vector<double>> figures(figureColumns.size());
    std::vector<std::vector<double>> rated(RatingKeys().size(), std::vector<double>(results.size(), NAN));
    std::unordered_map<std::string, std::size_t> ratingColumn;
    for (std::size_t q = 0; q < RatingKeys().size(); ++q) ratingColumn[RatingKeys()[q]] = q;
    for (py::ssize_t k = 0; k < size; ++k) {
        const TRowResult& r = results[static_cast<std::size_t>(k)];
        const TResult& run = r.Run;
        const bool found = run.Ok();
        ok.mutable_data()[k] = found;
        status.append(StatusName(run.Status));
        message.append(run.Message);
        const double i = haveI ? iout.at(k) : NAN, v = haveV ? vout.at(k) : NAN;
        if (!std::isnan(i)) {
            outI.push_back(i);
            outV.push_back(found ? run.Figures.Vout : NAN);
        } else if (!std::isnan(v)) {
            outV.push_back(v);
            outI.push_back(found ? run.Figures.Iout : NAN);
        } else {
            outI.push_back(i);
            outV.push_back(v);
        }
        frequency.push_back(rows[static_cast<std::size_t>(k)].Design.Frequency());
        periods.push_back(run.Figures.Periods);
        for (std::size_t f = 0; f < figureColumns.size(); ++f) figures[f].push_back(FigureOf(run, *figureColumns[f]));
        for (const TRatingRow& row : r.Ratings)
            if (const auto at = ratingColumn.find(row.Key); at != ratingColumn.end())
                rated[at->second][static_cast<std::size_t>(k)] = row.Value;
    }
    py::dict out;
    out["ok"] = ok;
    out["status"] = status;
    out["message"] = message;
    out["Vout"] = Array(outV);
    out["Iout"] = Array(outI);
    // The design's switching frequency, the ratings' "Frequency", for every row.
    out["Frequency"] = Array(frequency);
    out["periods"] = Array(periods);
    for (std::size_t f = 0; f < figureColumns.size(); ++f) out[py::str(figureColumns[f]->Name)] = Array(figures[f]);
    if (ratings)
        for (std::size_t q = 0; q < rated.size(); ++q)
            if (RatingKeys()[q] != "Frequency") out[py::str(RatingKeys()[q])] = Array(rated[q]);
    return out;
}

// A tolerance analysis as Python asks for it: the tolerances and limits as
// dicts or as the batch tool's texts.
TToleranceRequest ToleranceRequestOf(const TPyDesign& d, const py::object& iout, const py::object& vout,
                                     const py::object& tolerances, const std::string& distribution,
                                     std::int64_t samples, std::uint64_t seed, const py::object& limits) {
    Check(d.Values);
    TToleranceRequest r;
    r.Design = d.Values;
    r.Load = LoadOf(iout, vout);
    r.Start = d.Start;
    r.Samples = samples;
    r.Seed = seed;
    std::string error;
    if (py::isinstance<py::str>(tolerances)) {
        if (!ParseTolerances(tolerances.cast<std::string>(), r.Tolerances, error)) throw py::value_error(error);
    } else {
        for (const auto& [key, value] : tolerances.cast<py::dict>()) {
            const std::string name = key.cast<std::string>();
            const TParameter* part = FindParameter(name == "u" ? "U" : name == "U" ? "" : name);
            if (part == nullptr) throw py::value_error("no part of the design is called " + name);
            r.Tolerances.push_back({part, Number(value, "the tolerance of " + name)});
        }
    }
    if (!ParseDistribution(distribution, r.Distribution))
        throw py::value_error("the distribution is \"uniform\" or \"normal\", not \"" + distribution + "\"");
    if (limits.is_none()) {
        // No limits: no yield to count, every figure still summarised.
    } else if (py::isinstance<py::str>(limits)) {
        const std::string text = limits.cast<std::string>();
        const bool blank = text.find_first_not_of(" \t") == std::string::npos;
        if (!blank && !ParseLimits(text, r.Limits, error)) throw py::value_error(error);
    } else {
        for (const auto& [key, value] : limits.cast<py::dict>()) {
            const auto range = value.cast<py::sequence>();
            if (range.size() != 2) throw py::value_error("a limit is a pair (min, max), None for an open end");
            TLimit limit;
            limit.Figure = key.cast<std::string>();
            if (!range[0].is_none()) limit.Min = Number(range[0], "the lower limit of " + limit.Figure);
            if (!range[1].is_none()) limit.Max = Number(range[1], "the upper limit of " + limit.Figure);
            r.Limits.push_back(limit);
        }
    }
    if (const std::string problem = ToleranceProblem(r); !problem.empty()) throw py::value_error(problem);
    return r;
}

py::dict ToleranceSamples(const TToleranceRequest& r, const TStart& start, std::int64_t first, std::int64_t count,
                          const py::object& threads) {
    if (first < 0 || count < 0) throw py::value_error("the samples are counted from 0");
    const int n = Threads(threads);
    std::vector<TSample> samples;
    {
        py::gil_scoped_release free;
        samples = RunSamples(r, start, first, count, n);
    }
    const auto size = static_cast<py::ssize_t>(samples.size());
    py::array_t<std::int64_t> index(size);
    py::array_t<bool> ok(size);
    py::list status;
    std::vector<std::vector<double>> parts(r.Tolerances.size()), figures(ToleranceFigures().size());
    for (py::ssize_t k = 0; k < size; ++k) {
        const TSample& sample = samples[static_cast<std::size_t>(k)];
        index.mutable_data()[k] = sample.Index;
        ok.mutable_data()[k] = sample.Ok();
        status.append(StatusName(sample.Status));
        for (std::size_t p = 0; p < parts.size(); ++p) parts[p].push_back(sample.Design.*r.Tolerances[p].Part->Member);
        for (std::size_t f = 0; f < figures.size(); ++f) figures[f].push_back(sample.Figures[f]);
    }
    py::dict out;
    out["sample"] = index;
    out["status"] = py::array(status);
    out["ok"] = ok;
    for (std::size_t p = 0; p < parts.size(); ++p) out[py::str(PyName(*r.Tolerances[p].Part))] = Array(parts[p]);
    for (std::size_t f = 0; f < figures.size(); ++f) out[py::str(ToleranceFigures()[f])] = Array(figures[f]);
    return out;
}

py::dict ToleranceSummaryOf(const TToleranceRequest& r, const py::array_t<std::int64_t>& index,
                            const py::array_t<bool>& ok, const py::dict& figures) {
    std::vector<TSample> samples(static_cast<std::size_t>(index.size()));
    for (py::ssize_t k = 0; k < index.size(); ++k) {
        TSample& s = samples[static_cast<std::size_t>(k)];
        s.Index = index.at(k);
        s.Status = ok.at(k) ? TStatus::Ok : TStatus::NotFound;
        s.Figures.resize(ToleranceFigures().size());
    }
    for (std::size_t f = 0; f < ToleranceFigures().size(); ++f) {
        const auto column = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(
            figures[py::str(ToleranceFigures()[f])]);
        if (!column || column.size() != index.size()) throw py::value_error("the samples' columns differ in length");
        for (py::ssize_t k = 0; k < index.size(); ++k) samples[static_cast<std::size_t>(k)].Figures[f] = column.at(k);
    }
    const TToleranceSummary summary = Summarize(r, std::move(samples));
    py::list rows, limits;
    for (const TFigureSummary& f : summary.Figures) {
        py::dict row;
        row["figure"] = f.Name;
        row["count"] = f.Count;
        row["min"] = f.Min;
        row["max"] = f.Max;
        row["mean"] = f.Mean;
        const char* names[] = {"q0.1", "q1", "q50", "q99", "q99.9"};
        for (std::size_t q = 0; q < f.Quantiles.size(); ++q) row[names[q]] = f.Quantiles[q];
        row["lowestSample"] = f.LowestSample;
        row["highestSample"] = f.HighestSample;
        rows.append(row);
    }
    for (const TLimitOutcome& l : summary.Limits) {
        py::dict row;
        row["figure"] = l.Limit.Figure;
        row["min"] = l.Limit.Min;
        row["max"] = l.Limit.Max;
        row["outside"] = l.Outside;
        limits.append(row);
    }
    py::dict out;
    out["figures"] = rows;
    out["limits"] = limits;
    out["samples"] = summary.Samples;
    out["found"] = summary.Found;
    out["within"] = summary.Within;
    out["yield"] = summary.Yield;
    return out;
}

// A design's values in table order, and back (a shorter tuple, from before
// a value was added, leaves the later ones at 0).
py::tuple DesignTuple(const TDesign& d) {
    py::tuple values(DesignParameters().size());
    std::size_t k = 0;
    for (const TParameter& p : DesignParameters()) values[k++] = d.*p.Member;
    return values;
}

TDesign DesignFromTuple(const py::tuple& values) {
    TDesign d;
    std::size_t k = 0;
    for (const TParameter& p : DesignParameters()) d.*p.Member = k < values.size() ? values[k++].cast<double>() : 0.0;
    return d;
}

py::tuple StartTuple(const TStart& s) { return py::make_tuple(s.VCres, s.Ih, s.I2, s.Vout); }
TStart StartFromTuple(const py::tuple& t) {
    return {t[0].cast<double>(), t[1].cast<double>(), t[2].cast<double>(), t[3].cast<double>()};
}

// A Result as plain values: it pickles and copies (to a Dask worker, a
// process pool, a file) and comes back as it was, figures, chain, ratings
// and log; only the engine's rating structure behind the rows stays behind.
py::tuple ResultState(const TPyResult& r) {
    const TResult& run = r.Run;
    const TPeriodFigures& f = run.Figures;
    py::list chain, ratings;
    for (const TStateRecord& c : run.Chain) chain.append(py::make_tuple(c.Key, c.T0, c.TEnd, c.VCres0, c.VMid0, c.Ih0, c.I20));
    for (const TRatingRow& row : r.Ratings) ratings.append(py::make_tuple(row.Name, row.Key, row.Value, row.Unit, row.Text));
    return py::make_tuple(
        1, static_cast<int>(run.Status), run.Message, DesignTuple(run.Design),
        py::make_tuple(static_cast<int>(run.Load.Kind), run.Load.Value), StartTuple(run.Start), StartTuple(run.Next),
        py::make_tuple(f.Vout, f.Iout, f.Frequency, f.Qout, f.IntIh, f.VOnMax, f.IOnMax, f.IOffMax, f.Periods,
                       f.PeriodicityResidual, f.ChargeWanted, f.ChargeError),
        chain, py::cast(run.Log), ratings, r.Steady);
}

TPyResult ResultFromState(const py::tuple& t) {
    if (t.size() != 12 || t[0].cast<int>() != 1) throw py::value_error("not a pickled Result");
    TPyResult r;
    TResult& run = r.Run;
    run.Status = static_cast<TStatus>(t[1].cast<int>());
    run.Message = t[2].cast<std::string>();
    run.Design = DesignFromTuple(t[3].cast<py::tuple>());
    const auto load = t[4].cast<py::tuple>();
    run.Load = {static_cast<TLoad::TKind>(load[0].cast<int>()), load[1].cast<double>()};
    run.Start = StartFromTuple(t[5].cast<py::tuple>());
    run.Next = StartFromTuple(t[6].cast<py::tuple>());
    const auto f = t[7].cast<py::tuple>();
    double* figures[] = {&run.Figures.Vout,    &run.Figures.Iout,    &run.Figures.Frequency,
                         &run.Figures.Qout,    &run.Figures.IntIh,   &run.Figures.VOnMax,
                         &run.Figures.IOnMax,  &run.Figures.IOffMax, &run.Figures.Periods,
                         &run.Figures.PeriodicityResidual, &run.Figures.ChargeWanted, &run.Figures.ChargeError};
    for (std::size_t k = 0; k < std::size(figures); ++k) *figures[k] = f[k].cast<double>();
    for (const auto& item : t[8].cast<py::list>()) {
        const auto c = item.cast<py::tuple>();
        run.Chain.push_back({c[0].cast<std::string>(), c[1].cast<double>(), c[2].cast<double>(), c[3].cast<double>(),
                             c[4].cast<double>(), c[5].cast<double>(), c[6].cast<double>()});
    }
    run.Log = t[9].cast<std::vector<std::string>>();
    for (const auto& item : t[10].cast<py::list>()) {
        const auto row = item.cast<py::tuple>();
        r.Ratings.push_back({row[0].cast<std::string>(), row[1].cast<std::string>(), row[2].cast<double>(),
                             row[3].cast<std::string>(), row[4].cast<std::string>()});
    }
    r.Steady = t[11].cast<bool>();
    return r;
}

}  // namespace

PYBIND11_MODULE(_srccalc, m) {
    m.doc() = "The resonant converter calculator's engine (see the srccalc package).";
    m.attr("__version__") = SRCCALC_VERSION;

    py::class_<TStart>(m, "Start", R"doc(Where a steady-state search starts.

Parameters
----------
VCres : float
    Voltage on the resonant capacitor as Q1 turns on, V.
Ih : float
    Magnetising current then, A.
I2 : float
    Rectifier (secondary, primary-referred) current then, A.
Vout : float
    First guess of the output voltage when the current is given, V
    (0: the first-harmonic approximation's).

The default is where the window and the batch tool start: 190 V on Cres, no
current and no guess of the output voltage (the first-harmonic
approximation's).
)doc")
        .def(py::init([](double vcres, double ih, double i2, double vout) { return TStart{vcres, ih, i2, vout}; }),
             py::kw_only(), py::arg("VCres") = DefaultStart().VCres, py::arg("Ih") = DefaultStart().Ih,
             py::arg("I2") = DefaultStart().I2, py::arg("Vout") = DefaultStart().Vout)
        .def_static(
            "of_design", [](const TPyDesign& d) { return TStart::OfDesign(d.Values); }, py::arg("design"),
            "The design's own start: v_Cres at Vin/2, no current, the first-harmonic guess of Vout.")
        .def_readwrite("VCres", &TStart::VCres)
        .def_readwrite("Ih", &TStart::Ih)
        .def_readwrite("I2", &TStart::I2)
        .def_readwrite("Vout", &TStart::Vout)
        .def("to_dict", &StartDict, "The start values as a dict.")
        .def("__repr__",
             [](const TStart& s) {
                 return "Start(VCres=" + py::repr(py::float_(s.VCres)).cast<std::string>() +
                        ", Ih=" + py::repr(py::float_(s.Ih)).cast<std::string>() +
                        ", I2=" + py::repr(py::float_(s.I2)).cast<std::string>() +
                        ", Vout=" + py::repr(py::float_(s.Vout)).cast<std::string>() + ")";
             })
        .def(py::pickle([](const TStart& s) { return py::make_tuple(s.VCres, s.Ih, s.I2, s.Vout); },
                        [](const py::tuple& t) {
                            return TStart{t[0].cast<double>(), t[1].cast<double>(), t[2].cast<double>(),
                                          t[3].cast<double>()};
                        }));

    py::class_<TPyDesign> design(m, "Design");
    // The calculator's start values as the batch tool reads them ("100n" is
    // its own double), so that Design() is the batch tool's design bit for bit.
    const TDesign initial = InitialPass().Design();
    using O = const py::object&;
    design.def(py::init([](O vin, O cq1, O cq2, O cres, O ls1, O ls2, O lh, O r2, O u, O ton, O toff, O r1, O vf,
                           O start) {
                   const std::pair<const char*, const py::object*> given[] = {
                       {"Vin", &vin}, {"Cq1", &cq1}, {"Cq2", &cq2}, {"Cres", &cres}, {"Ls1", &ls1},
                       {"Ls2", &ls2}, {"Lh", &lh},   {"R2", &r2},   {"U", &u},       {"Ton", &ton},
                       {"Toff", &toff}, {"R1", &r1}, {"Vf", &vf}};
                   TPyDesign d{InitialPass().Design(), StartOf(start, DefaultStart())};
                   for (const auto& [name, value] : given)
                       d.Values.*FindParameter(name)->Member =
                           DesignValue(*value, name == std::string_view("U") ? "u" : name);
                   Check(d.Values);
                   return d;
               }),
               py::kw_only(), py::arg("Vin") = initial.Vin, py::arg("Cq1") = initial.Cq1, py::arg("Cq2") = initial.Cq2,
               py::arg("Cres") = initial.Cres, py::arg("Ls1") = initial.Ls1, py::arg("Ls2") = initial.Ls2,
               py::arg("Lh") = initial.Lh, py::arg("R2") = initial.R2, py::arg("u") = initial.U,
               py::arg("Ton") = initial.Ton, py::arg("Toff") = initial.Toff, py::arg("R1") = initial.R1,
               py::arg("Vf") = initial.Vf, py::arg("start") = py::none(),
               R"doc(A converter design: the circuit values, primary-referred, in SI units.

Parameters
----------
Vin : float
    Input (bus) voltage, V.
Cq1, Cq2 : float
    Switch capacitances of Q1 and Q2, F.
Cres : float
    Resonant capacitor, F.
Ls1, Ls2 : float
    Leakage inductances of the primary and the (primary-referred) secondary, H.
Lh : float
    Magnetising inductance, H.
R2 : float
    Secondary winding resistance, primary-referred, ohm.
u : float
    Turns ratio (primary : secondary); the secondary-side figures and Vf use it.
Ton, Toff : float
    On-time and dead time of each switch, s.
R1 : float
    Series resistance of the primary loop (switch on-resistance, primary
    winding, ESR of Cres), ohm; default 0.
Vf : float
    Forward voltage of each rectifier diode, secondary side, V (two conduct
    at a time); default 0.
start : Start, optional
    Where searches on this design start (default: the batch tool's start).

Values not given keep the calculator's start values. Each value is a real,
finite number (a bool or a text is a TypeError); a value a rule refuses
raises ValueError with the rule ("Cq1 must be greater than 0", "Cq1 must lie
within 1e-20 to 1e20").
)doc");
    for (const TParameter& p : DesignParameters()) {
        double TDesign::*member = p.Member;
        const std::string doc = std::string(p.Meaning) + ", " + p.Unit;
        const std::string name = PyName(p);
        design.def_property(
            name.c_str(), [member](const TPyDesign& d) { return d.Values.*member; },
            [member, name](TPyDesign& d, const py::object& value) {
                TDesign changed = d.Values;
                changed.*member = DesignValue(value, name);
                Check(changed);
                d.Values = changed;
            },
            doc.c_str());
    }
    design.def_readwrite("start", &TPyDesign::Start, "Where searches on this design start (a Start).")
        .def_property_readonly("frequency", [](const TPyDesign& d) { return d.Values.Frequency(); },
                               "Switching frequency 1 / (2 (Ton + Toff)), Hz.")
        .def_property_readonly("period", [](const TPyDesign& d) { return d.Values.Period(); },
                               "Switching period 2 (Ton + Toff), s.")
        .def_property_readonly("series_resonance", [](const TPyDesign& d) { return SeriesResonance(d.Values); },
                               "f_r1: Cres with Ls1 + Ls2, Hz.")
        .def_property_readonly("magnetising_resonance",
                               [](const TPyDesign& d) { return MagnetisingResonance(d.Values); },
                               "f_r2: Cres with Ls1 + Lh, Hz.")
        .def_static(
            "from_settings",
            [](const py::object& path) {
                return FromSettings(py::str(py::module_::import("os").attr("fspath")(path)).cast<std::string>());
            },
            py::arg("path"),
                    R"doc(The design of a settings file (the window's INI file).

The file is read with the batch tool's rules: its coupling options, the
referral through the turns ratio and the automatic resonant capacitor
apply, and the search starts where the batch tool's does (190 V on Cres, no
current, the first-harmonic guess of V'out).

Parameters
----------
path : str or os.PathLike
    The settings file.

Returns
-------
Design

Raises
------
ValueError
    The file cannot be read, or an entry does not convert or is refused
    (the batch tool's message, by the settings key).
)doc")
        .def(
            "to_dict",
            [](const TPyDesign& d) {
                py::dict out;
                for (const TParameter& p : DesignParameters()) out[py::str(PyName(p))] = d.Values.*p.Member;
                return out;
            },
            "The circuit values as a dict (the keywords of Design()).")
        .def(
            "replace",
            [](const TPyDesign& d, const py::kwargs& kwargs) {
                TPyDesign changed = d;
                for (const auto& [key, value] : kwargs) {
                    const std::string name = key.cast<std::string>();
                    if (name == "start") {
                        changed.Start = StartOf(py::reinterpret_borrow<py::object>(value), DefaultStart());
                        continue;
                    }
                    const TParameter* p = name == "u" ? FindParameter("U") : name == "U" ? nullptr : FindParameter(name);
                    if (p == nullptr) throw py::type_error("replace() got an unexpected keyword argument '" + name + "'");
                    changed.Values.*p->Member = DesignValue(value, name);
                }
                Check(changed.Values);
                return changed;
            },
            "A copy with the given values changed (the keywords of Design()).")
        .def("__eq__",
             [](const TPyDesign& a, const py::object& other) -> py::object {
                 if (!py::isinstance<TPyDesign>(other)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
                 const TPyDesign& b = other.cast<const TPyDesign&>();
                 return py::bool_(a.Values == b.Values && a.Start.VCres == b.Start.VCres &&
                                  a.Start.Ih == b.Start.Ih && a.Start.I2 == b.Start.I2 && a.Start.Vout == b.Start.Vout);
             })

        .def("__repr__",
             [](const TPyDesign& d) {
                 std::string text = "Design(";
                 bool first = true;
                 for (const TParameter& p : DesignParameters()) {
                     text += (first ? "" : ", ") + PyName(p) + "=" + py::repr(py::float_(d.Values.*p.Member)).cast<std::string>();
                     first = false;
                 }
                 return text + ")";
             })
        .def(py::pickle([](const TPyDesign& d) { return py::make_tuple(DesignTuple(d.Values), StartTuple(d.Start)); },
                        [](const py::tuple& t) {
                            const py::tuple values = t[0].cast<py::tuple>();
                            // Pickles made before the loss elements hold the first eleven values (R1, Vf: 0).
                            if (values.size() != DesignParameters().size() && values.size() != 11)
                                throw py::value_error("not a pickled Design");
                            return TPyDesign{DesignFromTuple(values), StartFromTuple(t[1].cast<py::tuple>())};
                        }));
    m.attr("DESIGN_VALUES") = [] {
        py::list names;
        for (const TParameter& p : DesignParameters()) names.append(PyName(p));
        return py::tuple(names);
    }();
    // The ranges of every count a call takes, from the request limits' table.
    {
        py::dict limits;
        for (const TQuantityLimit& limit : QuantityLimits)
            limits[py::str(limit.Key)] = py::make_tuple(limit.Min, limit.Max);
        m.attr("_LIMITS") = limits;
    }
    m.attr("FIGURES") = py::tuple(py::cast(FigureNames()));
    m.attr("RATINGS") = py::tuple(py::cast(RatingKeys()));
    // Units and captions, from the same tables as the figures themselves.
    {
        py::dict figureUnits, ratingUnits, ratingNames;
        for (const TFigure& f : FigureTable()) figureUnits[py::str(f.Name)] = f.Unit;
        for (const TRatingRow& row : RatingTable()) {
            ratingUnits[py::str(row.Key)] = row.Unit;
            ratingNames[py::str(row.Key)] = row.Name;
        }
        m.attr("FIGURE_UNITS") = figureUnits;
        m.attr("RATING_UNITS") = ratingUnits;
        m.attr("RATING_NAMES") = ratingNames;
    }

    py::class_<TPyResult>(m, "Result", R"doc(A period the engine computed: a steady state or the start-up period.

A failed solve is a result with ``ok`` false and the reason in ``message``.
Voltages in V, currents in A, charges in A·s, all primary-referred.
)doc")
        .def_property_readonly("ok", [](const TPyResult& r) { return r.Run.Ok(); }, "Whether a period was found.")
        .def_property_readonly("status", [](const TPyResult& r) { return std::string(StatusName(r.Run.Status)); },
                               "'ok', 'invalid design', 'beyond reach', 'not found' or 'failed'.")
        .def_property_readonly("message", [](const TPyResult& r) { return r.Run.Message; }, "Why not ok; '' when ok.")
        .def_property_readonly("Vout", &TPyResult::Vout, "Output voltage: the one found, or the one given, V.")
        .def_property_readonly("Iout", &TPyResult::Iout,
                               "Output current: the one given, or the one the period passes, A.")
        .def_property_readonly("Frequency", [](const TPyResult& r) { return r.Run.Design.Frequency(); },
                               "Switching frequency, Hz (the ratings' Frequency).")
        .def_property_readonly("periods", [](const TPyResult& r) { return r.Run.Figures.Periods; },
                               "Switching periods simulated for the answer (a half period counts 0.5).")
        .def_property_readonly("figures", [](const TPyResult& r) { return Figures(r.Run); },
                               "The period's figures under the batch tool's JSON names (dict).")
        .def_property_readonly(
            "ratings",
            [](const TPyResult& r) {
                py::dict d;
                for (const TRatingRow& row : r.Ratings) d[py::str(row.Key)] = row.Value;
                return d;
            },
            "The steady state's ratings under the batch tool's JSON keys (dict; empty when none).")
        .def_property_readonly(
            "chain",
            [](const TPyResult& r) {
                py::list chain;
                for (const TStateRecord& s : r.Run.Chain) {
                    py::dict d;
                    d["key"] = s.Key;
                    d["T0"] = s.T0;
                    d["TEnd"] = s.TEnd;
                    d["VCres0"] = s.VCres0;
                    d["VMid0"] = s.VMid0;
                    d["Ih0"] = s.Ih0;
                    d["I20"] = s.I20;
                    chain.append(d);
                }
                return chain;
            },
            "The states of the period in order: key, T0, TEnd (s) and start values.")
        .def_property_readonly("start", [](const TPyResult& r) { return r.Run.Start; },
                               "The period's start values (and its output voltage).")
        .def_property_readonly("next", [](const TPyResult& r) { return r.Run.Next; },
                               "Where the next search along a curve starts: the period's end.")
        .def_property_readonly("log", [](const TPyResult& r) { return r.Run.Log; },
                               "The engine's log lines of the call (when asked for).")
        .def_property_readonly("design", [](const TPyResult& r) { return TPyDesign{r.Run.Design, r.Run.Start}; },
                               "The design the period belongs to.")
        .def(
            "_waveforms",
            [](const TPyResult& r, int points) {
                if (!Within(TQuantity::WaveformPoints, points))
                    throw py::value_error("points must be from " + RangeText(TQuantity::WaveformPoints));
                // What a failed search last tried is no period of the design's.
                if (!r.Run.Ok())
                    throw py::value_error("the result has no period to sample (" +
                                          std::string(StatusName(r.Run.Status)) + ": " + r.Run.Message + ")");
                TWaveforms w;
                {
                    py::gil_scoped_release free;
                    w = r.Run.Waveforms(points);
                }
                py::dict out;
                out["t"] = Array(w.T);
                out["i_1"] = Array(w.I1);
                out["i_h"] = Array(w.Ih);
                out["i_2"] = Array(w.I2);
                out["i_sec"] = Array(w.ISec);
                out["v_Lh"] = Array(w.VLh);
                out["v_mid"] = Array(w.VMid);
                out["v_Cres"] = Array(w.VCres);
                return out;
            },
            py::arg("points") = 2000, R"doc(The period sampled at evenly spaced instants.

Parameters
----------
points : int
    Number of instants from 0 to the period's end (at least 2).

Returns
-------
dict of numpy.ndarray
    ``t`` (s), the currents ``i_1``, ``i_h``, ``i_2``, ``i_sec`` (A; ``i_sec`` on
    the secondary side) and the voltages ``v_Lh``, ``v_mid``, ``v_Cres`` (V). Empty
    arrays for a result without a period.
)doc")
        .def("__repr__",
             [](const TPyResult& r) {
                 return "<srccalc.Result " + std::string(StatusName(r.Run.Status)) +
                        " Vout=" + py::repr(py::float_(r.Vout())).cast<std::string>() +
                        " Iout=" + py::repr(py::float_(r.Iout())).cast<std::string>() + ">";
             })
        .def(py::pickle(&ResultState, &ResultFromState));

    py::class_<TTonSolution>(m, "TonSolution", "The on-time that gives a wanted output voltage at a load.")
        .def_property_readonly("ok", [](const TTonSolution& s) { return s.Found; }, "Whether an on-time was found.")
        .def_readonly("Ton", &TTonSolution::Ton, "The on-time, s (0 when none).")
        .def_readonly("Frequency", &TTonSolution::Frequency, "The switching frequency there, Hz.")
        .def_readonly("Vout", &TTonSolution::Vout, "The steady state's output voltage at that on-time, V.")
        .def_readonly("message", &TTonSolution::Error, "Why there is none; '' when found.")
        .def("__repr__",
             [](const TTonSolution& s) {
                 return s.Found ? "<srccalc.TonSolution Ton=" + py::repr(py::float_(s.Ton)).cast<std::string>() + ">"
                                : "<srccalc.TonSolution none: " + s.Error + ">";
             })
        .def(py::pickle(
            [](const TTonSolution& s) { return py::make_tuple(s.Found, s.Ton, s.Frequency, s.Vout, s.Error); },
            [](const py::tuple& t) {
                if (t.size() != 5) throw py::value_error("not a pickled TonSolution");
                return TTonSolution{t[0].cast<bool>(), t[1].cast<double>(), t[2].cast<double>(), t[3].cast<double>(),
                                    t[4].cast<std::string>()};
            }));

    m.def("_steady_state", &SteadyState, py::arg("design"), py::kw_only(), py::arg("Iout") = py::none(),
          py::arg("Vout") = py::none(), py::arg("start") = py::none(), py::arg("ratings") = true,
          py::arg("log") = false);
    m.def("_transient", &Transient, py::arg("design"), py::kw_only(), py::arg("Vout"), py::arg("log") = false);
    m.def("_startup", &StartUp, py::arg("design"), py::kw_only(), py::arg("Vout"), py::arg("periods"),
          py::arg("softstart_ton") = py::none(), py::arg("softstart_periods") = 0);
    m.def("_sweep", &Sweep, py::arg("design"), py::kw_only(), py::arg("Iout"), py::arg("steps") = 20,
          py::arg("start") = py::none());
    m.def("_gain", &Gain, py::arg("design"), py::kw_only(), py::arg("fmin") = 50e3, py::arg("fmax") = 300e3,
          py::arg("points") = 100, py::arg("loads") = std::vector<double>{0, 0.25, 0.5, 1.0},
          py::arg("threads") = py::none());
    m.def("_solve_ton", &SolveOnTime, py::arg("design"), py::kw_only(), py::arg("Vout"), py::arg("Iout"),
          py::arg("fmin") = py::none(), py::arg("fmax") = py::none(), py::arg("threads") = py::none());
    py::class_<TToleranceRequest>(m, "_ToleranceRequest")
        .def(py::pickle(
            [](const TToleranceRequest& r) {
                py::tuple design(DesignParameters().size());
                std::size_t k = 0;
                for (const TParameter& p : DesignParameters()) design[k++] = r.Design.*p.Member;
                py::list parts, limits;
                for (const TPartTolerance& t : r.Tolerances) parts.append(py::make_tuple(t.Part->Name, t.Relative));
                for (const TLimit& l : r.Limits) limits.append(py::make_tuple(l.Figure, l.Min, l.Max));
                return py::make_tuple(design, static_cast<int>(r.Load.Kind), r.Load.Value, parts,
                                      static_cast<int>(r.Distribution), r.Samples, r.Seed, limits,
                                      py::make_tuple(r.Start.VCres, r.Start.Ih, r.Start.I2, r.Start.Vout));
            },
            [](const py::tuple& t) {
                TToleranceRequest r;
                const py::tuple design = t[0].cast<py::tuple>();
                std::size_t k = 0;
                for (const TParameter& p : DesignParameters()) r.Design.*p.Member = design[k++].cast<double>();
                r.Load = {static_cast<TLoad::TKind>(t[1].cast<int>()), t[2].cast<double>()};
                for (const auto& item : t[3].cast<py::list>()) {
                    const auto part = item.cast<py::tuple>();
                    r.Tolerances.push_back({FindParameter(part[0].cast<std::string>()), part[1].cast<double>()});
                }
                r.Distribution = static_cast<TDistribution>(t[4].cast<int>());
                r.Samples = t[5].cast<std::int64_t>();
                r.Seed = t[6].cast<std::uint64_t>();
                for (const auto& item : t[7].cast<py::list>()) {
                    const auto l = item.cast<py::tuple>();
                    r.Limits.push_back({l[0].cast<std::string>(), l[1].cast<double>(), l[2].cast<double>()});
                }
                const auto s = t[8].cast<py::tuple>();
                r.Start = {s[0].cast<double>(), s[1].cast<double>(), s[2].cast<double>(), s[3].cast<double>()};
                return r;
            }));
    m.attr("TOLERANCE_FIGURES") = py::tuple(py::cast(ToleranceFigures()));
    m.def("_tolerance_request", &ToleranceRequestOf, py::arg("design"), py::arg("Iout"), py::arg("Vout"),
          py::arg("tolerances"), py::arg("distribution"), py::arg("samples"), py::arg("seed"), py::arg("limits"));
    m.def("_tolerance_samples", &ToleranceSamples, py::arg("request"), py::arg("start"), py::arg("first"),
          py::arg("count"), py::arg("threads"));
    m.def("_tolerance_summary", &ToleranceSummaryOf, py::arg("request"), py::arg("index"), py::arg("ok"),
          py::arg("figures"));
    m.def("_settings_load", &SettingsLoad, py::arg("path"));
    m.def("_solve_rows", &SolveRowsOf, py::arg("columns"), py::arg("base"), py::arg("ratings"),
          py::arg("threads"), py::arg("progress"));
}
