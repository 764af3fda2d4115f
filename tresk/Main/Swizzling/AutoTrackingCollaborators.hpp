#pragma once
// Where auto-tracking logs its events and saves the navigation source: the shared facade unless
// a test replaces them. Private to the library. Main thread.
#include <memory>

namespace tresk {

class EventLogging;
class SourceSaving;

struct AutoTrackingCollaborators {
    /// Taps and gestures (UIViewAutoTracking, UIButtonAutoTracking).
    static std::shared_ptr<EventLogging> viewLogger();
    static void setViewLogger(std::shared_ptr<EventLogging> logger);
    /// Screen openings (UIViewControllerAutoTracking).
    static std::shared_ptr<EventLogging> controllerLogger();
    static void setControllerLogger(std::shared_ptr<EventLogging> logger);
    static std::shared_ptr<SourceSaving> controllerSourceSaver();
    static void setControllerSourceSaver(std::shared_ptr<SourceSaving> saver);
};

}  // namespace tresk
