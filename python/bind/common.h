// What the binding's files share: the design and result as Python holds
// them, the argument conversions (a TypeError naming the argument), the
// tables of figures and ratings, and each area's Bind function.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/DesignRows.h"
#include "core/Figures.h"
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

namespace bindings {

// A design as Python holds it: the circuit values and where a search starts.
struct TPyDesign {
    TDesign Values;
    TStart Start;
};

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
        // (A load resistor takes what it takes at the voltage found.)
        if (Steady && Run.Load.Kind == TLoad::Current && !(Run.Design.Rload > 0)) return Run.Load.Value;
        return Run.Ok() ? Run.Figures.Iout : NAN;
    }
};

// The Python name of a design value: the turns ratio is `u`, the others as
// the documents name them.
std::string PyName(const TParameter& p);
// The entries the window starts with: the design's default values.
const TPassResult& InitialPass();
TStart DefaultStart();
void Check(const TDesign& d);  // ValueError with the rule a value breaks

// Arguments as Python gives them: TypeError naming the argument for one of
// the wrong kind.
bool IsBool(const py::handle& value);
std::string TypeName(const py::handle& value);
double Number(const py::handle& value, const std::string& name);
double DesignValue(const py::handle& value, const std::string& name);
int Threads(const py::object& threads);
TStart StartOf(const py::object& start, const TStart& otherwise);
TLoad LoadOf(const py::object& iout, const py::object& vout);

py::dict StartDict(const TStart& s);
py::array_t<double> Array(const std::vector<double>& v);
// A run's result for Python; a refused design is a ValueError.
TPyResult Finish(TResult run, bool steady);

// Plain values for pickles: a design's values by name (an older pickle's
// tuple is read too), a start.
py::dict DesignState(const TDesign& d);
TDesign DesignFromState(const py::handle& state);
py::tuple StartTuple(const TStart& s);
TStart StartFromTuple(const py::tuple& t);

// A period figure (PeriodFigures) as Python shows it: a run that found no
// period has none, every figure is NaN (what a failed search last tried is
// not the design's).
double FigureOf(const TResult& r, const TPeriodFigure& f);
// The rating rows in the batch tool's order, and their keys.
const std::vector<TRatingRow>& RatingTable();
const std::vector<std::string>& RatingKeys();

// Each area's classes and calls, into the module.
void BindDesign(py::module_& m);
void BindResults(py::module_& m);
void BindRuns(py::module_& m);
void BindLoop(py::module_& m);
void BindTolerance(py::module_& m);
void BindTables(py::module_& m);
void BindMap(py::module_& m);

}  // namespace bindings
