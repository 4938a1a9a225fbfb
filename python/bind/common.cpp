// The binding's shared pieces: the start values, argument conversions and
// pickled values.
#include "python/bind/common.h"

namespace bindings {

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

// A design's values by name, and back. A value the state lacks (pickled
// before it was added) takes the calculator's start value; a tuple is an
// older pickle's, its values in the order the table then had (eleven before
// the loss elements, whose values are then 0).
py::dict DesignState(const TDesign& d) {
    py::dict values;
    for (const TParameter& p : DesignParameters()) values[py::str(p.Name)] = d.*p.Member;
    return values;
}

TDesign DesignFromState(const py::handle& state) {
    TDesign d = InitialPass().Design();
    if (py::isinstance<py::tuple>(state)) {
        static const char* const order[] = {"Vin", "Cq1", "Cq2", "Cres", "Ls1", "Ls2", "Lh",
                                            "R2",  "Ton", "Toff", "U",   "R1",  "Vf"};
        const py::tuple values = py::reinterpret_borrow<py::tuple>(state);
        if (values.size() != 11 && values.size() != std::size(order)) throw py::value_error("not a pickled design");
        d.R1 = d.Vf = 0;
        for (std::size_t k = 0; k < values.size(); ++k) d.*FindParameter(order[k])->Member = values[k].cast<double>();
        return d;
    }
    if (!py::isinstance<py::dict>(state)) throw py::value_error("not a pickled design");
    for (const auto& [key, value] : py::reinterpret_borrow<py::dict>(state)) {
        const TParameter* p = FindParameter(key.cast<std::string>());
        if (p == nullptr) throw py::value_error("a pickled design with an unknown value " + key.cast<std::string>());
        d.*p->Member = value.cast<double>();
    }
    return d;
}

py::tuple StartTuple(const TStart& s) { return py::make_tuple(s.VCres, s.Ih, s.I2, s.Vout); }
TStart StartFromTuple(const py::tuple& t) {
    return {t[0].cast<double>(), t[1].cast<double>(), t[2].cast<double>(), t[3].cast<double>()};
}

}  // namespace bindings
