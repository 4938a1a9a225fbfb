// The operating map: its rows on worker threads, each figure a 2-D array.
#include "core/OperatingMap.h"
#include "python/bind/common.h"

namespace bindings {

namespace {

std::vector<double> Axis(const py::handle& values, const char* name) {
    // Lists and integer arrays are converted to contiguous doubles, so [10, 20] becomes 10.0 and
    // 20.0. ensure() gives a null array instead of raising when it cannot convert, which is why
    // the next line tests for it.
    auto a = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(values);
    if (!a || a.ndim() != 1) throw py::type_error(std::string(name) + " must be a one-dimensional array of numbers");
    // The values are copied out, so the request does not depend on the Python array. An empty axis
    // passes here and is left to MapRequestProblem.
    return {a.data(), a.data() + a.size()};
}

// The map over the axes given: per point (rows over the load, columns over
// the input voltage) its reason, message and every figure of MapFigures().
TMapRequest Request(double vout, const py::handle& vin, const py::handle& iout, double fmin, double fmax) {
    // Both the map and _map_problem build their request here, so a problem reported by one is
    // judged on the same values as in the other.
    TMapRequest request;
    request.Vout = vout;
    request.VinValues = Axis(vin, "vin");
    request.IoutValues = Axis(iout, "iout");
    request.FMin = fmin;
    request.FMax = fmax;
    return request;
}

py::dict OperatingMapOf(const TPyDesign& d, double vout, const py::handle& vin, const py::handle& iout, double fmin,
                        double fmax, const py::object& threads, const py::object& progress,
                        const py::object& compensator) {
    Check(d.Values);
    TMapRequest request = Request(vout, vin, iout, fmin, fmax);
    if (!compensator.is_none()) {
        const auto k = compensator.cast<std::tuple<double, double, double>>();
        request.Looped = true;
        request.Loop = {std::get<0>(k), std::get<1>(k), std::get<2>(k)};
    }
    // An empty text means the request can run. Asking before any work starts turns a bad range
    // into an immediate ValueError.
    if (const std::string problem = MapRequestProblem(request); !problem.empty()) throw py::value_error(problem);
    const int n = Threads(threads);
    // With no callback the function stays empty, and no Python code runs during the computation.
    TMapProgress report;
    if (!progress.is_none()) {
        // The report arrives while this call has given up the interpreter's lock, possibly on
        // another thread, so the lock is taken for each callback. The reference to progress stays
        // valid because OperatingMap is called within this function.
        report = [&progress](std::int64_t done, std::int64_t all) {
            py::gil_scoped_acquire held;
            progress(done, all);
        };
    }
    TOperatingMap map;
    {
        // Needed for more than speed: if this thread kept the lock while waiting, a worker that
        // wanted to report progress would wait for it without end.
        py::gil_scoped_release free;
        map = OperatingMap(d.Values, request, n, nullptr, report);
    }
    const auto rows = static_cast<py::ssize_t>(map.Iout.size());
    const auto cols = static_cast<py::ssize_t>(map.Vin.size());
    // The reasons and messages are flat lists in the order of map.Points, unlike the figures,
    // which are two-dimensional.
    py::list reason, message;
    for (const TMapPoint& p : map.Points) {
        reason.append(MapReasonName(p.Reason));
        message.append(p.Message);
    }
    py::dict figures;
    for (const TMapFigure& f : MapFigures()) {
        py::array_t<double> values({rows, cols});
        for (py::ssize_t ii = 0; ii < rows; ++ii)
            for (py::ssize_t iv = 0; iv < cols; ++iv)
                values.mutable_at(ii, iv) = f.Of(map.At(static_cast<std::size_t>(iv), static_cast<std::size_t>(ii)));
        figures[f.Name] = values;
    }
    py::dict out;
    out["Vin"] = Array(map.Vin);
    out["Iout"] = Array(map.Iout);
    out["reason"] = reason;
    out["message"] = message;
    out["figures"] = figures;
    out["periods"] = map.Periods;
    return out;
}

}  // namespace

void BindMap(py::module_& m) {
    m.def("_operating_map", &OperatingMapOf, py::arg("design"), py::kw_only(), py::arg("Vout"), py::arg("vin"),
          py::arg("iout"), py::arg("fmin"), py::arg("fmax"), py::arg("threads") = py::none(),
          py::arg("progress") = py::none(), py::arg("compensator") = py::none());
    // Returns the problem as text, empty when there is none, where the map itself raises. An axis
    // that is not a list of numbers still raises TypeError. The design and the compensator are not
    // looked at.
    m.def(
        "_map_problem",
        [](double vout, const py::handle& vin, const py::handle& iout, double fmin, double fmax) {
            return MapRequestProblem(Request(vout, vin, iout, fmin, fmax));
        },
        py::kw_only(), py::arg("Vout"), py::arg("vin"), py::arg("iout"), py::arg("fmin"), py::arg("fmax"));
    // The figures' names, units, words and worst cases, in the table's order,
    // and whether a map rates them only where asked (the loop's).
    py::list figures;
    // A figure whose worst case is none of the three gets an empty word.
    for (const TMapFigure& f : MapFigures()) {
        const char* worst = f.Worst == TMapFigure::Largest    ? "largest"
                            : f.Worst == TMapFigure::Smallest ? "smallest"
                            : f.Worst == TMapFigure::Range    ? "range"
                                                              : "";
        figures.append(py::make_tuple(f.Name, f.Unit, f.Caption, worst, f.Asked));
    }
    m.attr("_MAP_FIGURES") = figures;
}

}  // namespace bindings
