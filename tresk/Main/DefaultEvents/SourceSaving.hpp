#pragma once
// How screen tracking records the screen the user is on without holding the facade.
#include <string>

namespace tresk {

/// Thread: the main thread, as a screen appears. Callback: none. Overlap: no (main thread).
class SourceSaving {
public:
    virtual ~SourceSaving() = default;
    virtual void saveInHistory(const std::string& source) = 0;
};

}  // namespace tresk
