/*
 * Prints the text summary of a batch run to a stream, from results computed before the call; the
 * arithmetic done here is limited to conversions, an average and counts. WriteSummary is the
 * entry: the gain, map and response views are handed to writers of their own and end early, while
 * the other views share a title, the operating point, a block chosen by view and a common tail.
 * Secondary values are derived from primary-referred ones with the factor U: voltages are divided
 * by it, currents multiplied.
 */
#include "cli/Summary.h"

#include <cstdio>

#include "core/SIValue.h"
#include "numeric/numberformat.h"
#include "plot/Graph2D.h"

namespace {

// Builds a table with one row per frequency and two columns per load. The curves are aligned
// first, then the rows are put together across them, because the output runs line by line while
// the data is kept curve by curve.
void WriteGainSummary(std::ostream& out, const TGainFamily& family) {
    // A value that is not a number is shown as a dash without a unit, so a gap in a curve keeps
    // its place in the table.
    const auto si = [](double v, const char* unit) {
        return std::isnan(v) ? std::string("-") : TGraph2D::FormatSI(v, 4) + unit;
    };
    out << "Output voltage over the switching frequency (Ton = 1/(2f) - Toff), primary-referred\n";
    out << "  f_r1 (Ls1 + Ls2, Cres) " << TGraph2D::FormatSI(family.SeriesResonance, 6) << "Hz\n";
    out << "  f_r2 (Ls1 + Lh, Cres)  " << TGraph2D::FormatSI(family.MagnetisingResonance, 6) << "Hz\n";
    out << "  gain M                 V'out / (Vin/2) = V'out / " << si(family.Parameters.Vin / 2, "V") << "\n";
    out << "  each load: exact V'out, then the first-harmonic approximation\n";
    std::string header = "  f         ";
    for (const TGainCurve& c : family.Curves) {
        char cell[64];
        // The 21 characters and the leading space span the two 10-character value columns, with a
        // space before each, that the rows print for a load: 1 + 21 = 2 * (1 + 10).
        std::snprintf(cell, sizeof cell, " %21s", ("I'out " + si(c.Iout, "A")).c_str());
        header += cell;
    }
    out << header << "\n";
    // The rows below read Exact[k] and Fha[k] for every index of Frequencies, so an aligned series
    // must have an entry for each frequency of the family, not just for the points its own curve
    // has.
    std::vector<TGainSeries> series;
    for (std::size_t c = 0; c < family.Curves.size(); ++c) series.push_back(AlignedSeries(family, c));
    for (std::size_t k = 0; k < family.Frequencies.size(); ++k) {
        char cell[64];
        std::snprintf(cell, sizeof cell, "  %-9s", si(family.Frequencies[k], "Hz").c_str());
        // The text is copied out of cell here, which frees the buffer for the value columns that
        // follow.
        std::string line = cell;
        for (const TGainSeries& s : series) {
            std::snprintf(cell, sizeof cell, " %10s %10s", si(s.Exact[k], "V").c_str(), si(s.Fha[k], "V").c_str());
            line += cell;
        }
        out << line << "\n";
    }
    if (const std::string failed = GainFailureText(family); !failed.empty()) out << "  " << failed << "\n";
}

// The frequency response in a few lines: where it was taken, the plant at
// its lowest frequency, the loop's margins.
void WriteResponseSummary(std::ostream& out, const TLoopResponse& r) {
    out << "Frequency response at the steady state with the output capacitor (period-sampled, exact)\n";
    // A failed response without frequencies ends after the heading. One that failed but still has
    // frequencies goes on, prints what it has, and gets its message as the last line.
    if (!r.Ok && r.F.empty()) return;
    out << "  V'out (mean)          " << TGraph2D::FormatSI(r.Vout, 6) << "V\n";
    // This one check covers F, Input and Impedance too, whose first entries are read below: they
    // have to be filled whenever Control is.
    if (!r.Control.empty()) {
        // Amplitude ratio to decibels: a magnitude of 10 gives 20 dB, 0.1 gives -20 dB.
        const auto dB = [](std::complex<double> h) { return FormatGeneral(20 * std::log10(std::abs(h)), 4) + " dB"; };
        out << "  control to output     " << TGraph2D::FormatSI(std::abs(r.Control[0]), 4) << "V/s, "
            << FormatGeneral(std::abs(r.ControlNormalised(0)), 4) << " normalised (" << dB(r.ControlNormalised(0))
            << ") at " << TGraph2D::FormatSI(r.F[0], 4) << "Hz\n";
        out << "  per Hz of f_s         " << TGraph2D::FormatSI(std::abs(r.ControlPerHertz(0)), 4) << "V/Hz\n";
        out << "  input to output       " << FormatGeneral(std::abs(r.Input[0]), 4) << " V/V\n";
        out << "  output impedance      " << TGraph2D::FormatSI(std::abs(r.Impedance[0]), 4) << "Ohm (primary-referred)\n";
    }
    // Margins belong to a closed loop, so they are printed together with the compensator that was
    // used and left out without one.
    if (r.Compensated) {
        out << "  compensator           gain " << TGraph2D::FormatSI(r.Used.Gain, 4) << "s/(V s), zero "
            << TGraph2D::FormatSI(r.Used.Zero, 4) << "Hz, pole " << TGraph2D::FormatSI(r.Used.Pole, 4) << "Hz\n";
        out << "  loop                  " << MarginsText(r) << "\n";
    }
    if (!r.Ok) out << "  " << r.Message << "\n";
}

// The operating map in a few lines: what was mapped, how many points could
// be regulated and why the others could not, the frequency range the
// controller needs, the hard turn-ons and the worst cases.
void WriteMapSummary(std::ostream& out, const TOperatingMap& map, double u) {
    const auto si = [](double v, const char* unit) {
        return std::isnan(v) ? std::string("-") : TGraph2D::FormatSI(v, 5) + unit;
    };
    const TMapRequest& r = map.Request;
    // With u = 10, a regulated 120 V primary-referred is shown as 12 V secondary, and a load of 1
    // A below as 10 A. u must not be zero.
    out << "Operating map: V'out regulated to " << si(r.Vout, "V") << " (" << si(r.Vout / u, "V") << " secondary)\n";
    out << "  input voltage         " << si(r.VinMin, "V") << " .. " << si(r.VinMax, "V") << " in " << map.Vin.size()
        << " points\n";
    out << "  load current          " << si(r.IoutMin, "A") << " .. " << si(r.IoutMax, "A") << " in " << map.Iout.size()
        << " points primary-referred (" << si(r.IoutMin * u, "A") << " .. " << si(r.IoutMax * u, "A")
        << " secondary)\n";
    out << "  frequency limits      " << si(r.FMin, "Hz") << " .. " << si(r.FMax, "Hz") << "\n";
    out << "  regulated             " << map.Count(TMapReason::Ok) << " of " << map.Points.size() << " points\n";
    // A reason that no point has gets no line. The order of this list is the order of the output.
    for (const TMapReason reason : {TMapReason::GainTooLow, TMapReason::AboveFMax, TMapReason::NoSteadyState})
        if (const std::int64_t n = map.Count(reason); n > 0) {
            char line[80];
            // The padding to 21 characters and the space after it bring the count under the values
            // of the fixed labels around it. The cast makes the argument fit %lld on platforms
            // where the 64-bit type is a plain long.
            std::snprintf(line, sizeof line, "  %-21s %lld points\n", MapReasonName(reason), static_cast<long long>(n));
            out << line;
        }
    out << "  frequency range       " << si(map.FrequencyMin(), "Hz") << " .. " << si(map.FrequencyMax(), "Hz") << "\n";
    // Counts points, not switches: a point where Q1 and Q2 both turn on hard adds one, as does a
    // point where just one of them does. Points that are not regulated or have no valid ratings
    // are left out, so a count of 0 says nothing about them.
    std::int64_t hard = 0;
    for (const TMapPoint& p : map.Points)
        if (p.Ok() && p.State.Ratings.Valid && !(p.State.Ratings.Q1.TurnOn.Soft && p.State.Ratings.Q2.TurnOn.Soft))
            ++hard;
    out << "  hard turn-on          " << hard << " points\n";
    out << "  periods simulated     " << map.Periods << "\n";
    out << "worst cases:\n";
    for (const std::string& line : MapWorstLines(map)) out << "  " << line << "\n";
}

}  // namespace

namespace {

// The tolerance analysis in a few lines: what was drawn, the yield and the
// spread of the figures that size the parts.
void WriteToleranceSummary(std::ostream& out, const TToleranceRequest& request, const TToleranceSummary& s) {
    std::string parts;
    // Relative is a fraction, so 0.05 is shown as 5 %. Part is dereferenced without a check and
    // must point to a part.
    for (const TPartTolerance& t : request.Tolerances)
        parts += (parts.empty() ? "" : ", ") + std::string(t.Part->Name) + " " + FormatGeneral(100 * t.Relative, 4) + " %";
    out << "tolerance analysis (" << DistributionName(request.Distribution) << ", " << parts << ", seed "
        << request.Seed << "):\n";
    out << "  units                 " << s.Samples << ", " << s.Found << " with a steady state\n";
    // Without limits there is nothing for a unit to be within, so the yield is left out. Yield is
    // a fraction too: 0.9876 is printed as 98.76 %.
    if (!s.Limits.empty()) {
        char line[120];
        std::snprintf(line, sizeof line, "  within the limits     %lld (yield %.4g %%)\n", static_cast<long long>(s.Within),
                      100 * s.Yield);
        out << line;
    }
    out << "  figure                    min        0.1 %      median     99.9 %     max\n";
    for (const TFigureSummary& f : s.Figures) {
        char line[200];
        // The columns follow the heading above: entries 0, 2 and 4 of Quantiles are the 0.1 %
        // point, the median and the 99.9 % point. Quantiles must therefore have at least five
        // entries in this order; entries 1 and 3 are not shown.
        std::snprintf(line, sizeof line, "  %-20s %10s %10s %10s %10s %10s\n", f.Name.c_str(),
                      TGraph2D::FormatSI(f.Min, 4).c_str(), TGraph2D::FormatSI(f.Quantiles[0], 4).c_str(),
                      TGraph2D::FormatSI(f.Quantiles[2], 4).c_str(), TGraph2D::FormatSI(f.Quantiles[4], 4).c_str(),
                      TGraph2D::FormatSI(f.Max, 4).c_str());
        out << line;
    }
}

}  // namespace

// The view picks the title and the block in the middle. calcI affects nothing but the title of the
// steady state, pass supplies U and the output values aimed at, and written pairs a label with the
// path of a file, listed last.
void WriteSummary(std::ostream& out, TView view, bool calcI, const TFigures& f, const TPassResult& pass,
                  const std::vector<std::pair<const char*, std::string>>& written) {
    const auto si = [](double v, const char* unit) { return TGraph2D::FormatSI(v, 4) + unit; };
    const TPeriodFigures& period = f.Result.Run.Figures;
    // These views return here, before the title, the error, the ratings and the tolerance
    // analysis. That is why the list of written files is printed in this branch as well as at the
    // end.
    if (view == TView::Gain || view == TView::Map || view == TView::Response) {
        if (view == TView::Gain) WriteGainSummary(out, f.Gain);
        else if (view == TView::Map) WriteMapSummary(out, f.Map, pass.U);
        else WriteResponseSummary(out, f.Result.Loop);
        for (const auto& [what, path] : written)
            out << "  " << what << " written to " << EscapedForMessage(path, 4096) << "\n";
        return;
    }
    const TViewRequest& request = f.Request;
    // The cases are tried in order, so calcI decides only once the transient, start-up and sweep
    // views are ruled out. The soft start and the closed loop add their texts independently, and a
    // start-up run can show both. The inner choices need their parentheses, since + binds more
    // tightly than ?:.
    const std::string title =
        view == TView::Transient ? "Transient start-up (first period from rest)"
        : view == TView::StartUp
            ? "Start-up over " + std::to_string(request.StartUpPeriods) + " periods from rest" +
                  (request.SoftStart.Periods > 0 ? " (soft start: Ton from " +
                                                       TGraph2D::FormatSI(request.SoftStart.Ton0, 6) + "s over " +
                                                       std::to_string(request.SoftStart.Periods) + " periods)"
                                                 : std::string()) +
                  (request.LoopClosed ? " with the loop closed on " + TGraph2D::FormatSI(request.Loop.Reference, 5) +
                                            "V (reference rising over " + std::to_string(request.Loop.RampPeriods) +
                                            " periods)"
                                      : std::string())
        : view == TView::Sweep ? "Switching stresses over the load current"
        : calcI                ? "Steady state, output current given"
                               : "Steady state, output voltage given";
    out << title << "\n";
    // Printed when the on-time was solved for rather than given; the voltage and current beside it
    // are the targets in pass, not results of the run.
    if (f.Solved)
        out << "  solved Ton            " << TGraph2D::FormatSI(f.Solution.Ton, 10) << "s for V'out = "
            << si(pass.Vout, "V") << " at I'out = " << si(pass.IoutValue, "A") << "\n";
    out << "  switching frequency   " << TGraph2D::FormatSI(f.Frequency, 10) << "Hz\n";
    // This test looks at the result and not at the view, and comes before the start-up test, so a
    // result that holds a sweep is printed as a table whatever the view.
    if (f.Result.Sweep) {
        out << "  load current          0 .. " << si(pass.IoutValue, "A") << " in " << f.Result.Points.size()
            << " points (primary-referred)\n";
        out << "      I'out      V'out      V on       I on       I off\n";
        for (const TSweepPoint& p : f.Result.Points) {
            char line[160];
            std::snprintf(line, sizeof line, "  %10s %10s %10s %10s %10s\n", si(p.I, "A").c_str(),
                          si(p.Vout, "V").c_str(), si(p.VOn, "V").c_str(), si(p.IOn, "A").c_str(),
                          si(p.IOff, "A").c_str());
            out << line;
        }
    } else if (view == TView::StartUp) {
        const TStartUpRun& run = f.Result.StartUp;
        const TStartUpExtremes e = StartUpExtremes(run);
        out << "  output voltage        " << si(f.OutputVoltage, "V") << " primary-referred, "
            << si(f.OutputVoltage / pass.U, "V") << " secondary\n";
        // A Settled of 0 or more counts as settled and gets the wording with the 1e-6 criterion; a
        // negative one leaves the whole text to SettledText.
        out << "  settled               "
            << (run.Settled >= 0 ? "from " + SettledText(run) + " on (each period starts within 1e-6 of the periodic steady state)"
                                 : SettledText(run))
            << "\n";
        // The extremes are left out unless the peak has a positive period number. The v_Cres lines
        // depend on the same check.
        if (e.I1PeakPeriod > 0) {
            out << "  largest |i_1| peak    " << si(e.I1Peak, "A") << " in period " << e.I1PeakPeriod << "\n";
            out << "  v_Cres of the run     " << si(e.VCresMax, "V") << " max in period " << e.VCresMaxPeriod << ", "
                << si(e.VCresMin, "V") << " min in period " << e.VCresMinPeriod << "\n";
        }
        if (const THardPeriods hard = HardPeriods(run); hard.Count > 0)
            out << "  hard turn-on          " << hard.Switches << " in " << hard.Count << " period"
                << (hard.Count > 1 ? "s" : "") << " (" << hard.Ranges << ")"
                << (hard.Capacitive ? ", capacitive mode" : "") << "\n";
        for (const TOutputResponse& r : run.Responses)
            out << "  output                " << ResponseText(r, pass.U) << " (secondary)\n";
        // The mean current is the charge delivered divided by the period: 10 uC in 10 us is 1 A
        // primary-referred, and with U = 8 that makes 8 A secondary.
        const double delivered = period.Qout / f.Parameters.Period();
        out << "  last period delivers  " << si(delivered, "A") << " primary-referred (Q_out / T), "
            << si(delivered * pass.U, "A") << " secondary\n";
        out << "  switch turn-on        " << si(period.VOnMax, "V") << ", " << si(period.IOnMax, "A") << "\n";
        out << "  switch turn-off       " << si(period.IOffMax, "A") << "\n";
    } else {
        // Reached by the steady and transient views when there is no sweep.
        out << "  output voltage        " << si(f.OutputVoltage, "V") << " primary-referred, "
            << si(f.OutputVoltage / pass.U, "V") << " secondary\n";
        out << "  output current        " << si(f.OutputCurrent, "A") << " primary-referred, "
            << si(f.OutputCurrent * pass.U, "A") << " secondary\n";
        out << "  switch turn-on        " << si(period.VOnMax, "V") << ", " << si(period.IOnMax, "A") << "\n";
        out << "  switch turn-off       " << si(period.IOffMax, "A") << "\n";
    }
    if (view == TView::Steady) {
        char line[120];
        std::snprintf(line, sizeof line, "  periodic to           %.1e of each quantity's peak\n",
                      period.PeriodicityResidual);
        out << line;
        // The charge error is shown only where a positive charge was asked for. Both errors are
        // printed in powers of ten with two digits, 0.000012 as 1.2e-05.
        if (period.ChargeWanted > 0) {
            std::snprintf(line, sizeof line, "  charge per period     %.1e from the wanted\n", period.ChargeError);
            out << line;
        }
    }
    if (!f.Switching.empty()) out << "  switching             " << f.Switching << "\n";
    out << "  periods simulated     " << f.Periods << "\n";
    // An error does not end the summary: the ratings and the files written still follow when there
    // are any.
    if (!f.Error.empty()) out << "  error                 " << f.Error << "\n";
    if (!f.Ratings.empty()) {
        out << (view == TView::StartUp ? "ratings (the run's largest values, then the last period's):\n"
                                       : "ratings:\n");
        for (const TRatingRow& row : f.Ratings) {
            char line[200];
            // Names are padded to 32 characters so that the texts start in one column; a longer
            // name is not cut but pushes its text to the right.
            std::snprintf(line, sizeof line, "  %-32s %s\n", row.Name.c_str(), row.Text.c_str());
            out << line;
        }
    }
    // The request goes along with the summary because the heading names the distribution, the
    // parts and the seed, with which the same samples can be asked for again.
    if (f.Toleranced) WriteToleranceSummary(out, f.ToleranceRequest, f.Tolerance.Summary);
    for (const auto& [what, path] : written)
        out << "  " << what << " written to " << EscapedForMessage(path, 4096) << "\n";
}

