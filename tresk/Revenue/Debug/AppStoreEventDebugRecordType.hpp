#pragma once
// The step at which the store manager saw a transaction: reported by an observer, accepted by
// the duplicate filter, sent as a revenue event.
#include <array>

namespace tresk {

enum class AppStoreEventDebugRecordType { emitted, handled, tracked };

inline constexpr std::array<AppStoreEventDebugRecordType, 3> kAllAppStoreEventDebugRecordTypes = {
    AppStoreEventDebugRecordType::emitted, AppStoreEventDebugRecordType::handled, AppStoreEventDebugRecordType::tracked};

}  // namespace tresk
