#pragma once
// Decodes an entity file of any known version. A file of the current version decodes directly;
// an older one is read as plain key-value maps, every later version's migration rewrites each
// map in order, and only then are the objects decoded.
#include <limits>

#include "platform/foundation/JSONSerialization.hpp"
#include "platform/foundation/Result.hpp"
#include "tresk/DB/DecodingError.hpp"
#include "tresk/DB/Models/VersionContainer.hpp"

namespace tresk {

class VersionableDecoder {
public:
    /// R is a file result type (`FileResult<T>`).
    template <typename R>
    platform::foundation::Result<R> decode(const platform::foundation::Data& bytes) const {
        using Model = typename R::Value;
        using namespace platform::foundation;

        // The library wrote the file itself, with no size limit: reading it must not impose one,
        // or a long offline backlog would be refused and then overwritten by the next save.
        JSONReadOptions options;
        options.maxBytes = std::numeric_limits<std::size_t>::max();
        auto parsed = JSONSerialization::jsonObject(bytes, options);
        if (!parsed) return parsed.error();
        auto container = VersionContainer<Model>::decode(*parsed);
        if (!container) return container.error();

        if (container->version == currentVersion<Model>()) {
            auto result = R::decode(*parsed);
            if (!result) return makeError(DecodingError::cantDecode);
            return result;
        }

        auto& top = *parsed->asDictionary();
        auto objects = top.find("objects");
        if (objects == top.end() || !objects->second.isArray()) return makeError(DecodingError::isNil);
        for (const auto& object : *objects->second.asArray())
            if (!object.isDictionary()) return makeError(DecodingError::isNil);

        for (auto step : Model::versions()) {
            if (versionRawValue(step) <= versionRawValue(container->version)) continue;
            auto migration = Model::migrate(step);
            if (!migration.isUnchanged())
                for (auto& object : *objects->second.asArray()) migration.apply(*object.asDictionary());
            top["version"] = Value::integer(versionRawValue(step));
        }

        auto result = R::decode(*parsed);
        if (!result) return makeError(DecodingError::cantDecode);
        return result;
    }
};

}  // namespace tresk
