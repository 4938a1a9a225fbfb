// Not a Google Benchmark: the calculator against ngspice on the five anchor
// designs. ngspice runs each design from rest (v_Cres at Vin/2, no current,
// the output voltage the calculator found held) and is timed to the period
// from which every period's charge stays within 0.1 % of the calculator's;
// the calculator's steady state is timed in process (from the same rest
// values) and as a one-point batch run. Run from the build folder:
//   bench/spice_ratio [PATH_TO_SRCCALC_CLI]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "core/SpiceNetlist.h"
#include "engine/api.h"
#include "tests/common/designs.h"

namespace {

namespace fs = std::filesystem;

// CPU seconds of the children reaped so far.
double ChildrenCpu() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1e-6 * (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// A program run without a shell (whose start would count too), its output
// discarded.
double SpawnCpu(const std::string& program, const std::string& arguments) {
    std::vector<std::string> words{program};
    std::istringstream in(arguments);
    for (std::string w; in >> w;) words.push_back(w);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const double before = ChildrenCpu();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return NAN;
    return ChildrenCpu() - before;
}

double RunCpu(const std::string& command) {
    const double before = ChildrenCpu();
    if (std::system(command.c_str()) != 0) return NAN;
    return ChildrenCpu() - before;
}

// The charge per period of ngspice's output current, period by period.
std::vector<double> ChargePerPeriod(const fs::path& data, double period) {
    std::ifstream in(data);
    std::string line;
    std::getline(in, line);
    std::vector<double> charge;
    double tLast = 0, iLast = 0;
    bool first = true;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        double t, v[7];
        if (!(row >> t)) continue;
        for (double& x : v) row >> x;
        if (!row) break;
        const double i = v[6];
        if (!first) {
            const auto k = static_cast<std::size_t>(tLast / period);
            if (charge.size() <= k) charge.resize(k + 1, 0);
            charge[k] += 0.5 * (i + iLast) * (t - tLast);
        }
        first = false;
        tLast = t;
        iLast = i;
    }
    return charge;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string cli = argc > 1 ? argv[1] : "cli/srccalc-cli";
    const fs::path dir = fs::temp_directory_path() / ("srccalc-spice-ratio-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::printf("| Design | ngspice periods to 0.1 %% | ngspice to there | calculator, in process | ratio | one-point batch run | ratio |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const TTestDesign& d : AnchorDesigns()) {
        // The calculator from rest, in process: the median of repeated runs.
        TRunOptions rest;
        rest.StartOfDesign = false;
        rest.Start = {d.Vin / 2, 0, 0, 0};
        const TResult steady = FindSteadyState(EngineDesign(d), LoadOf(d), rest);
        if (!steady.Ok()) {
            std::printf("| %s | no steady state: %s |\n", d.Name.c_str(), steady.Message.c_str());
            continue;
        }
        std::vector<double> times;
        for (int k = 0; k < 21; ++k) {
            const auto t0 = std::chrono::steady_clock::now();
            const TResult again = FindSteadyState(EngineDesign(d), LoadOf(d), rest);
            times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            if (!again.Ok()) return 1;
        }
        std::sort(times.begin(), times.end());
        const double inProcess = times[times.size() / 2];

        // ngspice from rest into the voltage found, long enough to settle.
        constexpr int Periods = 400;
        TSpiceOptions options;
        options.Periods = Periods;
        options.FromRest = true;
        options.StepsPerPeriod = 500;
        options.DataFile = "ratio.data";
        std::ofstream(dir / "ratio.cir") << SpiceNetlist(SpiceDesignOf(steady), options);
        const double spice = RunCpu("cd '" + dir.string() + "' && ngspice -b ratio.cir > ratio.log 2>&1");
        const std::vector<double> charge = ChargePerPeriod(dir / "ratio.data", d.Period());
        // Settled against its own last period: the simulator's near-ideal
        // parts pass a few 1e-3 less charge than the closed forms.
        const double target = charge.size() > 1 ? charge[charge.size() - 2] : NAN;
        std::size_t settled = charge.size();
        for (std::size_t k = charge.size(); k-- > 0;) {
            if (!(std::fabs(charge[k] - target) <= 1e-3 * target)) break;
            settled = k;
        }
        const bool ok = std::isfinite(spice) && settled + 1 < charge.size();
        const double toSettle = ok ? spice * static_cast<double>(settled + 1) / Periods : NAN;

        // One point by the batch tool: its process time.
        std::vector<double> batch;
        for (int k = 0; k < 21; ++k) batch.push_back(SpawnCpu(cli, BatchOptions(d) + " --set Elements.CalcI=1 --set Elements.Vout=0"));
        std::sort(batch.begin(), batch.end());
        const double oneRun = batch[batch.size() / 2];
        std::printf("| %s | %s | %.3g s | %.3g ms | %.0f | %.3g ms | %.0f |\n", d.Name.c_str(),
                    ok ? std::to_string(settled + 1).c_str() : "more than 400", toSettle, 1e3 * inProcess,
                    toSettle / inProcess, 1e3 * oneRun, toSettle / oneRun);
    }
    fs::remove_all(dir);
    return 0;
}
