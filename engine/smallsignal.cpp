#include "engine/smallsignal.h"

#include <Eigen/Dense>
#include <cmath>
#include <numbers>

#include "engine/functions.h"

namespace {

// One period from x with the inputs moved: the next start values and the
// period's mean output; false where the period cannot be computed.
struct TInputs {
    double Ton, Vin, Load;
};
bool Period(TEngine& E, const TDesign& design, bool resistor, const double (&x)[4], const TInputs& in,
            double (&next)[4], double& mean) {
    E.Vcres_0 = x[0];
    E.Ih_0 = x[1];
    E.I2_0 = x[2];
    E.Vout = x[3];
    E.Ton = in.Ton;
    E.Vin = in.Vin;
    if (resistor)
        E.Rload = in.Load;
    else
        E.LoadCurrent = in.Load;
    E.LastError.clear();
    const bool ok = E.CalcPeriod() && E.LastError.empty() && !E.StateChain.empty();
    E.Ton = design.Ton;
    E.Vin = design.Vin;
    if (!ok) return false;
    const TSRCValues::TEndValues end = E.StateChain.back()->End();
    next[0] = end.VCres, next[1] = end.Ih, next[2] = end.I2, next[3] = end.Vout;
    double integral = 0;
    for (const auto& state : E.StateChain) integral += state->VOutIntegral(state->Duration());
    mean = integral / SwitchingPeriod(in.Ton, E.Toff);
    return true;
}

std::complex<double> Response(const TSmallSignal& m, double f, const double (&b)[4], double d) {
    if (!m.Ok) return {NAN, NAN};
    const int n = m.States;
    const std::complex<double> z = std::polar(1.0, 2 * std::numbers::pi * f * m.Period);
    Eigen::MatrixXcd a(n, n);
    Eigen::VectorXcd rhs(n);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) a(i, j) = (i == j ? z : 0.0) - m.A[i][j];
        rhs(i) = b[i];
    }
    const Eigen::VectorXcd x = a.partialPivLu().solve(rhs);
    std::complex<double> y = d;
    for (int i = 0; i < n; ++i) y += m.C[i] * x(i);
    return y;
}

}  // namespace

TSmallSignal SmallSignalModel(const TDesign& design, const TLoad& load) {
    TSmallSignal m;
    if (!(design.Cout > 0) || load.Kind != TLoad::Current) {
        m.Message = "the small-signal model needs the output capacitor (Cout) and the load current or resistor";
        return m;
    }
    TEngine E;
    TRunOptions options;
    options.Ratings = true;
    m.Steady = FindSteadyState(E, design, load, options);
    if (!m.Steady.Ok()) {
        m.Message = m.Steady.Message;
        return m;
    }
    m.Period = design.Period();
    const bool resistor = design.Rload > 0;
    const double x0[4] = {m.Steady.Start.VCres, m.Steady.Start.Ih, m.Steady.Start.I2, m.Steady.Start.Vout};
    const TInputs in0{design.Ton, design.Vin, resistor ? design.Rload : load.Value};
    // A period that starts with the rectifier blocking keeps i_2 at 0 there.
    m.States = 0;
    for (int i = 0; i < 4; ++i)
        if (!(i == 2 && x0[2] == 0)) m.Index[m.States++] = i;
    // Central differences, each step a millionth of its quantity's scale.
    const double iScale = std::max({std::fabs(x0[1]), std::fabs(x0[2]), m.Steady.Ratings.I1Peak, 1e-9});
    const double vScale = std::max({std::fabs(design.Vin), std::fabs(x0[0]), std::fabs(x0[3])});
    const auto column = [&](auto move, double h, double (&dx)[4], double& dy) {
        double xp[4], xm[4], np[4], nm[4], yp = 0, ym = 0;
        TInputs ip = in0, im = in0;
        std::copy(x0, x0 + 4, xp);
        std::copy(x0, x0 + 4, xm);
        move(xp, ip, h);
        move(xm, im, -h);
        if (!Period(E, design, resistor, xp, ip, np, yp) || !Period(E, design, resistor, xm, im, nm, ym)) return false;
        for (int i = 0; i < 4; ++i) dx[i] = (np[i] - nm[i]) / (2 * h);
        dy = (yp - ym) / (2 * h);
        return true;
    };
    bool ok = true;
    for (int c = 0; c < m.States && ok; ++c) {
        const int j = m.Index[c];
        double dx[4] = {}, dy = 0;
        const double h = 1e-6 * (j == 1 || j == 2 ? iScale : vScale);
        ok = column([j](double (&x)[4], TInputs&, double s) { x[j] += s; }, h, dx, dy);
        for (int r = 0; r < m.States; ++r) m.A[r][c] = dx[m.Index[r]];
        m.C[c] = dy;
    }
    const auto input = [&](auto move, double h, double (&out)[4], double& direct) {
        double dx[4] = {}, dy = 0;
        if (!column(move, h, dx, dy)) return false;
        for (int r = 0; r < m.States; ++r) out[r] = dx[m.Index[r]];
        direct = dy;
        return true;
    };
    ok = ok && input([](double (&)[4], TInputs& u, double s) { u.Ton += s; }, 1e-6 * design.Ton, m.B, m.D);
    ok = ok && input([](double (&)[4], TInputs& u, double s) { u.Vin += s; }, 1e-6 * std::fabs(design.Vin), m.E, m.G);
    const double loadStep = 1e-6 * std::max(std::fabs(in0.Load), resistor ? 1e-3 : iScale);
    ok = ok && input([](double (&)[4], TInputs& u, double s) { u.Load += s; }, loadStep, m.F, m.H);
    if (!ok) {
        m.Message = "a period next to the steady state cannot be computed: " + E.LastError;
        return m;
    }
    m.Ok = true;
    return m;
}

std::complex<double> ControlToOutput(const TSmallSignal& m, double f) { return Response(m, f, m.B, m.D); }
std::complex<double> InputToOutput(const TSmallSignal& m, double f) { return Response(m, f, m.E, m.G); }
std::complex<double> LoadToOutput(const TSmallSignal& m, double f) { return Response(m, f, m.F, m.H); }
