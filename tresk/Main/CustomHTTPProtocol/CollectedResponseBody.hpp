#pragma once
// The body of an intercepted response as its report keeps it: every byte is counted, but only
// the first `kKeptBytes` are held, so an intercepted download never sits whole in memory.
#include <cstdint>
#include <string>

#include "platform/foundation/Value.hpp"

namespace tresk {

class CollectedResponseBody {
public:
    static constexpr std::size_t kKeptBytes = 64 * 1024;

    void append(const platform::foundation::Data& data);
    /// Every byte received, kept or not.
    std::int64_t size() const { return size_; }
    /// The kept bytes as UTF-8 text, ending at the last whole character; empty when they are
    /// not UTF-8.
    std::string text() const;

private:
    platform::foundation::Data kept_;
    std::int64_t size_ = 0;
};

}  // namespace tresk
