// The batch tool as a user runs it: a separate process, its exit status,
// its output and its files.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QImage>
#include <gtest/gtest.h>

#include "Graph2D.h"
#include "Views.h"
#include "functions.h"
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

// The window's start entries as the engine gets them: each text's number
// times its prefix's factor ("5u" is 5 * 1e-6), then the pass's start values.
void SetStartValues() {
    using E = TSRCValues;
    E::Vin = 380;
    E::Cq1 = E::Cq2 = 40 * 1e-12;
    E::Cres = 100 * 1e-9;
    E::Ls1 = E::Ls2 = 5 * 1e-6;
    E::Lh = 700 * 1e-6;
    E::R2 = 2;
    E::Ton = 3 * 1e-6;
    E::Toff = 50 * 1e-9;
    E::U = 10;
    E::Vout = 180;
    E::Vcres_0 = 190;
    E::Ih_0 = 0;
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
    static std::string Shortest(double value) {
        char buffer[32];
        return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
    }

    fs::path folder;
};

TEST_F(Cli, SteadyStateOfTheStartValuesAsJson) {
    const TRun run = Run("--json");
    ASSERT_EQ(run.Status, 0) << run.Err;
    // The same search, done here on the engine by hand.
    SetDecimalSeparator(".");
    TGraph2D plot(100, 100);
    plot.AddAxis(1);
    TSRCValues::Graph = &plot;
    TSRCValues::Init();
    using E = TSRCValues;
    SetStartValues();
    const double v = E::SteadyState((E::Ton + E::Toff) * (1.0 * 2), -1);
    EXPECT_EQ(JsonValue(run.Out, "OutputVoltage"), Shortest(v));
    EXPECT_EQ(JsonValue(run.Out, "OutputVoltageSecondary"), Shortest(v / 10));
    EXPECT_EQ(JsonValue(run.Out, "VOnMax"), Shortest(E::VOnMax));
    EXPECT_EQ(JsonValue(run.Out, "IOffMax"), Shortest(E::IOffMax));
    EXPECT_EQ(JsonValue(run.Out, "Vcres_0"), Shortest(E::Vcres_0));
    EXPECT_EQ(JsonValue(run.Out, "frequency"), Shortest(1 / (2 * (3 * 1e-6 + 50 * 1e-9))));
    EXPECT_EQ(JsonValue(run.Out, "view"), "\"steady\"");
    EXPECT_EQ(JsonValue(run.Out, "LastError"), "\"\"");
    // What the user checks the steady state by: it ends where it starts,
    // and it delivers the current asked for.
    EXPECT_LT(std::stod(JsonValue(run.Out, "periods")), 85);
    EXPECT_LT(std::stod(JsonValue(run.Out, "PeriodicityResidual")), 1e-9);
    EXPECT_LT(std::fabs(std::stod(JsonValue(run.Out, "ChargeError"))), 1e-9);
    EXPECT_NEAR(std::stod(JsonValue(run.Out, "OutputCurrentDelivered")), 1.0, 1e-9);
    EXPECT_EQ(JsonValue(run.Out, "OutputCurrent"), "1");
    EXPECT_NE(run.Out.find("{\"key\": \"Qc1_D\", \"T0\": 0, \"TEnd\": 3e-06}"), std::string::npos) << run.Out;
    E::FreeStates();
    E::Graph = nullptr;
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

    // The same bytes as the plot's own export after the same run.
    SetDecimalSeparator(".");
    TGraph2D plot(1200, 500);
    TSweepLines lines = SetUpPlot(plot);
    TSRCValues::Init();
    using E = TSRCValues;
    SetStartValues();
    TViewRequest request;
    request.IoutValue = 1;
    AutoZoom(plot, RunView(request, lines).XMax, this);
    TMemoryStream stream;
    std::string error;
    ASSERT_TRUE(plot.ExportTable(stream, 50, error));
    EXPECT_EQ(table, stream.Bytes());
    E::FreeStates();
    lines = {};
    E::Graph = nullptr;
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
}

}  // namespace
