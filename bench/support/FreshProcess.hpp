#pragma once
// Measurements that need a process of their own: peak memory, and costs that must not inherit
// another benchmark's heap. A benchmark program registers named measurements; the benchmark
// runs one in a new copy of the program, which reports its figures on a pipe and exits.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ovbench {

using Figures = std::map<std::string, double>;
using Measurement = std::function<Figures(const std::vector<std::string>& arguments)>;

void registerMeasurement(const std::string& name, Measurement measurement);
/// Runs `name` in a fresh copy of this program; empty figures (and a message on stderr) when
/// the copy failed.
Figures measureInFreshProcess(const std::string& name, const std::vector<std::string>& arguments);
/// In a copy started by measureInFreshProcess: runs the measurement and returns true with the
/// exit code; otherwise false.
bool runMeasurementIfAsked(int argc, char** argv, int& exitCode);

/// Resident memory of this process, from /proc/self/status.
struct MemoryProbe {
    static std::int64_t residentBytes();
    static std::int64_t peakBytes();
    /// Starts a new peak from what is resident now.
    static void resetPeak();
    /// Gives freed heap back to the system, so residency shows what is still held.
    static void trimHeap();

    static constexpr double kMegabyte = 1024.0 * 1024.0;
    /// Peak memory a step adds over what is resident before it, in megabytes.
    template <typename Step>
    static double peakAddedMegabytes(Step&& step) {
        trimHeap();
        const auto before = residentBytes();
        resetPeak();
        step();
        return static_cast<double>(peakBytes() - before) / kMegabyte;
    }
};

}  // namespace ovbench

/// BENCHMARK_MAIN with fresh-process measurements.
#define OV_BENCHMARK_MAIN()                                                   \
    int main(int argc, char** argv) {                                         \
        int exitCode = 0;                                                     \
        if (ovbench::runMeasurementIfAsked(argc, argv, exitCode)) return exitCode; \
        ::benchmark::Initialize(&argc, argv);                                 \
        if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;   \
        ::benchmark::RunSpecifiedBenchmarks();                                \
        ::benchmark::Shutdown();                                              \
        return 0;                                                             \
    }
