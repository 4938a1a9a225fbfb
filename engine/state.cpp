// The part of every circuit state that does not depend on its topology.
#include <cmath>
#include <limits>

#include "engine/functions.h"

TSRCValues::TSRCValues(const TStateKey& key) : Key(key) {
    InitKey(NextKey, true);
    if (Graph == nullptr) return;

    // The signal methods are bound through the virtual table, so each curve
    // plots the concrete state's closed form.
    const auto curve = [this](TPFunction::TMethod method, const char* name) {
        auto item = Graph->MakeItem<TFunction>(std::make_unique<TPFunction>(*this, method));
        item->Name = name;
        return item;
    };
    CurveI1 = curve(&TSRCValues::I1, "i_1");
    CurveIh = curve(&TSRCValues::Ih, "i_h");
    CurveI2 = curve(&TSRCValues::I2, "i_2*");
    CurveVLh = curve(&TSRCValues::VLh, "v_Lh");
    CurveVMid = curve(&TSRCValues::VMid, "v_mid");
    CurveVCres = curve(&TSRCValues::VCres, "v_Cres");
    CurveISec = curve(&TSRCValues::ISec, "i_sec");
    Graph->XAxes[0]->Caption = "t";
    // Voltages go against the second vertical axis when the plot has one.
    if (Graph->YAxes.size() > 1)
        for (TFunction* voltage : {CurveVLh.get(), CurveVMid.get(), CurveVCres.get()})
            voltage->YAxis = Graph->YAxes[1].get();
    CurveIh->Style = StyleDashed;
    CurveVLh->Style = StyleDashed;
    CurveI2->Style = StyleDotted;
    CurveVCres->Style = StyleDotted;
    EndMarker = Graph->MakeItem<TBar>(1);
}

std::unique_ptr<TSRCValues> TSRCValues::Create(const TStateKey& key) {
    if (key.D) return std::make_unique<TDShort>(key);
    return std::make_unique<TDOpen>(key);
}

double TSRCValues::ISec(double t) const { return std::fabs(I2(t)) * U; }

double TSRCValues::TPFunction::Eval(double x) const {
    // Both ends belong to the state; outside them the curve has no value.
    if (x < State.T0 || x > State.PlotEnd) return Undefined;
    return (State.*Method)(x - State.T0);
}

TSRCValues::TEndValues TSRCValues::SignalsAt(double t) const { return {Ih(t), I2(t), VCres(t), VMid(t), VLh(t)}; }

void TSRCValues::Solve(const TSRCValues* prev) {
    InitKey(NextKey, true);
    Failure.clear();
    EndValid = false;
    EndEvent = -1;

    if (prev == nullptr) {
        Ih0 = Ih_0;
        I20 = I2_0;
        Vcres0 = Vcres_0;
        Vq20 = Vin;
        // A secondary current that flows backwards across the period boundary
        // keeps flowing backwards: Ls2 does not let it jump to zero.
        Positive = !(I2_0 < 0);
        T0 = 0;
    } else {
        const TEndValues& end = prev->End();
        Ih0 = end.Ih;
        I20 = end.I2;
        Vcres0 = end.VCres;
        Vq20 = end.VMid;
        T0 = prev->TEnd;
        if (prev->Key.D)  // a conducting rectifier (the key makes the state a TDShort)
            Positive = prev->Positive;
        else
            Positive = end.VLh >= 0;  // false for NaN
    }

    // Switching stresses: the mid-point voltage just before a switch closes
    // and the current it takes over, and the current a switch interrupts.
    const auto raise = [](double& maximum, double value) {
        if (value > maximum) maximum = value;
    };
    const double current = std::fabs(Ih0 + I20);
    if (Key.Q1 == swClosed && (prev == nullptr || prev->Key.Q1 != swClosed)) {
        raise(VOnMax, std::fabs(Vq20 - Vin));
        raise(IOnMax, current);
    }
    if (Key.Q2 == swClosed && (prev == nullptr || prev->Key.Q2 != swClosed)) {
        raise(VOnMax, std::fabs(Vq20));
        raise(IOnMax, current);
    }
    if (prev != nullptr && ((Key.Q1 != swClosed && prev->Key.Q1 == swClosed) ||
                            (Key.Q2 != swClosed && prev->Key.Q2 == swClosed)))
        raise(IOffMax, current);

    if (Key.Q1 != swOff) Vq20 = Vin;
    if (Key.Q2 != swOff) Vq20 = 0;

    Log([this] {
        return "  state=" + KeyToStr(Key) + " from t=" + LogNum(T0) + "   Vcres,0=" + LogNum(Vcres0) +
               "   Vq2,0=" + LogNum(Vq20) + "   Ih,0=" + LogNum(Ih0) + "   I2,0=" + LogNum(I20);
    });
}

void TSRCValues::EquivalentSource(double& veq, double& ceq) const {
    if (Key.Q1 != swOff) {
        veq = Vin;
        ceq = Cres;
    } else if (Key.Q2 != swOff) {
        veq = 0;
        ceq = Cres;
    } else {
        veq = Vq20;
        ceq = 1 / (1 / (Cq1 + Cq2) + 1 / Cres);
    }
}

double TSRCValues::MidVoltage(double q) const {
    if (Key.Q1 != swOff) return Vin;
    if (Key.Q2 != swOff) return 0;
    return Vq20 - q / (Cq1 + Cq2);
}

void TSRCValues::ScheduledFollower(TSwitchAction action, std::initializer_list<TScheduled> scheduled) {
    for (const TScheduled& s : scheduled)
        if (s.Action == action) {
            NextKey = s.Follower;
            break;
        }
}

void TSRCValues::TryEvent(double time, const TStateKey& follower, int event) {
    // Strictly before the current end: the scheduled action wins over an event
    // at its instant, and the earlier-tried of two simultaneous events wins.
    if (time < TEnd - T0) {
        NextKey = follower;
        TEnd = T0 + time;
        EndEvent = event;
    }
}

double TSRCValues::FindCrossing(const TSignal& signal, double level, bool rising) {
    // The level counts as passed at the start beyond Vin/10000 (the same
    // number for currents, slopes and charges); times resolve to 1e-13 of
    // the switching period.
    const double period = SwitchingPeriod(Ton, Toff);
    const double t = Modes.FindCrossing(signal, level, rising, EventLimit(), Vin / 10000, 1e-13 * period);
    if (std::isnan(t) && Failure.empty())
        Failure = "A state (" + KeyToStr(Key) + ", @Vcres_0 = " + LogNum(Vcres0) +
                  ") rings too often to find its end (over " + std::to_string(TModes::MaxEvaluations) +
                  " steps)";
    return t;
}

double TSRCValues::EventLimit() const {
    return (TEnd - T0) + 8 * std::numeric_limits<double>::epsilon() * (std::fabs(T0) + std::fabs(TEnd));
}

void TSRCValues::FinishSolve() {
    PlotEnd = TEnd;
    if (EndMarker) EndMarker->Value = T0 + (TEnd - T0);
    Log([this] { return "   next state: " + KeyToStr(NextKey) + "    d=" + LogNum(TEnd - T0); });
}
