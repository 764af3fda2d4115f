#pragma once
// Events put into a data repository the way the event pipeline does, for suites of the upload road.
#include <gtest/gtest.h>

#include <string>

#include "tresk/DB/Protocols/EventStorage.hpp"

namespace ovtest {

/// One event under the header of `session` (country "DE", language "de"); fails the test when
/// it is not stored.
inline platform::foundation::UUID addEvent(tresk::EventStorage& storage, const std::string& session,
                                           const std::string& name, double timestamp,
                                           const platform::foundation::Dictionary& data = {}) {
    const tresk::EventContext context{timestamp, 0, "DE", "de", std::nullopt, false};
    auto id = storage.addEventName(name, session, std::nullopt, std::nullopt, data, context);
    EXPECT_TRUE(id.has_value());
    return id.value_or(platform::foundation::UUID());
}

/// `count` events named "e", one millisecond apart, numbered on from `counter`.
inline void storeEvents(tresk::EventStorage& storage, int count, int& counter, const std::string& session = "S") {
    for (int i = 0; i < count; ++i, ++counter) {
        addEvent(storage, session, "e", 1767225600000.0 + counter, {{"n", counter}});
    }
}

}  // namespace ovtest
