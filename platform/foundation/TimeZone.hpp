#pragma once
// Time zones by identifier ("Europe/Paris"). The current one is the machine's, as ICU detects
// it from the process environment (TZ, /etc/localtime); the demo or a test may set it.
#include <string>

namespace platform::foundation {

class TimeZone {
public:
    explicit TimeZone(std::string identifier) : identifier_(std::move(identifier)) {}

    static TimeZone current();
    /// Driver.
    static void setCurrent(std::string identifier);

    const std::string& identifier() const { return identifier_; }

private:
    std::string identifier_;
};

}  // namespace platform::foundation
