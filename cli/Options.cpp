#include "cli/Options.h"

#include <charconv>

#include "numeric/OutputFile.h"
#include "core/ParameterPass.h"
#include "core/SIValue.h"
#include "core/SpiceNetlist.h"

const char* const Usage =
    "usage: srccalc-cli [SETTINGS.ini] [--view steady|transient|sweep|gain|startup] [--set Section.Key=Value]...\n"
    "                   [--json] [--table FILE] [--rows N] [--png FILE] [--svg FILE] [--size WxH]\n"
    "                   [--log FILE] [--spice FILE [--spice-periods N] [--spice-transformer]]\n"
    "                   [--solve Ton] [--threads N]\n"
    "                   [--periods N [--softstart-ton T0 --softstart-periods M]]\n"
    "                   [--tolerance PART=P%,... [--samples N] [--seed S] [--distribution uniform|normal]\n"
    "                    [--limit FIGURE=MIN:MAX,...]]\n";

const char* const Help =
    "Computes a half-bridge series-resonant or LLC converter as the calculator's window does,\n"
    "from its settings file (or the window's start values), and writes the results.\n"
    "\n"
    "  SETTINGS.ini        settings file saved by the calculator; keys it lacks take their defaults\n"
    "  --view V            steady (default): one period of the steady state;\n"
    "                      transient: the first period after switching on from rest;\n"
    "                      sweep: switching stresses over the load current, 0 .. Iout in Show.Steps points;\n"
    "                      gain: the output voltage over the switching frequency, Gain.FMin .. Gain.FMax in\n"
    "                      Gain.Points points, for no load, 25 %, 50 % and 100 % of Iout, exact and by the\n"
    "                      first-harmonic approximation (Ton = 1/(2f) - Toff at each point);\n"
    "                      startup: the converter switched on from rest into V'out and run for --periods\n"
    "                      periods: per period the peak of |i_1|, the highest and lowest v_Cres and the\n"
    "                      charge passed, the period from which it has settled, the run's largest values\n"
    "                      and the last period's figures and ratings\n"
    "  --periods N         periods of the startup view, 1 .. 10000 (default: Show.StartUpPeriods, 500)\n"
    "  --softstart-ton T0  a soft start (startup view): the on-time rises linearly from T0 (0 < T0 <= Ton)\n"
    "                      in period 1 to Ton in period M + 1, the dead time kept\n"
    "  --softstart-periods M  periods of the soft start's rise, 1 .. N - 1; goes with --softstart-ton\n"
    "  --solve Ton         the on-time (Toff kept) at which the steady state gives Elements.Vout at\n"
    "                      Elements.Iout, on the branch above the gain peak within Gain.FMin .. Gain.FMax;\n"
    "                      then the steady state at that on-time\n"
    "  --tolerance T       tolerance analysis of the steady state: units drawn with each part within its\n"
    "                      tolerance, e.g. Cres=5%,Ls1=10% (parts: PARTS);\n"
    "                      the JSON gets a \"tolerance\" summary, --table the units' figures\n"
    "  --samples N         units of the tolerance analysis, 1 .. 10000000 (default 1000; each is kept,\n"
    "                      some 300 bytes)\n"
    "  --seed S            the draw's seed, 0 .. 18446744073709551615 (default 1)\n"
    "  --distribution D    uniform (default) within the tolerance, or normal with the tolerance as 3 sigma\n"
    "  --limit L           accepted ranges of figures for the yield, e.g. Vout=180:200,IOffMax=:1,Soft=1:\n"
    "  --threads N         worker threads of the gain view, the solve and the tolerance analysis\n"
    "                      (default: one per core)\n"
    "  --set S.K=VALUE     overrides a key of the settings file, e.g. --set Clocking.Ton=4u,\n"
    "                      --set Elements.CalcI=0 (output voltage given); may be repeated\n"
    "  --json              a JSON document on standard output instead of the summary\n"
    "  --table FILE        the curves as a TAB-separated table (CR LF lines): one period, the sweep, the gain\n"
    "                      or the start-up envelope (a row per period)\n"
    "  --rows N            intervals of the table, 10 .. 10000 (default 4000)\n"
    "  --png FILE          the plot as the window shows it after auto zoom, with a legend and units (startup:\n"
    "                      the envelope over the last period's waveforms)\n"
    "  --svg FILE          the same picture as SVG\n"
    "  --size WxH          picture size in pixels (default 1200x500)\n"
    "  --log FILE          the engine's run log of this run\n"
    "  --spice FILE        the design as a SPICE deck started in the steady state found (steady view only);\n"
    "                      ngspice writes its curves to FILE's name with .data\n"
    "  --spice-periods N   periods the deck simulates, 1 .. 100000 (default 5)\n"
    "  --spice-transformer an ideal transformer of ratio u with the secondary values behind it,\n"
    "                      instead of the secondary side referred to the primary\n"
    "  --version           the program's version\n"
    "\n"
    "Numbers take an SI prefix (100n, 5u or 5\u00B5, 40p, 2.2k) and the decimal separator of the locale.\n"
    "Exit status: 0 done; 1 the simulation reported an error (results still written);\n"
    "2 usage, file or entry errors (nothing simulated, or an output not written).\n";

namespace {

bool ParsePositive(const std::string& text, int& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value > 0;
}

// "--periods needs a whole number from 1 to 10000, not "0"", by the
// request limits' table.
TUsageError OutOfRange(const std::string& option, TQuantity quantity, const std::string& given) {
    return TUsageError{option + " needs a whole number from " + RangeText(quantity) + ", not \"" +
                       EscapedForMessage(given) + "\""};
}

// Two outputs onto one file would leave only the last, and an output onto the
// settings file would destroy the input: both are refused before the run.
void RefuseSharedPaths(const TOptions& options) {
    const std::pair<const char*, const std::string*> files[] = {
        {"settings file", &options.SettingsFile}, {"--table", &options.TableFile}, {"--log", &options.LogFile},
        {"--png", &options.PngFile},              {"--svg", &options.SvgFile},     {"--spice", &options.SpiceFile},
    };
    for (std::size_t i = 0; i < std::size(files); ++i)
        for (std::size_t j = i + 1; j < std::size(files); ++j) {
            const std::string& a = *files[i].second;
            const std::string& b = *files[j].second;
            if (!a.empty() && !b.empty() && SamePath(a, b))
                throw TUsageError{std::string(files[i].first) + " and " + files[j].first + " name the same file \"" +
                                  EscapedForMessage(b) + "\""};
        }
}

}  // namespace

TOptions ParseOptions(const std::vector<std::string>& args) {
    TOptions options;
    bool spicePeriodsGiven = false;
    bool periodsGiven = false, softTonGiven = false;
    std::string tolerancePart;  // an option of the tolerance analysis given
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
            else if (view == "gain")
                options.View = TView::Gain;
            else if (view == "startup")
                options.View = TView::StartUp;
            else
                throw TUsageError{"unknown view \"" + EscapedForMessage(view) +
                                  "\" (steady, transient, sweep, gain or startup)"};
        } else if (arg == "--periods") {
            const std::string& periods = value();
            periodsGiven = true;
            if (!ParsePositive(periods, options.StartUpPeriods) || !Within(TQuantity::StartUpPeriods, options.StartUpPeriods))
                throw OutOfRange(arg, TQuantity::StartUpPeriods, periods);
        } else if (arg == "--softstart-ton") {
            const std::string& ton = value();
            softTonGiven = true;
            const TSIConversion c = ConvertSIValue(ton);
            if (!c.Ok || !(c.Value > 0))
                throw TUsageError{"--softstart-ton needs an on-time above 0 (e.g. 1u), not \"" +
                                  EscapedForMessage(ton) + "\""};
            options.SoftStart.Ton0 = c.Value;
        } else if (arg == "--softstart-periods") {
            const std::string& periods = value();
            if (!ParsePositive(periods, options.SoftStart.Periods) ||
                !Within(TQuantity::SoftStartPeriods, options.SoftStart.Periods))
                throw OutOfRange(arg, TQuantity::SoftStartPeriods, periods);
        } else if (arg == "--set") {
            const std::string& assignment = value();
            const std::size_t equals = assignment.find('=');
            if (equals == std::string::npos)
                throw TUsageError{"--set needs Section.Key=Value, not \"" + EscapedForMessage(assignment) + "\""};
            options.Sets.emplace_back(assignment.substr(0, equals), assignment.substr(equals + 1));
        } else if (arg == "--solve") {
            const std::string& what = value();
            if (what != "Ton")
                throw TUsageError{"--solve knows only Ton, not \"" + EscapedForMessage(what) + "\""};
            options.SolveTon = true;
        } else if (arg == "--threads") {
            const std::string& threads = value();
            if (!ParsePositive(threads, options.Threads) || !Within(TQuantity::Threads, options.Threads))
                throw OutOfRange(arg, TQuantity::Threads, threads);
        } else if (arg == "--tolerance") {
            std::string error;
            if (!ParseTolerances(value(), options.Tolerances, error)) throw TUsageError{"--tolerance: " + error};
            options.Tolerance = true;
        } else if (arg == "--samples") {
            const std::string& samples = value();
            tolerancePart = arg;
            const auto [end, error] = std::from_chars(samples.data(), samples.data() + samples.size(), options.Samples);
            if (error != std::errc() || end != samples.data() + samples.size() ||
                !Within(TQuantity::Samples, options.Samples))
                throw OutOfRange(arg, TQuantity::Samples, samples);
        } else if (arg == "--seed") {
            const std::string& seed = value();
            tolerancePart = arg;
            const auto [end, error] = std::from_chars(seed.data(), seed.data() + seed.size(), options.Seed);
            if (error != std::errc() || end != seed.data() + seed.size())
                throw TUsageError{"--seed needs a whole number from 0 to 18446744073709551615, not \"" +
                                  EscapedForMessage(seed) + "\""};
        } else if (arg == "--distribution") {
            const std::string& distribution = value();
            tolerancePart = arg;
            if (!ParseDistribution(distribution, options.Distribution))
                throw TUsageError{"--distribution is uniform or normal, not \"" + EscapedForMessage(distribution) + "\""};
        } else if (arg == "--limit") {
            std::string error;
            tolerancePart = arg;
            if (!ParseLimits(value(), options.Limits, error)) throw TUsageError{"--limit: " + error};
        } else if (arg == "--json") {
            options.Json = true;
        } else if (arg == "--version") {
            options.Version = true;
        } else if (arg == "--table") {
            options.TableFile = value();
        } else if (arg == "--png") {
            options.PngFile = value();
        } else if (arg == "--svg") {
            options.SvgFile = value();
        } else if (arg == "--spice") {
            options.SpiceFile = value();
        } else if (arg == "--spice-periods") {
            const std::string& periods = value();
            spicePeriodsGiven = true;
            if (!ParsePositive(periods, options.SpicePeriods) || !Within(TQuantity::SpicePeriods, options.SpicePeriods))
                throw OutOfRange(arg, TQuantity::SpicePeriods, periods);
        } else if (arg == "--spice-transformer") {
            options.SpiceTransformer = true;
        } else if (arg == "--log") {
            options.LogFile = value();
        } else if (arg == "--rows") {
            const std::string& rows = value();
            if (!ParsePositive(rows, options.Rows) || !Within(TQuantity::TableRows, options.Rows))
                throw OutOfRange(arg, TQuantity::TableRows, rows);
        } else if (arg == "--size") {
            const std::string& size = value();
            const std::size_t x = size.find('x');
            if (x == std::string::npos || !ParsePositive(size.substr(0, x), options.Width) ||
                !ParsePositive(size.substr(x + 1), options.Height) || options.Width > 20000 || options.Height > 20000)
                throw TUsageError{"--size needs WIDTHxHEIGHT in pixels (up to 20000 each), not \"" +
                                  EscapedForMessage(size) + "\""};
        } else if (!arg.empty() && arg[0] == '-') {
            throw TUsageError{"unknown option " + EscapedForMessage(arg)};
        } else if (options.SettingsFile.empty()) {
            options.SettingsFile = arg;
        } else {
            throw TUsageError{"more than one settings file: \"" + EscapedForMessage(options.SettingsFile) +
                              "\" and \"" + EscapedForMessage(arg) + "\""};
        }
    }
    if (options.SpiceFile.empty() && (spicePeriodsGiven || options.SpiceTransformer))
        throw TUsageError{"--spice-periods and --spice-transformer go with --spice FILE"};
    if (options.SolveTon && options.View != TView::Steady)
        throw TUsageError{"--solve Ton shows the steady state at the on-time found: it goes with the steady view"};
    if (!options.SpiceFile.empty() && options.View != TView::Steady)
        throw TUsageError{"--spice needs the steady view: the deck starts in the steady state found"};
    if (!tolerancePart.empty() && !options.Tolerance)
        throw TUsageError{tolerancePart + " goes with --tolerance PART=P%,..."};
    if (options.Tolerance) {
        if (options.View != TView::Steady)
            throw TUsageError{"--tolerance analyses the steady state: it goes with the steady view"};
        if (options.SolveTon) throw TUsageError{"--tolerance and --solve Ton do not go together"};
        TToleranceRequest request;
        request.Tolerances = options.Tolerances;
        request.Distribution = options.Distribution;
        request.Samples = options.Samples;
        request.Limits = options.Limits;
        if (const std::string problem = ToleranceProblem(request); !problem.empty())
            throw TUsageError{"--tolerance: " + problem};
    }
    const bool softPeriodsGiven = options.SoftStart.Periods > 0;
    if ((periodsGiven || softTonGiven || softPeriodsGiven) && options.View != TView::StartUp)
        throw TUsageError{"--periods, --softstart-ton and --softstart-periods go with --view startup"};
    if (softTonGiven != softPeriodsGiven)
        throw TUsageError{"a soft start needs both --softstart-ton T0 and --softstart-periods M"};
    if (options.View == TView::StartUp) {
        // Without --periods the settings' Show.StartUpPeriods counts (0 here);
        // the on-time reaches Ton only in the period after the rise: the last
        // period must be at the design's on-time for its ratings.
        if (periodsGiven && softPeriodsGiven && options.SoftStart.Periods >= options.StartUpPeriods)
            throw TUsageError{"--softstart-periods must be less than --periods (" +
                              std::to_string(options.StartUpPeriods) +
                              "): the on-time reaches Ton in the period after the rise"};
    }
    RefuseSharedPaths(options);
    return options;
}

const char* ViewName(TView view) {
    switch (view) {
    case TView::Transient: return "transient";
    case TView::Steady: return "steady";
    case TView::Sweep: return "sweep";
    case TView::Gain: return "gain";
    case TView::StartUp: return "startup";
    }
    return "";
}

