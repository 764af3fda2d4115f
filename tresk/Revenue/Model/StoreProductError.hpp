#pragma once
// Why a product fetch failed.
#include <optional>

#include "platform/foundation/Error.hpp"

namespace tresk {

struct StoreProductError {
    enum class Case {
        networkError,  ///< carries a URL error
        systemError,   ///< carries the store request's error as it came
        unknown,       ///< the fetch failed without an error of its own
        invalidParams, ///< no product identifiers were asked for
        similarRequestInProgress,
        userCancelled,
        notAvailableInStorefront,
        notEntitled,
        appError,
    };

    Case kind = Case::unknown;
    /// The carried error of `networkError` and `systemError`.
    std::optional<platform::foundation::Error> error;

    static StoreProductError networkError(platform::foundation::Error e) { return {Case::networkError, std::move(e)}; }
    static StoreProductError systemError(platform::foundation::Error e) { return {Case::systemError, std::move(e)}; }
    static StoreProductError of(Case kind) { return {kind, std::nullopt}; }

    bool operator==(const StoreProductError&) const = default;
};

}  // namespace tresk
