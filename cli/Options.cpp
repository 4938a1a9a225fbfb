/*
 * Turns the command line into a TOptions, or throws a TUsageError for the first thing it refuses.
 * ParseOptions walks the arguments once, looks each option up by name in OptionRows and lets the
 * row's function store the value in a TParse, which also notes options whose presence the stored
 * value alone would not show. After the walk CheckRelations tests which options go together and
 * RefuseSharedPaths compares the files named; both need the complete set, so they cannot run
 * option by option. The settings file is only named here, not read, so checks that need the
 * design's values have no place in this code.
 */
#include "cli/Options.h"

#include <algorithm>
#include <charconv>

#include "numeric/OutputFile.h"
#include "core/ParameterPass.h"
#include "core/SIValue.h"
#include "core/SpiceNetlist.h"

const char* const Usage =
    "usage: srccalc-cli [SETTINGS.ini] [--view steady|transient|sweep|gain|startup|map|response]\n"
    "                   [--set Section.Key=Value]...\n"
    "                   [--json] [--table FILE] [--rows N] [--png FILE] [--svg FILE] [--size WxH]\n"
    "                   [--log FILE] [--spice FILE [--spice-periods N] [--spice-transformer]]\n"
    "                   [--solve Ton] [--threads N]\n"
    "                   [--periods N [--softstart-ton T0 --softstart-periods M]]\n"
    "                   [--load-step K:VALUE] [--vin-step M:VALUE] [--start-vout V]\n"
    "                   [--tolerance PART=P%,... [--samples N] [--seed S] [--distribution uniform|normal]\n"
    "                    [--limit FIGURE=MIN:MAX,...]]\n";

// The ranges and defaults in this text are typed by hand, while the counts below are checked
// against the request limits' table. A limit changed there has to be changed here as well.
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
    "                      and the last period's figures and ratings; with Elements.Cout and Loop.Closed=1\n"
    "                      the loop closed over the run: [Loop]'s compensator sets each period's on-time\n"
    "                      (within Gain.FMin .. Gain.FMax) from the mean output's error against the\n"
    "                      reference, the steady state's V'out, rising over Loop.Ramp periods\n"
    "                      map: the operating map, the converter regulated to Map.Vout over the input\n"
    "                      voltage Map.VinMin .. Map.VinMax and the load Map.IoutMin .. Map.IoutMax in\n"
    "                      Map.VinPoints x Map.IoutPoints points (empty keys: the entries' output voltage,\n"
    "                      their input +-10 %, no load to their load; Map.Secondary=1: Vout and Iout\n"
    "                      behind the transformer); each point at the on-time that gives Map.Vout above\n"
    "                      the gain peak within Gain.FMin .. Gain.FMax, or why there is none; the picture\n"
    "                      shows Map.Figure (FIGURES); with Elements.Cout and a compensator in [Loop],\n"
    "                      its crossover and margins at each point (Crossover, PhaseMargin, GainMargin)\n"
    "                      response: the converter linearised at its steady state with the output\n"
    "                      capacitor (Elements.Cout; the load Elements.Rload or the current): per\n"
    "                      frequency up to f_s/2 (Loop.Points) the control-to-output response (V'out per\n"
    "                      second of on-time, normalised, per Hz), input to output, the output impedance;\n"
    "                      with a compensator (Loop.Gain, or Loop.Crossover to set the gain for it;\n"
    "                      Loop.Zero, Loop.Pole; e.g. --set Loop.Crossover=2k --set Loop.Zero=500)\n"
    "                      its response, the loop gain, crossover, phase and gain margins\n"
    "  --periods N         periods of the startup view, 1 .. 10000 (default: Show.StartUpPeriods, 500)\n"
    "  --softstart-ton T0  a soft start (startup view): the on-time rises linearly from T0 (0 < T0 <= Ton)\n"
    "                      in period 1 to Ton in period M + 1, the dead time kept\n"
    "  --softstart-periods M  periods of the soft start's rise, 1 .. N - 1; goes with --softstart-ton\n"
    "  --load-step K:VALUE  (startup view, with Elements.Cout) from period K the load is VALUE: the\n"
    "                      resistor's ohms where Elements.Rload is set, else the current I'out in A\n"
    "                      (default: Show.LoadStep)\n"
    "  --vin-step M:VALUE  (startup view) from period M the input voltage is VALUE (default: Show.VinStep)\n"
    "  --start-vout V      (startup view, with Elements.Cout) the output capacitor's voltage V'out at\n"
    "                      switching on (default: Show.StartVout, else 0: an empty output)\n"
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
    "  --threads N         worker threads of the gain view, the map, the solve and the tolerance analysis\n"
    "                      (default: one per core)\n"
    "  --set S.K=VALUE     overrides a key of the settings file, e.g. --set Clocking.Ton=4u,\n"
    "                      --set Elements.CalcI=0 (output voltage given); may be repeated\n"
    "  --json              a JSON document on standard output instead of the summary\n"
    "  --table FILE        the curves as a TAB-separated table (CR LF lines): one period, the sweep, the gain,\n"
    "                      the start-up envelope (a row per period), the map (a row per point) or the\n"
    "                      response (a row per frequency)\n"
    "  --rows N            intervals of the table, 10 .. 10000 (default 4000)\n"
    "  --png FILE          the plot as the window shows it after auto zoom, with a legend and units (startup:\n"
    "                      the envelope over the last period's waveforms; map: the colour map of Map.Figure\n"
    "                      with its bar, contours of the frequency and the failing points marked)\n"
    "  --svg FILE          the same picture as SVG\n"
    "  --size WxH          picture size in pixels (default 1200x500)\n"
    "  --log FILE          the engine's run log of this run\n"
    "  --spice FILE        the design as a SPICE deck, started in the steady state found (steady view) or\n"
    "                      from rest as the startup view starts (v_Cres at Vin/2, no current, Q1 turning\n"
    "                      on; without a soft start or steps); with Elements.Cout and the current given,\n"
    "                      the output capacitor and its load instead of the held output, from the steady\n"
    "                      state's v_out or the start voltage; ngspice writes its curves to FILE's name\n"
    "                      with .data\n"
    "  --spice-periods N   periods the deck simulates, 1 .. 100000 (default 5)\n"
    "  --spice-transformer an ideal transformer of ratio u with the secondary values behind it,\n"
    "                      instead of the secondary side referred to the primary\n"
    "  --version           the program's version\n"
    "\n"
    "Numbers take an SI prefix (100n, 5u or 5\u00B5, 40p, 2.2k) and the decimal separator of the locale.\n"
    "Exit status: 0 done; 1 the simulation reported an error (results still written);\n"
    "2 usage, file or entry errors (nothing simulated, or an output not written).\n";

namespace {

// The whole text must be digits: "12x" stops at the x and is refused, as are an empty text, a
// leading space or plus sign, and a number too large for an int. value may already be overwritten
// when the answer is false ("-3" stores -3), so callers must not use it then.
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
    // The names stand beside pointers to the paths so that the message can say which two options
    // collide. An option that writes a file needs an entry here to be compared with the others.
    const std::pair<const char*, const std::string*> files[] = {
        {"settings file", &options.SettingsFile}, {"--table", &options.TableFile}, {"--log", &options.LogFile},
        {"--png", &options.PngFile},              {"--svg", &options.SvgFile},     {"--spice", &options.SpiceFile},
    };
    // j starts after i, so each pair is compared once and no file with itself: six entries make 15
    // pairs.
    for (std::size_t i = 0; i < std::size(files); ++i)
        for (std::size_t j = i + 1; j < std::size(files); ++j) {
            const std::string& a = *files[i].second;
            const std::string& b = *files[j].second;
            // An empty path means the option was not given; without this test two absent options
            // could count as the same file.
            if (!a.empty() && !b.empty() && SamePath(a, b))
                throw TUsageError{std::string(files[i].first) + " and " + files[j].first + " name the same file \"" +
                                  EscapedForMessage(b) + "\""};
        }
}

}  // namespace

namespace {

// What the parse has seen besides the options' values.
struct TParse {
    TOptions Options;
    // These flags are needed where the value alone cannot tell: --spice-periods 5 stores the same
    // number as the default of 5, yet it must be refused without --spice.
    bool SpicePeriodsGiven = false, PeriodsGiven = false, SoftTonGiven = false;
    // Holds the name of the last such option, for the message: --samples 10 --seed 3 without
    // --tolerance complains about --seed.
    std::string TolerancePart;  // an option of the tolerance analysis given
};

// A count an option gives, within the request limits.
void ReadCount(const std::string& option, const std::string& text, TQuantity quantity, int& into) {
    // The number is stored before its range is checked. That does no harm because the exception
    // ends the parse and the options are not returned.
    if (!ParsePositive(text, into) || !Within(quantity, into)) throw OutOfRange(option, quantity, text);
}

// One option: its name, whether a value follows it, and what it does with
// the value (a TUsageError for one it refuses).
struct TOptionRow {
    const char* Name;
    bool TakesValue;
    // A plain function pointer, so the rows' lambdas cannot capture anything: what an option
    // changes has to go through p. option is passed along so that rows sharing a helper can name
    // themselves in the message.
    void (*Read)(TParse& p, const std::string& option, const std::string& value);
};

using P = TParse&;
using S = const std::string&;

// The lookup is by exact name, so the order of the rows has no meaning. An option that stores a
// plain value overwrites it when repeated, while --set adds to a list. A new option needs its row
// here, its lines in Usage and Help, and a test in CheckRelations if it depends on others.
const TOptionRow OptionRows[] = {
    {"--view", true,
     [](P p, S, S view) {
         if (!ParseView(view, p.Options.View))
             throw TUsageError{"unknown view \"" + EscapedForMessage(view) + "\" (" + ViewNames() + ")"};
     }},
    {"--periods", true,
     [](P p, S option, S periods) {
         p.PeriodsGiven = true;
         ReadCount(option, periods, TQuantity::StartUpPeriods, p.Options.StartUpPeriods);
     }},
    {"--softstart-ton", true,
     [](P p, S, S ton) {
         p.SoftTonGiven = true;
         const TSIConversion c = ConvertSIValue(ton);
         // Written as !(Value > 0) so that a value that is not a number is refused too, which a
         // test for <= 0 would let through. The upper bound, the design's Ton, cannot be tested
         // here because the settings are not read yet.
         if (!c.Ok || !(c.Value > 0))
             throw TUsageError{"--softstart-ton needs an on-time above 0 (e.g. 1u), not \"" + EscapedForMessage(ton) +
                               "\""};
         p.Options.SoftStart.Ton0 = c.Value;
     }},
    {"--load-step", true, [](P p, S, S step) { p.Options.LoadStep = step; }},
    {"--vin-step", true, [](P p, S, S step) { p.Options.VinStep = step; }},
    {"--start-vout", true, [](P p, S, S v) { p.Options.StartVout = v; }},
    {"--softstart-periods", true,
     [](P p, S option, S periods) {
         ReadCount(option, periods, TQuantity::SoftStartPeriods, p.Options.SoftStart.Periods);
     }},
    {"--set", true,
     [](P p, S, S assignment) {
         // The first equals sign splits the text, so the value may contain others: Clocking.Ton=4u
         // gives "Clocking.Ton" and "4u", and A.B=c=d gives "A.B" and "c=d". Whether the key
         // exists is not tested here. The assignments are kept in the order given.
         const std::size_t equals = assignment.find('=');
         if (equals == std::string::npos)
             throw TUsageError{"--set needs Section.Key=Value, not \"" + EscapedForMessage(assignment) + "\""};
         p.Options.Sets.emplace_back(assignment.substr(0, equals), assignment.substr(equals + 1));
     }},
    {"--solve", true,
     [](P p, S, S what) {
         if (what != "Ton") throw TUsageError{"--solve knows only Ton, not \"" + EscapedForMessage(what) + "\""};
         p.Options.SolveTon = true;
     }},
    {"--threads", true,
     [](P p, S option, S threads) { ReadCount(option, threads, TQuantity::Threads, p.Options.Threads); }},
    {"--tolerance", true,
     [](P p, S, S text) {
         std::string error;
         if (!ParseTolerances(text, p.Options.Tolerances, error)) throw TUsageError{"--tolerance: " + error};
         p.Options.Tolerance = true;
     }},
    {"--samples", true,
     [](P p, S option, S samples) {
         p.TolerancePart = option;
         const auto [end, error] =
             std::from_chars(samples.data(), samples.data() + samples.size(), p.Options.Samples);
         // ReadCount is not used here, so its test for a positive number is missing too: it is
         // Within, with a range that starts at 1, that turns 0 and negative numbers away.
         if (error != std::errc() || end != samples.data() + samples.size() ||
             !Within(TQuantity::Samples, p.Options.Samples))
             throw OutOfRange(option, TQuantity::Samples, samples);
     }},
    {"--seed", true,
     [](P p, S option, S seed) {
         p.TolerancePart = option;
         // The range is that of a 64-bit unsigned number, so no separate limit is tested:
         // 18446744073709551616 already fails in from_chars as out of range. 0 is a valid seed.
         const auto [end, error] = std::from_chars(seed.data(), seed.data() + seed.size(), p.Options.Seed);
         if (error != std::errc() || end != seed.data() + seed.size())
             throw TUsageError{"--seed needs a whole number from 0 to 18446744073709551615, not \"" +
                               EscapedForMessage(seed) + "\""};
     }},
    {"--distribution", true,
     [](P p, S option, S distribution) {
         p.TolerancePart = option;
         if (!ParseDistribution(distribution, p.Options.Distribution))
             throw TUsageError{"--distribution is uniform or normal, not \"" + EscapedForMessage(distribution) + "\""};
     }},
    {"--limit", true,
     [](P p, S option, S text) {
         std::string error;
         p.TolerancePart = option;
         if (!ParseLimits(text, p.Options.Limits, error)) throw TUsageError{"--limit: " + error};
     }},
    {"--json", false, [](P p, S, S) { p.Options.Json = true; }},
    {"--version", false, [](P p, S, S) { p.Options.Version = true; }},
    {"--table", true, [](P p, S, S file) { p.Options.TableFile = file; }},
    {"--png", true, [](P p, S, S file) { p.Options.PngFile = file; }},
    {"--svg", true, [](P p, S, S file) { p.Options.SvgFile = file; }},
    {"--spice", true, [](P p, S, S file) { p.Options.SpiceFile = file; }},
    {"--spice-periods", true,
     [](P p, S option, S periods) {
         p.SpicePeriodsGiven = true;
         ReadCount(option, periods, TQuantity::SpicePeriods, p.Options.SpicePeriods);
     }},
    {"--spice-transformer", false, [](P p, S, S) { p.Options.SpiceTransformer = true; }},
    {"--log", true, [](P p, S, S file) { p.Options.LogFile = file; }},
    {"--rows", true, [](P p, S option, S rows) { ReadCount(option, rows, TQuantity::TableRows, p.Options.Rows); }},
    {"--size", true,
     [](P p, S, S size) {
         // 1200x500 gives 1200 and 500; 1200x500x2 leaves "500x2" for the height, which
         // ParsePositive refuses, and a capital X is not found. The test for npos has to come
         // first: x + 1 would wrap to 0, and a plain 500 would be read as 500 by 500.
         const std::size_t x = size.find('x');
         if (x == std::string::npos || !ParsePositive(size.substr(0, x), p.Options.Width) ||
             !ParsePositive(size.substr(x + 1), p.Options.Height) || p.Options.Width > 20000 ||
             p.Options.Height > 20000)
             throw TUsageError{"--size needs WIDTHxHEIGHT in pixels (up to 20000 each), not \"" +
                               EscapedForMessage(size) + "\""};
     }},
};

// The options that only go with others, and those that exclude each other.
void CheckRelations(const TParse& p) {
    // Runs after the last argument, when each flag and value is final. The tests throw at the
    // first relation broken, so a command line with several faults reports only one, and the order
    // of the tests decides which.
    const TOptions& options = p.Options;
    if (options.SpiceFile.empty() && (p.SpicePeriodsGiven || options.SpiceTransformer))
        throw TUsageError{"--spice-periods and --spice-transformer go with --spice FILE"};
    if (options.SolveTon && options.View != TView::Steady)
        throw TUsageError{"--solve Ton shows the steady state at the on-time found: it goes with the steady view"};
    if (!options.SpiceFile.empty() && options.View != TView::Steady && options.View != TView::StartUp)
        throw TUsageError{
            "--spice needs the steady or the startup view: the deck starts in the steady state found "
            "or from rest"};
    // --start-vout is not in this list because a deck from rest can start from that voltage. The
    // soft start is tested by both of its options, since the test that they come as a pair stands
    // further down.
    if (!options.SpiceFile.empty() &&
        (options.SoftStart.Periods > 0 || p.SoftTonGiven || !options.LoadStep.empty() || !options.VinStep.empty()))
        throw TUsageError{
            "--spice runs from rest at the design's on-time, load and input: it does not go with "
            "--softstart-ton, --softstart-periods, --load-step or --vin-step"};
    if (!p.TolerancePart.empty() && !options.Tolerance)
        throw TUsageError{p.TolerancePart + " goes with --tolerance PART=P%,..."};
    if (options.Tolerance) {
        if (options.View != TView::Steady)
            throw TUsageError{"--tolerance analyses the steady state: it goes with the steady view"};
        if (options.SolveTon) throw TUsageError{"--tolerance and --solve Ton do not go together"};
        // The request is filled only to have it checked before anything is simulated, and is then
        // dropped. The seed is left out because the parse accepts its whole range. An empty text
        // from ToleranceProblem means there is nothing to object to.
        TToleranceRequest request;
        request.Tolerances = options.Tolerances;
        request.Distribution = options.Distribution;
        request.Samples = options.Samples;
        request.Limits = options.Limits;
        if (const std::string problem = ToleranceProblem(request); !problem.empty())
            throw TUsageError{"--tolerance: " + problem};
    }
    // 0 means the option was not given, as ReadCount refuses 0 from the command line; that is why
    // this option needs no flag of its own.
    const bool softPeriodsGiven = options.SoftStart.Periods > 0;
    if ((p.PeriodsGiven || p.SoftTonGiven || softPeriodsGiven) && options.View != TView::StartUp)
        throw TUsageError{"--periods, --softstart-ton and --softstart-periods go with --view startup"};
    if ((!options.LoadStep.empty() || !options.VinStep.empty() || !options.StartVout.empty()) &&
        options.View != TView::StartUp)
        throw TUsageError{"--load-step, --vin-step and --start-vout go with --view startup"};
    {
        // Read only to find mistakes in the texts early: steps and vout0 are dropped, and the
        // options keep the texts as they were given. The call is made for the other views too,
        // where the test above has made sure that none of the three was given.
        TRunSteps steps;
        double vout0 = 0;
        if (const std::string problem = ReadRunSteps(options.LoadStep, options.VinStep, options.StartVout, steps, vout0);
            !problem.empty())
            throw TUsageError{problem};
    }
    // Unequal means that exactly one of the two was given; both or neither pass. With --periods 10
    // the test that follows then allows a rise of up to 9 periods, which leaves period 10 at the
    // full on-time.
    if (p.SoftTonGiven != softPeriodsGiven)
        throw TUsageError{"a soft start needs both --softstart-ton T0 and --softstart-periods M"};
    // Without --periods the settings' Show.StartUpPeriods counts (0 here);
    // the on-time reaches Ton only in the period after the rise: the last
    // period must be at the design's on-time for its ratings.
    if (options.View == TView::StartUp && p.PeriodsGiven && softPeriodsGiven &&
        options.SoftStart.Periods >= options.StartUpPeriods)
        throw TUsageError{"--softstart-periods must be less than --periods (" + std::to_string(options.StartUpPeriods) +
                          "): the on-time reaches Ton in the period after the rise"};
}

}  // namespace

TOptions ParseOptions(const std::vector<std::string>& args) {
    TParse p;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // The argument must equal the name as a whole, so --view=gain matches no row and ends as
        // an unknown option; the value has to be the next argument.
        const auto row = std::find_if(std::begin(OptionRows), std::end(OptionRows),
                                      [&](const TOptionRow& r) { return arg == r.Name; });
        if (row != std::end(OptionRows)) {
            // Tested before the row runs, because the next line reads the argument after this one.
            if (row->TakesValue && i + 1 >= args.size()) throw TUsageError{arg + " needs a value"};
            // ++i consumes the value, so the loop does not see it as an argument of its own. The
            // value is taken whatever it looks like: --table --json names a file "--json" and does
            // not switch the JSON on.
            row->Read(p, arg, row->TakesValue ? args[++i] : std::string());
        } else if (!arg.empty() && arg[0] == '-') {
            throw TUsageError{"unknown option " + EscapedForMessage(arg)};
        } else if (p.Options.SettingsFile.empty()) {
            // Anything that does not begin with a dash counts as the settings file. An empty
            // argument lands here as well and leaves the name empty, so a file name after it is
            // still accepted.
            p.Options.SettingsFile = arg;
        } else {
            throw TUsageError{"more than one settings file: \"" + EscapedForMessage(p.Options.SettingsFile) +
                              "\" and \"" + EscapedForMessage(arg) + "\""};
        }
    }
    // Both checks run whatever was asked for, so even with --version a wrong combination of
    // options is refused.
    CheckRelations(p);
    RefuseSharedPaths(p.Options);
    return p.Options;
}

