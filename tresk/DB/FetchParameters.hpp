#pragma once
// An immutable query: keep what the predicate accepts, order by the sort descriptors, cut to the
// limit. The sort runs first, then the filter, then the limit, so "ascending by timestamp,
// limit 100" gives the 100 oldest matching objects.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "tresk/DB/Predicate.hpp"
#include "tresk/DB/SortDescriptor.hpp"

namespace tresk {

class FetchParameters {
public:
    static constexpr std::int64_t noLimit = std::numeric_limits<std::int64_t>::max();

    explicit FetchParameters(std::optional<Predicate> predicate = std::nullopt,
                             std::optional<std::vector<SortDescriptor>> sortDescriptors = std::nullopt,
                             std::int64_t limit = noLimit)
        : predicate_(std::move(predicate)), sortDescriptors_(std::move(sortDescriptors)), limit_(limit) {}
    /// An absent limit means no limit.
    FetchParameters(std::optional<Predicate> predicate, std::optional<std::vector<SortDescriptor>> sortDescriptors,
                    std::optional<std::int64_t> limit)
        : FetchParameters(std::move(predicate), std::move(sortDescriptors), limit.value_or(noLimit)) {}

    const std::optional<Predicate>& predicate() const { return predicate_; }
    const std::optional<std::vector<SortDescriptor>>& sortDescriptors() const { return sortDescriptors_; }
    std::int64_t limit() const { return limit_; }

    /// Sorts, filters and limits `objects` (a negative limit keeps nothing).
    template <typename T>
    std::vector<std::shared_ptr<T>> apply(std::vector<std::shared_ptr<T>> objects) const {
        if (sortDescriptors_ && !sortDescriptors_->empty()) {
            std::stable_sort(objects.begin(), objects.end(), [this](const auto& a, const auto& b) {
                for (const auto& descriptor : *sortDescriptors_) {
                    int order = descriptor.compare(*a, *b);
                    if (order != 0) return order < 0;
                }
                return false;
            });
        }
        if (predicate_) {
            std::erase_if(objects, [this](const auto& object) { return !predicate_->evaluate(*object); });
        }
        if (limit_ != noLimit) {
            auto keep = static_cast<std::size_t>(std::max<std::int64_t>(limit_, 0));
            if (keep < objects.size()) objects.resize(keep);
        }
        return objects;
    }

private:
    std::optional<Predicate> predicate_;
    std::optional<std::vector<SortDescriptor>> sortDescriptors_;
    std::int64_t limit_;
};

}  // namespace tresk
