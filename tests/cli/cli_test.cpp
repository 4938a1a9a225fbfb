// The batch tool as a user runs it: a separate process, its exit status,
// its output and its files.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <QImage>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Graph2D.h"
#include "numberformat.h"

namespace {

namespace fs = std::filesystem;

struct TRun {
    int Status;
    std::string Out, Err;
};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class Cli : public testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("srccalc-cli-" + std::to_string(::getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    TRun Run(const std::string& args) {
        const fs::path err = folder / "stderr.txt";
        const std::string command =
            "cd '" + folder.string() + "' && LC_ALL=C.UTF-8 '" SRCCALC_CLI "' " + args + " 2>'" + err.string() + "'";
        TRun run{};
        if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[4096];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.Out.append(buffer, n);
            const int status = ::pclose(pipe);
            run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        run.Err = ReadFile(err);
        return run;
    }

    // A number of the JSON output, as written.
    static std::string JsonValue(const std::string& json, const std::string& key) {
        const std::size_t at = json.find("\"" + key + "\": ");
        if (at == std::string::npos) return "(missing)";
        const std::size_t start = at + key.size() + 4;
        return json.substr(start, json.find_first_of(",\n}", start) - start);
    }

    fs::path folder;
};

TEST_F(Cli, SteadyStateOfTheStartValuesAsJson) {
    const TRun run = Run("--json");
    ASSERT_EQ(run.Status, 0) << run.Err;
    const auto json = nlohmann::ordered_json::parse(run.Out);
    // The keys scripts read, in their order.
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    const std::vector<std::string> expected = {
        "view", "parameters", "frequency", "OutputVoltage", "OutputVoltageSecondary", "OutputCurrent",
        "OutputCurrentSecondary", "OutputCurrentDelivered", "OutputCurrentDeliveredSecondary", "PeriodicityResidual",
        "ChargeWanted", "ChargeError", "Qout", "IntIh", "VOnMax", "IOnMax", "IOffMax", "Vcres_0", "Ih_0", "I2_0",
        "LastError", "ValuesReset", "periods", "chain"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(json["view"], "steady");
    EXPECT_EQ(json["LastError"], "");
    // The start values: 1 A into a turns ratio of 10 at 6.1 µs per period.
    EXPECT_EQ(JsonValue(run.Out, "OutputCurrent"), "1");
    EXPECT_EQ(JsonValue(run.Out, "frequency"), "163934.4262295082");
    EXPECT_EQ(json["OutputVoltageSecondary"], json["OutputVoltage"].get<double>() / 10);
    EXPECT_GT(json["OutputVoltage"].get<double>(), 180);
    EXPECT_LT(json["OutputVoltage"].get<double>(), 200);
    // What the user checks the steady state by: it ends where it starts,
    // and it delivers the current asked for.
    EXPECT_GT(json["periods"].get<double>(), 1);
    EXPECT_LT(json["PeriodicityResidual"].get<double>(), 1e-9);
    EXPECT_LT(std::fabs(json["ChargeError"].get<double>()), 1e-9);
    EXPECT_NEAR(json["OutputCurrentDelivered"].get<double>(), 1.0, 1e-9);
    // One key a line, a state of the chain a line: the layout scripts grep.
    EXPECT_NE(run.Out.find("\n  \"OutputVoltage\": "), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("\n    {\"key\": \"Qc1_D\", \"T0\": 0, \"TEnd\": 3e-06},\n"), std::string::npos) << run.Out;
    // The summary shows the same voltage, rounded.
    SetDecimalSeparator(".");
    const TRun summary = Run("");
    EXPECT_NE(summary.Out.find("output voltage        " + TGraph2D::FormatSI(json["OutputVoltage"], 4) + "V"),
              std::string::npos)
        << summary.Out;
}

TEST_F(Cli, EveryViewRunsAndSaysWhatItShows) {
    struct Case { const char* args; const char* shows; };
    const Case cases[] = {
        {"", "Steady state, output current given"},
        {"--view transient", "Transient start-up"},
        {"--view sweep --set Show.Steps=3", "Switching stresses over the load current"},
        {"--set Elements.CalcI=0", "Steady state, output voltage given"},
    };
    for (const Case& c : cases) {
        const TRun run = Run(c.args);
        EXPECT_EQ(run.Status, 0) << c.args << "\n" << run.Err;
        EXPECT_NE(run.Out.find(c.shows), std::string::npos) << run.Out;
        EXPECT_NE(run.Out.find("163.9344262KHz"), std::string::npos) << run.Out;
    }
}

TEST_F(Cli, VoltageGivenReportsTheCurrentThatFlows) {
    const TRun run = Run("--json --set Elements.CalcI=0 --set Elements.Vout=188.714922233561");
    ASSERT_EQ(run.Status, 0) << run.Err;
    // At the voltage the current search found for 1 A, about 1 A flows.
    EXPECT_NEAR(std::stod(JsonValue(run.Out, "OutputCurrent")), 1.0, 1e-4);
    EXPECT_EQ(JsonValue(run.Out, "OutputVoltage"), "188.714922233561");
}

TEST_F(Cli, SweepGivesItsSeriesAndTable) {
    const TRun run = Run("--view sweep --set Show.Steps=4 --json --table sweep.table");
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_NE(run.Out.find("\"I\": [0, 0.3333333333333333, 0.6666666666666666, 1]"), std::string::npos) << run.Out;
    const std::string table = ReadFile(folder / "sweep.table");
    EXPECT_EQ(table.rfind("I\tVout\tVOn\tIOn\tIOff\r\n0\t", 0), 0u) << table;
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 5);
    // A single step is the entered current.
    const TRun one = Run("--view sweep --set Show.Steps=1 --json");
    ASSERT_EQ(one.Status, 0) << one.Err;
    EXPECT_NE(one.Out.find("\"I\": [1]"), std::string::npos) << one.Out;
}

TEST_F(Cli, TableIsThePlotsExportOverOnePeriod) {
    const TRun run = Run("--table period.table --rows 50");
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::string table = ReadFile(folder / "period.table");
    EXPECT_EQ(table.rfind("t\ti_1\ti_h\ti_2*\tv_Lh\tv_mid\tv_Cres\ti_sec\r\n0\t", 0), 0u) << table.substr(0, 200);
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 52);
    EXPECT_NE(table.find("\r\n6.1E-6\t"), std::string::npos);  // the last row: the period end
    EXPECT_NE(run.Out.find("table written to period.table"), std::string::npos) << run.Out;
    // Eight columns in every row, the time rising from 0 to the period's end.
    std::istringstream rows(table);
    std::string row;
    std::getline(rows, row);
    double last = -1;
    while (std::getline(rows, row)) {
        EXPECT_EQ(std::count(row.begin(), row.end(), '\t'), 7) << row;
        const double t = std::stod(row.substr(0, row.find('\t')));
        EXPECT_GT(t, last) << row;
        last = t;
    }
    EXPECT_NEAR(last, 6.1e-6, 1e-15);
}

TEST_F(Cli, PictureHasTheAskedSizeAndShowsTheCurves) {
    const TRun run = Run("--png steady.png --size 640x300");
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    const QImage picture(QString::fromStdString((folder / "steady.png").string()));
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.width(), 640);
    EXPECT_EQ(picture.height(), 300);
    int black = 0, blue = 0, background = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y) & 0xFFFFFF;
            black += p == 0x000000;
            blue += p == 0x0000FF;
            background += p == 0xFFFFE1;
        }
    EXPECT_GT(black, 1000);   // the current curves, axis and labels
    EXPECT_GT(blue, 1000);    // the voltage curves and axis
    EXPECT_GT(background, picture.width() * picture.height() / 2);
}

TEST_F(Cli, SettingsFileIsReadAsTheWindowReadsIt) {
    std::ofstream(folder / "design.ini") << "[Elements]\nVin=230\n";
    const TRun run = Run("design.ini --json --view transient");
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_NE(run.Out.find("\"Vin\": 230,"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("\"R2\": 0.1,"), std::string::npos) << run.Out;  // the file default, 100m
}

TEST_F(Cli, LogOfTheRun) {
    const TRun run = Run("--view transient --log run.log");
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::string log = ReadFile(folder / "run.log");
    EXPECT_EQ(log.rfind(" period   Vin=380   Vout=180\n  state=Qc1 from t=0", 0), 0u) << log.substr(0, 200);
}

TEST_F(Cli, SimulationErrorGivesStatusOneWithResults) {
    // 100 A is far more than the start values can deliver into any voltage.
    const TRun run = Run("--json --set Elements.Iout=100");
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(JsonValue(run.Out, "LastError").find("Load beyond reach"), std::string::npos) << run.Out;
    EXPECT_EQ(JsonValue(run.Out, "OutputVoltage"), "0");
    EXPECT_LT(std::stod(JsonValue(run.Out, "OutputCurrentDelivered")), 100);
}

TEST_F(Cli, ErrorsBeforeTheRunGiveStatusTwo) {
    struct Case { const char* args; const char* message; };
    const Case cases[] = {
        {"--set Elements.Vin=abc", "Elements.Vin = \"abc\" is not a number"},
        {"--set Elements.Nope=1", "unknown key Elements.Nope"},
        {"--set Vin", "--set needs Section.Key=Value"},
        {"missing.ini", "cannot read missing.ini"},
        {"--view nope", "unknown view \"nope\""},
        {"--rows 0", "--rows needs a positive whole number"},
        {"--size 100", "--size needs WIDTHxHEIGHT"},
        {"--frobnicate", "unknown option --frobnicate"},
        {"a.ini b.ini", "more than one settings file"},
        {"--set Elements.Cres=-1n", "Elements.Cres = \"-1n\" is out of range"},
        {"--set Elements.u=0", "EditU (Elements.u): the turns ratio"},
        {"--set Clocking.Ton=0 --set Clocking.Toff=0", "Ton + Toff is 0"},
        {"--view sweep --set Show.Steps=0", "the sweep needs at least one step"},
        {"--set Elements.ShowTransformed=0 --set Elements.R2=x", "Elements.R2 = \"x\""},
        {"--table /nonexistent/folder/t.table", "cannot write the table /nonexistent/folder/t.table"},
    };
    for (const Case& c : cases) {
        const TRun run = Run(c.args);
        EXPECT_EQ(run.Status, 2) << c.args;
        EXPECT_NE(run.Err.find(c.message), std::string::npos) << c.args << "\n" << run.Err;
    }
}

TEST_F(Cli, HelpDescribesTheTool) {
    const TRun run = Run("--help");
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Out.rfind("usage: srccalc-cli [SETTINGS.ini]", 0), 0u);
    EXPECT_NE(run.Out.find("--view"), std::string::npos);
    const TRun version = Run("--version");
    EXPECT_EQ(version.Status, 0);
    EXPECT_EQ(version.Out, "srccalc-cli " SRCCALC_VERSION "\n");
}

}  // namespace
