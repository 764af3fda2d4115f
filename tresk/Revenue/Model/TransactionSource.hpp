#pragma once
// Which store interface reported a transaction.
#include <string>

namespace tresk {

enum class TransactionSource { storeKit, storeKit2 };

/// "sk1" or "sk2", as revenue events name the provider.
inline std::string analyticsValue(TransactionSource source) { return source == TransactionSource::storeKit ? "sk1" : "sk2"; }

}  // namespace tresk
