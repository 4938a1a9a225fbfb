#include "Options.h"

#include <charconv>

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
    "  --version           the program's version\n"
    "\n"
    "Numbers take an SI prefix (100n, 5u or 5\u00B5, 40p, 2.2k) and the decimal separator of the locale.\n"
    "Exit status: 0 done; 1 the simulation reported an error (results still written);\n"
    "2 usage, file or entry errors (nothing simulated).\n";

namespace {

bool ParsePositive(const std::string& text, int& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value > 0;
}

}  // namespace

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
        } else if (arg == "--version") {
            options.Version = true;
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

const char* ViewName(TView view) {
    switch (view) {
    case TView::Transient: return "transient";
    case TView::Steady: return "steady";
    case TView::Sweep: return "sweep";
    }
    return "";
}

