#include "BatchRun.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include <QGuiApplication>
#include <QImage>

#include "Graph2D.h"
#include "JsonText.h"
#include "Options.h"
#include "ParameterPass.h"
#include "PlotWidget.h"
#include "SettingsRecord.h"
#include "Views.h"
#include "functions.h"
#include "numberformat.h"

namespace {

using E = TSRCValues;

// Exit statuses.
constexpr int Done = 0;
constexpr int SimulationError = 1;
constexpr int NothingSimulated = 2;  // usage, file or entry errors (or a file not written)

void Report(std::ostream& err, const std::string& message) { err << "srccalc-cli: " << message << "\n"; }

// The entries: the window's start values, or a file read as the window reads
// it, with the --set overrides. False (reported) when they cannot be had.
bool LoadEntries(const TOptions& options, TSettings& settings, std::ostream& err) {
    settings = TSettings::WindowInitial();
    if (!options.SettingsFile.empty()) {
        std::string error;
        if (!LoadSettings(options.SettingsFile, settings, error)) {
            Report(err, "cannot read " + options.SettingsFile + ": " + error);
            return false;
        }
    }
    for (const auto& [name, value] : options.Sets) {
        const TSettingsKey* key = FindSettingsKey(name);
        if (key == nullptr) {
            Report(err, "unknown key " + name +
                            " (keys are Section.Key as in the settings file, e.g. Elements.Vin, Clocking.Ton, Show.Steps)");
            return false;
        }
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
};

TFigures RunTheView(const TOptions& options, const TPassResult& pass, const TViewRequest& request,
                    TSweepLines& lines) {
    E::LogEnabled = !options.LogFile.empty();
    E::PeriodsSimulated = 0;
    TFigures f;
    f.Result = RunView(request, lines);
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
    TMemoryStream stream;
    stream.Write(bytes);
    return stream.SaveToFile(path, error);
}

// The picture, the table and the log the options ask for, after the plot's
// auto zoom. Returns what was written (what, path); a file that cannot be
// written is reported and sets `failed`.
std::vector<std::pair<const char*, std::string>> WriteOutputs(const TOptions& options, const TViewResult& result,
                                                              TGraph2D& plot, bool& failed, std::ostream& err) {
    std::vector<std::pair<const char*, std::string>> written;
    const auto outcome = [&](bool ok, const char* what, const std::string& path, const std::string& reason) {
        if (ok) {
            written.push_back({what, path});
        } else {
            Report(err, std::string("cannot write the ") + what + " " + path + ": " + reason);
            failed = true;
        }
    };
    std::unique_ptr<QGuiApplication> app;
    if (!options.PngFile.empty()) {
        app = StartQtForLabels();
        plot.TextPainter = std::make_unique<TQtTextPainter>();
    }
    AutoZoom(plot, result.XMax, &options);
    if (!options.PngFile.empty()) {
        const QImage picture = WrapBitmap(plot.Bitmap).copy();
        outcome(picture.save(QString::fromStdString(options.PngFile), "PNG"), "picture", options.PngFile,
                "the folder is missing or not writable");
    }
    if (!options.TableFile.empty()) {
        std::string error;
        bool ok;
        if (result.Sweep) {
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
    return written;
}

TJson JsonDocument(TView view, const TFigures& f, double u) {
    TJson json;
    json["view"] = ViewName(view);
    json["parameters"] = TJson{{"Vin", E::Vin}, {"Vout", E::Vout}, {"Cq1", E::Cq1}, {"Cq2", E::Cq2},
                               {"Cres", E::Cres}, {"Ls1", E::Ls1}, {"Ls2", E::Ls2}, {"Lh", E::Lh},
                               {"R2", E::R2}, {"Ton", E::Ton}, {"Toff", E::Toff}, {"U", E::U}};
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

void WriteSummary(std::ostream& out, TView view, bool calcI, const TFigures& f, const TPassResult& pass,
                  const std::vector<std::pair<const char*, std::string>>& written) {
    const auto si = [](double v, const char* unit) { return TGraph2D::FormatSI(v, 4) + unit; };
    const char* title = view == TView::Transient ? "Transient start-up (first period from rest)"
                        : view == TView::Sweep   ? "Switching stresses over the load current"
                        : calcI                  ? "Steady state, output current given"
                                                 : "Steady state, output voltage given";
    out << title << "\n";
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
    out << "  periods simulated     " << f.Periods << "\n";
    if (!E::LastError.empty()) out << "  error                 " << E::LastError << "\n";
    for (const auto& [what, path] : written) out << "  " << what << " written to " << path << "\n";
}

}  // namespace

int RunBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    TOptions options;
    try {
        for (const std::string& arg : args)
            if (arg == "--help" || arg == "-h") {
                out << Usage << "\n" << Help;
                return Done;
            }
        options = ParseOptions(args);
    } catch (const TUsageError& e) {
        err << "srccalc-cli: " << e.Message << "\n" << Usage;
        return NothingSimulated;
    }
    if (options.Version) {
        out << "srccalc-cli " << SRCCALC_VERSION << "\n";
        return Done;
    }
    UseLocaleDecimalSeparator();

    TSettings settings;
    if (!LoadEntries(options, settings, err)) return NothingSimulated;
    const TSecondaryTexts secondary = SecondaryTexts(settings);
    const TPassResult pass = DeriveParameters(settings, secondary);
    if (pass.InputError()) {
        for (const std::string& problem : EntryProblems(pass, settings, secondary)) Report(err, problem);
        return NothingSimulated;
    }

    // The plot the window would show, at the picture's size.
    TGraph2D plot(options.Width, options.Height);
    TSweepLines lines = SetUpPlot(plot);
    const TEngineHooks hooks(plot);
    TakeOverParameters(pass);
    TViewRequest request;
    request.View = options.View;
    request.CalcI = settings.CalcI;
    request.IoutValue = pass.IoutValue;
    request.SweepSteps = pass.SweepSteps;
    if (const std::string problem = ViewProblem(request, settings); !problem.empty()) {
        Report(err, problem);
        return NothingSimulated;
    }

    const TFigures figures = RunTheView(options, pass, request, lines);
    // Files first, so that a file that cannot be written is reported with
    // the status of a file error.
    bool writeFailed = false;
    const auto written = WriteOutputs(options, figures.Result, plot, writeFailed, err);
    if (options.Json) {
        out << JsonText(JsonDocument(options.View, figures, pass.U));
        if (!E::LastError.empty()) Report(err, E::LastError);
    } else {
        WriteSummary(out, options.View, settings.CalcI, figures, pass, written);
    }
    if (writeFailed) return NothingSimulated;
    return E::LastError.empty() ? Done : SimulationError;
}
