// The converter engine: its process-wide parameter set, results and run log,
// and the circuit states that one switching period is made of.
//
// Circuit (all secondary quantities referred to the primary):
//   half bridge Q1 (high side) / Q2 (low side) with Cq1, Cq2 across them; the
//   mid-point voltage v_mid drives i1 through Cres and Ls1 into Lh (current
//   Ih) in parallel with the secondary branch Ls2, R2 and the rectifier that
//   clamps to ±Vout (current I2); i1 = Ih + I2.
//     v_mid - v_Cres = Ls1·di1/dt + v_Lh,   v_Lh = Lh·dIh/dt,   dv_Cres/dt = i1/Cres
//     rectifier conducting: v_Lh = Ls2·dI2/dt + R2·I2 ± Vout; blocking: I2 = 0
//   v_mid is Vin while Q1 conducts, 0 while Q2 conducts, and in the dead time
//   the node capacitance Cq1 + Cq2 discharged by i1.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "Graph2D.h"
#include "numberformat.h"
#include "settings.h"
#include "statekey.h"

// The last point at which a state's basis functions were evaluated. The
// key is compared bit for bit, so a cached value is exactly the recomputed one.
template <typename TBasis>
struct TPointCache {
    std::uint64_t Key = ~std::uint64_t{0};  // the Undefined pattern: no point yet
    TBasis Values;

    template <typename Compute>
    const TBasis& At(double x, Compute&& compute) {
        const std::uint64_t key = std::bit_cast<std::uint64_t>(x);
        if (key != Key) {
            Values = compute(x);
            Key = key;
        }
        return Values;
    }
};

class TSRCValues {
public:
    virtual ~TSRCValues() = default;
    TSRCValues(const TSRCValues&) = delete;
    TSRCValues& operator=(const TSRCValues&) = delete;

    // A new, unsolved state: a TDShort when the key has the rectifier
    // conducting, a TDOpen otherwise. Its curves go into Graph (if set).
    static std::unique_ptr<TSRCValues> Create(const TStateKey& key);

    // Solves the state after Prev (nullptr: first state of the period). Then
    // T0, TEnd, NextKey and the signals are valid.
    virtual void Solve(const TSRCValues* prev);

    // Signals at local time t (0 at T0).
    virtual double Ih(double t) const = 0;
    virtual double I2(double t) const = 0;
    virtual double VLh(double t) const = 0;
    virtual double VMid(double t) const = 0;
    virtual double VCres(double t) const = 0;
    double I1(double t) const { return Ih(t) + I2(t); }
    double ISec(double t) const;
    double Duration() const { return TEnd - T0; }

    double TEnd = 0;    // absolute end instant
    TStateKey NextKey;  // follower; the none key when there is none
    const TStateKey Key;
    double Vcres0 = 0;  // v_Cres at the start
    double Vq20 = 0;    // v_mid at the start
    double Ih0 = 0;
    double I20 = 0;
    bool Positive = true;  // rectifier polarity: I2 flows (or is about to flow) positive
    double T0 = 0;         // absolute start instant
    // Why the last Solve found no closed form; empty when it did. The period
    // simulation ends the run with this text.
    std::string Failure;

    TItemPtr<TFunction> CurveI1, CurveIh, CurveI2, CurveVLh, CurveVMid, CurveVCres, CurveISec;
    TItemPtr<TBar> EndMarker;

    // Plots one signal of a state over the state's interval [T0, TEnd] (read
    // afresh at each call, so the curve follows a re-solved state).
    class TPFunction : public IFunction {
    public:
        using TMethod = double (TSRCValues::*)(double) const;
        TPFunction(const TSRCValues& state, TMethod method) : State(state), Method(method) {}
        double Eval(double x) const override;

    private:
        const TSRCValues& State;
        TMethod Method;
    };

    // ---- Engine data, shared by all states and both drivers -----------------
    // Parameters in SI units; secondary-side values referred to the primary.
    static inline double Vin = 0;      // input voltage of the half bridge
    static inline double Vout = 0;     // output voltage
    static inline double Vcres_0 = 0;  // resonant capacitor voltage at period start
    static inline double Ih_0 = 0;     // magnetising current at period start
    static inline double I2_0 = 0;     // secondary current at period start (not validated)
    static inline double Cq1 = 0;      // capacitance across Q1
    static inline double Cq2 = 0;      // capacitance across Q2
    static inline double Cres = 0;     // resonant capacitor
    static inline double Ls1 = 0;      // primary leakage inductance
    static inline double Lh = 0;       // magnetising inductance
    static inline double Ls2 = 0;      // secondary leakage inductance
    static inline double R2 = 0;       // secondary series resistance
    static inline double Ton = 0;      // on-time of each switch
    static inline double Toff = 0;     // dead time after each on-time
    static inline double U = 0;        // turns ratio; display and secondary current only

    // Results of the last simulated period.
    static inline double IntIh = 0;    // integral of the magnetising current, A·s
    static inline double Qout = 0;     // charge through the output rectifier, A·s
    static inline double VOnMax = 0;   // largest switch voltage at a turn-on
    static inline double IOnMax = 0;   // largest current at a turn-on
    static inline double IOffMax = 0;  // largest current at a turn-off

    static inline bool ValuesReset = false;
    static inline std::vector<std::unique_ptr<TSRCValues>> StateChain;
    static inline std::string LastError;
    static inline std::vector<std::string> RunLog;
    static inline bool LogEnabled = false;
    static inline TGraph2D* Graph = nullptr;  // not owned
    // Shows a message to the user (a modal box in the window); does nothing
    // unless a front end connects it.
    static inline std::function<void(const std::string&)> ShowMessage;

    // Empties chain, error and log, switches the log off, sets the defaults.
    static void Init();
    // Empties the log and destroys every state of the chain.
    static void FreeStates();
    // Replaces the parameter set by its defaults (U is kept) and clears the results.
    static void InitialValues();
    // Checks the parameters in their fixed order; an invalid one replaces the
    // whole set by the defaults (once: the defaults are valid).
    static void ValidateParameters();
    // The name of the first parameter the validation would reject ("Vin",
    // "Cres", ...), or nullptr when the set is valid.
    static const char* FirstInvalidParameter();
    // Periods simulated since the counter was last set (CalcPeriod runs).
    static inline long PeriodsSimulated = 0;

    // The next gate action after instant t of the period and its instant T,
    // from running sums of Ton and Toff; an action at exactly t is past.
    static TSwitchAction NextSwitchAction(double t, double& T);

    // Makes chain position i hold a state of the given key, keeping the one
    // there if its key matches. False for a key with both switches on.
    static bool EnsureState(int i, const TStateKey& key);
    // Simulates one switching period from Vcres_0, Ih_0, I2_0 as a chain of
    // states. False when the chain broke (text in LastError).
    static bool CalcPeriod();
    // Chains periods towards the periodic steady state: with V >= 0 at that
    // output voltage, otherwise searching the voltage at which the rectifier
    // passes the charge Q per period. Returns the voltage estimate.
    static double SteadyState(double q, double v);
    // One period of a converter switched on from rest.
    static bool TransientStartup();

    // Appends a line to the run log; the text is built only while the log is on.
    template <typename BuildLine>
    static void Log(BuildLine&& build) {
        if (LogEnabled) RunLog.push_back(build());
    }
    // A number as the run log writes it.
    static std::string LogNum(double value) { return FormatGeneral(value, 15); }

protected:
    explicit TSRCValues(const TStateKey& key);

    // Equivalent source and capacitance of the primary loop: the conducting
    // switch's rail and Cres, or in the dead time the node voltage at the
    // start and the node capacitance in series with Cres.
    void EquivalentSource(double& veq, double& ceq) const;
    // v_mid for a charge q moved out of the mid node since the start.
    double MidVoltage(double q) const;
    // The follower and end instant from the scheduled action and the events
    // (local times, in their order of trial); an event applies only when it
    // comes strictly before the current end.
    struct TScheduled {
        TSwitchAction Action;
        TStateKey Follower;
    };
    struct TEvent {
        double Time;
        TStateKey Follower;
    };
    void DecideFollower(TSwitchAction action, std::initializer_list<TScheduled> scheduled,
                        std::initializer_list<TEvent> events);
    // End marker and the "   next state: " log line.
    void FinishSolve();
    // A bound for event searches: no event beyond it can come before the
    // scheduled end, whatever the rounding of the end instants.
    double EventLimit() const;
    // A crossing search starting at f(0) = startValue: the level counts as
    // passed when it lies beyond the start value by more than Vin/10000.
    static bool AlreadyPassed(double startValue, double level, bool rising);
    // The first root of f = level with the slope's sign, searched over one
    // period 2π/ω quarter by quarter; quarters beginning after `limit` are
    // skipped. 1e7 s when none is found.
    static double SearchQuarters(const IFunction& f, const IFunction& df, double level, bool rising, double omega,
                                 double limit);

    static constexpr double Pi = 3.141592653589793;
    static constexpr double NoCrossing = 1e7;  // s: an event that does not happen
};

// Rectifier blocking: i1 = Ih is one undamped sinusoid of the series loop
// Ls1 + Lh with the equivalent capacitance.
class TDOpen : public TSRCValues {
public:
    explicit TDOpen(const TStateKey& key) : TSRCValues(key) {}

    void Solve(const TSRCValues* prev) override;
    double Ih(double t) const override;
    double I2(double t) const override;
    double VLh(double t) const override;
    double VMid(double t) const override;
    double VCres(double t) const override;

    // s·sin(ωt) + c·cos(ωt) with the state's ω.
    struct TPair {
        double S;
        double C;
    };
    // Local time at which the signal reaches Level in the given direction,
    // searched quarter period by quarter period over one period; 0 when it
    // is already passed at the start, 1e7 s when it is not reached. Quarters
    // that begin after `limit` are not searched (a crossing there could not
    // end the state): the result is then 1e7 s as well.
    double FindCrossing(TPair pair, double level, bool rising, double limit = HUGE_VAL) const;

    // sin ωt and cos ωt, shared by the function and its derivative during
    // one crossing search (the root finder asks both at each trial point).
    struct TBasis {
        double Sin = 0, Cos = 0;
    };
    TBasis BasisAt(double t) const;
    static double Combine(TPair f, const TBasis& b) { return f.S * b.Sin + f.C * b.Cos; }

    class TApproxFkt : public IFunction {
    public:
        TApproxFkt(TPair coefs, const TDOpen& owner, TPointCache<TBasis>* cache = nullptr)
            : Coefs(coefs), OwnerState(owner), Cache(cache) {}
        double Eval(double x) const override;

    private:
        TPair Coefs;
        const TDOpen& OwnerState;
        TPointCache<TBasis>* Cache;
    };

    double SinCoef = 0;  // B
    double CosCoef = 0;  // A = Ih0
    double Omega = 0;

private:
    double Charge(double t) const;  // ∫₀ᵗ i dτ
};

// Rectifier conducting: a third-order circuit. Its characteristic cubic has
// one real root r and a complex pair σ ± jω (solved with Cardano), so
//   I2(t) = e^(σt)(K2 cos ωt + S2 sin ωt) + E2 e^(rt) + I2∞
//   Ih(t) = e^(σt)(Kh cos ωt + Sh sin ωt) + Eh e^(rt) + Ih∞
class TDShort : public TSRCValues {
public:
    explicit TDShort(const TStateKey& key) : TSRCValues(key) {}

    void Solve(const TSRCValues* prev) override;
    double Ih(double t) const override;
    double I2(double t) const override;
    double VLh(double t) const override;
    double VMid(double t) const override;
    double VCres(double t) const override;

    // E·e^(rt) + e^(σt)(S·sin ωt + K·cos ωt) with the state's r, σ, ω.
    struct TTriple {
        double E;
        double S;
        double K;
    };
    double Value(TTriple f, double t) const;
    TTriple Derivative(TTriple f) const;
    TTriple Antiderivative(TTriple f) const;
    // As TDOpen::FindCrossing over quarter periods of the oscillating mode,
    // without the amplitude test.
    double FindCrossing(TTriple triple, double level, bool rising, double limit = HUGE_VAL) const;

    // e^(rt), e^(σt), sin ωt and cos ωt at one instant.
    struct TBasis {
        double ExpR = 0, ExpSigma = 0, Sin = 0, Cos = 0;
    };
    TBasis BasisAt(double t) const;
    static double Combine(TTriple f, const TBasis& b) { return f.E * b.ExpR + b.ExpSigma * (f.S * b.Sin + f.K * b.Cos); }

    class TApproxFkt : public IFunction {
    public:
        TApproxFkt(TTriple coefs, const TDShort& owner, TPointCache<TBasis>* cache = nullptr)
            : Coefs(coefs), OwnerState(owner), Cache(cache) {}
        double Eval(double x) const override;

    private:
        TTriple Coefs;
        const TDShort& OwnerState;
        TPointCache<TBasis>* Cache;
    };

    double Poly3 = 0, Poly2 = 0, Poly1 = 0, Poly0 = 0;
    double DepP = 0, DepQ = 0;
    double CubeU = 0, CubeV = 0;
    double I2Exp = 0, IhExp = 0;
    double I2Sin = 0, IhSin = 0;
    double I2Cos = 0, IhCos = 0;
    double I2Inf = 0, IhInf = 0;
    double Omega = 0;
    double RootR = 0;
    double Sigma = 0;

private:
    TTriple PrimaryTriple() const { return {I2Exp + IhExp, I2Sin + IhSin, I2Cos + IhCos}; }
    double Charge(double t) const;  // ∫₀ᵗ i1 dτ
    // Leaves a failed state: zero length, no follower, constant start values.
    void Fail(const std::string& reason);
};
