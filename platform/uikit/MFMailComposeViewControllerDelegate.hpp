#pragma once
// How a mail composer tells its delegate that the user is done with the draft.
#include <optional>

#include "platform/foundation/Error.hpp"

namespace platform::uikit {

class MFMailComposeViewController;

/// The platform's raw values.
enum class MFMailComposeResult : long { cancelled = 0, saved = 1, sent = 2, failed = 3 };

/// Thread: the main thread, inside the composer's send or cancel. Callback: none. Overlap: no (main thread).
class MFMailComposeViewControllerDelegate {
public:
    virtual ~MFMailComposeViewControllerDelegate() = default;
    virtual void mailComposeControllerDidFinishWith(MFMailComposeViewController& controller, MFMailComposeResult result,
                                                    const std::optional<foundation::Error>& error) = 0;
};

}  // namespace platform::uikit
