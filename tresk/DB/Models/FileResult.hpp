#pragma once
// The content of one entity file: the version it was written at and every stored object.
#include <memory>
#include <vector>

#include "platform/foundation/Result.hpp"
#include "platform/foundation/Value.hpp"
#include "tresk/DB/Models/VersionContainer.hpp"
#include "tresk/DB/Protocols/MigratableModel.hpp"

namespace tresk {

template <MigratableModel T>
struct FileResult {
    using Value = T;

    typename T::Version version;
    std::vector<std::shared_ptr<T>> objects;

    /// Objects to be written at the current version.
    explicit FileResult(std::vector<std::shared_ptr<T>> objects_)
        : version(currentVersion<T>()), objects(std::move(objects_)) {}
    FileResult(typename T::Version version_, std::vector<std::shared_ptr<T>> objects_)
        : version(version_), objects(std::move(objects_)) {}

    platform::foundation::Value encode() const {
        platform::foundation::Array coded;
        coded.reserve(objects.size());
        for (const auto& object : objects) coded.emplace_back(object->encode());
        return platform::foundation::Dictionary{{"version", platform::foundation::Value::integer(versionRawValue(version))},
                                                {"objects", std::move(coded)}};
    }

    /// Fails, as a whole, when the version or any one object does not decode.
    static platform::foundation::Result<FileResult> decode(const platform::foundation::Value& file) {
        using platform::foundation::Error;
        auto container = VersionContainer<T>::decode(file);
        if (!container) return container.error();
        const auto* objects = file.find("objects");
        const auto* list = objects ? objects->asArray() : nullptr;
        if (!list) return Error::make(kEntityFileErrorDomain, 5, "\"objects\" is not an array");
        std::vector<std::shared_ptr<T>> decoded;
        decoded.reserve(list->size());
        for (const auto& coded : *list) {
            auto object = T::decode(coded);
            if (!object) return object.error();
            decoded.push_back(std::move(object.value()));
        }
        return FileResult(container->version, std::move(decoded));
    }
};

}  // namespace tresk
