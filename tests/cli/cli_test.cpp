// The batch tool as a user runs it: a separate process, its exit status,
// its output and its files.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <QColor>
#include <QImage>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/DesignRows.h"
#include "core/Figures.h"
#include "core/OperatingMap.h"
#include "core/LoopResponse.h"
#include "core/ParameterPass.h"
#include "core/SettingsRecord.h"
#include "engine/api.h"
#include "plot/Graph2D.h"
#include "numeric/numberformat.h"

namespace {

namespace fs = std::filesystem;

// What one run of the tool left behind. Status is the exit code, or -1 when the shell did not exit
// normally.
struct TRun {
    int Status;
    std::string Out, Err;
};

// Read in binary so that the tables' CRLF line ends survive for the comparisons. A file that does
// not exist gives an empty text.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives each test a folder of its own and runs the tool inside it, so relative file names in the
// arguments end up where the test looks for them.
class Cli : public testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time out of each
        // other's files.
        folder = fs::temp_directory_path() /
                 ("srccalc-cli-" + std::to_string(::getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
    }
    // Takes the files of the run along, so nothing carries over to a later test.
    void TearDown() override { fs::remove_all(folder); }

    // Runs the tool through the shell. The arguments are inserted as they stand, so a test can use
    // quotes, a command substitution or a redirection in them. Standard output comes through the
    // pipe, standard error through a file.
    TRun Run(const std::string& args) {
        const fs::path err = folder / "stderr.txt";
        // The locale is fixed so that the texts do not depend on the machine. A redirection of
        // standard output within args still works, since the one for standard error follows it.
        const std::string command =
            "cd '" + folder.string() + "' && LC_ALL=C.UTF-8 '" SRCCALC_CLI "' " + args + " 2>'" + err.string() + "'";
        TRun run{};
        if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
            // Standard output is read to its end before pclose; otherwise a long output could fill
            // the pipe and leave the tool waiting.
            char buffer[4096];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.Out.append(buffer, n);
            // pclose gives a wait status, from which the exit code has to be extracted.
            const int status = ::pclose(pipe);
            run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        // Read after pclose, when the tool has finished writing the file.
        run.Err = ReadFile(err);
        return run;
    }

    // A number of the JSON output, as written.
    static std::string JsonValue(const std::string& json, const std::string& key) {
        // The quotes around the key keep "OutputCurrent" from matching "OutputCurrentDelivered".
        // The first match in the text counts.
        const std::size_t at = json.find("\"" + key + "\": ");
        if (at == std::string::npos) return "(missing)";
        // Skips the key, its two quotes, the colon and the blank: 13 + 4 = 17 characters for
        // OutputCurrent. The value then runs to the next comma, line end or brace, and a string
        // keeps its quotes.
        const std::size_t start = at + key.size() + 4;
        return json.substr(start, json.find_first_of(",\n}", start) - start);
    }

    // The working folder of the runs in this test.
    fs::path folder;
};

TEST_F(Cli, SteadyStateOfTheStartValuesAsJson) {
    const TRun run = Run("--json");
    // The assertion stops the test here, since there may be no JSON to parse after a failed run;
    // the tool's error text is shown as the reason.
    ASSERT_EQ(run.Status, 0) << run.Err;
    // ordered_json keeps the keys as written; the plain json type would sort them and hide a
    // change of order.
    const auto json = nlohmann::ordered_json::parse(run.Out);
    // The keys scripts read, in their order.
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    const std::vector<std::string> expected = {
        "view", "parameters", "frequency", "OutputVoltage", "OutputVoltageSecondary", "OutputCurrent",
        "OutputCurrentSecondary", "OutputCurrentDelivered", "OutputCurrentDeliveredSecondary", "PeriodicityResidual",
        "ChargeWanted", "ChargeError", "Qout", "IntIh", "VOnMax", "IOnMax", "IOffMax", "Vcres_0", "Ih_0", "I2_0",
        "LastError", "ValuesReset", "periods", "chain", "ratings"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(json["view"], "steady");
    EXPECT_EQ(json["LastError"], "");
    // The start values: 1 A into a turns ratio of 10 at 6.1 µs per period.
    EXPECT_EQ(JsonValue(run.Out, "OutputCurrent"), "1");
    // 1 / 6.1 µs, compared as text so that the number of digits written is tested too.
    EXPECT_EQ(JsonValue(run.Out, "frequency"), "163934.4262295082");
    // Both numbers went through the JSON text, so the exact comparison also shows that they are
    // written with enough digits.
    EXPECT_EQ(json["OutputVoltageSecondary"], json["OutputVoltage"].get<double>() / 10);
    EXPECT_GT(json["OutputVoltage"].get<double>(), 180);
    EXPECT_LT(json["OutputVoltage"].get<double>(), 200);
    // What the user checks the steady state by: it ends where it starts,
    // and it delivers the current asked for.
    EXPECT_GT(json["periods"].get<double>(), 1);
    // Over one period the state comes back to itself to within this residual.
    EXPECT_LT(json["PeriodicityResidual"].get<double>(), 1e-9);
    // Taken as an absolute value, as the error can have either sign.
    EXPECT_LT(std::fabs(json["ChargeError"].get<double>()), 1e-9);
    EXPECT_NEAR(json["OutputCurrentDelivered"].get<double>(), 1.0, 1e-9);
    // One key a line, a state of the chain a line: the layout scripts grep.
    EXPECT_NE(run.Out.find("\n  \"OutputVoltage\": "), std::string::npos) << run.Out;
    // Also fixes the indentation, the order within the line and the notation 3e-06.
    EXPECT_NE(run.Out.find("\n    {\"key\": \"Qc1_D\", \"T0\": 0, \"TEnd\": 3e-06},\n"), std::string::npos) << run.Out;
    // The summary shows the same voltage, rounded.
    SetDecimalSeparator(".");
    // The expected text is formatted in this process with the tool's own routine, so the separator
    // set above must match the one the tool prints.
    const TRun summary = Run("");
    EXPECT_NE(summary.Out.find("output voltage        " + TGraph2D::FormatSI(json["OutputVoltage"], 4) + "V"),
              std::string::npos)
        << summary.Out;
}

// Runs the views once each, and the steady view also with the voltage given, and looks for the
// phrase that heads the summary.
TEST_F(Cli, EveryViewRunsAndSaysWhatItShows) {
    struct Case { const char* args; const char* shows; };
    const Case cases[] = {
        {"", "Steady state, output current given"},
        {"--view transient", "Transient start-up"},
        {"--view sweep --set Show.Steps=3", "Switching stresses over the load current"},
        {"--view gain --set Gain.Points=3", "Output voltage over the switching frequency"},
        {"--set Elements.CalcI=0", "Steady state, output voltage given"},
        {"--view startup --periods 20", "Start-up over 20 periods from rest"},
        {"--view map --set Map.VinPoints=2 --set Map.IoutPoints=2", "Operating map: V'out regulated to 188.71V"},
    };
    for (const Case& c : cases) {
        const TRun run = Run(c.args);
        EXPECT_EQ(run.Status, 0) << c.args << "\n" << run.Err;
        EXPECT_NE(run.Out.find(c.shows), std::string::npos) << run.Out;
        // The gain and map views range over frequencies, so they are left out here; the other
        // summaries name the design's own, 1 / 6.1 µs.
        if (std::string(c.args).find("gain") == std::string::npos && std::string(c.args).find("map") == std::string::npos) {
            EXPECT_NE(run.Out.find("163.9344262KHz"), std::string::npos) << run.Out;
        }
    }
}

TEST_F(Cli, VoltageGivenReportsTheCurrentThatFlows) {
    // The inverse of the default run: the voltage that belongs to 1 A goes in, and the current has
    // to come back.
    const TRun run = Run("--json --set Elements.CalcI=0 --set Elements.Vout=188.714922233561");
    ASSERT_EQ(run.Status, 0) << run.Err;
    // At the voltage the current search found for 1 A, about 1 A flows.
    EXPECT_NEAR(std::stod(JsonValue(run.Out, "OutputCurrent")), 1.0, 1e-4);
    // The given voltage is reported digit for digit, not replaced by a computed one.
    EXPECT_EQ(JsonValue(run.Out, "OutputVoltage"), "188.714922233561");
}

TEST_F(Cli, SweepGivesItsSeriesAndTable) {
    // Four steps are four points with both ends included, so they lie 1/3 A apart from 0 to 1 A.
    const TRun run = Run("--view sweep --set Show.Steps=4 --json --table sweep.table");
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_NE(run.Out.find("\"I\": [0, 0.3333333333333333, 0.6666666666666666, 1]"), std::string::npos) << run.Out;
    const std::string table = ReadFile(folder / "sweep.table");
    // rfind with position 0 can match at the start alone, so this tests the beginning of the
    // table: the header and a first row at 0 A.
    EXPECT_EQ(table.rfind("I\tVout\tVOn\tIOn\tIOff\r\n0\t", 0), 0u) << table;
    // One header and four rows.
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 5);
    // A single step is the entered current.
    const TRun one = Run("--view sweep --set Show.Steps=1 --json");
    // One point has no spacing to compute, so this is the edge case of the division by steps - 1.
    ASSERT_EQ(one.Status, 0) << one.Err;
    EXPECT_NE(one.Out.find("\"I\": [1]"), std::string::npos) << one.Out;
}

// The gain view's series: one frequency list and per load the exact and
// first-harmonic voltages and gains, the same in the table.
TEST_F(Cli, GainViewGivesItsSeriesAndTable) {
    // Five points from 100 to 200 kHz lie 25 kHz apart, which puts 150 kHz exactly on the grid for
    // the comparison with the steady view.
    const TRun run = Run("--view gain --set Gain.FMin=100k --set Gain.FMax=200k --set Gain.Points=5 --json "
                         "--table gain.table --threads 2");
    ASSERT_EQ(run.Status, 0) << run.Err;
    const nlohmann::json json = nlohmann::json::parse(run.Out);
    const auto& gain = json.at("gain");
    // Compared exactly: the ends and the round steps between them have to come out without
    // rounding errors.
    EXPECT_EQ(gain.at("frequency"), nlohmann::json({100e3, 125e3, 150e3, 175e3, 200e3}));
    EXPECT_NEAR(gain.at("SeriesResonance").get<double>(), 159154.94309189534, 1e-6);
    // Asserted, because the loop below indexes four curves.
    ASSERT_EQ(gain.at("curves").size(), 4u);
    const std::vector<double> loads{0, 0.25, 0.5, 1};
    for (std::size_t c = 0; c < 4; ++c) {
        const auto& curve = gain.at("curves")[c];
        EXPECT_EQ(curve.at("Iout").get<double>(), loads[c]);
        // Behind the 10:1 transformer the current is ten times as large: 0.25 A becomes 2.5 A.
        EXPECT_EQ(curve.at("IoutSecondary").get<double>(), 10 * loads[c]);
        ASSERT_EQ(curve.at("Vout").size(), 5u);
        for (std::size_t k = 0; k < 5; ++k) {
            // The gain refers to half of the 380 V input, 190 V.
            EXPECT_DOUBLE_EQ(curve.at("Gain")[k].get<double>(), curve.at("Vout")[k].get<double>() / 190);
            EXPECT_DOUBLE_EQ(curve.at("GainFHA")[k].get<double>(), curve.at("VoutFHA")[k].get<double>() / 190);
        }
    }
    // At 150 kHz, full load: the steady view at Ton = 1/(2f) - Toff.
    const TRun steady = Run("--json --set Clocking.Ton=3.28333333333333u");
    // A half period at 150 kHz lasts 3.3333 µs; less the 50 ns of Toff this leaves the on-time of
    // 3.2833 µs set above.
    const double vout = std::stod(JsonValue(steady.Out, "OutputVoltage"));
    // Curve 3 is the 1 A load and point 2 is 150 kHz. The on-time above is a rounded decimal,
    // hence a relative tolerance.
    EXPECT_NEAR(gain.at("curves")[3].at("Vout")[2].get<double>(), vout, 1e-6 * vout);
    const std::string table = ReadFile(folder / "gain.table");
    // Each load has a pair of columns, the exact voltage and the first-harmonic one, with the load
    // in the heading.
    EXPECT_EQ(table.rfind("f\tVout(0A)\tFHA(0A)\tVout(0.25A)\tFHA(0.25A)\tVout(0.5A)\tFHA(0.5A)\tVout(1A)\tFHA(1A)\r\n"
                          "100000\t",
                          0),
              0u)
        << table;
    // One header and five frequencies.
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 6);

    // With the voltage given, the full load is the current the steady state
    // passes at it (not the rounded figure a file keeps for it).
    const std::string given = "--set Elements.CalcI=0 --set Elements.Vout=185 --set Elements.Iout=8.79";
    // Iout is set to 8.79 on purpose: with the voltage given, it must not become the full load.
    // This run finds the current that does.
    const TRun atVoltage = Run(given + " --json");
    const double current = std::stod(JsonValue(atVoltage.Out, "OutputCurrent"));
    const TRun family = Run(given + " --view gain --set Gain.Points=3 --json");
    ASSERT_EQ(family.Status, 0) << family.Err;
    const nlohmann::json parsed = nlohmann::json::parse(family.Out);
    // The last of the four curves carries the full load.
    const auto& full = parsed.at("gain").at("curves")[3];
    EXPECT_NEAR(full.at("Iout").get<double>(), current, 1e-9 * current);
}

// The map's JSON is the operating map of its request to the last bit, its
// table a row per point; empty keys take the entries' own output, input and
// load, on either side of the transformer.
TEST_F(Cli, MapViewGivesItsPointsWorstCasesAndTable) {
    // Map.VinMax, Map.IoutMin, Map.IoutMax and Map.Vout are left out, so the run also shows what
    // the empty keys take.
    const TRun run = Run("--view map --set Map.VinPoints=4 --set Map.IoutPoints=3 --set Map.VinMin=300 --json "
                         "--table map.table --threads 2");
    ASSERT_EQ(run.Status, 0) << run.Err;
    const nlohmann::json map = nlohmann::json::parse(run.Out).at("map");
    // Four points over 300 to 418 V are 118 / 3 = 39.33 V apart. The upper end was not set and is
    // 1.1 times the 380 V input.
    EXPECT_EQ(map.at("Vin"), nlohmann::json({300.0, 339.3333333333333, 378.6666666666667, 418.0}));
    // Three points from 0 up to the 1 A of the entries.
    EXPECT_EQ(map.at("Iout"), nlohmann::json({0.0, 0.5, 1.0}));
    const TDesign design;  // the window's start values
    TMapRequest request;
    TRunOptions fromEntries;  // the steady view's own start
    fromEntries.Start = EntryStart();
    fromEntries.StartOfDesign = false;
    // The search has to begin at the same start as the tool's steady view to end in the same bits,
    // which the exact comparison below needs.
    request.Vout = FindSteadyState(design, TLoad::OutputCurrent(1), fromEntries).Figures.Vout;
    EXPECT_EQ(map.at("Vout").get<double>(), request.Vout);
    request.VinMin = 300;
    request.VinMax = 418;
    request.VinPoints = 4;
    request.IoutMax = 1;
    request.IoutPoints = 3;
    request.FMin = 50e3;
    request.FMax = 300e3;
    // Computed on one thread while the tool used two, so equality also shows that the result does
    // not depend on the thread count.
    const TOperatingMap expected = OperatingMap(design, request, 1);
    const auto figures = MapFigures();
    // The JSON is nested by load and then by input voltage, whereas At takes the voltage first.
    for (std::size_t ii = 0; ii < 3; ++ii)
        for (std::size_t iv = 0; iv < 4; ++iv) {
            const TMapPoint& p = expected.At(iv, ii);
            EXPECT_EQ(map.at("reason")[ii][iv], MapReasonName(p.Reason));
            for (const TMapFigure& f : figures) {
                const nlohmann::json& cell = map.at("figures").at(f.Name).at("values")[ii][iv];
                // JSON has no NaN, so a figure that a point does not have must appear as null.
                if (std::isnan(f.Of(p))) EXPECT_TRUE(cell.is_null()) << f.Name;
                else EXPECT_EQ(cell.get<double>(), f.Of(p)) << f.Name << " at " << iv << ", " << ii;
            }
        }
    // The lowest input, 300 V, with the largest load, 1 A: the corner that cannot reach the
    // target.
    EXPECT_EQ(map.at("reason")[2][0], "gain too low");
    EXPECT_EQ(map.at("counts").at("ok").get<int>(), expected.Count(TMapReason::Ok));
    EXPECT_EQ(map.at("worst").size(), expected.Worst.size());
    EXPECT_EQ(map.at("worst")[0].at("figure"), "Frequency");
    const std::string table = ReadFile(folder / "map.table");
    EXPECT_EQ(table.rfind("Vin\tIout\tReason\tFrequency\t", 0), 0u) << table.substr(0, 200);
    // One header and 4 times 3 points.
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 13);

    // The same target behind the transformer (u = 10), and the summary.
    const TRun secondary = Run("--view map --set Map.VinPoints=4 --set Map.IoutPoints=3 --set Map.VinMin=300 "
                               "--set Map.Secondary=1 --set Map.Vout=18.8714922233561 --set Map.IoutMax=10");
    // 18.87 V and 10 A behind the transformer are 188.7 V and 1 A on the primary side, so this is
    // nearly the same map as above.
    ASSERT_EQ(secondary.Status, 0) << secondary.Err;
    EXPECT_NE(secondary.Out.find("regulated             "), std::string::npos) << secondary.Out;
    EXPECT_NE(secondary.Out.find("(18.871V secondary)"), std::string::npos) << secondary.Out;
    // The summary names both sides: the primary range it computes with and the secondary range
    // that was typed.
    EXPECT_NE(secondary.Out.find("0A .. 1A in 3 points primary-referred (0A .. 10A secondary)"), std::string::npos)
        << secondary.Out;
    EXPECT_NE(secondary.Out.find("gain too low"), std::string::npos) << secondary.Out;
    EXPECT_NE(secondary.Out.find("i_1 RMS: largest "), std::string::npos) << secondary.Out;
}

// Tells two kinds of refusal apart: status 2 for entries that make no map, status 1 for a map that
// was computed and holds no regulated point.
TEST_F(Cli, MapEntriesThatCannotBeMappedAreRefused) {
    struct TCase {
        const char* Args;
        int Status;
        const char* Says;
    };
    // VinMin=500 lies above the upper end that an empty Map.VinMax gives, so the message names
    // VinMax and quotes it as empty. Iout=1k fails because the target voltage itself is taken from
    // a steady state that does not exist.
    const TCase cases[] = {
        {"--set Map.VinMin=abc", 2, "Map.VinMin = \"abc\" "},
        {"--set Map.VinMin=500", 2, "Map.VinMax = \"\" is out of range: it must not lie below Map.VinMin"},
        {"--set Map.IoutPoints=0", 2, "Map.IoutPoints = \"0\" is out of range: an axis takes 1 to 1000 points"},
        {"--set Map.Figure=Speed", 2, "is no figure of the map (Frequency, FsOverFr1, Ton, "},
        {"--set Gain.FMin=0", 2, "Gain.FMin"},
        {"--set Elements.Iout=1k", 2, "Map.Vout is empty and the entries give no value for it: Load beyond reach"},
        {"--set Map.Vout=10k", 1, "no point of the map can be regulated"},
    };
    for (const TCase& c : cases) {
        // The case's arguments come last, so its Map.IoutPoints=0 takes the place of the 2 set
        // before it.
        const TRun run = Run(std::string("--view map --set Map.VinPoints=2 --set Map.IoutPoints=2 ") + c.Args);
        EXPECT_EQ(run.Status, c.Status) << c.Args << "\n" << run.Err;
        EXPECT_NE(run.Err.find(c.Says), std::string::npos) << c.Args << "\n" << run.Err;
    }
}

// The solve's on-time gives the wanted voltage at the wanted current; a
// target out of reach is a message with status 1, not a number.
TEST_F(Cli, SolveTonFindsTheOnTimeForTheTarget) {
    // The target is 185 V at 1 A, close to the 188.7 V of the start values, so it lies within
    // reach.
    const TRun run = Run("--solve Ton --set Elements.Vout=185 --set Elements.Iout=1 --json");
    ASSERT_EQ(run.Status, 0) << run.Err;
    const double ton = std::stod(JsonValue(run.Out, "SolvedTon"));
    const double f = std::stod(JsonValue(run.Out, "SolvedFrequency"));
    // A period consists of two on-times and two dead times of 50 ns; the reported frequency must
    // follow from the reported on-time.
    EXPECT_NEAR(f, 1 / (2 * (ton + 50e-9)), 1e-9 * f);
    // One part in a million of the target.
    EXPECT_NEAR(std::stod(JsonValue(run.Out, "OutputVoltage")), 185, 185e-6);
    // The parameters in the JSON are those of the solved design, not the Ton that the run started
    // from.
    EXPECT_EQ(std::stod(JsonValue(run.Out, "Ton")), ton);
    // The steady state at that on-time, run on its own, gives the target.
    char set[64];
    // 17 significant digits bring a double back unchanged, so the second run gets the same
    // on-time.
    std::snprintf(set, sizeof set, "%.17g", ton);
    const TRun check = Run(std::string("--json --set Clocking.Ton=") + set);
    EXPECT_NEAR(std::stod(JsonValue(check.Out, "OutputVoltage")), 185, 185e-6);
    // The text output names the solution too.
    const TRun text = Run("--solve Ton --set Elements.Vout=185");
    EXPECT_NE(text.Out.find("solved Ton"), std::string::npos) << text.Out;

    // One target above and one below what the frequency range can give.
    for (const char* target : {"900", "100"}) {
        const TRun out = Run(std::string("--solve Ton --set Elements.Vout=") + target + " --json");
        EXPECT_EQ(out.Status, 1) << target;
        EXPECT_NE(out.Err.find("Target out of reach"), std::string::npos) << out.Err;
        // The JSON is written even without a solution, with null in place of a number.
        EXPECT_EQ(JsonValue(out.Out, "SolvedTon"), "null") << out.Out;
    }
}

TEST_F(Cli, TableIsThePlotsExportOverOnePeriod) {
    // Fifty intervals have 51 time points, counting both ends.
    const TRun run = Run("--table period.table --rows 50");
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::string table = ReadFile(folder / "period.table");
    // The header, CRLF line ends, and a first row at time 0.
    EXPECT_EQ(table.rfind("t\ti_1\ti_h\ti_2*\tv_Lh\tv_mid\tv_Cres\ti_sec\r\n0\t", 0), 0u) << table.substr(0, 200);
    // One header and 51 rows.
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 52);
    EXPECT_NE(table.find("\r\n6.1E-6\t"), std::string::npos);  // the last row: the period end
    EXPECT_NE(run.Out.find("table written to period.table"), std::string::npos) << run.Out;
    // Eight columns in every row, the time rising from 0 to the period's end.
    std::istringstream rows(table);
    std::string row;
    std::getline(rows, row);
    // Below the first time of 0, so the strict comparison in the loop holds for the first row as
    // well.
    double last = -1;
    while (std::getline(rows, row)) {
        // Eight columns have seven tabs between them.
        EXPECT_EQ(std::count(row.begin(), row.end(), '\t'), 7) << row;
        // The time stands before the first tab.
        const double t = std::stod(row.substr(0, row.find('\t')));
        EXPECT_GT(t, last) << row;
        last = t;
    }
    // Two times 3 µs on and 50 ns off make 6.1 µs.
    EXPECT_NEAR(last, 6.1e-6, 1e-15);
}

TEST_F(Cli, PictureHasTheAskedSizeAndShowsTheCurves) {
    // The odd proportions would show a picture that had width and height exchanged.
    const TRun run = Run("--png steady.png --size 640x300");
    ASSERT_EQ(run.Status, 0) << run.Err;
    // Drawing must leave standard error empty, without messages from the graphics library.
    EXPECT_EQ(run.Err, "");
    const QImage picture(QString::fromStdString((folder / "steady.png").string()));
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.width(), 640);
    EXPECT_EQ(picture.height(), 300);
    int black = 0, blue = 0, background = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            // Drops the alpha byte, so that the colours compare as plain RGB.
            const QRgb p = picture.pixel(x, y) & 0xFFFFFF;
            // A comparison adds 1 or 0, so this counts the pixels of exactly this colour; smoothed
            // edges do not count.
            black += p == 0x000000;
            blue += p == 0x0000FF;
            background += p == 0xFFFFE1;
        }
    EXPECT_GT(black, 1000);   // the current curves, axis and labels
    EXPECT_GT(blue, 1000);    // the voltage curves and axis
    // More than half of the picture is background, which a picture filled by mistake would not
    // pass.
    EXPECT_GT(background, picture.width() * picture.height() / 2);
}

// The tool itself loads no Qt: a run without a picture needs none of its
// libraries, and a tool without its picture module says so for a picture
// and still runs everything else.
TEST_F(Cli, QtComesOnlyWithThePictureModule) {
    // The copy stands alone in the test's folder, without the picture module beside it.
    const fs::path alone = folder / "srccalc-cli";
    fs::copy_file(SRCCALC_CLI, alone);
    std::string needed;
    // ldd lists the shared libraries that the loader would bring in for the tool.
    if (std::FILE* pipe = ::popen(("ldd '" + alone.string() + "'").c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) needed.append(buffer, n);
        ::pclose(pipe);
    }
    // Shows that ldd worked at all: with an empty list the test for Qt below would pass for no
    // reason.
    ASSERT_NE(needed.find("libc.so"), std::string::npos) << needed;
    EXPECT_EQ(needed.find("libQt"), std::string::npos) << needed;

    // Built by hand because Run starts the installed tool, not the copy. Both output streams are
    // joined, so the message is found wherever it is printed.
    const std::string command = "cd '" + folder.string() + "' && '" + alone.string() + "' --png p.png --table t.txt 2>&1";
    std::string out;
    // Stays -1 if the process cannot be started, which fails the check for 2 below.
    int status = -1;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        const int s = ::pclose(pipe);
        status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    }
    // A missing module is an error of the run, but the table is still expected to be written.
    EXPECT_EQ(status, 2) << out;
    EXPECT_NE(out.find("srccalc-cli: cannot write pictures: the picture module srccalc-cli-picture.so is missing"),
              std::string::npos)
        << out;
    EXPECT_FALSE(fs::exists(folder / "p.png"));
    EXPECT_TRUE(fs::exists(folder / "t.txt"));
}

TEST_F(Cli, SettingsFileIsReadAsTheWindowReadsIt) {
    // The temporary stream closes the file at the end of the statement, so it is complete before
    // the tool reads it.
    std::ofstream(folder / "design.ini") << "[Elements]\nVin=230\n";
    const TRun run = Run("design.ini --json --view transient");
    ASSERT_EQ(run.Status, 0) << run.Err;
    // The value from the file takes the place of the 380 V start value.
    EXPECT_NE(run.Out.find("\"Vin\": 230,"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("\"R2\": 0.1,"), std::string::npos) << run.Out;  // the file default, 100m
}

TEST_F(Cli, LogOfTheRun) {
    // With the voltage given, the run is held at the entered 180 V, which the log's first line
    // shows.
    const TRun run = Run("--view transient --set Elements.CalcI=0 --log run.log");
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::string log = ReadFile(folder / "run.log");
    // The log opens with the period's voltages, followed by the first switching state at time 0.
    EXPECT_EQ(log.rfind(" period   Vin=380   Vout=180\n  state=Qc1 from t=0", 0), 0u) << log.substr(0, 200);
}

TEST_F(Cli, SimulationErrorGivesStatusOneWithResults) {
    // 100 A is far more than the start values can deliver into any voltage.
    const TRun run = Run("--json --set Elements.Iout=100");
    // A simulation that fails gives 1, as opposed to the 2 for entries and options refused before
    // the run.
    EXPECT_EQ(run.Status, 1);
    // The reason is in the JSON as well, so a script does not need to read standard error.
    EXPECT_NE(JsonValue(run.Out, "LastError").find("Load beyond reach"), std::string::npos) << run.Out;
    // The voltage is 0 because none was found; the key is still there.
    EXPECT_EQ(JsonValue(run.Out, "OutputVoltage"), "0");
    // What the design did deliver is reported, and it falls short of the 100 A asked for.
    EXPECT_LT(std::stod(JsonValue(run.Out, "OutputCurrentDelivered")), 100);
}

// Covers bad values, unknown names, counts outside their range and files that cannot be read or
// written.
TEST_F(Cli, ErrorsBeforeTheRunGiveStatusTwo) {
    struct Case { const char* args; const char* message; };
    // The counts are tried just outside their ends: --rows with 9 and 10001 for the range 10 to
    // 10000, --threads with 257 for 1 to 256.
    const Case cases[] = {
        {"--set Elements.Vin=abc", "Elements.Vin = \"abc\" is not a number"},
        {"--set Elements.Nope=1", "unknown key Elements.Nope"},
        {"--set Vin", "--set needs Section.Key=Value"},
        {"missing.ini", "cannot read missing.ini"},
        {"--view nope", "unknown view \"nope\""},
        {"--rows 0", "--rows needs a whole number from 10 to 10000"},
        {"--rows 9", "--rows needs a whole number from 10 to 10000"},
        {"--rows 10001", "--rows needs a whole number from 10 to 10000"},
        {"--rows 2000000000", "--rows needs a whole number from 10 to 10000"},
        // The ranges of the request limits' table, as Python words them too.
        {"--threads 257", "--threads needs a whole number from 1 to 256, not \"257\""},
        {"--view startup --periods 10001", "--periods needs a whole number from 1 to 10000"},
        {"--size 100", "--size needs WIDTHxHEIGHT"},
        {"--frobnicate", "unknown option --frobnicate"},
        {"a.ini b.ini", "more than one settings file"},
        {"--set Elements.Cres=-1n", "Elements.Cres = \"-1n\" is out of range"},
        // A negative load is an entry error, not a search that finds 6.98E31 V.
        {"--set Elements.Iout=-1", "Elements.Iout = \"-1\" is out of range: it must not be negative"},
        {"--view sweep --set Elements.Iout=-1", "Elements.Iout = \"-1\" is out of range"},
        {"--set Elements.u=0", "EditU (Elements.u): the turns ratio"},
        {"--set Clocking.Ton=0 --set Clocking.Toff=0", "Ton + Toff is 0"},
        {"--view sweep --set Show.Steps=0", "the sweep needs at least one step"},
        {"--set Elements.ShowTransformed=0 --set Elements.R2=x", "Elements.R2 = \"x\""},
        {"--table /nonexistent/folder/t.table", "cannot write the table /nonexistent/folder/t.table"},
    };
    for (const Case& c : cases) {
        const TRun run = Run(c.args);
        EXPECT_EQ(run.Status, 2) << c.args;
        // A part of the message is looked for, so a case need not repeat the whole text.
        EXPECT_NE(run.Err.find(c.message), std::string::npos) << c.args << "\n" << run.Err;
    }
}

TEST_F(Cli, RatingsOfTheSteadyStateAgreeWithItsFigures) {
    // The start values again, so the expected numbers are the ones known from the steady-state
    // test.
    const TRun run = Run("--json");
    ASSERT_EQ(run.Status, 0) << run.Err;
    const auto json = nlohmann::json::parse(run.Out);
    const auto& r = json["ratings"];
    // Asserted first, since indexing something else than an object below would give a misleading
    // failure.
    ASSERT_TRUE(r.is_object()) << run.Out;
    // The rectified current's average is what the output receives; the
    // secondary side carries ü times it.
    EXPECT_NEAR(r["I2Average"].get<double>(), json["OutputCurrentDelivered"].get<double>(), 1e-9);
    // The turns ratio is 10. The tolerance grows by the same factor as the value.
    EXPECT_NEAR(r["ISecAverage"].get<double>(), 10 * r["I2Average"].get<double>(), 1e-8);
    // The rating's frequency is one over the 6.1 µs period.
    EXPECT_NEAR(r["Frequency"].get<double>(), 1 / 6.1e-6, 1e-6);
    // The input bridge gives half of 380 V, so the gain is the output voltage over 190 V.
    EXPECT_NEAR(r["Gain"].get<double>(), json["OutputVoltage"].get<double>() / (380.0 / 2), 1e-12);
    // The power uses the current actually delivered, not the one asked for.
    EXPECT_NEAR(r["OutputPower"].get<double>(),
                json["OutputVoltage"].get<double>() * json["OutputCurrentDelivered"].get<double>(), 1e-6);
    // Holds for any waveform: the peak cannot lie below the RMS value.
    EXPECT_GE(r["I1Peak"].get<double>(), r["I1Rms"].get<double>());
    // The peak-to-peak value must be the distance between the two extremes listed beside it.
    EXPECT_NEAR(r["VCresPeakToPeak"].get<double>(), r["VCresMax"].get<double>() - r["VCresMin"].get<double>(), 1e-9);
    // The summary lists the same rows by name, and says how the switches turn on.
    const TRun summary = Run("");
    // 92.29 V is left across the switch at turn-on: less than the 380 V input, so the text speaks
    // of an incomplete swing.
    EXPECT_NE(summary.Out.find("  switching             Q1 and Q2 turn on hard at 92.29V: the swing is incomplete\n"),
              std::string::npos)
        << summary.Out;
    // A long on-time, a small Lh and 5 A bring the tank into the capacitive range, where the
    // switch turns on against the full 380 V.
    const TRun capacitive = Run("--set Clocking.Ton=6u --set Elements.Lh=30u --set Elements.Iout=5");
    EXPECT_NE(capacitive.Out.find("turn on hard at 380V: capacitive mode"), std::string::npos) << capacitive.Out;
    EXPECT_NE(summary.Out.find("\nratings:\n  i_1 RMS "), std::string::npos) << summary.Out;
    // 1 A, also where the current is a rounding step below it.
    EXPECT_NE(summary.Out.find("  i_2* average (rectified)         1A\n"), std::string::npos) << summary.Out;
    // Transient and sweep show no steady period, so nothing to rate; neither
    // does a steady state that was not found.
    for (const char* args : {"--view transient", "--view sweep --set Show.Steps=3", "--set Elements.Iout=100"}) {
        const TRun other = Run(std::string(args) + " --json");
        // Neither the JSON key nor the heading in the text may appear.
        EXPECT_EQ(other.Out.find("\"ratings\""), std::string::npos) << args;
        EXPECT_EQ(Run(args).Out.find("ratings:"), std::string::npos) << args;
    }
}

TEST_F(Cli, SpiceDeckStartsInTheSteadyStateFound) {
    // JSON and deck come from the same run, so their start values can be compared as text.
    const TRun run = Run("--json --spice design.cir --spice-periods 3");
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::string deck = ReadFile(folder / "design.cir");
    // The line breaks inside the searched texts tie them to whole lines of the deck.
    EXPECT_NE(deck.find("\nwrdata design.data "), std::string::npos) << deck;
    // The start values are the ones the JSON reports, to the last digit.
    const std::string vcres = JsonValue(run.Out, "Vcres_0"), ih = JsonValue(run.Out, "Ih_0"),
                      i2 = JsonValue(run.Out, "I2_0");
    // Compares the digits as printed, so a deck written with fewer digits would fail.
    EXPECT_NE(deck.find("\nCres mid c {Cres} IC=" + vcres + "\n"), std::string::npos) << vcres << "\n" << deck;
    EXPECT_NE(deck.find("\nLh a 0 {Lh} IC=" + ih + "\n"), std::string::npos) << ih;
    EXPECT_NE(deck.find("\nLs2 a b {Ls2} IC=" + i2 + "\n"), std::string::npos) << i2;
    // Guards the comparisons above: a start of zero everywhere would match without showing
    // anything.
    EXPECT_GT(std::fabs(std::stod(vcres)), 1);
    // Three periods of 6.1 µs.
    const std::size_t tran = deck.find("\n.tran ");
    ASSERT_NE(tran, std::string::npos);
    std::istringstream line(deck.substr(tran + 7));
    // Two numbers follow the directive, the step and the end time; the search text before them is
    // seven characters long.
    double step = 0, end = 0;
    line >> step >> end;
    // 18.3 µs.
    EXPECT_NEAR(end, 3 * 6.1e-6, 1e-15);

    const TRun transformer = Run("--spice t.cir --spice-transformer");
    ASSERT_EQ(transformer.Status, 0) << transformer.Err;
    EXPECT_NE(transformer.Out.find("SPICE deck written to t.cir"), std::string::npos) << transformer.Out;
    // With the transformer the deck holds a controlled source that scales by 1/U in place of
    // referred values.
    EXPECT_NE(ReadFile(folder / "t.cir").find("\nEtr s 0 a 0 {1/U}\n"), std::string::npos);

    // Without a steady state there is nothing to start from: no deck.
    const TRun failed = Run("--spice failed.cir --set Elements.Iout=100");
    EXPECT_EQ(failed.Status, 1);
    // No file may be left behind, not even an empty one.
    EXPECT_FALSE(fs::exists(folder / "failed.cir"));
    EXPECT_NE(failed.Err.find("no SPICE deck written to failed.cir"), std::string::npos) << failed.Err;
}

// With the output capacitor the deck holds it and its load in place of the
// stiff output, at the v_out the steady state starts with; the startup view
// writes the deck from rest, with the capacitor at the start voltage or the
// output held where the view holds it.
TEST_F(Cli, SpiceDeckWithTheOutputCapacitorAndFromRest) {
    // Reads the number that follows a piece of the deck. A missing piece gives NaN, which equals
    // nothing, so the comparisons fail instead of passing by chance.
    const auto number = [](const std::string& text, const std::string& before) {
        const std::size_t at = text.find(before);
        return at == std::string::npos ? NAN : std::stod(text.substr(at + before.size()));
    };
    // Starts with a blank so that it can be appended to other arguments.
    const std::string filter = " --set Elements.Cout=20u --set Elements.Rload=40";
    const TRun steady = Run("--json --spice c.cir" + filter);
    ASSERT_EQ(steady.Status, 0) << steady.Err;
    const nlohmann::json json = nlohmann::json::parse(steady.Out);
    const std::string deck = ReadFile(folder / "c.cir");
    // Referred to the primary side, a capacitance is divided by the square of the turns ratio, and
    // the resistance on the next line is multiplied by it.
    EXPECT_EQ(number(deck, "\nCout out 0 {Cout/(U*U)} IC="), json.at("parameters").at("Vout").get<double>()) << deck;
    EXPECT_NE(deck.find("\nRload out 0 {Rload*U*U}\n"), std::string::npos);
    // The stiff source must be gone, or it would hold the output against the capacitor.
    EXPECT_EQ(deck.find("\nVout p n DC"), std::string::npos);
    EXPECT_NE(deck.find(" i(Vout) v(out)\n"), std::string::npos);
    // The tank's start is still the one that the steady state reports.
    EXPECT_EQ(number(deck, "\nCres mid c {Cres} IC="), json.at("Vcres_0").get<double>());

    // From rest into the capacitor at 50 V (5 V behind the 10:1 transformer), 7 periods.
    const TRun rest =
        Run("--view startup --periods 10 --start-vout 50 --spice r.cir --spice-periods 7 "
            "--spice-transformer" +
            filter);
    // At rest the resonant capacitor sits at half of 380 V, the currents are zero and the lower
    // switch's capacitance is charged to the full input. The 50 V at the output are 5 V on the
    // secondary side.
    ASSERT_EQ(rest.Status, 0) << rest.Err;
    const std::string fromRest = ReadFile(folder / "r.cir");
    for (const char* line : {"\nCres mid c {Cres} IC=190\n", "\nLh a 0 {Lh} IC=0\n", "\nLs1 c a {Ls1} IC=0\n",
                             "\nCq2 mid 0 {Cq2} IC=380\n", "\nCout out 0 {Cout} IC=5\n", "\nRload out 0 {Rload}\n"})
        EXPECT_NE(fromRest.find(line), std::string::npos) << line << "\n" << fromRest;
    // The position after the searched text, which is seven characters long, is where the step and
    // the end time begin.
    std::istringstream tran(fromRest.substr(fromRest.find("\n.tran ") + 7));
    double step = 0, end = 0;
    tran >> step >> end;
    // The seven periods asked for the deck count, 42.7 µs, not the ten of the view.
    EXPECT_NEAR(end, 7 * 6.1e-6, 1e-15);

    // Without the capacitor into the output the view holds: the steady state's voltage.
    const TRun held = Run("--view startup --periods 10 --json --spice h.cir");
    ASSERT_EQ(held.Status, 0) << held.Err;
    const std::string heldDeck = ReadFile(folder / "h.cir");
    // Without an output capacitor the deck has the fixed source again.
    EXPECT_NE(heldDeck.find("\nVout p n DC {Vout}\n"), std::string::npos) << heldDeck;
    EXPECT_EQ(heldDeck.find("Cout out"), std::string::npos);
    // The tank starts from rest here as well, although the output voltage comes from a steady
    // state.
    EXPECT_NE(heldDeck.find("\nCres mid c {Cres} IC=190\n"), std::string::npos);
    // The source's value is the voltage that the view itself reports.
    EXPECT_EQ(number(heldDeck, "\n.param Vout="),
              nlohmann::json::parse(held.Out).at("parameters").at("Vout").get<double>());

    // A soft start the settings ask for is no part of the deck: none written.
    const TRun soft = Run("--view startup --periods 100 --set Show.SoftStart=1 --spice s.cir");
    // The refusal also applies when the soft start comes from a settings key rather than an
    // option.
    EXPECT_EQ(soft.Status, 2);
    EXPECT_NE(soft.Err.find("no SPICE deck written to s.cir: the deck has no soft start and no steps"),
              std::string::npos)
        << soft.Err;
    EXPECT_FALSE(fs::exists(folder / "s.cir"));
}

TEST_F(Cli, PictureCarriesALegendAndTheSvgTheSame) {
    // One run writes both formats at the same size, so a single call covers them.
    const TRun run = Run("--png p.png --svg p.svg --size 800x400");
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    const std::string svg = ReadFile(folder / "p.svg");
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    // The size in --size becomes the drawing's own coordinate range.
    EXPECT_NE(svg.find("viewBox=\"0 0 800 400\""), std::string::npos) << svg.substr(0, 400);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    // The angle brackets make these complete text elements, so a longer label that contains the
    // same words does not count.
    for (const char* text : {">horizontal: t [s]<", ">i_1 [A]<", ">i_h [A]<", ">v_Cres [V]<", ">v_mid [V]<"})
        EXPECT_NE(svg.find(text), std::string::npos) << text;
    // The legend box in the top right corner: its grey frame and text.
    const QImage picture(QString::fromStdString((folder / "p.png").string()));
    ASSERT_FALSE(picture.isNull());
    int frame = 0, dark = 0;
    // Looks at the top 150 rows of a strip 180 pixels wide that ends 70 pixels before the right
    // edge.
    for (int y = 0; y < 150; ++y)
        for (int x = picture.width() - 250; x < picture.width() - 70; ++x) {
            const QRgb p = picture.pixel(x, y) & 0xFFFFFF;
            // The grey of the frame, matched exactly.
            frame += p == 0x767676;
            // Counts by brightness, since smoothed letters have many shades; the frame's grey of
            // 118 is too bright to be counted here.
            dark += qGray(p) < 100;
        }
    EXPECT_GT(frame, 300);
    EXPECT_GT(dark, 300);
    // The sweep's lines have names of their own.
    const TRun sweep = Run("--view sweep --set Show.Steps=5 --svg s.svg");
    ASSERT_EQ(sweep.Status, 0) << sweep.Err;
    // The sweep plots other quantities over another axis, so its legend must not repeat the names
    // of the steady view.
    const std::string sweepSvg = ReadFile(folder / "s.svg");
    for (const char* text : {">horizontal: I'out [A]<", ">V'out [V]<", ">I on [A]<", ">I off [A]<", ">V on [V]<"})
        EXPECT_NE(sweepSvg.find(text), std::string::npos) << text << "\n" << sweepSvg.substr(0, 3000);
}

TEST_F(Cli, OutputsThatCannotBeWrittenSayWhy) {
    // An old picture survives a failed write (the target is a folder), with the reason.
    fs::create_directories(folder / "taken.png");
    // A folder of that name exists, so the file cannot be put in its place.
    const TRun png = Run("--png taken.png");
    EXPECT_EQ(png.Status, 2);
    EXPECT_NE(png.Err.find("cannot write the picture taken.png: "), std::string::npos) << png.Err;
    // The enclosing folder exists and can be written to, so the general excuse would be wrong; the
    // message must give the real cause.
    EXPECT_EQ(png.Err.find("the folder is missing or not writable"), std::string::npos) << png.Err;
    // Here the folder is missing, so the same error path is reached for the SVG.
    const TRun svg = Run("--svg /nonexistent/folder/p.svg");
    EXPECT_EQ(svg.Status, 2);
    EXPECT_NE(svg.Err.find("cannot write the SVG picture /nonexistent/folder/p.svg: "), std::string::npos) << svg.Err;
    // Standard output that cannot take the results.
    if (fs::exists("/dev/full")) {
        // /dev/full can be opened, but writing to it fails for lack of space. The tool therefore
        // has to check the writing itself, for the JSON, the summary and the help alike.
        for (const char* args : {"--json", "", "--help"}) {
            const TRun full = Run(std::string(args) + " >/dev/full");
            EXPECT_EQ(full.Status, 2) << args;
            EXPECT_NE(full.Err.find("cannot write the results to standard output"), std::string::npos) << full.Err;
        }
    }
}

TEST_F(Cli, SettingsFileLinesThatWereIgnoredAreReported) {
    // The third line has no equals sign, so it is neither a section nor an entry.
    std::ofstream(folder / "design.ini") << "[Elements]\nVin=230\nthis is no setting\n";
    const TRun run = Run("design.ini --json --view transient");
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_NE(run.Out.find("\"Vin\": 230,"), std::string::npos) << run.Out;
    // The warning names the file and the line, and the run goes on with the entries that were
    // understood.
    EXPECT_NE(run.Err.find("srccalc-cli: warning: design.ini, ignored line 3"), std::string::npos) << run.Err;
    // A folder or a file that is no settings file is refused.
    fs::create_directories(folder / "folder.ini");
    // The length is given because the text contains a zero byte, at which a plain C string would
    // end.
    std::ofstream(folder / "binary.ini", std::ios::binary) << std::string("\x01\x02\xFF\xFE\x00zz", 7);
    for (const char* file : {"folder.ini", "binary.ini"}) {
        const TRun refused = Run(std::string(file) + " --json");
        EXPECT_EQ(refused.Status, 2) << file;
        EXPECT_NE(refused.Err.find(std::string("cannot read ") + file), std::string::npos) << refused.Err;
        // Nothing may be printed as a result when the settings were not read.
        EXPECT_EQ(refused.Out, "");
    }
}

// Combinations and values that the option parser has to turn down: they end with status 2 and
// print no results.
TEST_F(Cli, UsageErrorsOfTheNewOptions) {
    struct Case { const char* args; const char* message; };
    // The clash of file names goes by the file meant, not by the spelling: a.png and ./a.png are
    // the same one. The settings file counts too, so a run cannot overwrite its own input.
    const Case cases[] = {
        {"--table a.txt --log a.txt", "--table and --log name the same file \"a.txt\""},
        {"--png a.png --svg ./a.png", "--png and --svg name the same file"},
        {"design.ini --spice design.ini", "settings file and --spice name the same file"},
        {"--spice-periods 0 --spice d.cir", "--spice-periods needs a whole number from 1 to 100000, not \"0\""},
        {"--spice d.cir --spice-periods 100001", "--spice-periods needs a whole number from 1 to 100000"},
        {"--spice d.cir --spice-periods 2x", "--spice-periods needs a whole number"},
        {"--spice-periods 3", "--spice-periods and --spice-transformer go with --spice FILE"},
        {"--spice-transformer", "--spice-periods and --spice-transformer go with --spice FILE"},
        {"--spice d.cir --view transient", "--spice needs the steady or the startup view"},
        {"--spice d.cir --view startup --softstart-ton 1u --softstart-periods 5",
         "--spice runs from rest at the design's"},
        {"--spice d.cir --view startup --set Elements.Cout=10u --load-step 5:2", "does not go with --softstart-ton"},
        {"--spice d.cir --view startup --vin-step 5:300", "does not go with --softstart-ton"},
        {"--view sweep --set Show.Steps=2147483647", "Show.Steps"},
        {"--solve Vout", "--solve knows only Ton, not \"Vout\""},
        {"--solve Ton --view sweep", "--solve Ton shows the steady state at the on-time found"},
        {"--threads 0", "--threads needs a whole number from 1 to 256"},
        {"--view gain --set Gain.FMax=10k", "Gain.FMax = \"10k\" is out of range: it must be greater than Gain.FMin"},
        {"--solve Ton --set Gain.Points=x", "Gain.Points = \"x\" is not a whole number"},
    };
    // Has to exist, so that the case with design.ini fails over the clash of names and not over a
    // missing file.
    std::ofstream(folder / "design.ini") << "[Elements]\nVin=230\n";
    for (const Case& c : cases) {
        const TRun run = Run(c.args);
        EXPECT_EQ(run.Status, 2) << c.args;
        EXPECT_NE(run.Err.find(c.message), std::string::npos) << c.args << "\n" << run.Err;
        EXPECT_EQ(run.Out, "") << c.args;
    }
    // Checked once after the loop: no refused case may have left a deck.
    EXPECT_FALSE(fs::exists(folder / "d.cir"));
}

// Every problem of a file at once, whether it does not convert or is
// refused by a rule, each on its line.
TEST_F(Cli, EveryEntryProblemIsReportedAtOnce) {
    // One entry that is not a number, one that a rule refuses and one too large for a double,
    // which ends near 1.8e308.
    std::ofstream(folder / "bad.ini") << "[Elements]\nVin=abc\nCres=-5n\n[Clocking]\nTon=1e999\n";
    const TRun run = Run("bad.ini");
    EXPECT_EQ(run.Status, 2);
    for (const char* said : {"Elements.Vin = \"abc\" is not a number", "Elements.Cres = \"-5n\" is out of range",
                             "Clocking.Ton = \"1e999\" is beyond the number range"})
        EXPECT_NE(run.Err.find(said), std::string::npos) << said << "\n" << run.Err;
    // Three problems make three lines, with nothing reported twice and no extra heading.
    EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 3) << run.Err;
}

TEST_F(Cli, EntryMessagesSayWhatIsWrongAndQuoteSafely) {
    // notSaid is a text that must be absent, to catch a message that gives the wrong reason.
    struct Case { const char* args; const char* message; const char* notSaid; };
    // The two cases with printf let the shell produce the control characters, as they could not be
    // typed into the table directly.
    const Case cases[] = {
        // Refused by a rule, not unreadable.
        {"--set Elements.u=-3", "the turns ratio", "is not a number"},
        {"--set Elements.Vin=1e999", "Elements.Vin = \"1e999\" is beyond the number range", "is not a number"},
        {"--view sweep --set Show.Steps=2.5", "Show.Steps = \"2.5\" is not a whole number", "SI prefix"},
        // Control characters come out as escapes, never raw.
        {"--set \"$(printf 'Elements.Vin=1\\033[2J')\"", "Elements.Vin = \"1\\x1B[2J\" is not a number", "\x1b"},
        {"--set \"$(printf 'Elements.N\\007pe=1')\"", "unknown key Elements.N\\x07pe", "\x07"},
    };
    for (const Case& c : cases) {
        const TRun run = Run(c.args);
        EXPECT_EQ(run.Status, 2) << c.args;
        EXPECT_NE(run.Err.find(c.message), std::string::npos) << c.args << "\n" << run.Err;
        // For the control characters this looks for the raw byte, which could otherwise change the
        // user's terminal.
        EXPECT_EQ(run.Err.find(c.notSaid), std::string::npos) << c.args << "\n" << run.Err;
    }
    // A whole-number key the tool cannot use as given is named, and the run goes on.
    const TRun steps = Run("--set Export.Resolution=abc --view transient");
    // The key concerns the export and not the run, so a warning is enough and the status stays 0.
    EXPECT_EQ(steps.Status, 0) << steps.Err;
    EXPECT_NE(steps.Err.find("warning: Export.Resolution = \"abc\" is not a whole number; "), std::string::npos)
        << steps.Err;
    // A huge entry gives a short message.
    const TRun huge = Run("--set Elements.Vin=" + std::string(100000, 'x'));
    EXPECT_EQ(huge.Status, 2);
    // The 100000 characters of the entry must be shortened when they are quoted.
    EXPECT_LT(huge.Err.size(), 1000u);
}

TEST_F(Cli, ToleranceAnalysisSummaryTableAndLimits) {
    // Two parts with tolerances, two limits open at the top, and a fixed seed so that the run can
    // be repeated below.
    const TRun run = Run("--tolerance Cres=5%,Ls1=10% --samples 41 --seed 7 --limit Vout=150:,Soft=1: --json "
                         "--table units.table --threads 2");
    ASSERT_EQ(run.Status, 0) << run.Err;
    const nlohmann::json doc = nlohmann::json::parse(run.Out);
    const nlohmann::json& t = doc["tolerance"];
    EXPECT_EQ(t["samples"], 41);
    EXPECT_EQ(t["found"], 41);
    // 10 % is stored as the fraction 0.1.
    EXPECT_EQ(t["parts"]["Ls1"], 0.1);
    EXPECT_EQ(t["distribution"], "uniform");
    const nlohmann::json& vout = t["figures"]["Vout"];
    // The design's own voltage has to lie within the range of the drawn units.
    EXPECT_LE(vout["min"].get<double>(), doc["OutputVoltage"].get<double>());
    EXPECT_GE(vout["max"].get<double>(), doc["OutputVoltage"].get<double>());
    EXPECT_LE(vout["q0.1"].get<double>(), vout["q50"].get<double>());
    // "150:" has no upper end, which JSON shows as null.
    EXPECT_TRUE(t["limits"][0]["max"].is_null());
    // The unit with the highest output voltage, by its drawn parts.
    const double cres = vout["highest"]["Cres"].get<double>();
    // 5 % of 100 nF is 5 nF; the small excess allows for rounding at the edge of the uniform
    // range.
    EXPECT_NEAR(cres, 100e-9, 5.0001e-9);
    EXPECT_TRUE(vout["highest"].contains("Ls1"));
    // Units outside the second limit and units within both then add up to the 41 drawn.
    EXPECT_EQ(t["within"].get<int>() + t["limits"][1]["outside"].get<int>(), 41);  // Vout stays above 150 V
    // One line per unit: its index, status, drawn parts and figures.
    const std::string table = ReadFile(folder / "units.table");
    // One header and 41 units.
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 42);
    EXPECT_EQ(table.rfind("sample\tstatus\tCres\tLs1\tVout\t", 0), 0u);
    // The same seed on one thread gives the same units.
    const TRun again = Run("--tolerance Cres=5%,Ls1=10% --samples 41 --seed 7 --json --threads 1");
    // Without the limits too, so this also shows that they do not influence the figures.
    EXPECT_EQ(nlohmann::json::parse(again.Out)["tolerance"]["figures"], t["figures"]);
    // The picture: a histogram of each figure that sizes the parts, two to a row.
    const TRun picture = Run("--tolerance Cres=5% --samples 200 --png units.png --svg units.svg --size 800x400");
    ASSERT_EQ(picture.Status, 0) << picture.Err;
    const QImage image(QString::fromStdString((folder / "units.png").string()));
    // The height is set by the rows of histograms: 2 times 224 is 448, not the 400 asked for. The
    // width is kept.
    EXPECT_EQ(image.size(), QSize(800, 2 * (200 + 24)));
    EXPECT_NE(ReadFile(folder / "units.svg").find("<svg"), std::string::npos);
    const TRun text = Run("--tolerance Cres=5% --samples 5");
    EXPECT_EQ(text.Status, 0) << text.Err;
    // The seed was not given, so the heading names the default of 1.
    EXPECT_NE(text.Out.find("tolerance analysis (uniform, Cres 5 %, seed 1):"), std::string::npos) << text.Out;

    struct Case {
        const char* args;
        const char* message;
    };
    const Case errors[] = {
        {"--tolerance Cres=5", "the tolerance of Cres needs a percent sign"},
        {"--tolerance Cress=5%", "is not PART=TOLERANCE%"},
        {"--tolerance Cres=100%", "must be below 100 %"},
        {"--samples 10", "--samples goes with --tolerance"},
        {"--tolerance Cres=5% --samples 0", "--samples needs a whole number"},
        {"--tolerance Cres=5% --seed -1", "--seed needs a whole number"},
        {"--tolerance Cres=5% --distribution flat", "--distribution is uniform or normal"},
        {"--tolerance Cres=5% --limit Vout=200:180", "has its ends crossed"},
        {"--tolerance Cres=5% --limit Volts=1:2", "is not FIGURE=MIN:MAX"},
        {"--tolerance Cres=5% --view sweep", "it goes with the steady view"},
    };
    // The faulty requests end with status 2, before units are computed.
    for (const Case& c : errors) {
        const TRun refused = Run(c.args);
        EXPECT_EQ(refused.Status, 2) << c.args;
        EXPECT_NE(refused.Err.find(c.message), std::string::npos) << c.args << "\n" << refused.Err;
    }
}

TEST_F(Cli, UsageErrorsOfTheStartUpView) {
    // As in the other tables of cases: the arguments and a part of the message they must produce.
    struct Case { const char* args; const char* message; };
    // Covers options without their partner or their view, steps that the output cannot take, and
    // values that become wrong only against the design or the length of the run.
    const Case cases[] = {
        {"--view startup --periods 0", "--periods needs a whole number from 1 to 10000, not \"0\""},
        {"--view startup --periods 10001", "--periods needs a whole number from 1 to 10000"},
        {"--view startup --periods 5x", "--periods needs a whole number"},
        {"--periods 10", "--periods, --softstart-ton and --softstart-periods go with --view startup"},
        {"--view transient --softstart-ton 1u --softstart-periods 5", "go with --view startup"},
        {"--view startup --softstart-ton 1u", "a soft start needs both --softstart-ton T0 and --softstart-periods M"},
        {"--view startup --softstart-periods 5", "a soft start needs both"},
        {"--view startup --softstart-ton 0 --softstart-periods 5", "--softstart-ton needs an on-time above 0"},
        {"--view startup --softstart-ton -1u --softstart-periods 5", "--softstart-ton needs an on-time above 0"},
        {"--view startup --softstart-ton 1x --softstart-periods 5", "not \"1x\""},
        {"--view startup --softstart-ton 1u --softstart-periods 0", "--softstart-periods needs a whole number from 1"},
        // The on-time reaches Ton only after the rise: the last period must be past it.
        {"--view startup --periods 10 --softstart-ton 1u --softstart-periods 10",
         "--softstart-periods must be less than --periods (10)"},
        // Without --periods the settings' Show.StartUpPeriods (500) counts, and says so.
        {"--view startup --softstart-ton 1u --softstart-periods 500", "the soft start takes 1 to 499 periods"},
        {"--view startup --set Show.StartUpPeriods=5x", "Show.StartUpPeriods = \"5x\" is not a whole number"},
        {"--view startup --set Show.SoftStart=1 --set Show.SoftStartTon=fast",
         "Show.SoftStartTon = \"fast\" is not a number"},
        // Steps and the output's start voltage.
        {"--load-step 10:20", "--load-step, --vin-step and --start-vout go with --view startup"},
        {"--view startup --load-step 10", "the load step \"10\" needs PERIOD:VALUE, e.g. 800:20"},
        {"--view startup --vin-step 0:300", "the input step \"0:300\" needs PERIOD:VALUE"},
        {"--view startup --start-vout 1x", "the output's start voltage \"1x\" is not a number"},
        {"--view startup --set Show.VinStep=x:1", "Show: the input step \"x:1\" needs PERIOD:VALUE"},
        {"--view startup --periods 10 --load-step 5:2", "a load step needs the output capacitor (Cout)"},
        {"--view startup --periods 10 --set Elements.Cout=10u --set Elements.CalcI=0 --load-step 5:2",
         "the output current given"},
        {"--view startup --periods 10 --set Elements.Cout=10u --load-step 11:2", "a period of the run (1 to 10)"},
        {"--view startup --periods 10 --vin-step 5:-1", "the input step's voltage must be greater than 0"},
        {"--view startup --periods 10 --set Elements.Cout=10u --start-vout -5", "0 or more"},
        // Ton is the design's: known only once the entries are read.
        {"--view startup --periods 10 --softstart-ton 4u --softstart-periods 5",
         "the soft start's on-time 4\u00B5s must be above 0 and at most Ton = 3\u00B5s"},
    };
    for (const Case& c : cases) {
        const TRun run = Run(c.args);
        EXPECT_EQ(run.Status, 2) << c.args;
        EXPECT_NE(run.Err.find(c.message), std::string::npos) << c.args << "\n" << run.Err;
        // Refused before the run, so standard output stays empty.
        EXPECT_EQ(run.Out, "") << c.args;
    }
}

// The start-up view's JSON and table hold the value API's run of the same
// design into the steady state's voltage at the given current, with the
// periods counted from 1, and the soft start takes down the overshoot of
// the peak current.
TEST_F(Cli, StartUpViewReportsTheRunOfTheValueApi) {
    // The window's initial settings are what the tool uses when it gets no settings file, so both
    // sides compute the same design.
    const TSettings settings = TSettings::WindowInitial();
    const TPassResult pass = DeriveParameters(settings, SecondaryTexts(settings));
    TRunOptions options;
    options.Start = EntryStart();
    options.StartOfDesign = false;
    // The held output takes its voltage from this steady state, as the view does when the current
    // is given.
    const TResult steady = FindSteadyState(pass.Design(), TLoad::OutputCurrent(pass.IoutValue), options);
    ASSERT_TRUE(steady.Ok()) << steady.Message;
    const TStartUpRun api = StartUpRun(pass.Design(), steady.Figures.Vout, 400);
    ASSERT_TRUE(api.Last.Ok()) << api.Last.Message;
    // The tests below compare the settled period, so a run that does not settle would be of no use
    // here.
    ASSERT_GE(api.Settled, 0);

    const TRun run = Run("--view startup --periods 400 --json --table envelope.table");
    ASSERT_EQ(run.Status, 0) << run.Err;
    const nlohmann::json json = nlohmann::json::parse(run.Out);
    const nlohmann::json& startUp = json.at("startup");
    EXPECT_EQ(json.at("view"), "startup");
    EXPECT_EQ(startUp.at("periods"), 400);
    EXPECT_TRUE(startUp.at("softstart").is_null());
    // The API counts from 0 and the JSON from 1.
    EXPECT_EQ(startUp.at("settled"), api.Settled + 1);
    // Exact equality of the whole series: the numbers must survive the way through the JSON text.
    EXPECT_EQ(startUp.at("envelope").at("I1Peak").get<std::vector<double>>(), api.I1Peak);
    EXPECT_EQ(startUp.at("envelope").at("Charge").get<std::vector<double>>(), api.Charge);
    const double largest = *std::max_element(api.I1Peak.begin(), api.I1Peak.end());
    EXPECT_EQ(startUp.at("largest").at("I1Peak"), largest);
    // The ratings repeat the run's peak, beside those of the last period.
    EXPECT_EQ(json.at("ratings").at("RunI1Peak"), largest);
    // Counted from 1; the assertion that follows keeps the index period - 1 from wrapping around
    // at 0.
    const auto period = startUp.at("largest").at("I1PeakPeriod").get<std::size_t>();
    ASSERT_GE(period, 1u);
    EXPECT_NEAR(api.I1Peak[period - 1], largest, 1e-6 * largest);
    // The envelope's lowest value has to be a minimum, unlike the other extremes, which are
    // maxima.
    EXPECT_EQ(startUp.at("largest").at("VCresMin"), *std::min_element(api.VCresMin.begin(), api.VCresMin.end()));
    // The last period as the steady view reports a period, with its ratings.
    EXPECT_EQ(json.at("Vcres_0"), api.Last.Next.VCres);
    // The last entry of the envelope and the rating describe the same period.
    EXPECT_EQ(json.at("ratings").at("VCresMax"), api.VCresMax.back());
    EXPECT_EQ(json.at("periods"), 400);
    // Without the options, the run the window saved in the settings.
    const TRun saved = Run("--view startup --set Show.StartUpPeriods=300 --set Show.SoftStart=1 --json");
    ASSERT_EQ(saved.Status, 0) << saved.Err;
    const nlohmann::json savedRun = nlohmann::json::parse(saved.Out).at("startup");
    // Taken from the settings, since no option gives a number of periods.
    EXPECT_EQ(savedRun.at("periods"), 300);
    // Only the switch for the soft start was set; its 50 periods and 1 µs are the settings'
    // defaults.
    EXPECT_EQ(savedRun.at("softstart").at("periods"), 50);
    EXPECT_EQ(savedRun.at("softstart").at("Ton0"), 1e-6);

    const std::string table = ReadFile(folder / "envelope.table");
    EXPECT_EQ(table.rfind("period\tI1Peak\tVCresMax\tVCresMin\tCharge\r\n1\t", 0), 0u) << table.substr(0, 200);
    // One header and 400 periods, numbered from 1 to 400.
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 401);
    EXPECT_NE(table.find("\r\n400\t"), std::string::npos);

    // Switched on at once the tank overshoots; a soft start from a third of
    // Ton over 100 periods keeps the peak near its settled value.
    const TRun soft = Run("--view startup --periods 400 --softstart-ton 1u --softstart-periods 100 --json");
    ASSERT_EQ(soft.Status, 0) << soft.Err;
    const nlohmann::json gentle = nlohmann::json::parse(soft.Out).at("startup");
    EXPECT_EQ(gentle.at("softstart").at("Ton0"), 1e-6);
    EXPECT_EQ(gentle.at("softstart").at("periods"), 100);
    // At least half of the overshoot must go. With a peak of 10 A and a settled value of 4 A, the
    // soft start would have to stay below 7 A.
    EXPECT_LT(gentle.at("largest").at("I1Peak").get<double>(), largest - 0.5 * (largest - api.I1Peak.back()));
    // The same settled state at the end.
    EXPECT_NEAR(gentle.at("envelope").at("I1Peak").back().get<double>(), api.I1Peak.back(), 1e-6 * largest);
}

// A run too short to settle says so; one period is its own envelope.
TEST_F(Cli, StartUpViewThatDoesNotSettle) {
    // The shortest run there is: with a single period there is no other to compare it with, so it
    // cannot count as settled.
    const TRun run = Run("--view startup --periods 1 --json");
    ASSERT_EQ(run.Status, 0) << run.Err;
    const nlohmann::json startUp = nlohmann::json::parse(run.Out).at("startup");
    EXPECT_TRUE(startUp.at("settled").is_null());
    EXPECT_EQ(startUp.at("envelope").at("I1Peak").size(), 1u);
    // The only period is number 1, not 0.
    EXPECT_EQ(startUp.at("largest").at("I1PeakPeriod"), 1);
    const TRun summary = Run("--view startup --periods 3");
    ASSERT_EQ(summary.Status, 0) << summary.Err;
    // The text says in words what the JSON shows as null; an unsettled run still ends with status
    // 0.
    EXPECT_NE(summary.Out.find("settled               not within the run"), std::string::npos) << summary.Out;
    EXPECT_NE(summary.Out.find("ratings (the run's largest values, then the last period's):"), std::string::npos);
}

// The picture: the envelope over the last period, in the size asked for,
// each with its legend.
TEST_F(Cli, StartUpPictureStacksTheEnvelopeOverTheLastPeriod) {
    // A short run is enough, as only the layout is tested here.
    const TRun run = Run("--view startup --periods 50 --png s.png --svg s.svg --size 800x600");
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    const QImage picture(QString::fromStdString((folder / "s.png").string()));
    ASSERT_FALSE(picture.isNull());
    // The size covers both plots together, which leaves 300 rows for each.
    EXPECT_EQ(picture.size(), QSize(800, 600));
    const std::string svg = ReadFile(folder / "s.svg");
    // Four lines of the envelope, then the axis, a current and the title of the waveforms below
    // them.
    for (const char* text : {">horizontal: period (from switching on)<", ">|i_1| peak [A]<", ">Q_out / T [A]<",
                             ">v_Cres max [V]<", ">v_Cres min [V]<", ">horizontal: t [s]<", ">i_1 [A]<",
                             ">Waveforms of the last period (period 50)<"})
        EXPECT_NE(svg.find(text), std::string::npos) << text;
    // The charge's green line is drawn in the upper half only.
    int greenTop = 0, greenBottom = 0;
    // The right 300 columns are left out because the legends are there and would add green of
    // their own. The row decides which counter goes up.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width() - 300; ++x)
            if ((picture.pixel(x, y) & 0xFFFFFF) == 0x008000) (y < 300 ? greenTop : greenBottom)++;
    EXPECT_GT(greenTop, 100);
    EXPECT_EQ(greenBottom, 0);
}

// With the output capacitor the run starts from an empty output into its
// resistor and takes the steps asked for: the JSON and the table hold the
// value API's run, the message line its hard turn-ons.
TEST_F(Cli, StartUpWithTheOutputCapacitorTakesItsSteps) {
    TSettings settings = TSettings::WindowInitial();
    const TPassResult pass = DeriveParameters(settings, SecondaryTexts(settings));
    TDesign d = pass.Design();
    // The same values as the --set options of the run below: 100 µF and 2 ohms.
    d.Cout = 100e-6, d.Rload = 2;
    TRunSteps steps;
    // Repeats --load-step 150:1 and --vin-step 300:400.
    steps.LoadPeriod = 150, steps.Load = 1;
    steps.VinPeriod = 300, steps.Vin = 400;
    TEngine engine;
    // The empty braces stand for no soft start and default options, so the steps are all that sets
    // this run apart.
    const TStartUpRun api = StartUpRun(engine, d, TLoad::OutputCurrent(pass.IoutValue), 400, {}, {}, steps);
    ASSERT_TRUE(api.Last.Ok()) << api.Last.Message;
    // One for switching on and one for each of the two steps; the loop below relies on the count.
    ASSERT_EQ(api.Responses.size(), 3u);

    const TRun run = Run("--view startup --periods 400 --set Elements.Cout=100u --set Elements.Rload=2 "
                         "--load-step 150:1 --vin-step 300:400 --json --table envelope.table");
    ASSERT_EQ(run.Status, 0) << run.Err;
    const nlohmann::json startUp = nlohmann::json::parse(run.Out).at("startup");
    // Tells a reader of the JSON that the output moves and is not held at a voltage.
    EXPECT_TRUE(startUp.at("outputCapacitor").get<bool>());
    EXPECT_EQ(startUp.at("envelope").at("VoutEnd").get<std::vector<double>>(), api.VoutEnd);
    EXPECT_EQ(startUp.at("envelope").at("VoutMean").get<std::vector<double>>(), api.VoutMean);
    EXPECT_EQ(startUp.at("loadStep").at("period"), 150);
    // The value is reported as a number, not as the text 300:400 of the option.
    EXPECT_EQ(startUp.at("vinStep").at("value"), 400.0);
    const nlohmann::json& responses = startUp.at("responses");
    ASSERT_EQ(responses.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(responses[i].at("cause"), api.Responses[i].Cause);
        EXPECT_EQ(responses[i].at("Final"), api.Responses[i].Final);
        EXPECT_EQ(responses[i].at("Undershoot"), api.Responses[i].Undershoot);
    }
    // Derived from the API's run, so the tool must count its hard turn-ons by the same rule.
    const THardPeriods hard = HardPeriods(api);
    EXPECT_EQ(startUp.at("hard").at("count"), hard.Count);
    const std::string table = ReadFile(folder / "envelope.table");
    // With the output capacitor the table gains the output voltages and the two hard turn-on
    // columns.
    EXPECT_EQ(table.rfind("period\tI1Peak\tVCresMax\tVCresMin\tCharge\tVoutEnd\tVoutMean\tHardQ1\tHardQ2\r\n", 0), 0u);
    // The summary says how the output answered each.
    const TRun text = Run("--view startup --periods 400 --set Elements.Cout=100u --set Elements.Rload=2 "
                          "--load-step 150:1 --vin-step 300:400");
    ASSERT_EQ(text.Status, 0) << text.Err;
    // The end of the sentence, a voltage, is left open; what matters is that the step is named
    // with its period.
    EXPECT_NE(text.Out.find("output                load step at period 150: to "), std::string::npos) << text.Out;
    EXPECT_NE(text.Out.find("output                input step at period 300: to "), std::string::npos);
}

// The frequency response and the loop: the core's numbers in the JSON and
// the table, the map's loop figures, the start-up with the loop closed; and
// the refusals without the output capacitor or with a bad compensator.
TEST_F(Cli, ResponseViewMapAndStartUpWithTheLoop) {
    // Ends with a blank because further options are appended to it.
    const std::string design = "--set Elements.Cout=20u --set Elements.Rload=10 --set Loop.Crossover=300 "
                                "--set Loop.Zero=900 --set Loop.Pole=30k --set Loop.Points=50 ";
    TSettings settings = TSettings::WindowInitial();
    settings.Plain["Cout"] = "20u", settings.Plain["Rload"] = "10";
    // The same entries as in the option string, as texts, so both go through the same reading of
    // numbers such as 30k.
    settings.LoopCrossover = "300", settings.LoopZero = "900", settings.LoopPole = "30k", settings.LoopPoints = "50";
    const TPassResult pass = DeriveParameters(settings, SecondaryTexts(settings));
    // The current is 0 because the resistor is the load.
    const TLoopResponse api = LoopResponse(pass.Design(), TLoad::OutputCurrent(0), ReadLoopEntries(settings).Loop);
    ASSERT_TRUE(api.Ok) << api.Message;

    const TRun run = Run("--view response --json --table response.table " + design);
    ASSERT_EQ(run.Status, 0) << run.Err;
    const nlohmann::json r = nlohmann::json::parse(run.Out).at("response");
    // The numbers come out of the JSON unchanged, so the comparison is exact.
    EXPECT_EQ(r.at("frequency").get<std::vector<double>>(), api.F);
    EXPECT_EQ(r.at("margins").at("crossover").get<double>(), api.Margins.Crossover);
    // The model steps from period to period, so it is stable when its largest eigenvalue in
    // magnitude lies below 1.
    EXPECT_EQ(r.at("margins").at("stable").get<bool>(), api.SpectralRadius < 1);
    // Decibels of the loop's magnitude: a value of 10 would give 20 dB.
    EXPECT_EQ(r.at("loop").at("dB").at(10).get<double>(), 20 * std::log10(std::abs(api.Loop[10])));
    // The matrix has one row per state of the model.
    EXPECT_EQ(r.at("model").at("A").size(), static_cast<std::size_t>(api.Model.States));
    EXPECT_EQ(ReadFile(folder / "response.table").rfind("frequency\tcontrol_dB\tcontrol_deg", 0), 0u);

    // (The map's loads are currents: without the resistor, from 0.5 A to the entries' 1 A.)
    const TRun map = Run("--view map --json --set Map.VinPoints=2 --set Map.IoutPoints=2 --set Map.IoutMin=0.5 " +
                         design + "--set Elements.Rload=0");
    // The resistor set to 0 follows the 10 of the option string and replaces it.
    ASSERT_EQ(map.Status, 0) << map.Err;
    // Every regulated point rates the loop (here the one at 342 V, 0.5 A).
    const nlohmann::json mapJson = nlohmann::json::parse(map.Out).at("map");
    const nlohmann::json& margins = mapJson.at("figures").at("PhaseMargin").at("values");
    int rated = 0;
    for (std::size_t i = 0; i < 2; ++i)
        for (std::size_t j = 0; j < 2; ++j) {
            // A margin is given exactly where the point is regulated; elsewhere the cell is not a
            // number.
            EXPECT_EQ(margins[i][j].is_number(), mapJson.at("reason")[i][j] == "ok") << mapJson.dump();
            rated += margins[i][j].is_number();
        }
    // Without this the loop would also pass on a map with no regulated point at all.
    EXPECT_GE(rated, 1);

    // The ramp takes 200 of the 3000 periods, which leaves the controller the rest to settle.
    const TRun closed = Run("--view startup --periods 3000 --json --set Loop.Closed=1 --set Loop.Ramp=200 " + design);
    ASSERT_EQ(closed.Status, 0) << closed.Err;
    const nlohmann::json startUp = nlohmann::json::parse(closed.Out).at("startup");
    const double reference = startUp.at("loop").at("reference").get<double>();
    // The loop regulates to the voltage of the operating point that the response was computed at.
    EXPECT_EQ(reference, api.Vout);
    const auto mean = startUp.at("envelope").at("VoutMean").get<std::vector<double>>();
    // With the loop closed the mean output has to reach the reference, to one part in a million.
    EXPECT_NEAR(mean.back(), reference, 1e-6 * reference);
    // The controller sets the on-time anew as the run goes on, so there is one entry per period.
    EXPECT_EQ(startUp.at("envelope").at("Ton").size(), 3000u);

    // The start values have no output capacitor, and without one the output is held and has no
    // response.
    const TRun held = Run("--view response --set Loop.Crossover=300");
    EXPECT_EQ(held.Status, 2);
    EXPECT_NE(held.Err.find("output capacitor"), std::string::npos) << held.Err;
    // A gain and a crossover each fix the compensator's gain, so giving both is refused instead of
    // choosing one.
    const TRun both = Run("--view response " + design + "--set Loop.Gain=1m");
    EXPECT_EQ(both.Status, 2);
    EXPECT_NE(both.Err.find("Loop.Gain and Loop.Crossover are both given"), std::string::npos) << both.Err;
}

TEST_F(Cli, HelpDescribesTheTool) {
    const TRun run = Run("--help");
    EXPECT_EQ(run.Status, 0);
    // The usage line must be the very first thing printed.
    EXPECT_EQ(run.Out.rfind("usage: srccalc-cli [SETTINGS.ini]", 0), 0u);
    EXPECT_NE(run.Out.find("--view"), std::string::npos);
    const TRun version = Run("--version");
    EXPECT_EQ(version.Status, 0);
    // Compares the whole output, so nothing else may be printed; the version is a macro joined to
    // the text when the test is compiled.
    EXPECT_EQ(version.Out, "srccalc-cli " SRCCALC_VERSION "\n");
}

}  // namespace
