#include "core/PeriodCurves.h"

namespace {

// One waveform of a state, as the plot asks for it.
class TWaveFunction : public IFunction {
public:
    TWaveFunction(TPeriodState state, TWave wave) : State(state), Wave(wave) {}
    double Eval(double x) const override { return WaveAt(State, Wave, x); }

private:
    TPeriodState State;
    TWave Wave;
};

}  // namespace

void TPeriodCurves::Show(TGraph2D& plot, const TEngine& engine) {
    States.clear();
    for (const TPeriodState state : PeriodStates(engine)) {
        const auto curve = [&](TWave wave, const char* name, std::int32_t style) {
            auto item = plot.MakeItem<TFunction>(std::make_unique<TWaveFunction>(state, wave));
            item->Name = name;
            item->Style = style;
            item->Visible = Shown;
            return item;
        };
        TStateCurves c;
        c.I1 = curve(TWave::I1, "i_1", StyleSolid);
        c.Ih = curve(TWave::Ih, "i_h", StyleDashed);
        c.I2 = curve(TWave::I2, "i_2*", StyleDotted);
        c.VLh = curve(TWave::VLh, "v_Lh", StyleDashed);
        c.VMid = curve(TWave::VMid, "v_mid", StyleSolid);
        c.VCres = curve(TWave::VCres, "v_Cres", StyleDotted);
        // The secondary current can be the largest curve and is drawn in the
        // currents' black like i_1: its own pattern gives it a legend row.
        c.ISec = curve(TWave::ISec, "i_sec", StyleDashDot);
        // Voltages go against the second vertical axis when the plot has one.
        if (plot.YAxes.size() > 1)
            for (TFunction* voltage : {c.VLh.get(), c.VMid.get(), c.VCres.get()}) voltage->YAxis = plot.YAxes[1].get();
        c.End = plot.MakeItem<TBar>(1);
        c.End->Value = StateStart(state) + (StateEnd(state) - StateStart(state));
        c.End->Visible = Shown;
        States.push_back(std::move(c));
    }
}

void TPeriodCurves::SetVisible(bool visible) {
    Shown = visible;
    for (TStateCurves& c : States) {
        for (TFunction* f : {c.I1.get(), c.Ih.get(), c.I2.get(), c.VLh.get(), c.VMid.get(), c.VCres.get(), c.ISec.get()})
            f->Visible = visible;
        c.End->Visible = visible;
    }
}
