/*
 * Runs a registered function in a second copy of the running program and brings its numbers back
 * as text. The parent passes a flag, a name and the arguments; the copy looks the name up, writes
 * key=value lines to the report descriptor and exits, and the parent parses them. Registration
 * therefore has to come before main() calls runMeasurementIfAsked. The memory probes read and
 * reset the kernel's counters for the calling process.
 */
#include "bench/support/FreshProcess.hpp"

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "support/ChildProcess.hpp"

namespace ovbench {

namespace {

constexpr const char* kMeasureFlag = "--ov-measure";

// A local static, so the map exists even when a registration runs during static initialisation.
std::map<std::string, Measurement>& registry() {
    static std::map<std::string, Measurement> measurements;
    return measurements;
}

std::int64_t statusBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // "VmRSS:    2048 kB" gives 2048 * 1024 = 2097152: stoll skips the padding and stops at
        // the unit. The colon keeps a longer field name from matching.
        if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1)) * 1024;
    }
    return 0;
}

}  // namespace

void registerMeasurement(const std::string& name, Measurement measurement) { registry()[name] = std::move(measurement); }

bool runMeasurementIfAsked(int argc, char** argv, int& exitCode) {
    if (argc < 3 || std::string(argv[1]) != kMeasureFlag) return false;
    auto found = registry().find(argv[2]);
    if (found == registry().end()) {
        std::fprintf(stderr, "no measurement named %s\n", argv[2]);
        exitCode = 2;
        return true;
    }
    const Figures figures = found->second(std::vector<std::string>(argv + 3, argv + argc));
    std::string lines;
    for (const auto& [key, value] : figures) {
        char line[256];
        // 17 significant digits bring a double back unchanged through stod in the parent.
        std::snprintf(line, sizeof line, "%s=%.17g\n", key.c_str(), value);
        lines += line;
    }
    [[maybe_unused]] ssize_t written = ::write(ovtest::ChildProcess::kReportFd, lines.data(), lines.size());
    // The library's threads may still be busy; the figures are out, so end here.
    std::_Exit(0);
}

Figures measureInFreshProcess(const std::string& name, const std::vector<std::string>& arguments) {
    std::vector<std::string> args{kMeasureFlag, name};
    args.insert(args.end(), arguments.begin(), arguments.end());
    Figures figures;
    try {
        ovtest::ChildProcess measuring("/proc/self/exe", args, {});
        while (auto line = measuring.readLine(std::chrono::minutes(10))) {
            const auto equals = line->find('=');
            if (equals != std::string::npos) figures[line->substr(0, equals)] = std::stod(line->substr(equals + 1));
        }
        // A non-zero exit discards the figures already read, so a copy that fails late yields
        // nothing instead of a partial set.
        if (measuring.wait(std::chrono::minutes(1)) != 0) figures.clear();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        figures.clear();
    }
    if (figures.empty()) std::fprintf(stderr, "measurement %s failed in its own process\n", name.c_str());
    return figures;
}

std::int64_t MemoryProbe::residentBytes() { return statusBytes("VmRSS"); }
std::int64_t MemoryProbe::peakBytes() { return statusBytes("VmHWM"); }

void MemoryProbe::resetPeak() {
    // The text is flushed when the stream closes at the end of this function, so the reset is
    // requested before the caller's step begins.
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

void MemoryProbe::trimHeap() { ::malloc_trim(0); }

}  // namespace ovbench
