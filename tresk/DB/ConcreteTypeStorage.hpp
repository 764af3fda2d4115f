#pragma once
// The storage of one entity type: objects by id, only ever touched inside a synchronous block
// on the storage's own serial queue ("ConcreteTypeStorage: <entity name>").
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/JSONSerialization.hpp"
#include "platform/foundation/UUID.hpp"
#include "tresk/DB/Models/FileResult.hpp"
#include "tresk/DB/Protocols/Savable.hpp"
#include "tresk/DB/Protocols/TypedStorageContainer.hpp"
#include "tresk/DB/VersionableDecoder.hpp"

namespace tresk {

template <SavableType T>
class ConcreteTypeStorage final : public TypedStorageContainer {
public:
    ConcreteTypeStorage()
        : queue_(platform::dispatch::DispatchQueue::make("ConcreteTypeStorage: " + std::string(T::entityName()))) {}

    std::string entityName() const override { return std::string(T::entityName()); }
    const platform::dispatch::QueueRef& queue() const { return queue_; }

    /// Decodes outside the queue; inserts in file order, so of two objects with one id the later
    /// one stays. Nothing changes when decoding fails.
    platform::foundation::Status<> loadObjectsFrom(const platform::foundation::Data& data) override {
        auto decoded = VersionableDecoder().decode<FileResult<T>>(data);
        if (!decoded) return decoded.error();
        queue_->sync([&] {
            for (auto& object : decoded->objects) objects_[object->objectID()] = object;
        });
        return platform::foundation::Unit{};
    }

    /// Takes the snapshot on the queue; the objects' stored fields never change, so they are
    /// encoded outside it.
    platform::foundation::Result<platform::foundation::Data> encodedData() override {
        FileResult<T> file(allObjects());
        return platform::foundation::JSONSerialization::data(file.encode(), {.prettyPrinted = true});
    }

    void addObject(std::shared_ptr<T> object) {
        queue_->sync([&] { objects_[object->objectID()] = std::move(object); });
    }
    void removeObjectWithID(const platform::foundation::UUID& id) {
        queue_->sync([&] { objects_.erase(id); });
    }
    std::int64_t countOfObjects() {
        return queue_->syncResult([&] { return static_cast<std::int64_t>(objects_.size()); });
    }
    std::shared_ptr<T> fetchObjectWithID(const platform::foundation::UUID& id) {
        return queue_->syncResult([&] {
            auto it = objects_.find(id);
            return it == objects_.end() ? std::shared_ptr<T>() : it->second;
        });
    }
    std::vector<std::shared_ptr<T>> allObjects() {
        return queue_->syncResult([&] {
            std::vector<std::shared_ptr<T>> all;
            all.reserve(objects_.size());
            for (const auto& [id, object] : objects_) all.push_back(object);
            return all;
        });
    }

private:
    platform::dispatch::QueueRef queue_;
    std::unordered_map<platform::foundation::UUID, std::shared_ptr<T>> objects_;
};

}  // namespace tresk
