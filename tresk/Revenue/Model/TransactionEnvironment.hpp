#pragma once
// The store server environment of a modern-store transaction.
#include <optional>
#include <string>

#include "platform/store/AppStoreEnvironment.hpp"

namespace tresk {

enum class TransactionEnvironment { production, sandbox, xcode };

/// "prod", "sandbox" or "ide".
std::string analyticsValue(TransactionEnvironment environment);
/// None for an environment this library does not know.
std::optional<TransactionEnvironment> transactionEnvironmentFromStore(const platform::store::AppStoreEnvironment& environment);

}  // namespace tresk
