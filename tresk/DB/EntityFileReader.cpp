#include "tresk/DB/EntityFileReader.hpp"

#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/FileManager.hpp"
#include "tresk/DB/EntityFileFormat.hpp"

namespace tresk {

namespace od = simdjson::ondemand;

static_assert(EntityFileReader::kPadding >= simdjson::SIMDJSON_PADDING);

namespace {

/// True when nothing but whitespace follows what was read.
bool atEnd(od::document& document) {
    const char* location = nullptr;
    return document.current_location().get(location) == simdjson::OUT_OF_BOUNDS;
}

std::optional<std::int64_t> integralValue(double d) {
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(d);
}

/// One scalar of the fast parser as a field; false on a parse error.
bool fieldOf(od::value value, FieldValue& field) {
    od::json_type type;
    if (value.type().get(type)) return false;
    switch (type) {
        case od::json_type::null:
            field.kind = FieldValue::Kind::null;
            return !value.is_null().error();
        case od::json_type::boolean:
            field.kind = FieldValue::Kind::boolean;
            return !value.get_bool().get(field.boolean);
        case od::json_type::string:
            field.kind = FieldValue::Kind::string;
            return !value.get_string().get(field.text);
        case od::json_type::number: {
            field.kind = FieldValue::Kind::number;
            od::number number;
            if (value.get_number().get(number)) return false;
            if (number.is_int64()) {
                field.integer = number.get_int64();
                field.real = static_cast<double>(*field.integer);
            } else if (number.is_uint64()) {
                field.real = static_cast<double>(number.get_uint64());
            } else {
                field.real = number.get_double();
                field.integer = integralValue(field.real);
            }
            return true;
        }
        case od::json_type::object: {
            // Its text as it stands (a journalled payload), read through to its end.
            od::object object;
            if (value.get_object().get(object) || object.raw_json().get(field.text)) return false;
            while (!field.text.empty() && field.text.back() != '}') field.text.remove_suffix(1);  // the space after it
            field.kind = FieldValue::Kind::json;
            return true;
        }
        default:
            field.kind = FieldValue::Kind::other;  // skipped by the parser when the next field is read
            return true;
    }
}

/// Hands over one object of the fast parser; false on a parse error.
bool readFastObject(od::object object, FlatObject& fields, EntityFileReader::Handler& handler) {
    fields.clear();
    for (auto field : object) {
        std::string_view key;
        if (field.unescaped_key().get(key)) return false;
        FieldValue value;
        if (!fieldOf(field.value(), value)) return false;
        fields.emplace_back(key, value);
    }
    handler.object(fields);
    return true;
}

/// The fast path: false when the text is not an intact entity file.
bool readFast(const platform::foundation::Data& bytes, EntityFileReader::Handler& handler) {
    od::parser parser;
    simdjson::padded_string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size(), bytes.capacity());
    od::document document;
    if (parser.iterate(view).get(document)) return false;
    od::object top;
    if (document.get_object().get(top)) return false;
    // The version comes first in files this library writes; older ones have it last.
    std::optional<std::int64_t> version;
    od::value versionValue;
    auto found = top.find_field_unordered(EntityFileFormat::kVersionKey).get(versionValue);
    if (found == simdjson::SUCCESS) {
        FieldValue field;
        if (!fieldOf(versionValue, field)) return false;
        if (field.kind == FieldValue::Kind::number) version = field.integer;
    } else if (found != simdjson::NO_SUCH_FIELD) {
        return false;
    }
    handler.version(version, false);
    if (top.reset().error()) return false;
    od::array objects;
    if (top.find_field_unordered(EntityFileFormat::kObjectsKey).get_array().get(objects)) return false;
    FlatObject fields;
    for (auto element : objects) {
        od::value value;
        if (element.get(value)) return false;
        od::json_type type;
        if (value.type().get(type)) return false;
        if (type != od::json_type::object) {
            handler.notAnObject();
            continue;
        }
        od::object object;
        if (value.get_object().get(object) || !readFastObject(object, fields, handler)) return false;
    }
    // Walk the top level to its closing brace (skipping is cheap), so that damage after the
    // objects is noticed too.
    if (top.reset().error()) return false;
    for (auto field : top) {
        std::string_view key;
        if (field.unescaped_key().get(key)) return false;  // an unread value is skipped
    }
    return atEnd(document);
}

// The tolerant path: a SAX reader that keeps each element of the top level's "objects" as
// flat fields, and stops at the first damage with what was whole before it.
class SalvagingReader : public nlohmann::json_sax<nlohmann::json> {
public:
    std::optional<std::int64_t> version;
    std::vector<FlatObject> objects;
    std::size_t notObjects = 0;
    std::size_t closed = 0;  // objects whose closing brace was read
    std::string error;
    bool topIsObject = false;
    bool sawObjects = false;

    bool null() override { return scalar(FieldValue{}); }
    bool boolean(bool b) override {
        FieldValue f;
        f.kind = FieldValue::Kind::boolean;
        f.boolean = b;
        return scalar(f);
    }
    bool number_integer(number_integer_t v) override {
        FieldValue f;
        f.kind = FieldValue::Kind::number;
        f.integer = v;
        f.real = static_cast<double>(v);
        return scalar(f);
    }
    bool number_unsigned(number_unsigned_t v) override {
        FieldValue f;
        f.kind = FieldValue::Kind::number;
        f.real = static_cast<double>(v);
        if (v <= static_cast<std::uint64_t>(INT64_MAX)) f.integer = static_cast<std::int64_t>(v);
        return scalar(f);
    }
    bool number_float(number_float_t v, const string_t&) override {
        FieldValue f;
        f.kind = FieldValue::Kind::number;
        f.real = v;
        f.integer = integralValue(v);
        return scalar(f);
    }
    bool string(string_t& s) override {
        FieldValue f;
        f.kind = FieldValue::Kind::string;
        f.text = keep(std::move(s));
        return scalar(f);
    }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override {
        if (depth_ == 0) topIsObject = true;
        if (depth_ == 2 && inObjects_) {
            objects.emplace_back();
            ++depth_;
            return true;
        }
        if (depth_ == 3 && inObjects_) objects.back().emplace_back(key_, otherField());
        ++depth_;
        return true;
    }
    bool key(string_t& k) override {
        key_ = keep(std::move(k));
        return true;
    }
    bool end_object() override {
        if (--depth_ == 2 && inObjects_) closed = objects.size();
        return true;
    }
    bool start_array(std::size_t) override {
        if (depth_ == 1 && key_ == EntityFileFormat::kObjectsKey) inObjects_ = sawObjects = true;
        else if (depth_ == 2 && inObjects_) ++notObjects;
        else if (depth_ == 3 && inObjects_) objects.back().emplace_back(key_, otherField());
        ++depth_;
        return true;
    }
    bool end_array() override {
        if (--depth_ == 1) inObjects_ = false;
        return true;
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
        error = "damaged at byte " + std::to_string(position) + " (" + ex.what() + ")";
        return false;
    }

private:
    static FieldValue otherField() {
        FieldValue f;
        f.kind = FieldValue::Kind::other;
        return f;
    }
    bool scalar(const FieldValue& field) {
        if (depth_ == 1 && key_ == EntityFileFormat::kVersionKey) {
            version = field.kind == FieldValue::Kind::number ? field.integer : std::nullopt;
        } else if (depth_ == 2 && inObjects_) {
            ++notObjects;
        } else if (depth_ == 3 && inObjects_) {
            objects.back().emplace_back(key_, field);
        }
        return true;
    }
    std::string_view keep(std::string text) { return strings_.emplace_back(std::move(text)); }

    int depth_ = 0;
    bool inObjects_ = false;
    std::string_view key_;
    std::deque<std::string> strings_;  // what the flat fields point into
};

// The pieces a file is read in: small, so that the few being read at once hold little memory.
constexpr std::size_t kPieceBytes = 128 << 10;

// Reads the object lines of one piece of a file in parts, each into a handler of its own, on
// helpers of the global queue while the caller goes on with the next pieces; `finish` hands the
// parts over in file order. Whatever no helper has taken by then the caller reads itself, so it
// never waits for a helper that has not started.
class PartsReader {
public:
    /// Starts reading `lines`, which lie in `text`, and takes `text` over; none, with `text` left
    /// as it is, when the lines are too few to share or the handler makes no parts.
    static std::shared_ptr<PartsReader> start(std::string& text, const std::vector<std::string_view>& lines,
                                              EntityFileReader::Handler& handler) {
        const std::size_t count = (lines.size() + kLinesPerPart - 1) / kLinesPerPart;
        if (count < 2) return nullptr;
        std::vector<std::unique_ptr<EntityFileReader::Handler>> parts;
        for (std::size_t i = 0; i < count; ++i) {
            auto part = handler.part();
            if (!part) return nullptr;
            parts.push_back(std::move(part));
        }
        auto run = std::make_shared<PartsReader>(std::move(parts));
        const char* base = text.data();
        run->text_ = std::move(text);
        text.clear();
        run->lines_.reserve(lines.size());
        for (auto line : lines) run->lines_.emplace_back(run->text_.data() + (line.data() - base), line.size());
        const std::size_t helpers = std::min<std::size_t>({count - 1, kMostHelpers, std::max(2u, std::thread::hardware_concurrency()) - 1});
        for (std::size_t i = 0; i < helpers; ++i) platform::dispatch::DispatchQueue::global()->async([run] { run->work(); });
        return run;
    }

    explicit PartsReader(std::vector<std::unique_ptr<EntityFileReader::Handler>> parts)
        : parts_(std::move(parts)), count_(parts_.size()), whole_(count_, false) {}

    /// Reads what no helper has taken, waits for the rest, and hands the parts over to `handler`
    /// in order (to none when it is null). False when a line is not one whole object. The text
    /// goes back to `text`, to be used again.
    bool finish(EntityFileReader::Handler* handler, std::string& text) {
        work();
        std::unique_lock guard(lock_);
        allDone_.wait(guard, [this] { return done_ == count_; });
        const bool whole = std::find(whole_.begin(), whole_.end(), false) == whole_.end();
        if (whole && handler)
            for (auto& part : parts_) handler->join(*part);
        // A helper that starts from now on finds no part and touches nothing of this.
        parts_.clear();
        lines_.clear();
        text = std::move(text_);
        return whole;
    }

private:
    // Parts of a few hundred lines, for the caller and a few helpers: more helpers win little,
    // since splitting the lines and handing the parts over on the caller set the pace.
    static constexpr std::size_t kLinesPerPart = 256;
    static constexpr std::size_t kMostHelpers = 3;

    void work() {
        for (std::size_t i; (i = next_.fetch_add(1)) < count_;) {
            const std::size_t end = (i + 1) * lines_.size() / count_;
            bool whole = true;
            for (std::size_t line = i * lines_.size() / count_; whole && line < end; ++line)
                whole = EntityFileReader::readObject(lines_[line], *parts_[i]);
            std::lock_guard guard(lock_);
            whole_[i] = whole;
            if (++done_ == count_) allDone_.notify_all();
        }
    }

    std::string text_;  // the piece, with the reader's padding after it
    std::vector<std::string_view> lines_;
    std::vector<std::unique_ptr<EntityFileReader::Handler>> parts_;
    const std::size_t count_;
    std::atomic<std::size_t> next_{0};
    std::mutex lock_;
    std::condition_variable allDone_;
    std::size_t done_ = 0;
    std::vector<bool> whole_;
};

// Reads the layout the entity file writer produces (EntityFileFormat), line by line as the
// pieces of the file arrive. Anything else stops it, and the file is read whole instead.
class LineReader {
public:
    explicit LineReader(EntityFileReader::Handler& handler) : handler_(handler) {}
    ~LineReader() {
        // Pieces still being read after a failure: their helpers finish before the lines go.
        for (auto& run : reading_) run->finish(nullptr, spare_);
    }

    bool feed(std::string_view piece) {
        if (state_ == State::failed) return false;
        buffer_.reserve(buffer_.size() + piece.size() + EntityFileReader::kPadding);
        buffer_.append(piece);
        std::size_t start = 0;
        for (std::size_t end; (end = buffer_.find(EntityFileFormat::kLineBreak, start)) != std::string::npos; start = end + 1) {
            if (!line(std::string_view(buffer_.data() + start, end - start))) return fail();
        }
        if (!objectLines_.empty()) {
            std::string_view rest(buffer_.data() + start, buffer_.size() - start);  // of a line still arriving
            std::string next = std::move(spare_);
            next.assign(rest);
            if (auto run = PartsReader::start(buffer_, objectLines_, handler_)) {
                objectLines_.clear();
                buffer_ = std::move(next);
                reading_.push_back(std::move(run));
                return reading_.size() <= kMostPiecesReading || finishOldest();
            }
            spare_ = std::move(next);
            if (!readObjectLinesHere()) return false;
        }
        buffer_.erase(0, start);
        return true;
    }

    /// True when the whole file was read this way.
    bool finish() {
        if (state_ != State::failed && !buffer_.empty()) {
            buffer_.reserve(buffer_.size() + EntityFileReader::kPadding);
            if (!line(buffer_) || !readObjectLinesHere()) state_ = State::failed;
        }
        return state_ == State::done;
    }

private:
    enum class State { open, version, objects, inObjects, close, done, failed };
    // Pieces read by helpers at once, at most (each held until it is handed over).
    static constexpr std::size_t kMostPiecesReading = 4;

    bool line(std::string_view text) {
        using Format = EntityFileFormat;
        switch (state_) {
            case State::open: return advance(text == Format::kOpenLine, State::version);
            case State::version: {
                auto version = Format::versionIn(text);
                if (!version) return false;
                handler_.version(*version, false);
                state_ = State::objects;
                return true;
            }
            case State::objects: return advance(text == Format::kObjectsLine, State::inObjects);
            case State::inObjects: {
                if (text == Format::kObjectsEndLine) return readObjectLinesHere() && advance(true, State::close);
                while (!text.empty() && text.front() == ' ') text.remove_prefix(1);  // any indent
                if (!text.empty() && text.back() == Format::kSeparator) text.remove_suffix(1);
                if (text.empty() || text.front() != '{') return false;
                objectLines_.push_back(text);  // read with the others of this piece
                return true;
            }
            case State::close: return advance(text == Format::kCloseLine, State::done);
            case State::done: return text.empty();
            case State::failed: return false;
        }
        return false;
    }
    // The object lines not handed to helpers, read here after the pieces before them.
    bool readObjectLinesHere() {
        while (!reading_.empty())
            if (!finishOldest()) return false;
        for (auto text : objectLines_)
            if (!EntityFileReader::readObject(text, handler_)) return fail();
        objectLines_.clear();
        return true;
    }
    bool finishOldest() {
        auto run = std::move(reading_.front());
        reading_.pop_front();
        return run->finish(&handler_, spare_) || fail();
    }
    bool fail() {
        state_ = State::failed;
        return false;
    }
    bool advance(bool ok, State next) {
        if (ok) state_ = next;
        return ok;
    }

    EntityFileReader::Handler& handler_;
    State state_ = State::open;
    std::string buffer_;  // the part of a line that has arrived, with room after it for the parser
    std::vector<std::string_view> objectLines_;  // in buffer_, not read yet
    std::deque<std::shared_ptr<PartsReader>> reading_;  // pieces that helpers read, in file order
    std::string spare_;  // a piece's buffer, handed back, for the next
};

}  // namespace

platform::foundation::Result<EntityFileReader::FileRead> EntityFileReader::readFile(const std::filesystem::path& path,
                                                                                  Handler& handler) {
    LineReader lines(handler);
    auto read = platform::foundation::FileManager::readInChunks(path, kPieceBytes, [&](std::string_view piece) {
        return lines.feed(piece);
    });
    if (!read) return read.error();
    if (lines.finish()) return FileRead{std::nullopt, true};
    handler.restart();
    auto bytes = platform::foundation::FileManager::readData(path, kPadding);
    if (!bytes) return bytes.error();
    return FileRead{readFile(*bytes, handler), false};
}

std::optional<std::string> EntityFileReader::readFile(const platform::foundation::Data& bytes, Handler& handler) {
    if (bytes.capacity() >= bytes.size() + kPadding && readFast(bytes, handler)) return std::nullopt;
    handler.restart();
    SalvagingReader reader;
    bool whole = nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &reader, nlohmann::json::input_format_t::json, true);
    // An object cut off by the damage is incomplete: only those closed before it are kept.
    reader.objects.resize(reader.closed);
    handler.version(reader.version, !whole || !reader.topIsObject);
    for (const auto& object : reader.objects) handler.object(object);
    for (std::size_t i = 0; i < reader.notObjects; ++i) handler.notAnObject();
    if (!whole) return reader.error.empty() ? std::string("not JSON") : reader.error;
    if (!reader.topIsObject) return std::string("the top level is not an object");
    if (!reader.sawObjects) return std::string("\"objects\" is not an array");
    return std::nullopt;
}

bool EntityFileReader::readObject(std::string_view text, Handler& handler) {
    thread_local od::parser parser;  // its buffers serve every line of a journal
    simdjson::padded_string_view view(text.data(), text.size(), text.size() + kPadding);
    od::document document;
    if (parser.iterate(view).get(document)) return false;
    od::object object;
    if (document.get_object().get(object)) return false;
    thread_local FlatObject fields;
    if (!readFastObject(object, fields, handler)) return false;
    return atEnd(document);
}

}  // namespace tresk
