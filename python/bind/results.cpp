// Results as Python sees them: a period's figures (NaN where nothing was found),
// ratings, chain and log, pickled as plain values; the on-time solution.
#include "python/bind/common.h"

namespace bindings {

double FigureOf(const TResult& r, const TPeriodFigure& f) { return r.Ok() ? f.Of(r) : NAN; }

// Every period figure is present whatever the outcome, so a failed run gives the same keys as a
// good one, each with NaN.
py::dict Figures(const TResult& r) {
    py::dict d;
    for (const TPeriodFigure& f : PeriodFigures()) d[py::str(f.Name)] = FigureOf(r, f);
    return d;
}

// Names of the figures columns of solve_many, in order.
const std::vector<std::string>& FigureNames() {
    // Built once and kept, so the reference returned stays valid. Only figures marked as a column
    // are listed, which can be fewer than the keys of the figures dict.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const TPeriodFigure& f : PeriodFigures())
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
        // These two ratings belong to no run. They exist to make RatingRows list its rows in both
        // cases; names, keys and units are used from the result, and the values mean nothing.
        TRatings soft, hard;
        soft.Valid = hard.Valid = true;
        soft.Q1.TurnOn.Soft = soft.Q2.TurnOn.Soft = true;
        hard.Q1.TurnOn.Soft = hard.Q2.TurnOn.Soft = false;
        const std::vector<TRatingRow> a = RatingRows(soft), b = RatingRows(hard);
        std::vector<TRatingRow> k;
        // The lists are merged by position, which relies on a hard row standing at the same index
        // as its soft counterpart. With soft rows A, S, B and hard rows A, H, B the table becomes
        // A, S, H, B. Rows beyond the shorter list would be dropped.
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
            k.push_back(a[i]);
            if (b[i].Key != a[i].Key) k.push_back(b[i]);
        }
        return k;
    }();
    return rows;
}

// Taken from RatingTable() row by row, so a key's index here is its row's index there.
const std::vector<std::string>& RatingKeys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> k;
        for (const TRatingRow& row : RatingTable()) k.push_back(row.Key);
        return k;
    }();
    return keys;
}

namespace {

// A Result as plain values: it pickles and copies (to a Dask worker, a
// process pool, a file) and comes back as it was, figures, chain, ratings
// and log; only the engine's rating structure behind the rows stays behind.
py::tuple ResultState(const TPyResult& r) {
    // The state is read back by position, so every tuple built here has its counterpart in
    // ResultFromState and the two have to change together.
    const TResult& run = r.Run;
    const TPeriodFigures& f = run.Figures;
    py::list chain, ratings;
    for (const TStateRecord& c : run.Chain) chain.append(py::make_tuple(c.Key, c.T0, c.TEnd, c.VCres0, c.VMid0, c.Ih0, c.I20));
    for (const TRatingRow& row : r.Ratings) ratings.append(py::make_tuple(row.Name, row.Key, row.Value, row.Unit, row.Text));
    // The leading 1 marks the layout, and ResultFromState refuses any other number; a changed
    // layout needs a new one. The status and the load's kind travel as integers, so renumbering
    // either enum would change the meaning of pickles already stored.
    return py::make_tuple(
        1, static_cast<int>(run.Status), run.Message, DesignState(run.Design),
        py::make_tuple(static_cast<int>(run.Load.Kind), run.Load.Value), StartTuple(run.Start), StartTuple(run.Next),
        py::make_tuple(f.Vout, f.Iout, f.Frequency, f.Qout, f.IntIh, f.VOnMax, f.IOnMax, f.IOffMax, f.Periods,
                       f.PeriodicityResidual, f.ChargeWanted, f.ChargeError),
        chain, py::cast(run.Log), ratings, r.Steady);
}

TPyResult ResultFromState(const py::tuple& t) {
    // The length is tested first, so an empty tuple is refused without reading its first element.
    if (t.size() != 12 || t[0].cast<int>() != 1) throw py::value_error("not a pickled Result");
    TPyResult r;
    TResult& run = r.Run;
    run.Status = static_cast<TStatus>(t[1].cast<int>());
    run.Message = t[2].cast<std::string>();
    run.Design = DesignFromState(t[3]);
    // The load is a pair, its kind and then its value. Vout() and Iout() depend on both to tell a
    // given figure from a found one.
    const auto load = t[4].cast<py::tuple>();
    run.Load = {static_cast<TLoad::TKind>(load[0].cast<int>()), load[1].cast<double>()};
    run.Start = StartFromTuple(t[5].cast<py::tuple>());
    run.Next = StartFromTuple(t[6].cast<py::tuple>());
    const auto f = t[7].cast<py::tuple>();
    // The twelve pointers stand in the order in which ResultState writes the figures; index 2, for
    // instance, is the frequency in both. All are doubles, so a swapped pair would load without an
    // error and give wrong figures.
    double* figures[] = {&run.Figures.Vout,    &run.Figures.Iout,    &run.Figures.Frequency,
                         &run.Figures.Qout,    &run.Figures.IntIh,   &run.Figures.VOnMax,
                         &run.Figures.IOnMax,  &run.Figures.IOffMax, &run.Figures.Periods,
                         &run.Figures.PeriodicityResidual, &run.Figures.ChargeWanted, &run.Figures.ChargeError};
    for (std::size_t k = 0; k < std::size(figures); ++k) *figures[k] = f[k].cast<double>();
    for (const auto& item : t[8].cast<py::list>()) {
        const auto c = item.cast<py::tuple>();
        // The order is the one ResultState writes: key, T0, TEnd, VCres0, VMid0, Ih0, I20. The
        // braces fill the record's fields in their declared order, so reordering the struct
        // matters here too.
        run.Chain.push_back({c[0].cast<std::string>(), c[1].cast<double>(), c[2].cast<double>(), c[3].cast<double>(),
                             c[4].cast<double>(), c[5].cast<double>(), c[6].cast<double>()});
    }
    run.Log = t[9].cast<std::vector<std::string>>();
    for (const auto& item : t[10].cast<py::list>()) {
        const auto row = item.cast<py::tuple>();
        // Name comes before key, as in ResultState. Both are texts, so exchanging them would go
        // unnoticed until a lookup by key failed.
        r.Ratings.push_back({row[0].cast<std::string>(), row[1].cast<std::string>(), row[2].cast<double>(),
                             row[3].cast<std::string>(), row[4].cast<std::string>()});
    }
    // Iout() needs this flag. Were it left at its default of true, a start-up period with a given
    // current and no load resistor would report the current given instead of the one found.
    r.Steady = t[11].cast<bool>();
    return r;
}

}  // namespace

void BindResults(py::module_& m) {
    // Converted from lists to tuples, so the order that users index by cannot be changed from
    // Python.
    m.attr("FIGURES") = py::tuple(py::cast(FigureNames()));
    m.attr("RATINGS") = py::tuple(py::cast(RatingKeys()));
    // Units and captions, from the same tables as the figures themselves.
    {
        py::dict figureUnits, ratingUnits, ratingNames;
        // Covers every period figure, including those that FIGURES leaves out because they are no
        // column.
        for (const TPeriodFigure& f : PeriodFigures()) figureUnits[py::str(f.Name)] = f.Unit;
        // The merged table is used so that the keys of soft and of hard turn-on both have a unit
        // and a name, whichever of them a given result holds.
        for (const TRatingRow& row : RatingTable()) {
            ratingUnits[py::str(row.Key)] = row.Unit;
            ratingNames[py::str(row.Key)] = row.Name;
        }
        m.attr("FIGURE_UNITS") = figureUnits;
        m.attr("RATING_UNITS") = ratingUnits;
        m.attr("RATING_NAMES") = ratingNames;
    }

    // No constructor is bound, so Python gets a Result from the module's calls or from a pickle
    // and cannot make one up. Apart from unpickling, everything here only reads.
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
                // Holds only the rows this run has. RATINGS merges the soft and hard cases, so one
                // of its keys can be missing here.
                py::dict d;
                for (const TRatingRow& row : r.Ratings) d[py::str(row.Key)] = row.Value;
                return d;
            },
            "The steady state's ratings under the batch tool's JSON keys (dict; empty when none).")
        .def_property_readonly(
            "chain",
            [](const TPyResult& r) {
                // A new list of new dicts is built on each access, so changing them does not touch
                // the result. Code that loops over the states should read the property once.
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
                // The number of points is checked before the outcome, so a bad number is reported
                // as such even on a failed result.
                if (!Within(TQuantity::WaveformPoints, points))
                    throw py::value_error("points must be from " + RangeText(TQuantity::WaveformPoints));
                // What a failed search last tried is no period of the design's.
                if (!r.Run.Ok())
                    throw py::value_error("the result has no period to sample (" +
                                          std::string(StatusName(r.Run.Status)) + ": " + r.Run.Message + ")");
                TWaveforms w;
                {
                    // Sampling works on C++ data alone and runs without the lock; the arrays are
                    // made only after the scope has given it back.
                    py::gil_scoped_release free;
                    w = r.Run.Waveforms(points);
                }
                py::dict out;
                // Each column is copied into an array of its own, so the arrays outlive both w and
                // the result.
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
            py::arg("points") = 2000, "The period's columns at evenly spaced instants (Result.waveforms' source).")
        .def("__repr__",
             [](const TPyResult& r) {
                 // Goes through Vout() and Iout() and not the raw figures, so a given load is
                 // shown even when the solve failed. A steady state not found at 5 A without a
                 // load resistor reads "not found Vout=nan Iout=5.0".
                 return "<srccalc.Result " + std::string(StatusName(r.Run.Status)) +
                        " Vout=" + py::repr(py::float_(r.Vout())).cast<std::string>() +
                        " Iout=" + py::repr(py::float_(r.Iout())).cast<std::string>() + ">";
             })
        .def(py::pickle(&ResultState, &ResultFromState));

    // Like Result, it has no constructor in Python, and its fields are read-only.
    py::class_<TTonSolution>(m, "TonSolution", "The on-time that gives a wanted output voltage at a load.")
        .def_property_readonly("ok", [](const TTonSolution& s) { return s.Found; }, "Whether an on-time was found.")
        .def_readonly("Ton", &TTonSolution::Ton, "The on-time, s (0 when none).")
        .def_readonly("Frequency", &TTonSolution::Frequency, "The switching frequency there, Hz.")
        .def_readonly("Vout", &TTonSolution::Vout, "The steady state's output voltage at that on-time, V.")
        .def_readonly("message", &TTonSolution::Error, "Why there is none; '' when found.")
        .def("__repr__",
             [](const TTonSolution& s) {
                 // Without a solution the on-time says nothing, so the reason is shown in its
                 // place.
                 return s.Found ? "<srccalc.TonSolution Ton=" + py::repr(py::float_(s.Ton)).cast<std::string>() + ">"
                                : "<srccalc.TonSolution none: " + s.Error + ">";
             })
        .def(py::pickle(
            [](const TTonSolution& s) { return py::make_tuple(s.Found, s.Ton, s.Frequency, s.Vout, s.Error); },
            [](const py::tuple& t) {
                // The five values are found, Ton, Frequency, Vout and the message, in the order
                // the lambda above packs them.
                if (t.size() != 5) throw py::value_error("not a pickled TonSolution");
                TTonSolution s;
                s.Found = t[0].cast<bool>();
                // The outcome itself is not pickled but set again from the found flag, so it comes
                // back as one of these two values. The particular reason for a failure is carried
                // by the message.
                s.Outcome = s.Found ? TTonSolution::Solved : TTonSolution::NoSteadyState;
                s.Ton = t[1].cast<double>();
                s.Frequency = t[2].cast<double>();
                s.Vout = t[3].cast<double>();
                s.Error = t[4].cast<std::string>();
                return s;
            }));
}

}  // namespace bindings
