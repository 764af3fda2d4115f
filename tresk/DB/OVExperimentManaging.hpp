#pragma once
// The experiments operations a host-facing caller needs: which variant runs, run it, and note
// that a setting belonging to an experiment was read.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tresk {

/// Thread: any (the host's). Callback: `runTestName`'s blocks inline, with no lock held. Overlap: yes (locked).
class OVExperimentManaging {
public:
    using Block = std::function<void()>;
    virtual ~OVExperimentManaging() = default;

    virtual std::optional<std::string> experimentVariantFor(const std::string& name) = 0;
    virtual void runTestName(const std::string& name, const Block& original,
                             const std::map<std::string, Block, std::less<>>& experiments,
                             const std::optional<std::string>& appGroup) = 0;
    virtual void experimentParticipateFromSettingsName(std::string_view key) = 0;
};

}  // namespace tresk
