#pragma once
// How screen tracking records the screen the user is on without holding the facade.
#include <string>

namespace tresk {

class SourceSaving {
public:
    virtual ~SourceSaving() = default;
    virtual void saveInHistory(const std::string& source) = 0;
};

}  // namespace tresk
