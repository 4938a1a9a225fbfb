// The converter engine: its process-wide parameter set, results and run log,
// and the base of the circuit states that one switching period is made of.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "numberformat.h"
#include "settings.h"
#include "statekey.h"

class TGraph2D;

class TSRCValues {
public:
    explicit TSRCValues(const TStateKey& key) : Key(key) {}
    virtual ~TSRCValues() = default;
    TSRCValues(const TSRCValues&) = delete;
    TSRCValues& operator=(const TSRCValues&) = delete;

    TStateKey Key;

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

    // Empties chain, error and log, switches the log off, sets the defaults.
    static void Init();
    // Empties the log and destroys every state of the chain.
    static void FreeStates();
    // Replaces the parameter set by its defaults (U is kept) and clears the results.
    static void InitialValues();
    // Checks the parameters in their fixed order; an invalid one replaces the
    // whole set by the defaults (once: the defaults are valid).
    static void ValidateParameters();

    // The next gate action after instant t of the period and its instant T,
    // from running sums of Ton and Toff; an action at exactly t is past.
    static TSwitchAction NextSwitchAction(double t, double& T);

    // Appends a line to the run log; the text is built only while the log is on.
    template <typename BuildLine>
    static void Log(BuildLine&& build) {
        if (LogEnabled) RunLog.push_back(build());
    }
    // A number as the run log writes it.
    static std::string LogNum(double value) { return FormatGeneral(value, 15); }
};
