// The period map's derivatives from the closed forms. Within a state the
// circuit is linear: at a fixed local time its signals are affine in the
// state's start values and the output voltage, so a difference of two fits
// is their derivative up to rounding. The state's end then moves with its
// ending event (dt = −dg/ġ for the event's gap g) or, for a switch action,
// with the start instant alone (the schedule is absolute).
#include <cmath>

#include "engine/functions.h"

namespace {

// What a state gives at local time t for the present fit: its end values
// (v_Cres, i_h, i_2, v_mid), the gap of its ending event and the signed
// charge through the rectifier.
struct TAt {
    double X[4];
    double Gap;
    double Charge;
};

TAt At(const TSRCValues& s, double t) {
    const TSRCValues::TEndValues v = s.SignalsAt(t);
    return {{v.VCres, v.Ih, v.I2, v.VMid}, s.EndEvent >= 0 ? s.EventGap(s.EndEvent, t) : 0, s.RectifiedCharge(t)};
}

// The state's start values as its fit reads them: v_Cres, i_h, i_2, v_mid.
double* StartValue(TSRCValues& s, int i) {
    switch (i) {
    case 0: return &s.Vcres0;
    case 1: return &s.Ih0;
    case 2: return &s.I20;
    default: return &s.Vq20;
    }
}

}  // namespace

bool ChainDerivatives(TEngine& E, double (&out)[4][4]) {
    if (E.StateChain.empty()) return false;
    // dq[i][j]: start value i of the present state over parameter j (the
    // first state's v_Cres, i_h, i_2 and Vout); dT0[j]: its start instant.
    double dq[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 0}};
    double dT0[4] = {0, 0, 0, 0};
    double dQ[4] = {0, 0, 0, 0};
    const double vScale = std::max(std::fabs(E.Vin), std::fabs(E.Vout)) + 1e-300;
    const double iScale = vScale * std::sqrt(E.Cres / (E.Ls1 + E.Ls2));
    for (std::size_t k = 0; k < E.StateChain.size(); ++k) {
        TSRCValues& s = *E.StateChain[k];
        if (!s.Failure.empty()) return false;
        const double d = s.Duration();
        // A state whose switch conducts holds the node at the rail.
        if (s.Key.Q1 != swOff || s.Key.Q2 != swOff)
            for (double& v : dq[3]) v = 0;
        if (d == 0) continue;  // passes its start on unchanged

        // Partial derivatives at the fixed local time d: by the start values
        // (columns 0 … 3) and by Vout (column 4).
        const TAt base = At(s, d);
        double p[6][5];  // rows: v_Cres, i_h, i_2, v_mid, gap, charge
        bool ok = true;
        for (int c = 0; c < 5 && ok; ++c) {
            double* value = c < 4 ? StartValue(s, c) : &E.Vout;
            const double saved = *value;
            const double h = 1e-4 * ((c == 1 || c == 2) ? std::max(iScale, std::fabs(saved)) : std::max(vScale, std::fabs(saved)));
            *value = saved + h;
            ok = s.Fit(true);
            const TAt moved = At(s, d);
            *value = saved;
            for (int i = 0; i < 4; ++i) p[i][c] = (moved.X[i] - base.X[i]) / h;
            p[4][c] = (moved.Gap - base.Gap) / h;
            p[5][c] = (moved.Charge - base.Charge) / h;
        }
        if (!s.Fit(true) || !ok) return false;

        // The end's rates: dv_Cres/dt = i_1/Cres, di_h/dt = v_Lh/Lh, the
        // secondary current's slope, and the node discharged by i_1 in the
        // dead time.
        const TSRCValues::TEndValues v = s.SignalsAt(d);
        const double i1 = v.Ih + v.I2;
        // (A conducting state's event 0 is I2 back at zero: its rate is I2's slope.)
        const double i2Rate = s.Key.D ? s.EventRate(0, d) : 0;
        const bool held = s.Key.Q1 != swOff || s.Key.Q2 != swOff;
        const double rate[4] = {i1 / E.Cres, v.VLh / E.Lh, i2Rate, held ? 0 : -i1 / (E.Cq1 + E.Cq2)};
        const double gapRate = s.EndEvent >= 0 ? s.EventRate(s.EndEvent, d) : 0;
        if (s.EndEvent >= 0 && !(std::fabs(gapRate) > 0 && std::isfinite(gapRate))) return false;
        const double sign = base.Charge < 0 ? -1 : 1;

        double next[4][4];
        for (int j = 0; j < 4; ++j) {
            double fixed[6];
            for (int i = 0; i < 6; ++i) {
                fixed[i] = p[i][4] * (j == 3 ? 1 : 0);
                for (int c = 0; c < 4; ++c) fixed[i] += p[i][c] * dq[c][j];
            }
            const double dd = s.EndEvent >= 0 ? -fixed[4] / gapRate : -dT0[j];
            for (int i = 0; i < 4; ++i) next[i][j] = fixed[i] + rate[i] * dd;
            if (s.Key.D) dQ[j] += sign * (fixed[5] + v.I2 * dd);
            dT0[j] += dd;
        }
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) dq[i][j] = next[i][j];
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) out[i][j] = dq[i][j];
    for (int j = 0; j < 4; ++j) out[3][j] = dQ[j];
    for (const auto& row : out)
        for (double v : row)
            if (!std::isfinite(v)) return false;
    return true;
}
