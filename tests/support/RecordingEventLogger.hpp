#pragma once
// An EventLogging that keeps every event and attribute in call order, for suites of the
// automatic-event code. Thread-safe; header-only.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.hpp"
#include "tresk/Main/DefaultEvents/EventLogging.hpp"

namespace ovtest {

struct LoggedCall {
    bool isAttribute = false;
    std::string name;
    platform::foundation::Value payload;  // the event data, or the attribute value
    tresk::EventOptions options;
};

class RecordingEventLogger final : public tresk::EventLogging {
public:
    void logEvent(const std::string& name) override { logEvent(name, std::nullopt, tresk::EventOptions::none()); }
    void logEvent(const std::string& name, const std::optional<platform::foundation::Dictionary>& data) override {
        logEvent(name, data, tresk::EventOptions::none());
    }
    void logEvent(const std::string& name, const std::optional<platform::foundation::Dictionary>& data,
                  tresk::EventOptions options) override {
        record({false, name, data.value_or(platform::foundation::Dictionary{}), options});
    }
    void logAttribute(const std::string& name, const platform::foundation::Value& value) override {
        record({true, name, value, tresk::EventOptions::none()});
    }

    std::vector<LoggedCall> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    /// Names in order, attributes marked with a leading "@".
    std::vector<std::string> names() {
        std::vector<std::string> result;
        for (const auto& call : calls()) result.push_back((call.isAttribute ? "@" : "") + call.name);
        return result;
    }
    /// The last attribute of that name, if any.
    std::optional<platform::foundation::Value> attribute(const std::string& name) {
        std::optional<platform::foundation::Value> found;
        for (const auto& call : calls())
            if (call.isAttribute && call.name == name) found = call.payload;
        return found;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }

private:
    void record(LoggedCall call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    std::mutex mutex_;
    std::vector<LoggedCall> calls_;
};

}  // namespace ovtest
