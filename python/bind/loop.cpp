// The converter linearised at its steady state with the output capacitor:
// its frequency responses, and a compensator's loop gain and margins (the
// package's loop.py checks the arguments and documents them).
#include <pybind11/complex.h>

#include "core/LoopResponse.h"
#include "engine/smallsignal.h"
#include "python/bind/common.h"

namespace bindings {

namespace {

// The new array is one-dimensional and contiguous, so a plain copy fills it, and the vector can go
// away afterwards. An empty vector gives an array of length 0.
py::array_t<std::complex<double>> Complex(const std::vector<std::complex<double>>& v) {
    py::array_t<std::complex<double>> a(static_cast<py::ssize_t>(v.size()));
    std::copy(v.begin(), v.end(), a.mutable_data());
    return a;
}

// The model at the design's steady state into its load (the resistor, or
// the current given), computed without the interpreter's lock.
TSmallSignal ModelOf(const TPyDesign& d, const TLoad& load) {
    // A refused design raises here, while the lock is still held.
    Check(d.Values);
    TSmallSignal m;
    {
        // The inner scope ends before m.Ok is read, so the lock is back by the time an exception
        // or a Python object is made. Inside it only C++ values are touched.
        py::gil_scoped_release free;
        m = SmallSignalModel(d.Values, load);
    }
    if (!m.Ok) throw py::value_error(m.Message);
    return m;
}

// This one-argument overload serves the loop calls only. None becomes a current of 0 A, which
// leaves the design's load resistor as the load.
TLoad LoadOf(const py::object& iout) { return TLoad::OutputCurrent(iout.is_none() ? 0 : Number(iout, "Iout")); }

py::dict FrequencyResponse(const TPyDesign& d, const py::object& iout, const std::vector<double>& frequencies,
                           const py::object& compensator) {
    const TLoad load = LoadOf(iout);
    const TSmallSignal m = ModelOf(d, load);
    std::vector<std::complex<double>> control, input, loadResponse;
    // Each list gets one entry per frequency in the order given, so the arrays line up with the
    // caller's frequencies by index.
    for (const double f : frequencies) {
        control.push_back(ControlToOutput(m, f));
        input.push_back(InputToOutput(m, f));
        loadResponse.push_back(LoadToOutput(m, f));
    }
    py::dict out;
    out["control"] = Complex(control);
    out["input"] = Complex(input);
    out["load"] = Complex(loadResponse);
    // The output impedance and the normalised plant as the views give them.
    {
        TLoopResponse r;
        {
            // Released for the engine's call alone; the dict entries below need the lock again.
            py::gil_scoped_release free;
            r = LoopResponse(d.Values, load, {}, frequencies);
        }
        std::vector<std::complex<double>> normalised;
        for (std::size_t k = 0; k < r.Control.size(); ++k) normalised.push_back(r.ControlNormalised(k));
        out["impedance"] = Complex(r.Impedance);
        out["start"] = Complex(r.Start);
        out["normalised"] = Complex(normalised);
    }
    // The matrices are cut to the model's own number of states, which sets the shape of A and the
    // length of B, E, F and C.
    const int n = m.States;
    py::array_t<double> a({n, n});
    std::vector<double> b, e, f, c;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) a.mutable_at(i, j) = m.A[i][j];
        b.push_back(m.B[i]), e.push_back(m.E[i]), f.push_back(m.F[i]), c.push_back(m.C[i]);
    }
    // The order here has to match the numbering used by m.Index. With three states and an Index of
    // 0, 1, 3 the list reads VCres, Ih, Vout, and the rows and columns of A follow that same
    // order.
    const char* const names[] = {"VCres", "Ih", "I2", "Vout"};
    py::list states;
    for (int i = 0; i < n; ++i) states.append(names[m.Index[i]]);
    py::dict model;
    model["states"] = states;
    model["A"] = a;
    model["B"] = Array(b);
    model["E"] = Array(e);
    model["F"] = Array(f);
    model["C"] = Array(c);
    model["D"] = m.D;
    model["G"] = m.G;
    model["H"] = m.H;
    model["period"] = m.Period;
    out["model"] = model;
    out["steady"] = Finish(m.Steady, true);
    // Without a compensator the keys "compensator", "loop" and "margins" are absent from the dict,
    // not None.
    if (!compensator.is_none()) {
        const auto k = compensator.cast<std::tuple<double, double, double>>();
        const TCompensator c{std::get<0>(k), std::get<1>(k), std::get<2>(k)};
        std::vector<std::complex<double>> gc, loop;
        for (const double fr : frequencies) {
            gc.push_back(CompensatorResponse(c, fr, m.Period));
            loop.push_back(LoopGain(m, c, fr));
        }
        out["compensator"] = Complex(gc);
        out["loop"] = Complex(loop);
        // The margins are computed from the model and the compensator and are not given the
        // frequency list, so a coarse list does not shift them.
        const TLoopMargins margins = LoopMargins(m, c);
        py::dict g;
        g["crossover"] = margins.Crossover;
        g["phase_margin"] = margins.PhaseMargin;
        g["phase_crossover"] = margins.PhaseCrossover;
        g["gain_margin"] = margins.GainMargin;
        g["spectral_radius"] = ClosedLoopSpectralRadius(m, c);
        out["margins"] = g;
    }
    return out;
}

double GainFor(const TPyDesign& d, const py::object& iout, const std::tuple<double, double, double>& k,
               double crossover) {
    const TSmallSignal m = ModelOf(d, LoadOf(iout));
    // The gain is the unknown, so the tuple's first number is ignored and 1 stands in its place;
    // only the other two shape the compensator.
    const double gain = GainForCrossover(m, {1, std::get<1>(k), std::get<2>(k)}, crossover);
    // Written as a negated comparison so that NaN is refused along with zero and negative gains;
    // "gain <= 0" would let NaN through.
    if (!(gain > 0)) throw py::value_error("no compensator gain gives a crossover there");
    return gain;
}

}  // namespace

// Both functions take everything after the design by keyword, and leaving out Iout passes None on
// to LoadOf.
void BindLoop(py::module_& m) {
    m.def("_gain_for_crossover", &GainFor, py::arg("design"), py::kw_only(), py::arg("Iout") = py::none(),
          py::arg("compensator"), py::arg("crossover"));
    m.def("_frequency_response", &FrequencyResponse, py::arg("design"), py::kw_only(), py::arg("Iout") = py::none(),
          py::arg("frequencies"), py::arg("compensator") = py::none());
}

}  // namespace bindings
