// The batch tool's command line: its options, their parsing and its help.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/Tolerance.h"
#include "core/Views.h"

extern const char* const Usage;
extern const char* const Help;

struct TOptions {
    std::string SettingsFile;
    TView View = TView::Steady;
    std::vector<std::pair<std::string, std::string>> Sets;  // "Section.Key", text
    bool Json = false;
    bool Version = false;
    bool SolveTon = false;  // the on-time for Elements.Vout at Elements.Iout, then the steady state there
    int Threads = 0;        // worker threads of the gain view and the solve; 0: one per core
    std::string TableFile, PngFile, SvgFile, LogFile;
    std::string SpiceFile;        // the SPICE deck of the steady state found, or of the run from rest
    int SpicePeriods = 5;         // periods the deck simulates
    bool SpiceTransformer = false;  // an ideal transformer instead of primary-referred values
    // The tolerance analysis (steady view): parts' tolerances, samples, seed,
    // distribution and limits, as the analysis takes them.
    bool Tolerance = false;
    std::vector<TPartTolerance> Tolerances;
    std::int64_t Samples = 1000;
    std::uint64_t Seed = 1;
    TDistribution Distribution = TDistribution::Uniform;
    std::vector<TLimit> Limits;
    // The start-up run (startup view): its periods and the soft start.
    std::int32_t StartUpPeriods = 0;
    TSoftStart SoftStart;
    // The start-up run's steps ("PERIOD:VALUE") and output start voltage as
    // given; empty: the settings' Show.LoadStep, Show.VinStep, Show.StartVout.
    std::string LoadStep, VinStep, StartVout;
    int Rows = 4000;
    int Width = 1200, Height = 500;
};

// A command line that cannot be run, with what is wrong with it.
struct TUsageError {
    std::string Message;
};

// Reads the arguments (without the program name); throws TUsageError.
TOptions ParseOptions(const std::vector<std::string>& args);

