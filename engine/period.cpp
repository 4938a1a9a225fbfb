// One switching period as a chain of circuit states.
#include <cmath>

#include "engine/functions.h"

namespace {

// A period walks at most 101 states (positions 0 … 100): a tank that rings
// many times within a switching period, its rectifier turning on and off at
// each peak, needs more than a closed-form period is meant for.
constexpr int MaxStateIndex = 100;
// More end instants in a row than this equal to the one before are a loop
// of states of no duration, which would never reach the period's end.
constexpr int MaxRepeatedEnds = 4;

// Why a solved state cannot be continued, or empty.
std::string FailureOf(const TSRCValues& state) {
    if (!state.Failure.empty()) return state.Failure;
    const TSRCValues::TEndValues& end = state.End();
    if (!std::isfinite(state.TEnd) || !std::isfinite(end.Ih) || !std::isfinite(end.I2) ||
        !std::isfinite(end.VCres) || !std::isfinite(end.VMid))
        return "A state (" + KeyToStr(state.Key) + ", @Vcres_0 = " + LogNum(state.Vcres0) +
               ") has no finite solution";
    return {};
}

}  // namespace

bool TEngine::EnsureState(int i, const TStateKey& key) {
    const auto position = static_cast<std::size_t>(i);
    if (position >= StateChain.size())
        StateChain.resize(position + 1);
    else if (StateChain[position] && !(StateChain[position]->Key == key))
        StateChain[position].reset();
    if (key.Q1 != swOff && key.Q2 != swOff) return false;
    if (!StateChain[position]) StateChain[position] = TSRCValues::Create(*this, key);
    return true;
}

bool TEngine::CalcPeriod(bool halfPeriod) {
    PeriodsSimulated += halfPeriod ? 0.5 : 1;
    Log([this] { return " period   Vin=" + LogNum(Vin) + "   Vout=" + LogNum(Vout); });
    LastError.clear();
    bool result = true;
    Qout = IntIh = VOnMax = IOnMax = IOffMax = 0;
    ValidateParameters();

    // Summed in this order, the period end equals the schedule's running sum;
    // so does the half period's end, the instant at which Q2 closes.
    const double periodEnd = halfPeriod ? Ton + Toff : ((Ton + Toff) + Ton) + Toff;
    // NaN or infinite times pass the validation but leave no period to walk.
    if (!std::isfinite(periodEnd) || !std::isfinite(Ton) || !std::isfinite(Toff)) {
        LastError = "The switching times give no finite period (Ton=" + LogNum(Ton) + ", Toff=" + LogNum(Toff) + ")";
        StateChain.clear();
        return false;
    }

    const TStateKey firstKey{swClosed, swOff, I2_0 != 0};  // NaN counts as nonzero
    EnsureState(0, firstKey);
    StateChain[0]->Solve(nullptr);
    int i = 1;
    if (std::string failure = FailureOf(*StateChain[0]); !failure.empty()) {
        result = false;
        LastError = failure;
    } else {
        double x = StateChain[0]->Duration();
        double y = 0;  // the period start: a loop right after the first state shows one later
        int same = 0;
        while (periodEnd > x) {
            const TSRCValues& before = *StateChain[i - 1];
            if (!EnsureState(i, before.NextKey)) {
                result = false;
                LastError = "A state (" + KeyToStr(before.Key) + ", @Vcres_0 = " + LogNum(before.Vcres0) +
                            ") has no follower (nextState = none)";
                break;
            }
            TSRCValues& state = *StateChain[i];
            state.Solve(&before);
            if (std::string failure = FailureOf(state); !failure.empty()) {
                result = false;
                LastError = failure;
                ++i;  // the chain ends with the failed state
                break;
            }
            x = state.Duration() + state.T0;
            same = x == y ? same + 1 : 0;
            if (same > MaxRepeatedEnds) {
                result = false;
                LastError = "Zero Duration Loop detected!";
                break;
            }
            y = x;
            ++i;
            if (i > MaxStateIndex) {
                // The period is not complete: no result can be taken from it.
                result = false;
                LastError = "Too many states!";
                break;
            }
        }
    }

    StateChain.resize(static_cast<std::size_t>(i));
    // A view of the period ends at 2·(Ton + Toff), which can exceed the summed
    // end by a rounding step: that instant still belongs to the last state.
    if (result && i > 0 && StateChain[static_cast<std::size_t>(i) - 1]) {
        TSRCValues& last = *StateChain[static_cast<std::size_t>(i) - 1];
        const double shownEnd = halfPeriod ? Ton + Toff : 2 * (Ton + Toff);
        if (last.TEnd >= periodEnd && shownEnd > last.PlotEnd) last.PlotEnd = shownEnd;
    }
    return result;
}

bool TEngine::TransientStartup() {
    I2_0 = 0;
    Ih_0 = 0;
    Vcres_0 = Vin * 0.5;
    return CalcPeriod();
}
