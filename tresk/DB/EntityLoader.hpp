#pragma once
// Turns what the entity file reader hands over into stored objects of one type: objects of the
// current version decode straight from their fields; older ones are migrated step by step as
// key-value maps first. One object that does not decode costs itself, not the file.
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/UUID.hpp"
#include "tresk/DB/EntityFileReader.hpp"
#include "tresk/DB/Protocols/MigratableModel.hpp"
#include "tresk/DB/Protocols/TypedStorageContainer.hpp"

namespace tresk {

/// An older object's fields as the key-value map that migrations rewrite.
platform::foundation::Dictionary dictionaryOf(const FlatObject& fields);

template <MigratableModel T>
class EntityLoader final : public EntityFileReader::Handler {
public:
    /// One journal line: an addition, or a removal by id.
    struct Change {
        std::shared_ptr<T> added;
        platform::foundation::UUID removed{platform::foundation::UUID::Bytes{}};  // not a fresh random id
    };

    std::vector<std::shared_ptr<T>> objects;

    /// Fails when the file cannot be read at all.
    platform::foundation::Result<StoredFileReport> readFile(const std::filesystem::path& path) {
        auto read = EntityFileReader::readFile(path, *this);
        if (!read) return read.error();
        if (!report_.damage) report_.damage = std::move(read->damage);
        report_.loaded = objects.size();
        report_.streamed = read->streamed;
        return report_;
    }

    /// One journal record (journals are written at the current version): the change it holds,
    /// or none when it cannot be read (counted in the report). `record` lies in a buffer with
    /// the reader's padding after it.
    std::optional<Change> readJournalRecord(std::string_view record) {
        if (record.size() > 1 && record[0] == '+') {
            objects.clear();
            const auto unreadable = report_.unreadableObjects;
            if (EntityFileReader::readObject(record.substr(1), *this) && objects.size() == 1) {
                ++report_.loaded;
                Change change{std::move(objects.front())};
                objects.clear();
                return change;
            }
            objects.clear();
            if (report_.unreadableObjects == unreadable) ++report_.unreadableObjects;  // else counted as it was decoded
            return std::nullopt;
        }
        if (record.size() > 1 && record[0] == '-') {
            if (auto id = platform::foundation::UUID::fromString(record.substr(1))) return Change{nullptr, *id};
        }
        ++report_.unreadableObjects;
        return std::nullopt;
    }
    /// The report of the records read so far.
    StoredFileReport journalReport() {
        if (report_.unreadableObjects) report_.damage = std::to_string(report_.unreadableObjects) + " unreadable lines";
        return report_;
    }

    void version(std::optional<std::int64_t> raw, bool damaged) override {
        refused_ = false;
        version_ = currentVersion<T>();
        // A damaged file may have lost its version with the damage; it was written at ours.
        if (!raw && damaged) return;
        if (!raw) {
            refuse("it has no version");
            return;
        }
        if (auto known = versionFromRawValue<T>(*raw)) {
            version_ = *known;
        } else if (*raw > versionRawValue(currentVersion<T>())) {
            report_.newerVersion = true;
            refuse("a newer release wrote it (version " + std::to_string(*raw) + ")");
        } else {
            refuse("its version " + std::to_string(*raw) + " is unknown");
        }
    }

    void object(const FlatObject& fields) override {
        if (refused_) return;
        platform::foundation::Result<std::shared_ptr<T>> decoded = platform::foundation::Error{};
        if (version_ == currentVersion<T>()) {
            KeyedDecodingContainer container(fields);
            decoded = T::decodeFields(container);
        } else {
            platform::foundation::Value map(dictionaryOf(fields));
            for (auto step : T::versions())
                if (versionRawValue(step) > versionRawValue(version_)) T::migrate(step).apply(*map.asDictionary());
            decoded = T::decode(map);
        }
        if (decoded) objects.push_back(std::move(decoded.value()));
        else ++report_.unreadableObjects;
    }

    void notAnObject() override {
        if (!refused_) ++report_.unreadableObjects;
    }

    void restart() override {
        objects.clear();
        report_ = {};
        refused_ = false;
    }

    std::unique_ptr<EntityFileReader::Handler> part() override {
        auto loader = std::make_unique<EntityLoader>();
        loader->version_ = version_;
        loader->refused_ = refused_;
        return loader;
    }
    void join(EntityFileReader::Handler& part) override {
        auto& loaded = static_cast<EntityLoader&>(part);
        objects.insert(objects.end(), std::make_move_iterator(loaded.objects.begin()), std::make_move_iterator(loaded.objects.end()));
        loaded.objects.clear();
        report_.unreadableObjects += loaded.report_.unreadableObjects;
    }

private:
    void refuse(std::string why) {
        refused_ = true;
        report_.damage = std::move(why);
    }

    StoredFileReport report_;
    typename T::Version version_ = currentVersion<T>();
    bool refused_ = false;
};

}  // namespace tresk
