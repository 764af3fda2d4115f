#pragma once
// One A/B experiment as the experiments service describes it. Built from a JSON dictionary
// (mistyped members stay empty, nothing fails) and written back with `toDictionary()`.
// Only `variants` and `currentVariant` change after construction; the debug console owns those
// writes, so an instance shared across threads must not be written while others read it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.hpp"

namespace tresk {

class OVExperiment {
public:
    explicit OVExperiment(const platform::foundation::Dictionary& json);

    static std::vector<std::shared_ptr<OVExperiment>> experimentsFrom(const platform::foundation::Array& list);
    static std::vector<std::shared_ptr<OVExperiment>> experimentsFrom(
        const std::vector<platform::foundation::Dictionary>& list);

    const std::optional<std::string>& app() const { return app_; }
    const std::optional<std::string>& descriptionField() const { return descriptionField_; }
    std::optional<std::int64_t> exclusive() const { return exclusive_; }
    const std::optional<std::vector<std::string>>& goals() const { return goals_; }
    const std::optional<std::string>& idField() const { return idField_; }
    const std::optional<std::string>& name() const { return name_; }
    std::optional<std::int64_t> percentage() const { return percentage_; }
    const std::optional<std::string>& purpose() const { return purpose_; }
    const std::optional<std::string>& status() const { return status_; }
    const std::optional<std::string>& type() const { return type_; }
    std::optional<std::int64_t> startDate() const { return startDate_; }
    const std::optional<platform::foundation::Value>& endDate() const { return endDate_; }
    std::optional<std::int64_t> updateDate() const { return updateDate_; }
    const std::optional<std::vector<platform::foundation::Dictionary>>& variants() const { return variants_; }
    void setVariants(std::optional<std::vector<platform::foundation::Dictionary>> v) { variants_ = std::move(v); }
    /// Only ever a string when present.
    const std::optional<platform::foundation::Value>& winner() const { return winner_; }
    const std::optional<std::string>& currentVariant() const { return currentVariant_; }
    void setCurrentVariant(std::optional<std::string> v) { currentVariant_ = std::move(v); }
    const std::optional<platform::foundation::Dictionary>& settings() const { return settings_; }

    /// Every present member under its JSON key; "settings" is never written.
    platform::foundation::Dictionary toDictionary() const;
    /// "Experiment -> ID: <id>, Name: <name>, Variants: <count>, CurrentVariant: <variant>".
    std::string description() const;

private:
    std::optional<std::string> app_;
    std::optional<std::string> descriptionField_;
    std::optional<std::int64_t> exclusive_;
    std::optional<std::vector<std::string>> goals_;
    std::optional<std::string> idField_;
    std::optional<std::string> name_;
    std::optional<std::int64_t> percentage_;
    std::optional<std::string> purpose_;
    std::optional<std::string> status_;
    std::optional<std::string> type_;
    std::optional<std::int64_t> startDate_;
    std::optional<platform::foundation::Value> endDate_;
    std::optional<std::int64_t> updateDate_;
    std::optional<std::vector<platform::foundation::Dictionary>> variants_;
    std::optional<platform::foundation::Value> winner_;
    std::optional<std::string> currentVariant_;
    std::optional<platform::foundation::Dictionary> settings_;
};

}  // namespace tresk
