#pragma once
// The point after which stored events survive a kill, for the crash tests and the benchmarks.
// Kept in this one function so that a cheaper barrier of the store is a one-line change.
#include <memory>

#include "tresk/Core/Dispatcher.hpp"
#include "tresk/DB/DataRepository.hpp"

namespace ovtest {

/// Returns once every event stored so far on the analytics queue is on disk; false when some
/// could not be written yet.
inline bool makeStoredEventsDurable(const std::shared_ptr<tresk::DataRepository>& repository) {
    return tresk::NamedQueues::analytics()->syncResult([&] { return repository->flushJournal(); });
}

}  // namespace ovtest
