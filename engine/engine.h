// The engine: one converter under study, the start values of its switching
// period, the results its circuit states add up while a period is simulated,
// the last error and the run log. A run's state lives here and nowhere else:
// the value API makes an engine per call or runs on one the caller owns (one
// per thread that runs), so engines on different threads are independent.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/design.h"
#include "engine/filtermodes.h"
#include "engine/statekey.h"
#include "numeric/numberformat.h"
#include "numeric/siformat.h"

class TSRCValues;

// A number as the run log writes it.
inline std::string LogNum(double value) { return FormatGeneral(value, 15); }
// A figure in a message, as the entries show figures: "270.65A".
inline std::string MessageNum(double value, const char* unit) { return FormatSI(value, 5) + unit; }

// What the steady-state search holds: the output voltage, or the charge per
// period the rectifier passes (0: the tank without load, at the voltage its
// v_Lh just reaches).
struct TPeriodTarget {
    enum TKind { Charge, Voltage };
    TKind Kind = Charge;
    double Value = 0;  // A·s or V
    static TPeriodTarget ChargePerPeriod(double q) { return {Charge, q}; }
    static TPeriodTarget OutputVoltage(double v) { return {Voltage, v}; }
};

// What the last steady-state search came to (LastError says it in words).
enum class TSteadyOutcome { Found, BeyondReach, NotFound };

// The circuit's values are a design's (Vin, Cq1, … as the design table
// lists them, in SI units, primary-referred), so that a value added to the
// design is the engine's at once; the engine adds the period's start values
// and output voltage, its results and its states.
class TEngine : public TDesign {
public:
    // Starts with the defaults: no states, no error, the log off.
    TEngine();
    ~TEngine();
    TEngine(const TEngine&) = delete;
    TEngine& operator=(const TEngine&) = delete;

    double Vout = 0;     // output voltage (with an output capacitor: at the period's start)
    double Vcres_0 = 0;  // resonant capacitor voltage at period start
    double Ih_0 = 0;     // magnetising current at period start
    double I2_0 = 0;     // secondary current at period start (not validated)
    // The voltage v_Lh must reach for the rectifier to conduct: Vout and the
    // drop of the two conducting diodes, referred to the primary.
    double Clamp() const { return Vf == 0 ? Vout : Vout + 2 * U * Vf; }
    // The diodes' drop alone, referred to the primary.
    double DiodeDrop() const { return Vf == 0 ? 0 : 2 * U * Vf; }
    // With an output capacitor the output voltage is a state of the closed
    // forms: the capacitor and the load resistor referred to the primary,
    // and the constant current the load draws where it is no resistor.
    bool OutputFilter() const { return Cout > 0; }
    double OutputCapacitance() const { return Cout / (U * U); }
    double LoadResistance() const { return Rload * U * U; }  // 0: none
    double LoadCurrent = 0;  // A, primary-referred (with an output capacitor and no load resistor)
    // The fourth-order states' modes by their matrix (engine/filtermodes.h).
    // (Each engine its own: engines on different threads share nothing.)
    TFilterModesMemo FilterMemo;

    // Results of the last simulated period.
    double IntIh = 0;    // integral of the magnetising current, A·s
    double Qout = 0;     // charge through the output rectifier, A·s
    double VOnMax = 0;   // largest switch voltage at a turn-on
    double IOnMax = 0;   // largest current at a turn-on
    double IOffMax = 0;  // largest current at a turn-off

    // Set when an invalid parameter set was replaced by the defaults.
    bool ValuesReset = false;
    // The states of the last simulated period, in time order; kept between
    // runs so that a position asked for the same key reuses its state.
    std::vector<std::unique_ptr<TSRCValues>> StateChain;
    std::string LastError;
    std::vector<std::string> RunLog;
    bool LogEnabled = false;
    // Periods simulated since the counter was last set (CalcPeriod runs; a
    // half period counts one half).
    double PeriodsSimulated = 0;

    // The circuit values as one design, and the design handed to them.
    TDesign CurrentDesign() const { return *this; }
    void SetDesign(const TDesign& d) { static_cast<TDesign&>(*this) = d; }
    // Empties chain, error and log, switches the log off, sets the defaults.
    void Init();
    // Empties the log and destroys every state of the chain.
    void FreeStates();
    // Replaces the parameter set by its defaults (U is kept) and clears the results.
    void InitialValues();
    // Checks the parameters in their fixed order; an invalid one replaces the
    // whole set by the defaults (once: the defaults are valid).
    void ValidateParameters();
    // What the validation asks of one parameter.
    struct TParameterRule {
        enum TRange { Defined, NotNegative, Positive };
        const char* Name;  // "Vin", "Cres", ...
        double TEngine::*Value;
        TRange Range;
        bool Accepts(double value) const;
        const char* Requirement() const;  // "it must not be negative", ...
    };
    // The first parameter the validation would reject, in its fixed order (Vin,
    // the period's start, then the rest of the design table but the turns
    // ratio, which the defaults keep), or nullptr when the set is valid.
    const TParameterRule* FirstInvalidParameter() const;

    // The next gate action after instant t of the period and its instant T,
    // from running sums of Ton and Toff; an action at exactly t is past.
    TSwitchAction NextSwitchAction(double t, double& T);

    // Makes chain position i hold a state of the given key, keeping the one
    // there if its key matches. False for a key with both switches on.
    bool EnsureState(int i, const TStateKey& key);
    // Simulates one switching period from Vcres_0, Ih_0, I2_0 as a chain of
    // states. False when the chain broke or the period needed more than 101
    // states (text in LastError).
    // With halfPeriod, the chain ends where Q2 closes, at Ton + Toff: the
    // steady-state search uses the half-wave symmetry of the half bridge.
    bool CalcPeriod(bool halfPeriod = false);
    // The periodic steady state, found by shooting (Newton on the period
    // map) at the target. Leaves the periodic period in the chain and its end
    // values as the next start values; returns the voltage found (Vin/2 when
    // it was given). When no periodic state is found, or the load is beyond
    // reach, SteadyOutcome and LastError say so.
    double SteadyState(const TPeriodTarget& target);
    // With an output capacitor: the periodic steady state its load sets, the
    // output voltage a start value like the others. Returns the output
    // voltage at the period's start (NaN where none is found: SteadyOutcome
    // and LastError say so); leaves the period in the chain.
    double FilterSteadyState();
    // The held output's steady state into the load resistor alone (no
    // capacitor): at the voltage where the period passes the resistor's
    // current. Returns that voltage (NaN: none, LastError says why).
    double HeldResistorSteadyState();
    // The wanted charge per period of the last steady-state search; negative
    // when the voltage was given.
    double WantedCharge = -1;
    TSteadyOutcome SteadyOutcome = TSteadyOutcome::Found;
    // How far the period in the chain is from periodic: the largest change
    // over the period of v_Cres, Ih and I2, each relative to its peak in the
    // period.
    double PeriodicityResidual() const;
    // One period of a converter switched on from rest.
    bool TransientStartup();

    // Appends a line to the run log; the text is built only while the log is on.
    template <typename BuildLine>
    void Log(BuildLine&& build) {
        if (LogEnabled) RunLog.push_back(build());
    }
};
