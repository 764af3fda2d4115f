#include "platform/foundation/JSONSerialization.hpp"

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
    bool number_unsigned(number_unsigned_t v) override {
        if (v <= static_cast<std::uint64_t>(INT64_MAX)) return put(Value::integer(static_cast<std::int64_t>(v), NumberWidth::Boxed));
        return put(Value::unsignedInteger(v, NumberWidth::Boxed));
    }
    bool number_float(number_float_t v, const string_t&) override { return put(Value::real(v, NumberWidth::Boxed)); }
    bool string(string_t& v) override { return put(Value(std::move(v))); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(Value(Dictionary{})); }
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
    bool close() {
        Value done = std::move(stack_.back());
        stack_.pop_back();
        keys_.pop_back();
        return put(std::move(done));
    }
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

class Writer {
public:
    explicit Writer(bool pretty) : pretty_(pretty) {}

    bool write(const Value& v, int depth) {
        switch (v.type()) {
            case Value::Type::Null: out_ += "null"; return true;
            case Value::Type::Bool: out_ += *v.asBool() ? "true" : "false"; return true;
            case Value::Type::Integer: return number(*v.int64Value());
            case Value::Type::Unsigned: return number(*v.uint64Value());
            case Value::Type::Real: {
                double d = *v.doubleValue();
                if (!std::isfinite(d)) {
                    error_ = "Invalid number value (" + std::string(std::isnan(d) ? "NaN" : "infinite") + ") in JSON write";
                    return false;
                }
                if (v.width() == NumberWidth::Bits32) return number(static_cast<float>(d));
                return number(d);
            }
            case Value::Type::String: quoted(*v.asString()); return true;
            case Value::Type::Array: {
                const auto& a = *v.asArray();
                out_ += '[';
                for (std::size_t i = 0; i < a.size(); ++i) {
                    if (i) out_ += ',';
                    newline(depth + 1);
                    if (!write(a[i], depth + 1)) return false;
                }
                if (!a.empty()) newline(depth);
                out_ += ']';
                return true;
            }
            case Value::Type::Dictionary: {
                const auto& d = *v.asDictionary();
                out_ += '{';
                bool first = true;
                for (const auto& [k, e] : d) {
                    if (!first) out_ += ',';
                    first = false;
                    newline(depth + 1);
                    quoted(k);
                    out_ += pretty_ ? " : " : ":";
                    if (!write(e, depth + 1)) return false;
                }
                if (!d.empty()) newline(depth);
                out_ += '}';
                return true;
            }
            default:
                error_ = "Invalid type in JSON write (" + v.debugDescription() + ")";
                return false;
        }
    }

    std::string out_;
    std::string error_;

private:
    template <typename N>
    bool number(N n) {
        char buf[64];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
        out_.append(buf, end);
        return ec == std::errc();
    }
    void newline(int depth) {
        if (!pretty_) return;
        out_ += '\n';
        out_.append(static_cast<std::size_t>(depth) * 2, ' ');
    }
    // Escapes what JSON requires and replaces invalid UTF-8 with U+FFFD, so the output always parses.
    void quoted(const std::string& s) {
        out_ += '"';
        for (std::size_t i = 0; i < s.size();) {
            auto c = static_cast<unsigned char>(s[i]);
            if (c < 0x80) {
                switch (c) {
                    case '"': out_ += "\\\""; break;
                    case '\\': out_ += "\\\\"; break;
                    case '\n': out_ += "\\n"; break;
                    case '\r': out_ += "\\r"; break;
                    case '\t': out_ += "\\t"; break;
                    case '\b': out_ += "\\b"; break;
                    case '\f': out_ += "\\f"; break;
                    default:
                        if (c < 0x20) {
                            char buf[8];
                            std::snprintf(buf, sizeof buf, "\\u%04x", c);
                            out_ += buf;
                        } else {
                            out_ += static_cast<char>(c);
                        }
                }
                ++i;
                continue;
            }
            std::size_t len = utf8Length(s, i);
            if (len == 0) {
                out_ += "\xEF\xBF\xBD";
                ++i;
            } else {
                out_.append(s, i, len);
                i += len;
            }
        }
        out_ += '"';
    }
    static std::size_t utf8Length(const std::string& s, std::size_t i) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
        if (len == 0 || i + len > s.size()) return 0;
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
        auto c1 = static_cast<unsigned char>(s[i + 1]);
        if (c == 0xE0 && c1 < 0xA0) return 0;  // overlong
        if (c == 0xED && c1 >= 0xA0) return 0;  // surrogate
        if (c == 0xF0 && c1 < 0x90) return 0;  // overlong
        if (c == 0xF4 && c1 >= 0x90) return 0;  // above U+10FFFF
        return len;
    }

    bool pretty_;
};

bool isContainer(const Value& v) { return v.isArray() || v.isDictionary(); }

}  // namespace

Result<Value> JSONSerialization::jsonObject(std::string_view text, const JSONReadOptions& options) {
    if (text.size() > options.maxBytes) return jsonError("JSON text is larger than " + std::to_string(options.maxBytes) + " bytes");
    ValueBuilder builder(options.maxDepth);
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
    Writer writer(options.prettyPrinted);
    if (!writer.write(value, 0)) return jsonError(writer.error_);
    return std::move(writer.out_);
}

Result<Data> JSONSerialization::data(const Value& value, const JSONWriteOptions& options) {
    auto text = string(value, options);
    if (!text) return text.error();
    return Data(text->begin(), text->end());
}

bool JSONSerialization::isValidJSONObject(const Value& value) { return string(value).ok(); }

}  // namespace platform::foundation
