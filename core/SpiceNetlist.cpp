#include "core/SpiceNetlist.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>

namespace {

// Shortest text that reads back as the same double, always with '.' whatever
// the user's locale.
std::string Num(double value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Three digits, for the deck's comments and tolerances.
std::string Short(double value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 3);
    return std::string(buffer, result.ptr);
}

std::string SafeFileName(const std::string& name) {
    std::string safe;
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '-' || c == '_';
        safe += plain ? c : '_';
    }
    if (safe.empty() || safe.front() == '.' || safe.front() == '-') safe.insert(0, "x");
    return safe;
}

// Gate edges: short against every time of the circuit, so a switch turns
// within an edge of its instant.
double GateEdge(const TDesign& d) {
    const double period = 2 * (d.Ton + d.Toff);
    return std::min(period * 1e-6, d.Toff > 0 ? d.Toff * 1e-3 : period * 1e-6);
}

// Each period's on-time. An on-time of at least two edges keeps every gate's
// instants in order; one that is no number is the design's.
std::vector<double> OnTimes(const TDesign& d, const TSpiceOptions& o) {
    const std::size_t periods = std::min<std::size_t>(o.TonPerPeriod.size(), SpiceMaxPeriods);
    std::vector<double> ton(o.TonPerPeriod.begin(), o.TonPerPeriod.begin() + static_cast<std::ptrdiff_t>(periods));
    for (double& t : ton) t = std::isfinite(t) ? std::max(t, 2 * GateEdge(d)) : d.Ton;
    return ton;
}

}  // namespace

TSpiceDesign SpiceDesignOf(const TResult& steady) {
    TSpiceDesign d;
    d.Design = steady.Design;
    d.Vout = steady.Next.Vout;
    // The period's end, which is its start to within the search's tolerance.
    d.VCres0 = steady.Next.VCres;
    d.Ih0 = steady.Next.Ih;
    d.I20 = steady.Next.I2;
    // The period starts as Q1 turns on; the node is where the last dead time
    // left it (the first state's start value, clamped to the rails).
    d.VMid0 = steady.Chain.empty() ? steady.Design.Vin : steady.Chain.front().VMid0;
    // A voltage given holds the output even with a capacitor, as the engine
    // ran it.
    d.OutputCapacitor = steady.Design.Cout > 0 && steady.Load.Kind == TLoad::Current;
    d.LoadCurrent = d.OutputCapacitor && !(steady.Design.Rload > 0) ? steady.Load.Value : 0;
    return d;
}

double SpiceRunLength(const TSpiceDesign& deck, const TSpiceOptions& o) {
    const TDesign& d = deck.Design;
    if (o.TonPerPeriod.empty()) return 2 * (d.Ton + d.Toff) * std::clamp(o.Periods, 1, SpiceMaxPeriods);
    double length = 0;
    for (const double ton : OnTimes(d, o)) length += 2 * (ton + d.Toff);
    return length;
}

std::string SpiceDataFileFor(const std::string& deckPath) {
    const auto slash = deckPath.find_last_of("/\\");
    std::string name = deckPath.substr(slash == std::string::npos ? 0 : slash + 1);
    const auto dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return SafeFileName(name + ".data");
}

std::string SpiceNetlist(const TSpiceDesign& deck, const TSpiceOptions& o) {
    const TDesign& d = deck.Design;
    const int steps = std::clamp(o.StepsPerPeriod, 10, 1000000);
    const double period = 2 * (d.Ton + d.Toff);
    const std::vector<double> onTimes = OnTimes(d, o);
    const bool modulated = !onTimes.empty();
    // The step ceiling from the shortest period.
    const double shortest = modulated ? 2 * (*std::min_element(onTimes.begin(), onTimes.end()) + d.Toff) : period;
    const double step = shortest / steps;
    const double edge = GateEdge(d);
    const double u = d.U > 0 && std::isfinite(d.U) ? d.U : 1;
    const bool capacitor = deck.OutputCapacitor;
    const bool resistor = capacitor && d.Rload > 0;
    // The capacitor's voltage at t = 0, primary-referred.
    const double vOut0 = o.FromRest ? o.StartVout : deck.Vout;

    // Switches: a conductance 1/RON · (ROFF/RON)^(g − 1) for the gate voltage
    // g from 0 to 1. An abrupt switch (SPICE's SW) turning on hard discharges
    // Cq through a milliohm into the other switch's conducting body diode, a
    // step ngspice cannot take; the smooth one it steps through.
    constexpr double ron = 1e-3, roff = 1e9;
    // Snubber across the rectifier input: when the rectifier turns off, Ls2's
    // last current has only the diodes' leakage to flow into, a time constant
    // of femtoseconds in which the inductors' companion models run out of
    // digits. Rsn ends it within tau, Csn keeps the output voltage off Rsn.
    const double ls2 = o.Transformer ? d.Ls2 / (u * u) : d.Ls2;
    const double vRect = o.Transformer ? deck.Vout / u : deck.Vout;
    const double tau = period * 1e-6;
    const bool snubber = ls2 > 0 && std::isfinite(ls2) && tau > 0;
    const double rsn = snubber ? ls2 / tau : 0, csn = snubber ? tau / rsn : 0;
    // Charge error a step may make on any capacitor (default 1e-14 C): where a
    // body diode takes over tens of amperes from Cq1 and Cq2 the default forces
    // steps of femtoseconds, again past the companion models' digits. 1e-4 of
    // the charge a switch capacitance holds at Vin.
    double chgtol = 1e-4 * std::min(d.Cq1, d.Cq2) * d.Vin;
    if (!(chgtol > 0 && std::isfinite(chgtol))) chgtol = 1e-14;

    double vCres = deck.VCres0, ih = deck.Ih0, i2 = deck.I20, vMid = deck.VMid0;
    if (o.FromRest) {
        vCres = d.Vin / 2;
        ih = i2 = 0;
        vMid = d.Vin;
    }

    std::ostringstream s;
    s << "* Half-bridge resonant converter, written by srccalc\n"
      << "*\n"
      << (o.FromRest ? "* Starts from rest (v_Cres = Vin/2, no current) and runs until it settles.\n"
                     : "* Starts in the periodic steady state the calculator found: every capacitor and\n"
                       "* inductor carries its value at the period's start (Q1 turning on), so the first\n"
                       "* period is already the steady one.\n");
    if (capacitor && o.FromRest)
        s << "* The output capacitor starts "
          << (vOut0 == 0 ? std::string("empty") : "at " + Short(vOut0) + " V (primary-referred)") << ".\n";
    s << "*\n"
      << "* Curves with the calculator's signs:\n"
      << "*   v_mid  = v(mid)        voltage across Q2 (low side)\n"
      << "*   v_Cres = v(mid,c)      Cres from the mid point towards Ls1; rises while i_1 > 0\n"
      << "*   i_1    = i(Ls1)        primary current, from Cres into the transformer\n"
      << "*   i_h    = i(Lh)         magnetising current, from node a to ground\n"
      << (o.Transformer ? "*   i_2*   = i(Ls2)/U      i(Ls2) is the secondary-side current, U the turns ratio\n"
                        : "*   i_2*   = i(Ls2)        secondary current referred to the primary\n")
      << "*   v_Lh   = v(a)          voltage across Lh\n"
      << "*   i_out  = i(Vout)       current into the output (always >= 0 through the bridge)\n";
    if (capacitor)
        s << (o.Transformer ? "*   v_out* = v(out)*U      v(out) is the output voltage on the secondary side\n"
                            : "*   v_out* = v(out)        output voltage referred to the primary\n");
    s << "*\n"
      << "* Near-ideal parts and what they cost in accuracy:\n"
      << "*   switches: 1 mOhm on (adds 1 mOhm to the loop), 1 GOhm off (Vin/1 GOhm leaks),\n"
      << "*     moving smoothly between the two over gate edges of " << Short(edge) << " s;\n"
      << "*     a switch turns within an edge of its instant;\n"
      << "*   diodes: emission coefficient 0.01, about 3.6 mV forward at 1 A (against Vout and\n"
      << "*     Vin), 1 uA reverse, no charge storage;\n";
    if (snubber)
        s << "*   rectifier snubber: " << Short(2 * csn * vRect)
          << " C into Csn at each reversal (2 Csn times the output\n"
          << "*     voltage), its own transient over within some " << Short(tau) << " s (1e-6 of the period);\n";
    s << "*   simulator: charge error per step up to " << Short(chgtol) << " C (chgtol), reltol 1e-5.\n"
      << "*   Together they move the curves by under 0.5 % of their peaks, more where a few\n"
      << "*   millivolts decide the output current (light load at a low input voltage).\n"
      << "*\n"
      << "* The design, primary-referred:\n";
    for (const TParameter& p : DesignParameters()) {
        const double value = p.Member == &TDesign::U ? u : d.*p.Member;
        s << ".param " << p.Name << '=' << Num(value) << "\n";
    }
    if (capacitor)
        s << "* (Cout and Rload are the secondary side's, as entered; Vout is the capacitor's start\n"
          << "* voltage and Iload the load's current, both primary-referred.)\n";
    s << ".param Vout=" << Num(capacitor ? vOut0 : deck.Vout) << " Tper=" << Num(period) << '\n';
    if (capacitor && !resistor) s << ".param Iload=" << Num(deck.LoadCurrent) << '\n';
    s << "\n* Input and half bridge: Q1 from vin to mid, Q2 from mid to ground. Each switch is\n"
      << "* a conductance 1/RON * (ROFF/RON)^(g-1) for its gate voltage g from 0 to 1: smooth,\n"
      << "* so that the simulator can step through a hard turn-on.\n"
      << ".func gsw(g) {" << Num(1 / ron) << "*exp(" << Num(std::log(roff / ron)) << "*(g-1))}\n"
      << "Vin vin 0 DC {Vin}\n"
      << "B1 vin mid I=V(vin,mid)*gsw(V(g1))\n"
      << "B2 mid 0 I=V(mid)*gsw(V(g2))\n"
      << "D1 mid vin DIODE\n"
      << "D2 0 mid DIODE\n"
      << "Cq1 vin mid {Cq1} IC=" << Num(d.Vin - vMid) << '\n'
      << "Cq2 mid 0 {Cq2} IC=" << Num(vMid) << '\n';
    if (modulated) {
        // Each gate's corners, period by period: a line a period.
        std::string g1 = "Vg1 g1 0 PWL(0 1", g2 = "Vg2 g2 0 PWL(0 0";
        double start = 0;
        for (const double ton : onTimes) {
            const double q2On = start + ton + d.Toff, end = start + 2 * (ton + d.Toff);
            g1 += "\n+ " + Num(start + ton) + " 1 " + Num(start + ton + edge) + " 0 " + Num(end) + " 0 " +
                  Num(end + edge) + " 1";
            g2 += "\n+ " + Num(q2On) + " 0 " + Num(q2On + edge) + " 1 " + Num(q2On + ton) + " 1 " +
                  Num(q2On + ton + edge) + " 0";
            start = end;
        }
        s << "* Gates, the on-time Ton_k period by period (Ton and Tper above are the design's):\n"
          << "* period k lasts 2 (Ton_k + Toff), Q1 on for Ton_k from its start, Q2 on for Ton_k\n"
          << "* from Ton_k + Toff\n"
          << g1 << ")\n"
          << g2 << ")\n";
    } else {
        s << "* Gates: Q1 on for Ton from 0 (on already at the start), Q2 on for Ton from Ton + Toff\n"
          << "Vg1 g1 0 PULSE(1 0 {Ton} " << Num(edge) << ' ' << Num(edge) << ' ' << Num(period - d.Ton - edge)
          << " {Tper})\n"
          << "Vg2 g2 0 PULSE(0 1 {Ton+Toff} " << Num(edge) << ' ' << Num(edge) << ' ' << Num(d.Ton - edge)
          << " {Tper})\n";
    }
    s << "\n* Resonant tank and transformer\n"
      << "Cres mid c {Cres} IC=" << Num(vCres) << '\n';
    if (d.R1 > 0)
        s << "Ls1 c a1 {Ls1} IC=" << Num(ih + i2) << '\n' << "R1 a1 a {R1}\n";
    else
        s << "Ls1 c a {Ls1} IC=" << Num(ih + i2) << '\n';
    s << "Lh a 0 {Lh} IC=" << Num(ih) << '\n';
    // A lossless secondary (R2 = 0) as a source of 0 V: a resistor of 0 Ω is
    // no element the simulator takes as it stands.
    const char* const secondaryShort = "VR2 b r DC 0\n";
    // Two of the bridge's diodes conduct at a time: their forward voltages
    // add to the output voltage in the rectifier's DC path.
    const bool drop = d.Vf > 0;
    const char* outputNode = drop ? "pd" : "p";
    const char* const rectifier = capacitor ? "\n* Full-bridge rectifier into the output capacitor and its load\n"
                                            : "\n* Full-bridge rectifier into a stiff output voltage\n";
    // The capacitor and its load on a node of their own: microfarads
    // straight across the floating rectifier output swamp, at the smallest
    // steps, the diodes' leakage that alone sets its potential to ground,
    // and the simulator stalls. The rectifier sees the capacitor's voltage
    // through Eout and charges it with its current through Fout; Vout, a
    // source of 0 V, keeps i(Vout) the output current.
    const auto filter = [&](const char* cout, const char* rload, const char* iload, double vStart) {
        s << "* The output capacitor on node out: Eout copies its voltage to the rectifier's\n"
          << "* output, Fout charges it with the rectifier's current i(Vout)\n"
          << "Vout " << outputNode << " o DC 0\n"
          << "Eout o n out 0 1\n"
          << "Fout 0 out Vout 1\n"
          << "Cout out 0 " << cout << " IC=" << Num(vStart) << '\n';
        if (resistor)
            s << "Rload out 0 " << rload << '\n';
        else
            s << "Iload out 0 DC " << iload << '\n';
    };
    if (o.Transformer) {
        s << "* Ideal transformer U:1 across Lh; the secondary values lie behind it\n"
          << "Etr s 0 a 0 {1/U}\n"
          << "Vsense s s1 DC 0\n"
          << "Ftr a 0 Vsense {1/U}\n"
          << "Ls2 s1 b {Ls2/(U*U)} IC=" << Num(i2 * u) << '\n'
          << (d.R2 > 0 ? "R2 b r {R2/(U*U)}\n" : secondaryShort) << rectifier
          << "D3 r p DIODE\nD4 n r DIODE\nD5 0 p DIODE\nD6 n 0 DIODE\n";
        if (drop) s << "Vf2 p pd DC {2*Vf}\n";
        if (capacitor)
            filter("{Cout}", "{Rload}", "{Iload*U}", vOut0 / u);
        else
            s << "Vout " << outputNode << " n DC {Vout/U}\n";
    } else {
        s << "Ls2 a b {Ls2} IC=" << Num(i2) << '\n'
          << (d.R2 > 0 ? "R2 b r {R2}\n" : secondaryShort) << rectifier
          << "D3 r p DIODE\nD4 n r DIODE\nD5 0 p DIODE\nD6 n 0 DIODE\n";
        if (drop) s << "Vf2 p pd DC {2*Vf*U}\n";
        if (capacitor)
            filter("{Cout/(U*U)}", "{Rload*U*U}", "{Iload}", vOut0);
        else
            s << "Vout " << outputNode << " n DC {Vout}\n";
    }
    if (snubber)
        s << "* Snubber across the rectifier input: ends the leakage inductance's last current\n"
          << "* when the rectifier turns off, where the diodes' leakage alone would stall the\n"
          << "* simulator. Rsn = L/tau, Csn = tau/Rsn for Ls2 on this side as L, tau 1e-6 of the period\n"
          << "Rsn r sn " << Num(rsn) << '\n'
          << "Csn sn 0 " << Num(csn) << '\n';
    s << "\n.model DIODE D(IS=1e-6 N=0.01 RS=0 CJO=0)\n"
      << "* Tighter than the defaults (reltol 1e-3) so that the simulator's own error stays\n"
      << "* below the models'; gear integration does not ring at the switching edges. chgtol\n"
      << "* (default 1e-14 C) would force steps of femtoseconds where a body diode takes over\n"
      << "* tens of amperes from Cq1 and Cq2, past the inductors' digits.\n"
      << ".options method=gear reltol=1e-5 abstol=1e-6 vntol=1e-4 gmin=1e-9 chgtol=" << Short(chgtol) << '\n'
      << ".tran " << Num(step) << ' ' << Num(SpiceRunLength(deck, o)) << " 0 " << Num(step) << " UIC\n"
      << ".save v(mid) v(c) v(a) i(Ls1) i(Lh) i(Ls2) i(Vout)" << (capacitor ? " v(out)" : "") << '\n'
      << "\n.control\n"
      << "run\n"
      << "set wr_singlescale\n"
      << "set wr_vecnames\n"
      << "option numdgt=15\n"
      << "wrdata " << SafeFileName(o.DataFile) << " v(mid) v(mid,c) i(Ls1) i(Lh) i(Ls2) v(a) i(Vout)"
      << (capacitor ? " v(out)" : "") << '\n'
      << "quit\n"
      << ".endc\n"
      << ".end\n";
    return s.str();
}
