#include "cli/BatchRun.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

#include "core/DesignCurves.h"
#include "plot/Graph2D.h"
#include "cli/JsonText.h"
#include "cli/Options.h"
#include "numeric/OutputFile.h"
#include "core/ParameterPass.h"
#include "window/PlotPicture.h"
#include "plot/qt/PlotWidget.h"
#include "core/Ratings.h"
#include "core/SIValue.h"
#include "core/SettingsRecord.h"
#include "core/SpiceNetlist.h"
#include "core/Views.h"
#include "engine/functions.h"
#include "numeric/numberformat.h"

namespace {

using E = TSRCValues;

// Exit statuses.
constexpr int Done = 0;
constexpr int SimulationError = 1;
constexpr int NothingSimulated = 2;  // usage, file or entry errors (or a file not written)

void Report(std::ostream& err, const std::string& message) { err << "srccalc-cli: " << message << "\n"; }

// A full disk or a closed pipe must not pass for success: false (reported)
// when standard output did not take everything.
bool Flushed(std::ostream& out, std::ostream& err) {
    out.flush();
    if (out) return true;
    Report(err, "cannot write the results to standard output");
    return false;
}

// A path or entry text as a message quotes it: escaped and cut.
std::string Quoted(const std::string& text) { return EscapedForMessage(text); }

// The entries: the window's start values, or a file read as the window reads
// it, with the --set overrides. False (reported) when they cannot be had.
bool LoadEntries(const TOptions& options, TSettings& settings, std::ostream& err) {
    settings = TSettings::WindowInitial();
    if (!options.SettingsFile.empty()) {
        std::string error;
        TSettingsReport report;
        if (!LoadSettings(options.SettingsFile, settings, report, error)) {
            Report(err, "cannot read " + Quoted(options.SettingsFile) + ": " + error);
            return false;
        }
        // Lines the reader could not use change nothing, but the user should know they were skipped.
        for (const std::string& line : report.Ignored)
            Report(err, "warning: " + Quoted(options.SettingsFile) + ", ignored " + line);
    }
    for (const auto& [name, value] : options.Sets) {
        const TSettingsKey* key = FindSettingsKey(name);
        if (key == nullptr) {
            Report(err, "unknown key " + Quoted(name) +
                            " (keys are Section.Key as in the settings file, e.g. Elements.Vin, Clocking.Ton, Show.Steps)");
            return false;
        }
        // A whole-number key takes its default or nearest limit for a text it cannot use, as the file does; say so.
        if (const std::string problem = StoredTextProblem(*key, value, TSettings::FileDefaults()); !problem.empty())
            Report(err, "warning: " + Quoted(name) + " = \"" + Quoted(value) + "\" " + problem);
        ApplyStoredText(settings, *key, value, TSettings::FileDefaults());
    }
    return true;
}

// What a run shows besides the plot.
struct TFigures {
    TViewResult Result;
    double Periods = 0;       // periods simulated
    double Frequency = 0;     // switching frequency, Hz
    double OutputVoltage = 0, OutputCurrent = 0, Delivered = 0;  // primary-referred
    // How well the period shown meets what a steady state promises: its end
    // equals its start, and its charge is the one the load current asks for
    // (NaN for the other views).
    double Residual = NAN, ChargeWanted = NAN, ChargeError = NAN;
    // The steady state's ratings and the design with its start values, taken
    // while the engine still holds the period (steady view, state found).
    std::vector<TRatingRow> Ratings;
    std::string Switching;  // how the switches turn on, in words
    bool SteadyFound = false;
    TSpiceDesign Spice;
    TGainFamily Gain;  // the gain view's curves
    TTonSolution Solution;
    bool Solved = false;  // an on-time was solved for (found or not)
};

TFigures RunTheView(const TOptions& options, const TPassResult& pass, const TViewRequest& request,
                    const TGainRequest& gain, TViewLines& lines) {
    E::LogEnabled = !options.LogFile.empty();
    E::PeriodsSimulated = 0;
    TFigures f;
    f.Result = RunView(request, lines);
    if (options.View == TView::Gain) {
        f.Gain = GainFamily(EngineParameters(), gain, options.Threads);
        f.Result = ShowGain(f.Gain, lines);
    }
    f.Periods = E::PeriodsSimulated;
    if (options.View == TView::Steady) {
        f.Residual = E::PeriodicityResidual();
        if (E::WantedCharge >= 0) f.ChargeWanted = E::WantedCharge;
        if (f.ChargeWanted > 0) f.ChargeError = (E::Qout - f.ChargeWanted) / f.ChargeWanted;
    }
    f.Delivered = E::Qout / SwitchingPeriod(E::Ton, E::Toff);
    f.OutputVoltage = f.Result.VoltageFound ? f.Result.Vout : pass.Vout;
    f.OutputCurrent = f.Result.CurrentFound ? f.Result.Iout : pass.IoutValue;
    f.Frequency = 1 / SwitchingPeriod(E::Ton, E::Toff);
    if (options.View == TView::Steady && E::LastError.empty()) {
        f.SteadyFound = true;
        const TRatings ratings = RatePeriod();
        f.Ratings = RatingRows(ratings);
        bool hard = false;
        f.Switching = SwitchingNote(ratings, hard);
        f.Spice = SpiceDesignOfEngine();
    }
    return f;
}

// Qt for the picture's labels only: fonts on the offscreen platform, which
// needs no display. Its notes about the desktop session (no runtime folder,
// ...) do not concern a batch run: only its errors are passed on.
std::unique_ptr<QGuiApplication> StartQtForLabels() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "srccalc-cli: %s\n", message.toLocal8Bit().constData());
    });
    static int argc = 1;
    static char name[] = "srccalc-cli";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QGuiApplication>(argc, argv);
}

bool WriteFile(const std::string& path, const std::string& bytes, std::string& error) {
    return WriteFileAtomically(path, bytes, error);
}

// The picture, the table, the log and the SPICE deck the options ask for,
// after the plot's auto zoom. Returns what was written (what, path); a file
// that cannot be written is reported and sets `failed`.
std::vector<std::pair<const char*, std::string>> WriteOutputs(const TOptions& options, const TFigures& figures,
                                                              TGraph2D& plot, const TViewLines& lines, bool& failed,
                                                              std::ostream& err) {
    const TViewResult& result = figures.Result;
    std::vector<std::pair<const char*, std::string>> written;
    const auto outcome = [&](bool ok, const char* what, const std::string& path, const std::string& reason) {
        if (ok) {
            written.push_back({what, path});
        } else {
            Report(err, std::string("cannot write the ") + what + " " + Quoted(path) + ": " + reason);
            failed = true;
        }
    };
    const bool picture = !options.PngFile.empty() || !options.SvgFile.empty();
    std::unique_ptr<QGuiApplication> app;
    if (picture) {
        app = StartQtForLabels();
        plot.TextPainter = std::make_unique<TQtTextPainter>();
    }
    AutoZoom(plot, result, &options);
    if (picture) {
        const TPlotPicture shown = PlotPicture(plot, lines, result);
        std::string error;
        if (!options.PngFile.empty())
            outcome(WritePicture(options.PngFile, shown, TPictureFormat::Png, error), "picture", options.PngFile,
                    error);
        if (!options.SvgFile.empty())
            outcome(WritePicture(options.SvgFile, shown, TPictureFormat::Svg, error), "SVG picture",
                    options.SvgFile, error);
    }
    if (!options.TableFile.empty()) {
        std::string error;
        bool ok;
        if (result.Gain) {
            ok = WriteFile(options.TableFile, GainTable(figures.Gain), error);
        } else if (result.Sweep) {
            ok = WriteFile(options.TableFile, SweepTable(result.Points), error);
        } else {
            TMemoryStream stream;
            ok = plot.ExportTable(stream, options.Rows, error) && stream.SaveToFile(options.TableFile, error);
        }
        outcome(ok, "table", options.TableFile, error);
    }
    if (!options.LogFile.empty()) {
        std::string text;
        for (const std::string& line : E::RunLog) text += line + "\n";
        std::string error;
        const bool ok = WriteFile(options.LogFile, text, error);
        outcome(ok, "run log", options.LogFile, error);
    }
    // A deck that does not start in a steady state would only mislead: none
    // without one (the run's error gives the status).
    if (!options.SpiceFile.empty()) {
        if (figures.SteadyFound) {
            TSpiceOptions spice;
            spice.Periods = options.SpicePeriods;
            spice.Transformer = options.SpiceTransformer;
            spice.DataFile = SpiceDataFileFor(options.SpiceFile);
            std::string error;
            const bool ok = WriteFile(options.SpiceFile, SpiceNetlist(figures.Spice, spice), error);
            outcome(ok, "SPICE deck", options.SpiceFile, error);
        } else {
            Report(err, "no SPICE deck written to " + Quoted(options.SpiceFile) + ": no steady state was found");
        }
    }
    return written;
}

// The gain view's curves: one frequency list, and per load its exact and
// first-harmonic output voltage and gain at each frequency (null where none).
TJson GainJson(const TGainFamily& family, double u) {
    TJson gain;
    gain["SeriesResonance"] = family.SeriesResonance;
    gain["MagnetisingResonance"] = family.MagnetisingResonance;
    gain["Points"] = family.Frequencies.size();
    gain["Failed"] = family.Failed();  // of all curves
    gain["frequency"] = family.Frequencies;
    TJson curves = TJson::array();
    const double half = family.Parameters.Vin / 2;
    for (std::size_t c = 0; c < family.Curves.size(); ++c) {
        const TGainSeries series = AlignedSeries(family, c);
        TJson curve;
        curve["Iout"] = family.Curves[c].Iout;
        curve["IoutSecondary"] = family.Curves[c].Iout * u;
        curve["Failed"] = family.Curves[c].Failed;
        const auto scaled = [](const std::vector<double>& v, double by) {
            TJson a = TJson::array();
            for (double x : v) a.push_back(x / by);
            return a;
        };
        curve["Vout"] = scaled(series.Exact, 1);
        curve["Gain"] = scaled(series.Exact, half);
        curve["VoutFHA"] = scaled(series.Fha, 1);
        curve["GainFHA"] = scaled(series.Fha, half);
        curves.push_back(curve);
    }
    gain["curves"] = curves;
    return gain;
}

TJson ParametersJson() {
    return TJson{{"Vin", E::Vin}, {"Vout", E::Vout}, {"Cq1", E::Cq1}, {"Cq2", E::Cq2},
                 {"Cres", E::Cres}, {"Ls1", E::Ls1}, {"Ls2", E::Ls2}, {"Lh", E::Lh},
                 {"R2", E::R2}, {"Ton", E::Ton}, {"Toff", E::Toff}, {"U", E::U}};
}

// A solve that found no on-time: what it was asked and why not.
TJson SolveFailureJson(const TTonSolution& s, const TPassResult& pass) {
    TJson json;
    json["view"] = ViewName(TView::Steady);
    json["parameters"] = ParametersJson();
    json["SolveTargetVout"] = pass.Vout;
    json["SolveTargetIout"] = pass.IoutValue;
    json["SolvedTon"] = NAN;
    json["SolvedFrequency"] = NAN;
    json["SolveError"] = s.Error;
    return json;
}

TJson JsonDocument(TView view, const TFigures& f, double u) {
    TJson json;
    json["view"] = ViewName(view);
    json["parameters"] = ParametersJson();
    if (view == TView::Gain) {
        json["gain"] = GainJson(f.Gain, u);
        return json;
    }
    if (f.Solved) {
        json["SolvedTon"] = f.Solution.Ton;
        json["SolvedFrequency"] = f.Solution.Frequency;
    }
    json["frequency"] = f.Frequency;
    json["OutputVoltage"] = f.OutputVoltage;
    json["OutputVoltageSecondary"] = f.OutputVoltage / u;
    json["OutputCurrent"] = f.OutputCurrent;
    json["OutputCurrentSecondary"] = f.OutputCurrent * u;
    json["OutputCurrentDelivered"] = f.Delivered;
    json["OutputCurrentDeliveredSecondary"] = f.Delivered * u;
    json["PeriodicityResidual"] = f.Residual;
    json["ChargeWanted"] = f.ChargeWanted;
    json["ChargeError"] = f.ChargeError;
    json["Qout"] = E::Qout;
    json["IntIh"] = E::IntIh;
    json["VOnMax"] = E::VOnMax;
    json["IOnMax"] = E::IOnMax;
    json["IOffMax"] = E::IOffMax;
    json["Vcres_0"] = E::Vcres_0;
    json["Ih_0"] = E::Ih_0;
    json["I2_0"] = E::I2_0;
    json["LastError"] = E::LastError;
    json["ValuesReset"] = E::ValuesReset;
    json["periods"] = f.Periods;
    TJson chain = TJson::array();
    for (const auto& state : E::StateChain)
        if (state) chain.push_back(TJson{{"key", KeyToStr(state->Key)}, {"T0", state->T0}, {"TEnd", state->TEnd}});
    json["chain"] = chain;
    if (!f.Ratings.empty()) {
        TJson& ratings = json["ratings"] = TJson::object();
        for (const TRatingRow& row : f.Ratings) ratings[row.Key] = row.Value;
    }
    if (f.Result.Sweep) {
        TJson& sweep = json["sweep"];
        for (const auto& [name, field] : {std::pair{"I", &TSweepPoint::I}, std::pair{"Vout", &TSweepPoint::Vout},
                                          std::pair{"VOn", &TSweepPoint::VOn}, std::pair{"IOn", &TSweepPoint::IOn},
                                          std::pair{"IOff", &TSweepPoint::IOff}}) {
            TJson& series = sweep[name] = TJson::array();
            for (const TSweepPoint& p : f.Result.Points) series.push_back(p.*field);
        }
    }
    return json;
}

void WriteGainSummary(std::ostream& out, const TGainFamily& family) {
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
        std::snprintf(cell, sizeof cell, " %21s", ("I'out " + si(c.Iout, "A")).c_str());
        header += cell;
    }
    out << header << "\n";
    std::vector<TGainSeries> series;
    for (std::size_t c = 0; c < family.Curves.size(); ++c) series.push_back(AlignedSeries(family, c));
    for (std::size_t k = 0; k < family.Frequencies.size(); ++k) {
        char cell[64];
        std::snprintf(cell, sizeof cell, "  %-9s", si(family.Frequencies[k], "Hz").c_str());
        std::string line = cell;
        for (const TGainSeries& s : series) {
            std::snprintf(cell, sizeof cell, " %10s %10s", si(s.Exact[k], "V").c_str(), si(s.Fha[k], "V").c_str());
            line += cell;
        }
        out << line << "\n";
    }
    if (const std::string failed = GainFailureText(family); !failed.empty()) out << "  " << failed << "\n";
}

void WriteSummary(std::ostream& out, TView view, bool calcI, const TFigures& f, const TPassResult& pass,
                  const std::vector<std::pair<const char*, std::string>>& written) {
    const auto si = [](double v, const char* unit) { return TGraph2D::FormatSI(v, 4) + unit; };
    if (view == TView::Gain) {
        WriteGainSummary(out, f.Gain);
        for (const auto& [what, path] : written)
            out << "  " << what << " written to " << EscapedForMessage(path, 4096) << "\n";
        return;
    }
    const char* title = view == TView::Transient ? "Transient start-up (first period from rest)"
                        : view == TView::Sweep   ? "Switching stresses over the load current"
                        : calcI                  ? "Steady state, output current given"
                                                 : "Steady state, output voltage given";
    out << title << "\n";
    if (f.Solved)
        out << "  solved Ton            " << TGraph2D::FormatSI(f.Solution.Ton, 10) << "s for V'out = "
            << si(pass.Vout, "V") << " at I'out = " << si(pass.IoutValue, "A") << "\n";
    out << "  switching frequency   " << TGraph2D::FormatSI(f.Frequency, 10) << "Hz\n";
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
    } else {
        out << "  output voltage        " << si(f.OutputVoltage, "V") << " primary-referred, "
            << si(f.OutputVoltage / pass.U, "V") << " secondary\n";
        out << "  output current        " << si(f.OutputCurrent, "A") << " primary-referred, "
            << si(f.OutputCurrent * pass.U, "A") << " secondary\n";
        out << "  switch turn-on        " << si(E::VOnMax, "V") << ", " << si(E::IOnMax, "A") << "\n";
        out << "  switch turn-off       " << si(E::IOffMax, "A") << "\n";
    }
    if (view == TView::Steady) {
        char line[120];
        std::snprintf(line, sizeof line, "  periodic to           %.1e of each quantity's peak\n", f.Residual);
        out << line;
        if (f.ChargeWanted > 0) {
            std::snprintf(line, sizeof line, "  charge per period     %.1e from the wanted\n", f.ChargeError);
            out << line;
        }
    }
    if (!f.Switching.empty()) out << "  switching             " << f.Switching << "\n";
    out << "  periods simulated     " << f.Periods << "\n";
    if (!E::LastError.empty()) out << "  error                 " << E::LastError << "\n";
    if (!f.Ratings.empty()) {
        out << "ratings:\n";
        for (const TRatingRow& row : f.Ratings) {
            char line[200];
            std::snprintf(line, sizeof line, "  %-32s %s\n", row.Name.c_str(), row.Text.c_str());
            out << line;
        }
    }
    for (const auto& [what, path] : written)
        out << "  " << what << " written to " << EscapedForMessage(path, 4096) << "\n";
}

}  // namespace

int RunBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    TOptions options;
    try {
        for (const std::string& arg : args)
            if (arg == "--help" || arg == "-h") {
                out << Usage << "\n" << Help;
                return Flushed(out, err) ? Done : NothingSimulated;
            }
        options = ParseOptions(args);
    } catch (const TUsageError& e) {
        err << "srccalc-cli: " << e.Message << "\n" << Usage;
        return NothingSimulated;
    }
    if (options.Version) {
        out << "srccalc-cli " << SRCCALC_VERSION << "\n";
        return Flushed(out, err) ? Done : NothingSimulated;
    }
    UseLocaleDecimalSeparator();

    TSettings settings;
    if (!LoadEntries(options, settings, err)) return NothingSimulated;
    const TSecondaryTexts secondary = SecondaryTexts(settings);
    const TPassResult pass = DeriveParameters(settings, secondary);
    if (pass.InputError()) {
        for (const TEntryProblem& problem : EntryProblems(pass)) Report(err, ProblemText(problem, settings, secondary));
        return NothingSimulated;
    }

    // The plot the window would show, at the picture's size.
    TGraph2D plot(options.Width, options.Height);
    TViewLines lines = SetUpPlot(plot);
    const TEngineHooks hooks(plot);
    TakeOverParameters(pass);
    TViewRequest request;
    request.View = options.View;
    request.CalcI = settings.CalcI;
    request.IoutValue = pass.IoutValue;
    request.SweepSteps = pass.SweepSteps;
    // Values the engine would refuse are entry errors: nothing runs on others.
    const std::vector<TEntryProblem> refused =
        RuleProblems(pass, settings, VoltageSearched(request) || options.SolveTon);
    for (const TEntryProblem& problem : refused) Report(err, ProblemText(problem, settings, secondary));
    if (!refused.empty()) return NothingSimulated;
    if (const std::string problem = ViewProblem(request, settings); !problem.empty()) {
        Report(err, problem);
        return NothingSimulated;
    }
    // The gain view and the solve take their frequency range from [Gain].
    const TGainEntries gainEntries = ReadGainEntries(settings);
    TGainRequest gain = gainEntries.Request;
    if ((options.View == TView::Gain || options.SolveTon) && !gainEntries.Problems.empty()) {
        for (const std::string& problem : gainEntries.Problems) Report(err, problem);
        return NothingSimulated;
    }
    if (options.View == TView::Gain) {
        // With the output voltage given, the loads follow from the steady
        // state at that voltage, as the window computes them.
        const double fullLoad = GainFullLoad(request);
        if (std::isnan(fullLoad)) {
            Report(err, "no load for the gain curves: " + E::LastError);
            return SimulationError;
        }
        gain.Loads = GainLoads(fullLoad);
    }

    // The on-time for the wanted output; the steady state there, current given.
    TTonSolution solution;
    if (options.SolveTon) {
        solution = SolveTon(EngineParameters(), pass.Vout, pass.IoutValue, gain.FMin, gain.FMax, options.Threads);
        if (!solution.Found) {
            Report(err, solution.Error);
            if (options.Json) out << JsonText(SolveFailureJson(solution, pass));
            return Flushed(out, err) ? SimulationError : NothingSimulated;
        }
        E::Ton = solution.Ton;
        request.CalcI = true;
    }

    TFigures figures = RunTheView(options, pass, request, gain, lines);
    figures.Solution = solution;
    figures.Solved = options.SolveTon;
    // Files first, so that a file that cannot be written is reported with
    // the status of a file error.
    bool writeFailed = false;
    const auto written = WriteOutputs(options, figures, plot, lines, writeFailed, err);
    // The gain view's points are searched on worker threads: their failures
    // are counted, and only a family without any point is an error.
    std::string runError = E::LastError;
    if (options.View == TView::Gain) {
        runError.clear();
        if (figures.Gain.Failed() == figures.Gain.AllPoints()) runError = "no point of the gain curves has a steady state";
        else if (const std::string failed = GainFailureText(figures.Gain); !failed.empty())
            Report(err, "warning: " + failed);
    }
    if (options.Json) {
        out << JsonText(JsonDocument(options.View, figures, pass.U));
        if (!runError.empty()) Report(err, runError);
    } else {
        WriteSummary(out, options.View, request.CalcI, figures, pass, written);
        if (options.View == TView::Gain && !runError.empty()) Report(err, runError);
    }
    if (!Flushed(out, err)) return NothingSimulated;
    if (writeFailed) return NothingSimulated;
    return runError.empty() ? Done : SimulationError;
}
