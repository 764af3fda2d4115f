#pragma once
// A platform preferences suite seen through UserDefaultsProtocol: every operation calls the
// suite's method of the same name and nothing else. Also home of the library's own suite.
#include <memory>
#include <string_view>

#include "platform/foundation/UserDefaults.hpp"
#include "tresk/DB/Protocols/UserDefaultsProtocol.hpp"

namespace tresk {

/// The name of the library's own suite.
inline constexpr const char* kOVAnalyticsSuiteName = "analytics_defaults";

class PlatformUserDefaults final : public UserDefaultsProtocol {
public:
    explicit PlatformUserDefaults(std::shared_ptr<platform::foundation::UserDefaults> suite);

    /// The library's suite "analytics_defaults", one per process, created on first use.
    static std::shared_ptr<PlatformUserDefaults> ovanalytics();
    /// A suite by name, or nullptr when the platform refuses the name.
    static std::shared_ptr<PlatformUserDefaults> suiteNamed(std::string_view name);

    const std::shared_ptr<platform::foundation::UserDefaults>& suite() const { return suite_; }

    void setInteger(std::int64_t value, std::string_view key) override;
    void setBool(bool value, std::string_view key) override;
    void setURL(const std::optional<platform::foundation::URL>& url, std::string_view key) override;
    void setObject(const std::optional<platform::foundation::Value>& value, std::string_view key) override;
    std::optional<platform::foundation::Value> objectForKey(std::string_view key) override;
    std::optional<std::string> stringForKey(std::string_view key) override;
    std::int64_t integerForKey(std::string_view key) override;
    bool boolForKey(std::string_view key) override;
    void removeObjectForKey(std::string_view key) override;
    bool synchronize() override;
    void registerDefaults(const platform::foundation::Dictionary& defaults) override;

private:
    std::shared_ptr<platform::foundation::UserDefaults> suite_;
};

}  // namespace tresk
