// The calculator from Python: the engine's value API and the design curves
// on numbers and numpy arrays. The package's __init__.py adds the table
// front end (solve_many on pandas DataFrames) on top of this module.
// Its areas are in python/bind/: the design, the results, the runs, tables
// of designs, the tolerance analysis and the operating map.
#include "python/bind/common.h"
#include "core/Requests.h"

PYBIND11_MODULE(_srccalc, m) {
    m.doc() = "The resonant converter calculator's engine (see the srccalc package).";
    m.attr("__version__") = SRCCALC_VERSION;

    bindings::BindDesign(m);
    // The ranges of every count a call takes, from the request limits' table.
    {
        py::dict limits;
        for (const TQuantityLimit& limit : QuantityLimits)
            limits[py::str(limit.Key)] = py::make_tuple(limit.Min, limit.Max);
        m.attr("_LIMITS") = limits;
    }
    bindings::BindResults(m);
    bindings::BindRuns(m);
    bindings::BindLoop(m);
    bindings::BindTolerance(m);
    bindings::BindTables(m);
    bindings::BindMap(m);
}
