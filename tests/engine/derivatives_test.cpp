// The half period's derivatives from the closed forms against central
// differences of whole half periods, over the grid of SRC and LLC designs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/functions.h"
#include "tests/common/designs.h"
#include "tests/common/engine.h"

namespace {

struct THalf {
    double Out[4];  // v_Cres, i_h, i_2 at the end; the charge
    std::string Keys;
};

THalf Half(const double (&x)[3], double v) {
    E.Vcres_0 = x[0];
    E.Ih_0 = x[1];
    E.I2_0 = x[2];
    E.Vout = v;
    THalf h{};
    if (!E.CalcPeriod(true)) return {{NAN, NAN, NAN, NAN}, ""};
    const auto& end = E.StateChain.back()->End();
    h.Out[0] = end.VCres;
    h.Out[1] = end.Ih;
    h.Out[2] = end.I2;
    h.Out[3] = E.Qout;
    for (const auto& s : E.StateChain) h.Keys += KeyToStr(s->Key) + " ";
    return h;
}

TEST(ChainDerivatives, AgreeWithDifferencesOfWholeHalfPeriods) {
    int compared = 0;
    for (const TTestDesign& d : DesignGrid()) {
        SCOPED_TRACE(d.Name);
        E.Init();
        ApplyDesign(E, d);
        const double v = RunSteadyState(E, d);
        if (!E.LastError.empty()) continue;
        const double x[3] = {E.StateChain.front()->Vcres0, E.StateChain.front()->Ih0, E.StateChain.front()->I20};
        const THalf base = Half(x, v);
        ASSERT_FALSE(base.Keys.empty());
        double analytic[4][4];
        ASSERT_TRUE(ChainDerivatives(E, analytic));

        const double vScale = d.Vin;
        const double iScale = d.Vin * std::sqrt(d.Cres / (d.Ls1 + d.Ls2));
        const double outScale[4] = {vScale, iScale, iScale, iScale * d.Period()};
        for (int j = 0; j < 4; ++j) {
            const double h = 1e-6 * (j == 0 || j == 3 ? vScale : iScale);
            double up[3] = {x[0], x[1], x[2]}, down[3] = {x[0], x[1], x[2]};
            double vUp = v, vDown = v;
            if (j < 3) {
                up[j] += h;
                down[j] -= h;
            } else {
                vUp += h;
                vDown -= h;
            }
            const THalf a = Half(up, vUp), b = Half(down, vDown);
            // Where the sequence of states changes within the step the map
            // has a kink, and differences say nothing.
            if (a.Keys != base.Keys || b.Keys != base.Keys) continue;
            const double inScale = j == 0 || j == 3 ? vScale : iScale;
            for (int i = 0; i < 4; ++i) {
                const double difference = (a.Out[i] - b.Out[i]) / (2 * h);
                EXPECT_NEAR(analytic[i][j] * inScale / outScale[i], difference * inScale / outScale[i], 1e-6)
                    << "d out " << i << " / d in " << j;
            }
            ++compared;
        }
    }
    EXPECT_GT(compared, 400);
}

}  // namespace
