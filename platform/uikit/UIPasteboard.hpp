#pragma once
// The general pasteboard of the simulated device. An item maps type identifiers to values
// (bytes, text or a URL; values of other kinds are dropped with a log line). Within a process it
// is one object; it also lives in a file under Sandbox::device(), read and written under an
// flock(2) lock, so that two processes on one device - two apps - see each other's items.
// Every call is synchronous and safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.hpp"

namespace platform::uikit {

using PasteboardItem = foundation::Dictionary;

struct PasteboardOptions {
    /// Keep the items on this device (no hand-off to the user's other devices).
    bool localOnly = false;
};

class UIPasteboard {
public:
    static UIPasteboard& generalPasteboard();

    std::vector<PasteboardItem> items() const;
    /// Replaces every item; each write raises the change count.
    void setItems(std::vector<PasteboardItem> items);
    void setItems(std::vector<PasteboardItem> items, const PasteboardOptions& options);
    std::size_t numberOfItems() const;

    /// The text of the first item, when it holds plain text.
    std::optional<std::string> string() const;
    /// Replaces every item with one plain-text item.
    void setString(std::string text);

    std::int64_t changeCount() const;
    /// Whether the current items were written local-only.
    bool localOnly() const;

private:
    UIPasteboard() = default;
};

}  // namespace platform::uikit
