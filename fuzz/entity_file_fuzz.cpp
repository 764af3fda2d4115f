// Entity files of any bytes, decoded as each stored entity type: a file that decodes (after any
// migration) writes back at the current version and decodes again to as many objects.
#include <cstdint>
#include <cstdlib>

#include "QuietLog.hpp"
#include "platform/foundation/JSONSerialization.hpp"
#include "tresk/DB/Models/Event.hpp"
#include "tresk/DB/Models/EventHeader.hpp"
#include "tresk/DB/Models/FileResult.hpp"
#include "tresk/DB/Models/RequestInfo.hpp"
#include "tresk/DB/VersionableDecoder.hpp"

using platform::foundation::Data;
using platform::foundation::JSONSerialization;

namespace {

template <typename T>
void decodeAs(const Data& bytes) {
    auto file = tresk::VersionableDecoder().decode<tresk::FileResult<T>>(bytes);
    if (!file) return;
    tresk::FileResult<T> current(file->objects);
    auto written = JSONSerialization::data(current.encode());
    if (!written) std::abort();
    auto again = tresk::VersionableDecoder().decode<tresk::FileResult<T>>(*written);
    if (!again || again->objects.size() != file->objects.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ovfuzz::silenceSystemLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Data bytes(data, data + size);
    decodeAs<tresk::Event>(bytes);
    decodeAs<tresk::EventHeader>(bytes);
    decodeAs<tresk::RequestInfo>(bytes);
    return 0;
}
