#include "platform/foundation/NumberFormatter.hpp"

#include <unicode/ucurr.h>
#include <unicode/unum.h>
#include <unicode/ustring.h>

#include <mutex>
#include <vector>

namespace platform::foundation {
namespace {

// ICU fills the data it shares between formatters on first use, behind its own atomics, which
// the thread sanitizer cannot see in the uninstrumented library; formatting with one formatter at
// a time process-wide makes that hand-over visible, and formatting is rare.
std::mutex& icuMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

struct NumberFormatter::Handle {
    UNumberFormat* format = nullptr;
    ~Handle() {
        if (format) unum_close(format);
    }
};

NumberFormatter::NumberFormatter() : localeIdentifier_(Locale::current().identifier()) {}
NumberFormatter::~NumberFormatter() = default;

void NumberFormatter::setNumberStyle(Style style) {
    std::lock_guard lock(mutex_);
    style_ = style;
    handle_.reset();
}

void NumberFormatter::setLocale(const Locale& locale) {
    std::lock_guard lock(mutex_);
    localeIdentifier_ = locale.identifier();
    handle_.reset();
}

std::optional<std::string> NumberFormatter::stringFromNumber(const Decimal& number) const {
    if (number.isNaN()) return std::nullopt;
    std::lock_guard lock(mutex_);  // an ICU formatter must not be used by two threads at once
    std::lock_guard icuLock(icuMutex());
    if (!handle_) {
        auto handle = std::make_unique<Handle>();
        UErrorCode status = U_ZERO_ERROR;
        handle->format = unum_open(style_ == Style::currency ? UNUM_CURRENCY : UNUM_DECIMAL, nullptr, 0,
                                   localeIdentifier_.c_str(), nullptr, &status);
        if (U_FAILURE(status) || !handle->format) return std::nullopt;
        handle_ = std::move(handle);
    }
    // The decimal's own text goes in, so no digit is lost to a binary double on the way.
    std::string digits = number.stringValue();
    std::vector<UChar> buffer(64);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = unum_formatDecimal(handle_->format, digits.c_str(), static_cast<int32_t>(digits.size()), buffer.data(),
                                        static_cast<int32_t>(buffer.size()), nullptr, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        buffer.resize(static_cast<std::size_t>(length) + 1);
        status = U_ZERO_ERROR;
        length = unum_formatDecimal(handle_->format, digits.c_str(), static_cast<int32_t>(digits.size()), buffer.data(),
                                    static_cast<int32_t>(buffer.size()), nullptr, &status);
    }
    if (U_FAILURE(status)) return std::nullopt;

    std::string text(static_cast<std::size_t>(length) * 4 + 1, '\0');
    int32_t written = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(text.data(), static_cast<int32_t>(text.size()), &written, buffer.data(), length, &status);
    if (U_FAILURE(status)) return std::nullopt;
    text.resize(static_cast<std::size_t>(written));
    return text;
}

std::optional<std::string> currencyCodeOfLocale(const Locale& locale) {
    // Without a region there is no currency of the locale's own; ICU would otherwise guess one.
    if (!locale.regionCode()) return std::nullopt;
    UChar code[4] = {};
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = ucurr_forLocale(locale.identifier().c_str(), code, 4, &status);
    if (U_FAILURE(status) || length != 3) return std::nullopt;
    std::string text;
    for (int32_t i = 0; i < length; ++i) text += static_cast<char>(code[i]);
    if (text == "XXX") return std::nullopt;  // ICU's "no currency"
    return text;
}

}  // namespace platform::foundation
