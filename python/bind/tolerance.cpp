// The tolerance analysis's pieces for the package's partitions: the request,
// a partition's samples, the summary.
#include "python/bind/common.h"

namespace bindings {

namespace {

// A tolerance analysis as Python asks for it: the tolerances and limits as
// dicts or as the batch tool's texts.
TToleranceRequest ToleranceRequestOf(const TPyDesign& d, const py::object& iout, const py::object& vout,
                                     const py::object& tolerances, const std::string& distribution,
                                     std::int64_t samples, std::uint64_t seed, const py::object& limits) {
    // The design is checked before anything is parsed, so its problem is reported ahead of those
    // of the other arguments.
    Check(d.Values);
    TToleranceRequest r;
    r.Design = d.Values;
    r.Load = LoadOf(iout, vout);
    r.Start = d.Start;
    r.Samples = samples;
    r.Seed = seed;
    std::string error;
    // A text goes through the batch tool's parser and raises that parser's message; a dict is read
    // entry by entry.
    if (py::isinstance<py::str>(tolerances)) {
        if (!ParseTolerances(tolerances.cast<std::string>(), r.Tolerances, error)) throw py::value_error(error);
    } else {
        for (const auto& [key, value] : tolerances.cast<py::dict>()) {
            const std::string name = key.cast<std::string>();
            // Python spells the turns ratio "u" and the parameter table "U". The capital spelling
            // is replaced by an empty name so that it is not accepted as a second one.
            const TParameter* part = FindParameter(name == "u" ? "U" : name == "U" ? "" : name);
            if (part == nullptr) throw py::value_error("no part of the design is called " + name);
            // The tolerance is relative: 0.05 is 5 %.
            r.Tolerances.push_back({part, Number(value, "the tolerance of " + name)});
        }
    }
    if (!ParseDistribution(distribution, r.Distribution))
        throw py::value_error("the distribution is \"uniform\" or \"normal\", not \"" + distribution + "\"");
    if (limits.is_none()) {
        // No limits: no yield to count, every figure still summarised.
    } else if (py::isinstance<py::str>(limits)) {
        const std::string text = limits.cast<std::string>();
        // A text of spaces and tabs counts as no limits and must not reach the parser.
        const bool blank = text.find_first_not_of(" \t") == std::string::npos;
        if (!blank && !ParseLimits(text, r.Limits, error)) throw py::value_error(error);
    } else {
        for (const auto& [key, value] : limits.cast<py::dict>()) {
            const auto range = value.cast<py::sequence>();
            if (range.size() != 2) throw py::value_error("a limit is a pair (min, max), None for an open end");
            TLimit limit;
            limit.Figure = key.cast<std::string>();
            // An end given as None keeps the default that TLimit has for it.
            if (!range[0].is_none()) limit.Min = Number(range[0], "the lower limit of " + limit.Figure);
            if (!range[1].is_none()) limit.Max = Number(range[1], "the upper limit of " + limit.Figure);
            r.Limits.push_back(limit);
        }
    }
    // Judges the request as a whole, so it has to follow the last field; an empty text means no
    // problem.
    if (const std::string problem = ToleranceProblem(r); !problem.empty()) throw py::value_error(problem);
    return r;
}

// Computes count samples beginning at index first, which lets the work be split: 0 with 100 and
// 100 with 100 cover 200 samples. The start comes as an argument of its own, not from the request.
py::dict ToleranceSamples(const TToleranceRequest& r, const TStart& start, std::int64_t first, std::int64_t count,
                          const py::object& threads) {
    if (first < 0 || count < 0) throw py::value_error("the samples are counted from 0");
    // Converted while the interpreter lock is still held.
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
    // One column per toleranced part, in the request's order, and one per figure, in the order of
    // ToleranceFigures.
    std::vector<std::vector<double>> parts(r.Tolerances.size()), figures(ToleranceFigures().size());
    for (py::ssize_t k = 0; k < size; ++k) {
        const TSample& sample = samples[static_cast<std::size_t>(k)];
        index.mutable_data()[k] = sample.Index;
        ok.mutable_data()[k] = sample.Ok();
        status.append(StatusName(sample.Status));
        // Reads the value drawn for this sample through the part's member pointer; parts without a
        // tolerance get no column.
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

// Rebuilds samples from the columns that ToleranceSamples returns, so partitions can be joined in
// Python first. Index, status and figures are restored; the drawn design values are not.
py::dict ToleranceSummaryOf(const TToleranceRequest& r, const py::array_t<std::int64_t>& index,
                            const py::array_t<bool>& ok, const py::dict& figures) {
    std::vector<TSample> samples(static_cast<std::size_t>(index.size()));
    for (py::ssize_t k = 0; k < index.size(); ++k) {
        TSample& s = samples[static_cast<std::size_t>(k)];
        s.Index = index.at(k);
        // The columns carry a flag, not the reason, so any failure comes back as NotFound.
        s.Status = ok.at(k) ? TStatus::Ok : TStatus::NotFound;
        // Sized here because the loop below writes the figures by index.
        s.Figures.resize(ToleranceFigures().size());
    }
    for (std::size_t f = 0; f < ToleranceFigures().size(); ++f) {
        // A figure missing from the dict raises KeyError; one that does not convert to numbers
        // gives an empty handle and is refused below.
        const auto column = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(
            figures[py::str(ToleranceFigures()[f])]);
        if (!column || column.size() != index.size()) throw py::value_error("the samples' columns differ in length");
        for (py::ssize_t k = 0; k < index.size(); ++k) samples[static_cast<std::size_t>(k)].Figures[f] = column.at(k);
    }
    // The samples are moved away and must not be read afterwards.
    const TToleranceSummary summary = Summarize(r, std::move(samples));
    py::list rows, limits;
    for (const TFigureSummary& f : summary.Figures) {
        py::dict row;
        row["figure"] = f.Name;
        row["count"] = f.Count;
        row["min"] = f.Min;
        row["max"] = f.Max;
        row["mean"] = f.Mean;
        // Matched to Quantiles by position: there must be at least as many names as quantiles, in
        // the same order.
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

}  // namespace

void BindTolerance(py::module_& m) {
    // Pickling lets a request travel to other processes. The nine entries written by the first
    // function are read back by position in the second, so a change to one needs the same change
    // in the other.
    py::class_<TToleranceRequest>(m, "_ToleranceRequest")
        .def(py::pickle(
            [](const TToleranceRequest& r) {
                // The design travels as bare numbers in the order of DesignParameters, so both
                // ends need the same table.
                py::tuple design(DesignParameters().size());
                std::size_t k = 0;
                for (const TParameter& p : DesignParameters()) design[k++] = r.Design.*p.Member;
                py::list parts, limits;
                // The part is a pointer into this process's table and means nothing elsewhere; its
                // name is stored and looked up again on loading.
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
                // The kind of load was stored as an integer, as the distribution is below;
                // renumbering either enum would change the meaning of older pickles.
                r.Load = {static_cast<TLoad::TKind>(t[1].cast<int>()), t[2].cast<double>()};
                for (const auto& item : t[3].cast<py::list>()) {
                    const auto part = item.cast<py::tuple>();
                    // Turns the stored name back into this process's own table entry.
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
                // In the order VCres, Ih, I2, Vout, as written above.
                r.Start = {s[0].cast<double>(), s[1].cast<double>(), s[2].cast<double>(), s[3].cast<double>()};
                return r;
            }));
    // Gives Python the figure names, in the core's order, under which the summary looks up its
    // columns.
    m.attr("TOLERANCE_FIGURES") = py::tuple(py::cast(ToleranceFigures()));
    m.def("_tolerance_request", &ToleranceRequestOf, py::arg("design"), py::arg("Iout"), py::arg("Vout"),
          py::arg("tolerances"), py::arg("distribution"), py::arg("samples"), py::arg("seed"), py::arg("limits"));
    m.def("_tolerance_samples", &ToleranceSamples, py::arg("request"), py::arg("start"), py::arg("first"),
          py::arg("count"), py::arg("threads"));
    m.def("_tolerance_summary", &ToleranceSummaryOf, py::arg("request"), py::arg("index"), py::arg("ok"),
          py::arg("figures"));
}

}  // namespace bindings
