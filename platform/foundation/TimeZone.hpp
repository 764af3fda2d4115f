#pragma once
// Time zones by their database identifier ("Europe/Berlin"). The current one comes from TZ,
// then /etc/timezone, then the target of /etc/localtime, and is "GMT" when none says.
#include <string>

namespace platform::foundation {

class TimeZone {
public:
    explicit TimeZone(std::string identifier) : identifier_(std::move(identifier)) {}

    /// The device's local time zone, read now.
    static TimeZone current();

    const std::string& identifier() const { return identifier_; }

private:
    std::string identifier_;
};

}  // namespace platform::foundation
