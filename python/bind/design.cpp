// The design as Python holds it, its start values and settings files.
#include "python/bind/common.h"

#include <cctype>

namespace bindings {

namespace {

// A settings file's parameter pass, as the batch tool makes it; problems
// with its entries are a ValueError in the batch tool's words.
TPassResult PassOf(const std::string& path, TSettings& entries) {
    // The caller's object serves as a second result. It is reset to the window's initial entries
    // whatever it held before, then handed to the file reader, and SettingsLoad still reads its
    // CalcI after the pass.
    entries = TSettings::WindowInitial();
    std::string error;
    // An unreadable file ends the call here, before anything is derived from the entries. The path
    // goes into the message since one Python call may be among many that read files.
    if (!LoadSettings(path, entries, error)) throw py::value_error("cannot read " + path + ": " + error);
    // The secondary texts are taken from the entries as loaded, so this has to follow
    // LoadSettings. The same object serves the pass and the wording of the problems below, which
    // keeps the two in agreement.
    const TSecondaryTexts secondary = SecondaryTexts(entries);
    const TPassResult pass = DeriveParameters(entries, secondary);
    const std::vector<TEntryProblem> problems = AllProblems(pass, entries, false);
    if (!problems.empty()) {
        // All the problems go into one exception, so a file with two bad entries is reported once
        // as "first; second". The text being still empty is what marks the first problem and
        // suppresses its separator.
        std::string text;
        for (const TEntryProblem& problem : problems) text += (text.empty() ? "" : "; ") + ProblemText(problem, entries, secondary);
        throw py::value_error(text);
    }
    // A pass is returned only when it has no problems, so the callers read its design and load
    // without checking again.
    return pass;
}

// Only the circuit values come from the file. The start is EntryStart(), which is given none of
// the file's entries.
TPyDesign FromSettings(const std::string& path) {
    TSettings entries;
    const TPassResult pass = PassOf(path, entries);
    return {pass.Design(), EntryStart()};
}

// The dict has exactly one key, and which one it is tells the kind of load: "Iout" where the
// entries have CalcI set, "Vout" otherwise. The whole pass runs for it, so a file that
// from_settings refuses is refused here with the same message.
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

}  // namespace

namespace {

// The keyword defaults are read from DefaultStart() once, while the module is being set up, and
// are plain numbers from then on. The constructor takes keywords only, so the four floats cannot
// be mixed up by position.
void BindStart(py::module_& m) {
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
                 // Python's own float repr is the shortest text that reads back as the same
                 // double, so finite values survive a round trip through the text. A start of 190
                 // V and nothing else prints as Start(VCres=190.0, Ih=0.0, I2=0.0, Vout=0.0).
                 return "Start(VCres=" + py::repr(py::float_(s.VCres)).cast<std::string>() +
                        ", Ih=" + py::repr(py::float_(s.Ih)).cast<std::string>() +
                        ", I2=" + py::repr(py::float_(s.I2)).cast<std::string>() +
                        ", Vout=" + py::repr(py::float_(s.Vout)).cast<std::string>() + ")";
             })
        .def(py::pickle([](const TStart& s) { return py::make_tuple(s.VCres, s.Ih, s.I2, s.Vout); },
                        [](const py::tuple& t) {
                            // The values are read by position in the order the pickling lambda
                            // above writes them: VCres, Ih, I2, Vout. All are floats, so a change
                            // of order on one side alone would swap them without an error.
                            return TStart{t[0].cast<double>(), t[1].cast<double>(), t[2].cast<double>(),
                                          t[3].cast<double>()};
                        }));
}

}  // namespace

// Design()'s documentation: a line for each value of the design table, with
// its unit and the calculator's start value.
const char* DesignDoc() {
    // The text is built on the first call and kept for the life of the program. The returned
    // pointer refers to this string's characters, so a local string would leave it dangling.
    // Building it calls Python's repr, which needs the interpreter's lock.
    static const std::string doc = [] {
        const TDesign initial = InitialPass().Design();
        std::string text = "A converter design: the circuit values, primary-referred, in SI units.\n\n"
                           "Parameters\n----------\n";
        for (const TParameter& p : DesignParameters()) {
            std::string meaning = p.Meaning;
            meaning[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(meaning[0])));
            text += PyName(p) + " : float\n    " + meaning;
            // A value with an empty unit gets no comma, so its line runs straight on to the
            // default.
            if (*p.Unit != '\0') text += ", " + std::string(p.Unit);
            text += " (default " + py::repr(py::float_(initial.*p.Member)).cast<std::string>() + ").\n";
        }
        return text + R"doc(start : Start, optional
    Where searches on this design start (default: the batch tool's start).

Values not given keep the calculator's start values. Each value is a real,
finite number (a bool or a text is a TypeError); a value a rule refuses
raises ValueError with the rule ("Cq1 must be greater than 0", "Cq1 must lie
within 1e-20 to 1e20").
)doc";
    }();
    return doc.c_str();
}

// The design value a keyword names ("u" for the turns ratio), or nullptr.
const TParameter* KeywordParameter(const std::string& name) {
    // The table's name for the turns ratio is "U", while Python's is "u". Refusing "U" on the next
    // line keeps one spelling; without it the table lookup would accept both. DesignOf turns a
    // nullptr into a TypeError.
    if (name == "u") return FindParameter("U");
    if (name == "U") return nullptr;
    return FindParameter(name);
}

// A design from the calculator's start values with the keywords' values:
// the design table's names and `start`.
TPyDesign DesignOf(TPyDesign d, const py::kwargs& kwargs, const char* call) {
    // The design came in by value, so the loop changes a copy. replace() leaves its original
    // untouched, and an exception halfway leaves nothing half changed.
    for (const auto& [key, value] : kwargs) {
        const std::string name = key.cast<std::string>();
        if (name == "start") {
            // The fallback handed to StartOf is the default start, also under replace(), where d
            // already has a start of its own.
            d.Start = StartOf(py::reinterpret_borrow<py::object>(value), DefaultStart());
            continue;
        }
        const TParameter* p = KeywordParameter(name);
        // The wording follows Python's own for a bad keyword, with the caller's name in front:
        // replace(U=2) gives "replace() got an unexpected keyword argument 'U'".
        if (p == nullptr) throw py::type_error(std::string(call) + " got an unexpected keyword argument '" + name + "'");
        d.Values.*p->Member = DesignValue(value, name);
    }
    // The rules are applied once, to the finished set of values, so the order of the keywords does
    // not matter and no intermediate mixture is refused.
    Check(d.Values);
    return d;
}

void BindDesign(py::module_& m) {
    // Start is registered first because pybind11 writes signatures from the types it knows at that
    // moment; Design's start property would otherwise show the C++ type name.
    BindStart(m);
    py::class_<TPyDesign> design(m, "Design");
    // The calculator's start values as the batch tool reads them ("100n" is
    // its own double), so that Design() is the batch tool's design bit for bit.
    design.def(py::init([](const py::kwargs& kwargs) {
                   return DesignOf({InitialPass().Design(), DefaultStart()}, kwargs, "Design()");
               }),
               DesignDoc());
    // One property is made for each row of the design table, so a new row appears here, in the
    // keywords, in to_dict and in the repr together.
    for (const TParameter& p : DesignParameters()) {
        double TDesign::*member = p.Member;
        const std::string doc = std::string(p.Meaning) + ", " + p.Unit;
        const std::string name = PyName(p);
        design.def_property(
            name.c_str(), [member](const TPyDesign& d) { return d.Values.*member; },
            [member, name](TPyDesign& d, const py::object& value) {
                // The new value is tried on a copy and stored only after Check. Setting Cq1 to -1
                // raises ValueError and leaves the old Cq1 in place. Each assignment is checked
                // alone, so values that are acceptable only together belong in one replace() call.
                TDesign changed = d.Values;
                changed.*member = DesignValue(value, name);
                Check(changed);
                d.Values = changed;
            },
            doc.c_str());
    }
    // The start is handed out as a reference into the design, so d.start.VCres = 200 changes the
    // design itself.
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
                // os.fspath gives the text of a pathlib.Path and raises TypeError for an object
                // that is no path, so a number is not turned into a file name.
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
                // The keys are the constructor's keywords, so Design(**d.to_dict()) has the same
                // circuit values. The start is left out and would be the default one.
                py::dict out;
                for (const TParameter& p : DesignParameters()) out[py::str(PyName(p))] = d.Values.*p.Member;
                return out;
            },
            "The circuit values as a dict (the keywords of Design()).")
        .def(
            "replace", [](const TPyDesign& d, const py::kwargs& kwargs) { return DesignOf(d, kwargs, "replace()"); },
            "A copy with the given values changed (the keywords of Design()).")
        .def("__eq__",
             [](const TPyDesign& a, const py::object& other) -> py::object {
                 // NotImplemented is returned, not raised: Python then tries the other operand and
                 // finally falls back to identity, so comparing with an unrelated object gives
                 // False.
                 if (!py::isinstance<TPyDesign>(other)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
                 const TPyDesign& b = other.cast<const TPyDesign&>();
                 // The start counts as part of the design, and its four values are compared
                 // exactly, with no tolerance.
                 return py::bool_(a.Values == b.Values && a.Start.VCres == b.Start.VCres &&
                                  a.Start.Ih == b.Start.Ih && a.Start.I2 == b.Start.I2 && a.Start.Vout == b.Start.Vout);
             })

        .def("__repr__",
             [](const TPyDesign& d) {
                 // The start is not shown, so two designs that compare unequal can print alike.
                 std::string text = "Design(";
                 bool first = true;
                 for (const TParameter& p : DesignParameters()) {
                     text += (first ? "" : ", ") + PyName(p) + "=" + py::repr(py::float_(d.Values.*p.Member)).cast<std::string>();
                     first = false;
                 }
                 return text + ")";
             })
        .def(py::pickle([](const TPyDesign& d) { return py::make_tuple(DesignState(d.Values), StartTuple(d.Start)); },
                        [](const py::tuple& t) {
                            // The state is a pair, the circuit values and then the start.
                            if (t.size() != 2) throw py::value_error("not a pickled Design");
                            return TPyDesign{DesignFromState(t[0]), StartFromTuple(t[1].cast<py::tuple>())};
                        }));
    // A tuple in the table's order, which is the order of the repr too; being immutable, it cannot
    // be altered by one user of the module for the others.
    m.attr("DESIGN_VALUES") = [] {
        py::list names;
        for (const TParameter& p : DesignParameters()) names.append(PyName(p));
        return py::tuple(names);
    }();
    m.def("_settings_load", &SettingsLoad, py::arg("path"));
}

}  // namespace bindings
