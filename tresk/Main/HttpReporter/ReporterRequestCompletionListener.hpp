#pragma once
// The process-wide hand-off point of request reports: whoever measures a request calls the
// completion block (on the main queue) with its report; the request reporter installs the block
// when it starts. The block may be read and replaced from any thread; it is called without the
// listener's lock held.
#include <functional>
#include <memory>
#include <mutex>

#include "platform/foundation/Value.hpp"

namespace tresk {

class ReporterRequestCompletionListener {
public:
    using CompletionBlock = std::function<void(const platform::foundation::Dictionary& report)>;

    /// Made on first use, with no block.
    static std::shared_ptr<ReporterRequestCompletionListener> shared();

    CompletionBlock completionBlock() const;
    void setCompletionBlock(CompletionBlock block);

private:
    mutable std::mutex mutex_;
    CompletionBlock completionBlock_;  // guarded by mutex_
};

}  // namespace tresk
