/*
 * Reads an experiment out of a JSON dictionary and writes it back. The constructor passes each key
 * through a typed helper that yields nullopt for a missing or mistyped member, so one bad member
 * does not affect the others. `toDictionary()` then skips whatever is empty, which means a
 * mistyped member disappears on a round trip instead of being written as null.
 */
#include "tresk/DB/Models/OVExperiment.hpp"

namespace tresk {

using platform::foundation::Array;
using platform::foundation::Dictionary;
using platform::foundation::Value;

namespace {

std::optional<std::string> stringMember(const Dictionary& json, std::string_view key) {
    auto it = json.find(key);
    if (it == json.end() || !it->second.isString()) return std::nullopt;
    return *it->second.asString();
}

// A number that converts exactly to a signed integer; a Boolean is not a number.
std::optional<std::int64_t> integerMember(const Dictionary& json, std::string_view key) {
    auto it = json.find(key);
    if (it == json.end() || !it->second.isNumber()) return std::nullopt;
    return it->second.int64Value();
}

// All or nothing: one element that is not a string discards the whole list, so ["a", 3] gives
// nullopt and not ["a"]. An empty array gives an empty list, which stays distinct from an absent
// one.
std::optional<std::vector<std::string>> stringListMember(const Dictionary& json, std::string_view key) {
    auto it = json.find(key);
    if (it == json.end() || !it->second.isArray()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& element : *it->second.asArray()) {
        if (!element.isString()) return std::nullopt;
        out.push_back(*element.asString());
    }
    return out;
}

// Follows the same rule as `stringListMember`: a single element that is not a dictionary voids the
// list. The dictionaries are copied, so the result does not depend on `json` afterwards.
std::optional<std::vector<Dictionary>> dictionaryListMember(const Dictionary& json, std::string_view key) {
    auto it = json.find(key);
    if (it == json.end() || !it->second.isArray()) return std::nullopt;
    std::vector<Dictionary> out;
    for (const auto& element : *it->second.asArray()) {
        if (!element.isDictionary()) return std::nullopt;
        out.push_back(*element.asDictionary());
    }
    return out;
}

}  // namespace

OVExperiment::OVExperiment(const Dictionary& json)
    : app_(stringMember(json, "app")),
      descriptionField_(stringMember(json, "description")),
      exclusive_(integerMember(json, "exclusive")),
      goals_(stringListMember(json, "goals")),
      idField_(stringMember(json, "id")),
      name_(stringMember(json, "name")),
      percentage_(integerMember(json, "percentage")),
      purpose_(stringMember(json, "purpose")),
      status_(stringMember(json, "status")),
      type_(stringMember(json, "type")),
      startDate_(integerMember(json, "startDate")),
      updateDate_(integerMember(json, "updateDate")),
      variants_(dictionaryListMember(json, "variants")),
      currentVariant_(stringMember(json, "currentVariant")) {
    // "endDate" is kept as whatever value the JSON holds, with no type check, and goes back out
    // unchanged. "winner" is also held as a Value but must be a string to be accepted.
    if (auto it = json.find("endDate"); it != json.end()) endDate_ = it->second;
    if (auto winner = stringMember(json, "winner")) winner_ = Value(*winner);
    if (auto it = json.find("settings"); it != json.end() && it->second.isDictionary()) {
        settings_ = *it->second.asDictionary();
    }
}

// An element that is not a dictionary becomes an experiment with no members instead of being
// skipped, so the result has the same length and order as `list`.
std::vector<std::shared_ptr<OVExperiment>> OVExperiment::experimentsFrom(const Array& list) {
    std::vector<std::shared_ptr<OVExperiment>> out;
    out.reserve(list.size());
    // Being a named const object, it lets the conditional below yield a reference; a temporary
    // there would force a copy of each element's dictionary.
    static const Dictionary empty;
    for (const auto& element : list) {
        out.push_back(std::make_shared<OVExperiment>(element.isDictionary() ? *element.asDictionary() : empty));
    }
    return out;
}

std::vector<std::shared_ptr<OVExperiment>> OVExperiment::experimentsFrom(const std::vector<Dictionary>& list) {
    std::vector<std::shared_ptr<OVExperiment>> out;
    out.reserve(list.size());
    for (const auto& element : list) out.push_back(std::make_shared<OVExperiment>(element));
    return out;
}

// Absent members leave no key behind, but a present empty list is still written as an empty array.
// This keeps "no goals given" and "zero goals" apart when the dictionary is read again.
Dictionary OVExperiment::toDictionary() const {
    Dictionary out;
    auto putString = [&](const char* key, const std::optional<std::string>& v) {
        if (v) out[key] = Value(*v);
    };
    auto putInteger = [&](const char* key, const std::optional<std::int64_t>& v) {
        if (v) out[key] = Value::number(*v);
    };
    putString("app", app_);
    putString("description", descriptionField_);
    if (endDate_) out["endDate"] = *endDate_;
    putInteger("exclusive", exclusive_);
    if (goals_) {
        Array goals;
        for (const auto& g : *goals_) goals.emplace_back(g);
        out["goals"] = Value(std::move(goals));
    }
    putString("id", idField_);
    putString("name", name_);
    putInteger("percentage", percentage_);
    putString("purpose", purpose_);
    putInteger("startDate", startDate_);
    putString("status", status_);
    putString("type", type_);
    putInteger("updateDate", updateDate_);
    if (variants_) {
        Array variants;
        for (const auto& v : *variants_) variants.emplace_back(v);
        out["variants"] = Value(std::move(variants));
    }
    if (winner_) out["winner"] = *winner_;
    putString("currentVariant", currentVariant_);
    return out;
}

// An absent variant list counts as 0, just like an empty one. With only the ID "7" set, the text
// is "Experiment -> ID: 7, Name: n/a, Variants: 0, CurrentVariant: n/a".
std::string OVExperiment::description() const {
    auto orNA = [](const std::optional<std::string>& v) { return v ? *v : std::string("n/a"); };
    return "Experiment -> ID: " + orNA(idField_) + ", Name: " + orNA(name_) +
           ", Variants: " + std::to_string(variants_ ? variants_->size() : 0) +
           ", CurrentVariant: " + orNA(currentVariant_);
}

}  // namespace tresk
