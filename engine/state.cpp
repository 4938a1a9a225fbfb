// The part of every circuit state that does not depend on its topology.
#include <cmath>
#include <limits>

#include "engine/functions.h"

TSRCValues::TSRCValues(TEngine& engine, const TStateKey& key) : Key(key), Engine(engine) { InitKey(NextKey, true); }

std::unique_ptr<TSRCValues> TSRCValues::Create(TEngine& engine, const TStateKey& key) {
    if (key.D) return std::make_unique<TDShort>(engine, key);
    return std::make_unique<TDOpen>(engine, key);
}

double TSRCValues::ISec(double t) const { return std::fabs(I2(t)) * Engine.U; }

TSRCValues::TEndValues TSRCValues::SignalsAt(double t) const {
    return {Ih(t), I2(t), VCres(t), VMid(t), VLh(t), VOut(t)};
}

void TSRCValues::Solve(const TSRCValues* prev) {
    InitKey(NextKey, true);
    Failure.clear();
    EndValid = false;
    EndEvent = -1;

    if (prev == nullptr) {
        Ih0 = Engine.Ih_0;
        I20 = Engine.I2_0;
        Vcres0 = Engine.Vcres_0;
        Vq20 = Engine.Vin;
        Vout0 = Engine.Vout;
        // A secondary current that flows backwards across the period boundary
        // keeps flowing backwards: Ls2 does not let it jump to zero.
        Positive = !(Engine.I2_0 < 0);
        T0 = 0;
    } else {
        const TEndValues& end = prev->End();
        Ih0 = end.Ih;
        I20 = end.I2;
        Vcres0 = end.VCres;
        Vq20 = end.VMid;
        Vout0 = Engine.OutputFilter() ? end.Vout : Engine.Vout;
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
        raise(Engine.VOnMax, std::fabs(Vq20 - Engine.Vin));
        raise(Engine.IOnMax, current);
    }
    if (Key.Q2 == swClosed && (prev == nullptr || prev->Key.Q2 != swClosed)) {
        raise(Engine.VOnMax, std::fabs(Vq20));
        raise(Engine.IOnMax, current);
    }
    if (prev != nullptr && ((Key.Q1 != swClosed && prev->Key.Q1 == swClosed) ||
                            (Key.Q2 != swClosed && prev->Key.Q2 == swClosed)))
        raise(Engine.IOffMax, current);

    if (Key.Q1 != swOff) Vq20 = Engine.Vin;
    if (Key.Q2 != swOff) Vq20 = 0;

    Engine.Log([this] {
        return "  state=" + KeyToStr(Key) + " from t=" + LogNum(T0) + "   Vcres,0=" + LogNum(Vcres0) +
               "   Vq2,0=" + LogNum(Vq20) + "   Ih,0=" + LogNum(Ih0) + "   I2,0=" + LogNum(I20);
    });
}

void TSRCValues::EquivalentSource(double& veq, double& ceq) const {
    if (Key.Q1 != swOff) {
        veq = Engine.Vin;
        ceq = Engine.Cres;
    } else if (Key.Q2 != swOff) {
        veq = 0;
        ceq = Engine.Cres;
    } else {
        veq = Vq20;
        ceq = 1 / (1 / (Engine.Cq1 + Engine.Cq2) + 1 / Engine.Cres);
    }
}

double TSRCValues::MidVoltage(double q) const {
    if (Key.Q1 != swOff) return Engine.Vin;
    if (Key.Q2 != swOff) return 0;
    return Vq20 - q / (Engine.Cq1 + Engine.Cq2);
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
    const double period = SwitchingPeriod(Engine.Ton, Engine.Toff);
    const double t = Modes.FindCrossing(signal, level, rising, EventLimit(), Engine.Vin / 10000, 1e-13 * period);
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
    Engine.Log([this] { return "   next state: " + KeyToStr(NextKey) + "    d=" + LogNum(TEnd - T0); });
}
