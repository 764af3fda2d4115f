/*
 * Converts between JSON text and Value trees, with an explicit stack of open containers in both
 * directions. Reading checks the size and stray NULs, then lets the parser drive ValueBuilder,
 * which hands each container to its parent when it closes. Writing walks the tree with Writer, one
 * frame per open container, appending to a single string. Either side stops at its first failure,
 * and the public functions return an error instead of a partial result.
 */
#include "platform/foundation/JSONSerialization.hpp"

#include "platform/foundation/JSONText.hpp"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cmath>
#include <nlohmann/json.hpp>
#include <vector>

namespace platform::foundation {
namespace {

Error jsonError(std::string message) { return Error::make(kCocoaErrorDomain, 3840, std::move(message)); }

// Builds the value graph straight from the library's SAX events, with a depth bound.
class ValueBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit ValueBuilder(std::size_t maxDepth) : maxDepth_(maxDepth) {}

    bool null() override { return put(Value()); }
    bool boolean(bool v) override { return put(Value(v)); }
    bool number_integer(number_integer_t v) override { return put(Value::integer(v, NumberWidth::Boxed)); }
    // The parser reports integers without a minus sign here. Those that fit are stored as signed,
    // so 5 and -5 get the same type; 9223372036854775808, one past INT64_MAX, stays unsigned.
    bool number_unsigned(number_unsigned_t v) override {
        if (v <= static_cast<std::uint64_t>(INT64_MAX)) return put(Value::integer(static_cast<std::int64_t>(v), NumberWidth::Boxed));
        return put(Value::unsignedInteger(v, NumberWidth::Boxed));
    }
    bool number_float(number_float_t v, const string_t&) override { return put(Value::real(v, NumberWidth::Boxed)); }
    bool string(string_t& v) override { return put(Value(std::move(v))); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(Value(Dictionary{})); }
    // Kept in the innermost object's slot until `put` takes it; a container opened as the value
    // gets a slot of its own, so this key survives until that container closes.
    bool key(string_t& k) override {
        keys_.back() = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Value(Array{})); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
        error_ = tooDeep_ ? "JSON nesting is deeper than " + std::to_string(maxDepth_)
                          : "invalid JSON at byte " + std::to_string(position) + ": " + ex.what();
        return false;
    }

    Value result;
    std::string error_;
    bool tooDeep_ = false;

private:
    // `keys_` grows and shrinks with `stack_`, so both backs belong to the same container. The
    // check precedes the push: with a limit of 2, [[1]] is read and the third bracket of [[[1]]]
    // is refused.
    bool open(Value container) {
        if (stack_.size() >= maxDepth_) {
            tooDeep_ = true;
            error_ = "JSON nesting is deeper than " + std::to_string(maxDepth_);
            return false;
        }
        stack_.push_back(std::move(container));
        keys_.emplace_back();
        return true;
    }
    // The container must leave both stacks before `put`, which then sees its parent. In {"a":[1]},
    // closing the array drops its unused key slot, uncovers "a" and stores the array under it.
    bool close() {
        Value done = std::move(stack_.back());
        stack_.pop_back();
        keys_.pop_back();
        return put(std::move(done));
    }
    // With no container open the value is the root. In an object a repeated key overwrites, so
    // {"a":1,"a":2} keeps 2.
    bool put(Value v) {
        if (stack_.empty()) {
            result = std::move(v);
        } else if (auto* array = stack_.back().asArray()) {
            array->push_back(std::move(v));
        } else {
            (*stack_.back().asDictionary())[std::move(keys_.back())] = std::move(v);
        }
        return true;
    }

    std::size_t maxDepth_;
    std::vector<Value> stack_;
    std::vector<std::string> keys_;
};

// Writes without recursion, so no nesting can exhaust the stack; nesting deeper than the reader
// accepts is refused, so whatever is written reads back.
class Writer {
public:
    Writer(bool pretty, std::size_t maxDepth) : pretty_(pretty), maxDepth_(maxDepth) {}

    // Each turn of the loop writes one element or closes one container; a nested container pushes
    // a frame, and the next turn continues there. For {"a":[1]} the turns write "a":[ then 1 then
    // ] then }.
    bool write(const Value& root) {
        if (!open(root)) return scalar(root);
        while (!stack_.empty()) {
            Frame& frame = stack_.back();
            const Value* next = nullptr;
            if (const auto* array = frame.container->asArray()) {
                if (frame.index < array->size()) next = &(*array)[frame.index];
            } else if (frame.it != frame.container->asDictionary()->end()) {
                if (frame.index) out_ += ',';
                newline(stack_.size());
                JSONText::appendString(out_, frame.it->first);
                out_ += pretty_ ? " : " : ":";
                next = &(frame.it++)->second;
            }
            if (!next) {
                // An index still at 0 means nothing was written, so an empty container prints as
                // [] or {} even when pretty. The pop comes first so the closing bracket gets the
                // parent's indentation.
                bool isArray = frame.container->isArray();
                bool empty = frame.index == 0;
                stack_.pop_back();
                if (!empty) newline(stack_.size());
                out_ += isArray ? ']' : '}';
                continue;
            }
            if (frame.container->isArray()) {
                if (frame.index) out_ += ',';
                newline(stack_.size());
            }
            // Must happen before `open`, whose push may reallocate `stack_` and leave `frame`
            // dangling.
            ++frame.index;
            // `stack_` holds the containers around `next`, so at the limit another container would
            // be one too deep, while a scalar still fits.
            if (stack_.size() >= maxDepth_ && (next->isArray() || next->isDictionary())) {
                error_ = "JSON nesting is deeper than " + std::to_string(maxDepth_);
                return false;
            }
            if (!open(*next) && !scalar(*next)) return false;
        }
        return true;
    }

    std::string out_;
    std::string error_;

private:
    // `container` points into the caller's tree, which must stay unchanged during the write.
    // `index` counts the elements begun in either kind; `it` serves dictionaries only.
    struct Frame {
        const Value* container;
        std::size_t index = 0;
        Dictionary::const_iterator it{};
    };

    /// Starts an array or object; false for anything else.
    bool open(const Value& v) {
        if (const auto* d = v.asDictionary()) {
            out_ += '{';
            stack_.push_back(Frame{&v, 0, d->begin()});
            return true;
        }
        if (v.isArray()) {
            out_ += '[';
            stack_.push_back(Frame{&v});
            return true;
        }
        return false;
    }
    bool scalar(const Value& v) {
        switch (v.type()) {
            case Value::Type::Null: out_ += "null"; return true;
            case Value::Type::Bool: out_ += *v.asBool() ? "true" : "false"; return true;
            case Value::Type::Integer: JSONText::appendInteger(out_, *v.int64Value()); return true;
            case Value::Type::Unsigned: JSONText::appendUnsigned(out_, *v.uint64Value()); return true;
            case Value::Type::Real: {
                // A 32-bit value is narrowed back to float so that the shortest digits for a float
                // are chosen: 0.1f prints as 0.1, not 0.10000000149011612.
                double d = *v.doubleValue();
                bool ok = v.width() == NumberWidth::Bits32 ? JSONText::appendNumber(out_, static_cast<float>(d))
                                                           : JSONText::appendNumber(out_, d);
                if (!ok) error_ = "Invalid number value (" + std::string(std::isnan(d) ? "NaN" : "infinite") + ") in JSON write";
                return ok;
            }
            case Value::Type::String: JSONText::appendString(out_, *v.asString()); return true;
            default:
                error_ = "Invalid type in JSON write (" + v.debugDescription() + ")";
                return false;
        }
    }
    void newline(std::size_t depth) {
        if (!pretty_) return;
        out_ += '\n';
        out_.append(depth * 2, ' ');
    }

    bool pretty_;
    std::size_t maxDepth_;
    std::vector<Frame> stack_;
};

bool isContainer(const Value& v) { return v.isArray() || v.isDictionary(); }

}  // namespace

Result<Value> JSONSerialization::jsonObject(std::string_view text, const JSONReadOptions& options) {
    if (text.size() > options.maxBytes) return jsonError("JSON text is larger than " + std::to_string(options.maxBytes) + " bytes");
    // JSON text holds no raw NUL (inside strings it must be escaped); the parser would take one
    // for the end of the input and drop what follows.
    if (auto nul = text.find('\0'); nul != std::string_view::npos)
        return jsonError("invalid JSON at byte " + std::to_string(nul) + ": unexpected NUL");
    ValueBuilder builder(options.maxDepth);
    // The last argument makes the parser demand the end of input after the value, so [1] 2 fails.
    bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true);
    if (!ok) return jsonError(builder.error_.empty() ? "invalid JSON" : builder.error_);
    if (!options.fragmentsAllowed && !isContainer(builder.result))
        return jsonError("JSON text did not start with array or object and option to allow fragments not set");
    return std::move(builder.result);
}

Result<Value> JSONSerialization::jsonObject(const Data& data, const JSONReadOptions& options) {
    return jsonObject(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), options);
}

Result<std::string> JSONSerialization::string(const Value& value, const JSONWriteOptions& options) {
    if (!options.fragmentsAllowed && !isContainer(value)) return jsonError("Invalid top-level type in JSON write");
    // The limit is the reader's default, 512; a reader given a smaller `maxDepth` can still refuse
    // the text.
    Writer writer(options.prettyPrinted, JSONReadOptions{}.maxDepth);
    if (!writer.write(value)) return jsonError(writer.error_);
    return std::move(writer.out_);
}

Result<Data> JSONSerialization::data(const Value& value, const JSONWriteOptions& options) {
    auto text = string(value, options);
    if (!text) return text.error();
    return Data(text->begin(), text->end());
}

// Does the full write and drops the text, so it costs as much as `string`; under the default
// options a bare scalar gives false.
bool JSONSerialization::isValidJSONObject(const Value& value) { return string(value).ok(); }

}  // namespace platform::foundation
