#pragma once
// One upload attempt, started once by its sender.
namespace tresk {

class AnalyticsRequest {
public:
    virtual ~AnalyticsRequest() = default;
    virtual void startRequest() = 0;
};

}  // namespace tresk
