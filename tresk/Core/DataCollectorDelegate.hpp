#pragma once
// What a collector asks its batch sender for: the device and app parameters of a header.
#include "platform/foundation/Value.hpp"
#include "tresk/DB/Models/EventHeader.hpp"

namespace tresk {

class DataCollectorDelegate {
public:
    virtual ~DataCollectorDelegate() = default;
    /// `headerJSON` merged with the sender's basic header parameters; the header's own value wins
    /// where a key is in both.
    /// Thread: the collector's queue (the analytics queue), while a body is built. Callback: none. Overlap: no.
    virtual platform::foundation::Dictionary headerParamsHeader(const EventHeader& header,
                                                                platform::foundation::Dictionary headerJSON) = 0;
};

}  // namespace tresk
