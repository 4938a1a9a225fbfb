#include "BatchRun.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>

#include <QGuiApplication>
#include <QImage>

#include "Graph2D.h"
#include "ParameterPass.h"
#include "PlotWidget.h"
#include "SettingsRecord.h"
#include "Views.h"
#include "functions.h"
#include "numberformat.h"

namespace {

using E = TSRCValues;

const char* const Usage =
    "usage: srccalc-cli [SETTINGS.ini] [--view steady|transient|sweep] [--set Section.Key=Value]...\n"
    "                   [--json] [--table FILE] [--rows N] [--png FILE] [--size WxH] [--log FILE]\n";

const char* const Help =
    "Computes a half-bridge series-resonant or LLC converter as the calculator's window does,\n"
    "from its settings file (or the window's start values), and writes the results.\n"
    "\n"
    "  SETTINGS.ini        settings file saved by the calculator; keys it lacks take their defaults\n"
    "  --view V            steady (default): one period of the steady state;\n"
    "                      transient: the first period after switching on from rest;\n"
    "                      sweep: switching stresses over the load current, 0 .. Iout in Show.Steps points\n"
    "  --set S.K=VALUE     overrides a key of the settings file, e.g. --set Clocking.Ton=4u,\n"
    "                      --set Elements.CalcI=0 (output voltage given); may be repeated\n"
    "  --json              a JSON document on standard output instead of the summary\n"
    "  --table FILE        the curves as a TAB-separated table (CR LF lines): one period, or the sweep\n"
    "  --rows N            intervals of the table (default 4000)\n"
    "  --png FILE          the plot as the window shows it after auto zoom\n"
    "  --size WxH          picture size in pixels (default 1200x500)\n"
    "  --log FILE          the engine's run log of this run\n"
    "\n"
    "Numbers take an SI prefix (100n, 5u or 5\u00B5, 40p, 2.2k) and the decimal separator of the locale.\n"
    "Exit status: 0 done; 1 the simulation reported an error (results still written);\n"
    "2 usage, file or entry errors (nothing simulated).\n";

struct TOptions {
    std::string SettingsFile;
    TView View = TView::Steady;
    std::vector<std::pair<std::string, std::string>> Sets;
    bool Json = false;
    std::string TableFile, PngFile, LogFile;
    int Rows = 4000;
    int Width = 1200, Height = 500;
};

struct TUsageError {
    std::string Message;
};

bool ParsePositive(const std::string& text, int& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value > 0;
}

TOptions ParseOptions(const std::vector<std::string>& args) {
    TOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw TUsageError{arg + " needs a value"};
            return args[++i];
        };
        if (arg == "--view") {
            const std::string& view = value();
            if (view == "steady")
                options.View = TView::Steady;
            else if (view == "transient")
                options.View = TView::Transient;
            else if (view == "sweep")
                options.View = TView::Sweep;
            else
                throw TUsageError{"unknown view \"" + view + "\" (steady, transient or sweep)"};
        } else if (arg == "--set") {
            const std::string& assignment = value();
            const std::size_t equals = assignment.find('=');
            if (equals == std::string::npos) throw TUsageError{"--set needs Section.Key=Value, not \"" + assignment + "\""};
            options.Sets.emplace_back(assignment.substr(0, equals), assignment.substr(equals + 1));
        } else if (arg == "--json") {
            options.Json = true;
        } else if (arg == "--table") {
            options.TableFile = value();
        } else if (arg == "--png") {
            options.PngFile = value();
        } else if (arg == "--log") {
            options.LogFile = value();
        } else if (arg == "--rows") {
            const std::string& rows = value();
            if (!ParsePositive(rows, options.Rows)) throw TUsageError{"--rows needs a positive whole number, not \"" + rows + "\""};
        } else if (arg == "--size") {
            const std::string& size = value();
            const std::size_t x = size.find('x');
            if (x == std::string::npos || !ParsePositive(size.substr(0, x), options.Width) ||
                !ParsePositive(size.substr(x + 1), options.Height) || options.Width > 20000 || options.Height > 20000)
                throw TUsageError{"--size needs WIDTHxHEIGHT in pixels (up to 20000 each), not \"" + size + "\""};
        } else if (!arg.empty() && arg[0] == '-') {
            throw TUsageError{"unknown option " + arg};
        } else if (options.SettingsFile.empty()) {
            options.SettingsFile = arg;
        } else {
            throw TUsageError{"more than one settings file: \"" + options.SettingsFile + "\" and \"" + arg + "\""};
        }
    }
    return options;
}

// JSON numbers in the shortest form that reads back to the same double.
std::string JsonNumber(double value) {
    if (!std::isfinite(value)) return "null";
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

const char* ViewName(TView view) {
    switch (view) {
    case TView::Transient: return "transient";
    case TView::Steady: return "steady";
    case TView::Sweep: return "sweep";
    }
    return "";
}

// The settings key whose text an entry converts, and that text.
std::pair<std::string, std::string> SourceOf(TEntry entry, const TSettings& s, const TSecondaryTexts& secondary) {
    switch (entry) {
    case TEntry::Ls2U: return {"Elements.Ls2", s.Ls2 + "\" (\"" + secondary.Ls2U + "\" on the secondary side)"};
    case TEntry::R2U: return {"Elements.R2", s.R2 + "\" (\"" + secondary.R2U + "\" on the secondary side)"};
    case TEntry::VoutU: return {"Elements.Vout", s.Vout + "\" (\"" + secondary.VoutU + "\" on the secondary side)"};
    case TEntry::IoutU: return {"Elements.Iout", s.Iout + "\" (\"" + secondary.IoutU + "\" on the secondary side)"};
    default: break;
    }
    const std::string key = EntrySetting(entry);
    return {key, StoredText(s, key)};
}

// The settings key behind an engine parameter.
const char* KeyOfParameter(const std::string& parameter) {
    static const std::pair<const char*, const char*> keys[] = {
        {"Vin", "Elements.Vin"}, {"Vout", "Elements.Vout"}, {"Cq1", "Elements.Cq1"}, {"Cq2", "Elements.Cq2"},
        {"Cres", "Elements.Cres"}, {"Ls1", "Elements.Ls1"}, {"Ls2", "Elements.Ls2"}, {"Lh", "Elements.Lh"},
        {"R2", "Elements.R2"}, {"Ton", "Clocking.Ton"}, {"Toff", "Clocking.Toff"}};
    for (const auto& [name, key] : keys)
        if (parameter == name) return key;
    return "";
}

bool WriteFile(const std::string& path, const std::string& bytes, std::string& error) {
    TMemoryStream stream;
    stream.Write(bytes);
    return stream.SaveToFile(path, error);
}

std::string SweepTable(const std::vector<TSweepPoint>& points) {
    std::string table = "I\tVout\tVOn\tIOn\tIOff\r\n";
    for (const TSweepPoint& p : points)
        table += FormatGeneral(p.I, 15) + "\t" + FormatGeneral(p.Vout, 15) + "\t" + FormatGeneral(p.VOn, 15) + "\t" +
                 FormatGeneral(p.IOn, 15) + "\t" + FormatGeneral(p.IOff, 15) + "\r\n";
    return table;
}

}  // namespace

int RunBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    TOptions options;
    try {
        for (const std::string& arg : args)
            if (arg == "--help" || arg == "-h") {
                out << Usage << "\n" << Help;
                return 0;
            }
        options = ParseOptions(args);
    } catch (const TUsageError& e) {
        err << "srccalc-cli: " << e.Message << "\n" << Usage;
        return 2;
    }

    UseLocaleDecimalSeparator();

    // The entries: the window's start values, or a file read as the window reads it.
    TSettings settings = TSettings::WindowInitial();
    if (!options.SettingsFile.empty()) {
        std::string error;
        if (!LoadSettings(options.SettingsFile, settings, error)) {
            err << "srccalc-cli: cannot read " << options.SettingsFile << ": " << error << "\n";
            return 2;
        }
    }
    for (const auto& [name, value] : options.Sets) {
        const TSettingsKey* key = FindSettingsKey(name);
        if (key == nullptr) {
            err << "srccalc-cli: unknown key " << name << " (keys are Section.Key as in the settings file, e.g. "
                << "Elements.Vin, Clocking.Ton, Show.Steps)\n";
            return 2;
        }
        ApplyStoredText(settings, *key, value, TSettings::FileDefaults());
    }

    const TSecondaryTexts secondary = SecondaryTexts(settings);
    const TPassResult pass = DeriveParameters(settings, secondary);
    if (pass.InputError()) {
        for (const auto& [entry, ok] : pass.Converted) {
            if (ok) continue;
            const auto [key, text] = SourceOf(entry, settings, secondary);
            err << "srccalc-cli: " << key << " = \"" << text << "\" is not "
                << (entry == TEntry::Steps ? "a whole number" : "a number (with an optional SI prefix)") << "\n";
        }
        for (const std::string& problem : pass.Problems) err << "srccalc-cli: " << problem << "\n";
        return 2;
    }

    // The plot the window would show, at the picture's size.
    TGraph2D plot(options.Width, options.Height);
    TSweepLines lines = SetUpPlot(plot);
    E::Init();
    TakeOverParameters(pass);

    // A value the engine would replace by its defaults. The searched output
    // voltage is set by the search before the engine checks it.
    const bool voltageSearched = options.View == TView::Sweep || (options.View == TView::Steady && settings.CalcI);
    const double enteredVout = E::Vout;
    if (voltageSearched) E::Vout = 0;
    if (const char* invalid = E::FirstInvalidParameter()) {
        const std::string key = KeyOfParameter(invalid);
        err << "srccalc-cli: " << key << " = \"" << StoredText(settings, key) << "\" is out of range: "
            << (std::string(invalid) == "Vin" || std::string(invalid) == "Vout" ? "it must not be negative"
                                                                                 : "it must be greater than 0")
            << "\n";
        E::Graph = nullptr;
        return 2;
    }
    E::Vout = enteredVout;
    if (options.View == TView::Sweep && pass.SweepSteps <= 0) {
        err << "srccalc-cli: Show.Steps = \"" << settings.Steps << "\": the sweep needs at least one step\n";
        E::Graph = nullptr;
        return 2;
    }

    E::LogEnabled = !options.LogFile.empty();
    E::PeriodsSimulated = 0;
    TViewRequest request;
    request.View = options.View;
    request.CalcI = settings.CalcI;
    request.IoutValue = pass.IoutValue;
    request.SweepSteps = pass.SweepSteps;
    const TViewResult result = RunView(request, lines);
    const double periods = E::PeriodsSimulated;
    // How well the period shown meets what a steady state promises: its end
    // equals its start, and its charge is the one the load current asks for.
    const bool steady = options.View == TView::Steady;
    const double residual = steady ? E::PeriodicityResidual() : NAN;
    const double chargeWanted = steady && E::WantedCharge >= 0 ? E::WantedCharge : NAN;
    const double chargeError = chargeWanted > 0 ? (E::Qout - chargeWanted) / chargeWanted : NAN;
    const double delivered = E::Qout / (2 * (E::Ton + E::Toff));

    const double outputVoltage = result.VoltageFound ? result.Vout : pass.Vout;
    const double outputCurrent = result.CurrentFound ? result.Iout : pass.IoutValue;
    const double frequency = 1 / (2 * (E::Ton + E::Toff));

    int status = E::LastError.empty() ? 0 : 1;

    // Files first, so that a file that cannot be written is reported with
    // the status of a file error.
    std::vector<std::pair<const char*, std::string>> written;
    const auto fail = [&](const std::string& what, const std::string& path, const std::string& reason) {
        err << "srccalc-cli: cannot write " << what << " " << path << ": " << reason << "\n";
        status = 2;
    };
    std::unique_ptr<QGuiApplication> app;
    if (!options.PngFile.empty()) {
        // Labels need Qt's fonts; the offscreen platform needs no display.
        // Qt's notes about the desktop session (no runtime folder, ...) do not
        // concern a batch run: only its errors are passed on.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
            if (type == QtCriticalMsg || type == QtFatalMsg)
                std::fprintf(stderr, "srccalc-cli: %s\n", message.toLocal8Bit().constData());
        });
        static int argc = 1;
        static char name[] = "srccalc-cli";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QGuiApplication>(argc, argv);
        plot.TextPainter = std::make_unique<TQtTextPainter>();
    }
    AutoZoom(plot, result.XMax, &options);
    if (!options.PngFile.empty()) {
        const QImage picture = WrapBitmap(plot.Bitmap).copy();
        if (picture.save(QString::fromStdString(options.PngFile), "PNG"))
            written.push_back({"picture", options.PngFile});
        else
            fail("the picture", options.PngFile, "the folder is missing or not writable");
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
        if (ok)
            written.push_back({"table", options.TableFile});
        else
            fail("the table", options.TableFile, error);
    }
    if (!options.LogFile.empty()) {
        std::string text;
        for (const std::string& line : E::RunLog) text += line + "\n";
        std::string error;
        if (WriteFile(options.LogFile, text, error))
            written.push_back({"run log", options.LogFile});
        else
            fail("the run log", options.LogFile, error);
    }

    if (options.Json) {
        std::ostringstream json;
        json << "{\n  \"view\": " << JsonString(ViewName(options.View)) << ",\n";
        json << "  \"parameters\": {";
        const std::pair<const char*, double> parameters[] = {
            {"Vin", E::Vin}, {"Vout", E::Vout}, {"Cq1", E::Cq1}, {"Cq2", E::Cq2}, {"Cres", E::Cres}, {"Ls1", E::Ls1},
            {"Ls2", E::Ls2}, {"Lh", E::Lh}, {"R2", E::R2}, {"Ton", E::Ton}, {"Toff", E::Toff}, {"U", E::U}};
        for (std::size_t i = 0; i < std::size(parameters); ++i)
            json << (i ? ", " : "") << "\"" << parameters[i].first << "\": " << JsonNumber(parameters[i].second);
        json << "},\n";
        const std::pair<const char*, double> figures[] = {
            {"frequency", frequency},
            {"OutputVoltage", outputVoltage},
            {"OutputVoltageSecondary", outputVoltage / pass.U},
            {"OutputCurrent", outputCurrent},
            {"OutputCurrentSecondary", outputCurrent * pass.U},
            {"OutputCurrentDelivered", delivered},
            {"OutputCurrentDeliveredSecondary", delivered * pass.U},
            {"PeriodicityResidual", residual},
            {"ChargeWanted", chargeWanted},
            {"ChargeError", chargeError},
            {"Qout", E::Qout},
            {"IntIh", E::IntIh},
            {"VOnMax", E::VOnMax},
            {"IOnMax", E::IOnMax},
            {"IOffMax", E::IOffMax},
            {"Vcres_0", E::Vcres_0},
            {"Ih_0", E::Ih_0},
            {"I2_0", E::I2_0}};
        for (const auto& [name, value] : figures) json << "  \"" << name << "\": " << JsonNumber(value) << ",\n";
        json << "  \"LastError\": " << JsonString(E::LastError) << ",\n";
        json << "  \"ValuesReset\": " << (E::ValuesReset ? "true" : "false") << ",\n";
        json << "  \"periods\": " << JsonNumber(periods) << ",\n";
        json << "  \"chain\": [";
        bool first = true;
        for (const auto& state : E::StateChain) {
            if (!state) continue;
            json << (first ? "\n" : ",\n") << "    {\"key\": " << JsonString(KeyToStr(state->Key))
                 << ", \"T0\": " << JsonNumber(state->T0) << ", \"TEnd\": " << JsonNumber(state->TEnd) << "}";
            first = false;
        }
        json << (first ? "]" : "\n  ]");
        if (result.Sweep) {
            json << ",\n  \"sweep\": {";
            const auto series = [&](const char* name, double TSweepPoint::*field, bool last) {
                json << "\n    \"" << name << "\": [";
                for (std::size_t i = 0; i < result.Points.size(); ++i)
                    json << (i ? ", " : "") << JsonNumber(result.Points[i].*field);
                json << "]" << (last ? "" : ",");
            };
            series("I", &TSweepPoint::I, false);
            series("Vout", &TSweepPoint::Vout, false);
            series("VOn", &TSweepPoint::VOn, false);
            series("IOn", &TSweepPoint::IOn, false);
            series("IOff", &TSweepPoint::IOff, true);
            json << "\n  }";
        }
        json << "\n}\n";
        out << json.str();
    } else {
        const auto si = [](double v, const char* unit) { return TGraph2D::FormatSI(v, 4) + unit; };
        const char* title = options.View == TView::Transient ? "Transient start-up (first period from rest)"
                            : options.View == TView::Sweep   ? "Switching stresses over the load current"
                            : settings.CalcI                 ? "Steady state, output current given"
                                                             : "Steady state, output voltage given";
        out << title << "\n";
        out << "  switching frequency   " << TGraph2D::FormatSI(frequency, 10) << "Hz\n";
        if (result.Sweep) {
            out << "  load current          0 .. " << si(pass.IoutValue, "A") << " in " << result.Points.size()
                << " points (primary-referred)\n";
            out << "      I'out      V'out      V on       I on       I off\n";
            for (const TSweepPoint& p : result.Points) {
                char line[160];
                std::snprintf(line, sizeof line, "  %10s %10s %10s %10s %10s\n", si(p.I, "A").c_str(),
                              si(p.Vout, "V").c_str(), si(p.VOn, "V").c_str(), si(p.IOn, "A").c_str(),
                              si(p.IOff, "A").c_str());
                out << line;
            }
        } else {
            out << "  output voltage        " << si(outputVoltage, "V") << " primary-referred, "
                << si(outputVoltage / pass.U, "V") << " secondary\n";
            out << "  output current        " << si(outputCurrent, "A") << " primary-referred, "
                << si(outputCurrent * pass.U, "A") << " secondary\n";
            out << "  switch turn-on        " << si(E::VOnMax, "V") << ", " << si(E::IOnMax, "A") << "\n";
            out << "  switch turn-off       " << si(E::IOffMax, "A") << "\n";
        }
        if (steady) {
            char line[120];
            std::snprintf(line, sizeof line, "  periodic to           %.1e of each quantity's peak\n", residual);
            out << line;
            if (chargeWanted > 0) {
                std::snprintf(line, sizeof line, "  charge per period     %.1e from the wanted\n", chargeError);
                out << line;
            }
        }
        out << "  periods simulated     " << periods << "\n";
        if (!E::LastError.empty()) out << "  error                 " << E::LastError << "\n";
        for (const auto& [what, path] : written) out << "  " << what << " written to " << path << "\n";
    }
    if (!E::LastError.empty() && options.Json) err << "srccalc-cli: " << E::LastError << "\n";

    E::FreeStates();
    lines = {};
    E::Graph = nullptr;
    return status;
}
