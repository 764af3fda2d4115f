#include "bench/support/FreshProcess.hpp"

#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

extern char** environ;

namespace ovbench {

namespace {

constexpr const char* kMeasureFlag = "--ov-measure";

std::map<std::string, Measurement>& registry() {
    static std::map<std::string, Measurement> measurements;
    return measurements;
}

std::int64_t statusBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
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
    for (const auto& [key, value] : figures) std::printf("%s=%.17g\n", key.c_str(), value);
    std::fflush(stdout);
    // The library's threads may still be busy; the figures are out, so end here.
    std::_Exit(0);
}

Figures measureInFreshProcess(const std::string& name, const std::vector<std::string>& arguments) {
    int out[2];
    if (::pipe(out) != 0) return {};
    std::vector<std::string> args{"/proc/self/exe", kMeasureFlag, name};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    if (rc == 0) {
        char chunk[4096];
        ssize_t n;
        while ((n = ::read(out[0], chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    if (rc != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "measurement %s failed in its own process\n", name.c_str());
        return {};
    }
    Figures figures;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto equals = line.find('=');
        if (equals != std::string::npos) figures[line.substr(0, equals)] = std::stod(line.substr(equals + 1));
    }
    return figures;
}

std::int64_t MemoryProbe::residentBytes() { return statusBytes("VmRSS"); }
std::int64_t MemoryProbe::peakBytes() { return statusBytes("VmHWM"); }

void MemoryProbe::resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

void MemoryProbe::trimHeap() { ::malloc_trim(0); }

}  // namespace ovbench
