#pragma once
// The SourceSaving of screen tracking: saves into the shared facade's navigation history.
#include "tresk/Main/DefaultEvents/SourceSaving.hpp"

namespace tresk {

class ControllerHistoryManager final : public SourceSaving {
public:
    void saveInHistory(const std::string& source) override;
};

}  // namespace tresk
