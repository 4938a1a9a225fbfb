// solve_many's core: tables of designs on worker threads.
#include "python/bind/common.h"

namespace bindings {

namespace {

// solve_many's core: the design columns (by name) and the load columns in,
// the result columns out; the rows run with the GIL released.
py::dict SolveRowsOf(const py::dict& columns, const TPyDesign& base, bool ratings, const py::object& threads,
                     const py::object& progress) {
    // -1 means that no column has been read yet; 0 would not do, because an empty column is a
    // valid first one and fixes the length at 0.
    py::ssize_t n = -1;
    // Pairs the design field to write with the column that feeds it, so the row loop needs no
    // look-up by name.
    std::vector<std::pair<double TDesign::*, py::array_t<double, py::array::c_style | py::array::forcecast>>> values;
    py::array_t<double, py::array::c_style | py::array::forcecast> iout, vout;
    bool haveI = false, haveV = false;
    const auto column = [&](const std::string& name) {
        // ensure converts to contiguous doubles and gives an empty handle on failure instead of
        // raising, which lets the message name the column.
        auto a = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(columns[py::str(name)]);
        if (!a || a.ndim() != 1) throw py::value_error("column " + name + " must be a one-dimensional array of numbers");
        if (n >= 0 && a.shape(0) != n) throw py::value_error("the columns must all have the same length");
        n = a.shape(0);
        return a;
    };
    // Columns that match neither a design parameter nor a load are ignored.
    for (const TParameter& p : DesignParameters()) {
        const std::string name = PyName(p);
        if (columns.contains(name)) values.emplace_back(p.Member, column(name));
    }
    if (columns.contains("Iout")) iout = column("Iout"), haveI = true;
    if (columns.contains("Vout")) vout = column("Vout"), haveV = true;
    // From here on at least one load column has been read, so the row count is known.
    if (!haveI && !haveV) throw py::value_error("the table needs a column Iout or Vout (the load of each row)");
    if (n < 0) n = 0;

    std::vector<TDesignRow> rows(static_cast<std::size_t>(n));
    for (py::ssize_t k = 0; k < n; ++k) {
        TDesignRow& row = rows[static_cast<std::size_t>(k)];
        row.Design = base.Values;
        // A column overrides the base design; parameters without one keep the base's value.
        for (auto& [member, a] : values) row.Design.*member = a.at(k);
        row.Start = base.Start;
        // A missing column counts as NaN, as does an empty cell. Iout wins when both are given: 1
        // and 185 is a run at 1 A, NaN and 185 a run at 185 V.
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
        // SolveRows runs without the interpreter lock, so the callback takes it for the time of
        // the Python call. The captured reference stays valid because the callback is used within
        // this call.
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
    std::vector<const TPeriodFigure*> figureColumns;
    // Keeps the addresses of the table's entries, so PeriodFigures has to refer to a table that
    // outlives the loop.
    for (const TPeriodFigure& f : PeriodFigures())
        if (f.Column) figureColumns.push_back(&f);
    std::vector<std::vector<double>> figures(figureColumns.size());
    // Filled with NaN beforehand, by rating and then row: a rating that a row lacks stays NaN and
    // the columns keep their full length.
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
        // Must use the same precedence as the loop that built the rows, or the given and the found
        // value would change places.
        const double i = haveI ? iout.at(k) : NAN, v = haveV ? vout.at(k) : NAN;
        if (!std::isnan(i)) {
            outI.push_back(i);
            outV.push_back(found ? run.Figures.Vout : NAN);
        } else if (!std::isnan(v)) {
            outV.push_back(v);
            // The voltage was given, so the current is the figure the run found.
            outI.push_back(found ? run.Figures.Iout : NAN);
        } else {
            outI.push_back(i);
            outV.push_back(v);
        }
        frequency.push_back(rows[static_cast<std::size_t>(k)].Design.Frequency());
        periods.push_back(run.Figures.Periods);
        for (std::size_t f = 0; f < figureColumns.size(); ++f) figures[f].push_back(FigureOf(run, *figureColumns[f]));
        // Ratings are placed by key, so their order within a row does not matter, and a key
        // without a column is passed over.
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
    // Frequency is skipped because the column above already holds it, also for rows without
    // ratings.
    if (ratings)
        for (std::size_t q = 0; q < rated.size(); ++q)
            if (RatingKeys()[q] != "Frequency") out[py::str(RatingKeys()[q])] = Array(rated[q]);
    return out;
}

}  // namespace

void BindTables(py::module_& m) {
    m.def("_solve_rows", &SolveRowsOf, py::arg("columns"), py::arg("base"), py::arg("ratings"),
          py::arg("threads"), py::arg("progress"));
}

}  // namespace bindings
