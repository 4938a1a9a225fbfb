#include "cli/BatchRun.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "core/DesignCurves.h"
#include "core/Figures.h"
#include "core/MapEntries.h"
#include "core/Histograms.h"
#include "plot/Graph2D.h"
#include "cli/Figures.h"
#include "cli/JsonDocument.h"
#include "cli/JsonText.h"
#include "cli/Summary.h"
#include "cli/Options.h"
#include "numeric/OutputFile.h"
#include "core/ParameterPass.h"
#include "cli/PictureModule.h"
#include "core/Ratings.h"
#include "core/SIValue.h"
#include "core/SettingsRecord.h"
#include "core/SpiceNetlist.h"
#include "core/DesignRows.h"
#include "core/Views.h"
#include "numeric/numberformat.h"

namespace {

// Exit statuses.
constexpr int Done = 0;
constexpr int SimulationError = 1;
constexpr int NothingSimulated = 2;  // usage, file or entry errors (or a file not written)

// The start-up run's periods (when the request has none) and soft start
// (when it has none and Show.SoftStart is on) from the settings' [Show]
// keys; a text that does not convert is the problem returned.
std::string StartUpFromSettings(const TSettings& s, TViewRequest& request) {
    if (request.StartUpPeriods == 0) {
        const TIntConversion n = ConvertIntValue(s.StartUpPeriods);
        if (!n.Ok) return "Show.StartUpPeriods = \"" + EscapedForMessage(s.StartUpPeriods) + "\" is not a whole number";
        request.StartUpPeriods = n.Value;
    }
    if (request.SoftStart.Periods == 0 && s.SoftStart) {
        const TSIConversion ton = ConvertSIValue(s.SoftStartTon);
        if (!ton.Ok) return "Show.SoftStartTon = \"" + EscapedForMessage(s.SoftStartTon) + "\" " + SIFailureText(ton.Failure);
        const TIntConversion m = ConvertIntValue(s.SoftStartPeriods);
        if (!m.Ok)
            return "Show.SoftStartPeriods = \"" + EscapedForMessage(s.SoftStartPeriods) + "\" is not a whole number";
        request.SoftStart = {ton.Value, m.Value};
    }
    return "";
}

// The run's steps and start voltage: the options', else the settings'.
std::string StepsFromSettings(const TSettings& s, const TOptions& options, TViewRequest& request) {
    const auto pick = [](const std::string& given, const std::string& saved) { return given.empty() ? saved : given; };
    const std::string problem =
        ReadRunSteps(pick(options.LoadStep, s.LoadStep), pick(options.VinStep, s.VinStep),
                     pick(options.StartVout, s.StartVout), request.Steps, request.StartVout);
    return problem.empty() ? "" : "Show: " + problem;
}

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

TFigures RunTheView(const TOptions& options, const TPassResult& pass, const TViewRequest& request,
                    const TGainRequest& gain, const TMapEntries& map, const TLoopSettings& loop, TViewLines& lines,
                    TCalculation& calc) {
    calc.LogEnabled = !options.LogFile.empty();
    TFigures f;
    f.Request = request;
    f.Result = RunView(request, lines, calc);
    if (options.View == TView::Gain) {
        f.Gain = GainFamily(calc.Design, gain, options.Threads);
        f.Result = ShowGain(f.Gain, lines);
    }
    if (options.View == TView::Map) {
        f.Map = OperatingMap(calc.Design, map.Request, options.Threads);
        f.MapFigure = map.Figure;
        f.Result = ShowMap(f.Map, map.Figure, lines);
    }
    if (options.View == TView::Response) {
        const TLoad load = LoopLoad(request, calc.Design);
        f.Result = ShowResponse(LoopResponse(calc.Design, load, loop), lines);
        f.Result.Run = f.Result.Loop.Model.Steady;
        f.Result.RunMade = f.Result.Loop.Model.Ok;
        f.Result.Run.Message = f.Result.Loop.Message;
    }
    const TResult& run = f.Result.Run;
    f.Periods = f.Result.Periods;
    f.Parameters = calc.Design;
    f.Frequency = f.Parameters.Frequency();
    f.OutputVoltage = f.Result.VoltageFound ? f.Result.Vout : pass.Vout;
    f.OutputCurrent = f.Result.CurrentFound ? f.Result.Iout : pass.IoutValue;
    // The gain view's curves come from worker threads: its own engine holds
    // no period, and these figures are the design's alone.
    f.Vout = f.Result.RunMade ? run.Next.Vout : calc.Start.Vout;
    f.Error = run.Message;
    f.ValuesReset = run.Status == TStatus::InvalidDesign;
    f.Log = calc.Log;
    for (const TStateRecord& state : run.Chain) f.Chain.push_back({state.Key, state.T0, state.TEnd});
    if (options.View == TView::Steady && run.Ok()) {
        f.Ratings = RatingRows(run.Ratings);
        bool hard = false;
        f.Switching = SwitchingNote(run.Ratings, hard);
        f.Spice = SpiceDesignOf(run);
        f.SpiceReady = true;
    }
    if (options.View == TView::StartUp && run.Ok()) {
        f.Ratings = StartUpRatingRows(f.Result.StartUp, run.Ratings);
        bool hard = false;
        f.Switching = StartUpSwitchingNote(f.Result.StartUp, run.Ratings, hard);
        // The run's design and output: held where it held it, else the
        // capacitor and its load.
        f.Spice = SpiceDesignOf(run);
        f.SpiceReady = true;
    }
    return f;
}

// The tolerance analysis' picture: a histogram of each figure that sizes
// the parts, two to a row.
bool WriteHistograms(const TPictureModule& pictures, const TFigures& figures, const TOptions& options,
                     const std::string& path, bool svg, std::string& error) {
    // (The panels and their label painters are gone before Qt stops.)
    const THistogramPanels panels = HistogramPanels(figures.Tolerance.Samples, std::max(options.Width / 2, 100),
                                                    std::max(options.Height / 2, 80), pictures.StartLabels);
    return pictures.WritePanels(panels.Views(), panels.Titles, path, svg, error);
}

bool WriteFile(const std::string& path, const std::string& bytes, std::string& error) {
    return WriteFileAtomically(path, bytes, error);
}

// The picture, the table, the log and the SPICE deck the options ask for,
// after the plot's auto zoom. Returns what was written (what, path); a file
// that cannot be written is reported and sets `failed`.
std::vector<std::pair<const char*, std::string>> WriteOutputs(const TOptions& options, const TFigures& figures,
                                                              TGraph2D& plot, TViewLines& lines, bool& failed,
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
    const TPictureModule* pictures = nullptr;
    if (picture) {
        std::string error;
        pictures = LoadPictureModule(error);
        if (pictures == nullptr) {
            Report(err, "cannot write pictures: " + error);
            failed = true;
        } else {
            plot.TextPainter = pictures->StartLabels();
        }
    }
    // Only a picture or a table shows the plot: drawing it for nothing would
    // be most of a one-point run.
    if (picture || !options.TableFile.empty()) AutoZoom(plot, result, &options);
    if (pictures != nullptr && figures.Toleranced) {
        std::string error;
        if (!options.PngFile.empty())
            outcome(WriteHistograms(*pictures, figures, options, options.PngFile, false, error), "picture",
                    options.PngFile, error);
        if (!options.SvgFile.empty())
            outcome(WriteHistograms(*pictures, figures, options, options.SvgFile, true, error), "SVG picture",
                    options.SvgFile, error);
        plot.TextPainter.reset();
        pictures->StopLabels();
    } else if (pictures != nullptr && options.View == TView::StartUp) {
        // The envelope above the last period's waveforms, each auto zoomed
        // on the tool's own engine, which holds the period's curves.
        TViewResult view = result;
        const auto part = [&](bool lastPeriod) {
            return [&view, &lines, &plot, lastPeriod, &options] {
                ShowStartUpPart(lines, view, lastPeriod);
                AutoZoom(plot, view, &options);
                return view;
            };
        };
        const std::vector<TPicturePart> parts = {
            {"Start-up envelope per period (settled: " + SettledText(result.StartUp) + ")", part(false)},
            {"Waveforms of the last period (period " + std::to_string(result.StartUp.I1Peak.size()) + ")", part(true)},
        };
        std::string error;
        if (!options.PngFile.empty())
            outcome(pictures->WriteStacked(plot, lines, parts, options.PngFile, false, error), "picture",
                    options.PngFile, error);
        if (!options.SvgFile.empty())
            outcome(pictures->WriteStacked(plot, lines, parts, options.SvgFile, true, error), "SVG picture",
                    options.SvgFile, error);
        plot.TextPainter.reset();
        pictures->StopLabels();
    } else if (pictures != nullptr) {
        std::string error;
        if (!options.PngFile.empty())
            outcome(pictures->Write(plot, lines, result, options.PngFile, false, error), "picture", options.PngFile,
                    error);
        if (!options.SvgFile.empty())
            outcome(pictures->Write(plot, lines, result, options.SvgFile, true, error), "SVG picture",
                    options.SvgFile, error);
        plot.TextPainter.reset();
        pictures->StopLabels();
    }
    if (!options.TableFile.empty()) {
        std::string error;
        bool ok;
        if (figures.Toleranced) {
            ok = WriteFile(options.TableFile, ToleranceTable(figures.ToleranceRequest, figures.Tolerance.Samples), error);
        } else if (result.Gain) {
            ok = WriteFile(options.TableFile, GainTable(figures.Gain), error);
        } else if (result.Map) {
            ok = WriteFile(options.TableFile, MapTable(figures.Map), error);
        } else if (result.Response) {
            ok = WriteFile(options.TableFile, ResponseTable(result.Loop), error);
        } else if (result.Sweep) {
            ok = WriteFile(options.TableFile, SweepTable(result.Points), error);
        } else if (options.View == TView::StartUp) {
            ok = WriteFile(options.TableFile, StartUpTable(result.StartUp), error);
        } else {
            TMemoryStream stream;
            ok = plot.ExportTable(stream, options.Rows, error) && stream.SaveToFile(options.TableFile, error);
        }
        outcome(ok, "table", options.TableFile, error);
    }
    if (!options.LogFile.empty()) {
        std::string text;
        for (const std::string& line : figures.Log) text += line + "\n";
        std::string error;
        const bool ok = WriteFile(options.LogFile, text, error);
        outcome(ok, "run log", options.LogFile, error);
    }
    // A deck that does not start in a steady state would only mislead: none
    // without one (the run's error gives the status). From rest it runs the
    // design as it stands: a soft start or steps the settings ask for would
    // make it another run than the one shown.
    if (!options.SpiceFile.empty()) {
        const bool fromRest = options.View == TView::StartUp;
        const TViewRequest& request = figures.Request;
        if (fromRest && (request.SoftStart.Periods > 0 || request.Steps.Any())) {
            Report(err, "no SPICE deck written to " + Quoted(options.SpiceFile) +
                            ": the deck has no soft start and no steps (Show.SoftStart, Show.LoadStep, Show.VinStep)");
            failed = true;
        } else if (figures.SpiceReady) {
            TSpiceOptions spice;
            spice.Periods = options.SpicePeriods;
            spice.Transformer = options.SpiceTransformer;
            spice.FromRest = fromRest;
            spice.StartVout = request.StartVout;
            spice.DataFile = SpiceDataFileFor(options.SpiceFile);
            std::string error;
            const bool ok = WriteFile(options.SpiceFile, SpiceNetlist(figures.Spice, spice), error);
            outcome(ok, "SPICE deck", options.SpiceFile, error);
        } else {
            Report(err, "no SPICE deck written to " + Quoted(options.SpiceFile) +
                            (fromRest ? ": the start-up run failed" : ": no steady state was found"));
        }
    }
    return written;
}

}  // namespace

int RunBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    TOptions options;
    try {
        for (const std::string& arg : args)
            if (arg == "--help" || arg == "-h") {
                std::string help = Help;
                // The tolerance's parts are the design table's.
                help.replace(help.find("PARTS"), 5, TolerancePartNames());
                help.replace(help.find("FIGURES"), 7, MapFigureNames());
                out << Usage << "\n" << help;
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
    {
        // Every entry that does not convert or that the engine would refuse,
        // all at once: nothing runs on other values.
        TViewRequest view;
        view.View = options.View;
        view.CalcI = settings.CalcI;
        const std::vector<TEntryProblem> problems =
            AllProblems(pass, settings, VoltageSearched(view) || options.SolveTon);
        for (const TEntryProblem& problem : problems) Report(err, ProblemText(problem, settings, secondary));
        if (!problems.empty()) return NothingSimulated;
    }

    // The plot the window would show, at the picture's size; a run that
    // neither draws it nor tables it needs no pixels.
    const bool drawn = !options.PngFile.empty() || !options.SvgFile.empty() || !options.TableFile.empty();
    // (A map's picture holds its legend above the plot.)
    const bool legendAbove = options.View == TView::Map && (!options.PngFile.empty() || !options.SvgFile.empty());
    TGraph2D plot(drawn ? options.Width : 1, drawn ? std::max(1, options.Height - (legendAbove ? MapLegendStrip : 0)) : 1);
    TViewLines lines = SetUpPlot(plot);
    TCalculation calc;
    TakeOverParameters(pass, calc);
    TViewRequest request;
    request.View = options.View;
    request.CalcI = settings.CalcI;
    request.IoutValue = pass.IoutValue;
    request.VoutValue = pass.Vout;
    request.SweepSteps = pass.SweepSteps;
    request.StartUpPeriods = options.StartUpPeriods;
    request.SoftStart = options.SoftStart;
    if (request.View == TView::StartUp) {
        // What the options leave open, the settings say, as the window saved them.
        std::string problem = StartUpFromSettings(settings, request);
        if (problem.empty()) problem = StepsFromSettings(settings, options, request);
        if (!problem.empty()) {
            Report(err, problem);
            return NothingSimulated;
        }
    }
    if (const std::string problem = ViewProblem(request, settings, calc.Design); !problem.empty()) {
        Report(err, problem);
        return NothingSimulated;
    }
    // The gain view and the solve take their frequency range from [Gain].
    const TGainEntries gainEntries = ReadGainEntries(settings);
    TGainRequest gain = gainEntries.Request;
    if ((options.View == TView::Gain || options.View == TView::Map || options.SolveTon ||
         (options.View == TView::StartUp && settings.LoopClosed)) &&
        !gainEntries.Problems.empty()) {
        for (const std::string& problem : gainEntries.Problems) Report(err, problem);
        return NothingSimulated;
    }
    if (options.View == TView::Gain) {
        // With the output voltage given, the loads follow from the steady
        // state at that voltage, as the window computes them.
        std::string error;
        const double fullLoad = GainFullLoad(request, calc, error);
        if (std::isnan(fullLoad)) {
            Report(err, "no load for the gain curves: " + error);
            return SimulationError;
        }
        gain.Loads = GainLoads(fullLoad);
    }
    // The map's empty entries stand for the entries' own output and load.
    TMapEntries map;
    if (options.View == TView::Map) {
        map = ReadMapEntries(settings, gain, MapNominal(request, calc));
        if (!map.Problems.empty()) {
            for (const std::string& problem : map.Problems) Report(err, problem);
            return NothingSimulated;
        }
    }

    // The compensator of [Loop]: the response view's, and the map's where
    // the design has its output capacitor.
    const TLoopEntries loopEntries = ReadLoopEntries(settings);
    const TLoopSettings loop = loopEntries.Loop;
    if (options.View == TView::Response || options.View == TView::Map) {
        if (!loopEntries.Problems.empty()) {
            for (const std::string& problem : loopEntries.Problems) Report(err, problem);
            return NothingSimulated;
        }
    }
    if (options.View == TView::Response) {
        if (const std::string problem = ResponseProblem(request, calc.Design); !problem.empty()) {
            Report(err, problem);
            return NothingSimulated;
        }
    }
    if (options.View == TView::StartUp && settings.LoopClosed) {
        const TLoad load = LoopLoad(request, calc.Design);
        std::string warning;
        if (const std::string problem = ClosedLoopOf(settings, calc.Design, load, gain, request.Loop, warning);
            !problem.empty()) {
            Report(err, "Loop.Closed: " + problem);
            return NothingSimulated;
        }
        if (!warning.empty()) Report(err, "warning: " + warning);
        request.LoopClosed = true;
        // The reference's ramp is the closed loop's soft start: the settings' own is for the open run.
        if (options.SoftStart.Periods == 0) request.SoftStart = {};
    }
    if (options.View == TView::Map) {
        const TLoad load = LoopLoad(request, calc.Design);
        if (const std::string problem = MapLoopOf(settings, calc.Design, load, map.Request); !problem.empty()) {
            Report(err, problem);
            return SimulationError;
        }
    }

    // The on-time for the wanted output; the steady state there, current given.
    TTonSolution solution;
    if (options.SolveTon) {
        solution = SolveTon(calc.Design, pass.Vout, pass.IoutValue, gain.FMin, gain.FMax, options.Threads);
        if (!solution.Found) {
            Report(err, solution.Error);
            if (options.Json) out << JsonText(SolveFailureJson(solution, pass, calc.Design, calc.Start.Vout));
            return Flushed(out, err) ? SimulationError : NothingSimulated;
        }
        calc.Design.Ton = solution.Ton;
        request.CalcI = true;
    }

    TFigures figures = RunTheView(options, pass, request, gain, map, loop, lines, calc);
    figures.Solution = solution;
    figures.Solved = options.SolveTon;
    if (options.Tolerance) {
        // The samples start from the nominal design's state, which is found
        // from the start values of the steady view's own search.
        TToleranceRequest& t = figures.ToleranceRequest;
        t.Design = calc.Design;
        t.Load = request.CalcI ? TLoad::OutputCurrent(pass.IoutValue) : TLoad::OutputVoltage(pass.Vout);
        t.Tolerances = options.Tolerances;
        t.Distribution = options.Distribution;
        t.Samples = options.Samples;
        t.Seed = options.Seed;
        t.Limits = options.Limits;
        t.Start = EntryStart();
        figures.Tolerance = ToleranceAnalysis(t, options.Threads);
        figures.Toleranced = true;
    }
    // Files first, so that a file that cannot be written is reported with
    // the status of a file error.
    bool writeFailed = false;
    const auto written = WriteOutputs(options, figures, plot, lines, writeFailed, err);
    // The gain view's points are searched on worker threads: their failures
    // are counted, and only a family without any point is an error.
    std::string runError = figures.Error;
    if (options.View == TView::Response) runError = figures.Result.Loop.Ok ? "" : figures.Result.Loop.Message;
    if (options.View == TView::Map) {
        runError.clear();
        if (figures.Map.Count(TMapReason::Ok) == 0) runError = "no point of the map can be regulated";
    }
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
        if ((options.View == TView::Gain || options.View == TView::Map || options.View == TView::Response) &&
            !runError.empty())
            Report(err, runError);
    }
    if (!Flushed(out, err)) return NothingSimulated;
    if (writeFailed) return NothingSimulated;
    return runError.empty() ? Done : SimulationError;
}
