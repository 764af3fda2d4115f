/*
 * Getters take a fresh snapshot through read, and setters go through write, which replaces the
 * whole state. Both take gMutex first and the file lock second, then load the file into the
 * process's copy, so a write raises the count found in the file and not a stale one. encode and
 * decode are two halves of one format and must change together. Without the file lock, both work
 * on the process's copy alone.
 */
#include "platform/uikit/UIPasteboard.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>

#include "platform/foundation/FileManager.hpp"
#include "platform/foundation/Sandbox.hpp"
#include "platform/foundation/UniformTypes.hpp"
#include "platform/oslog/SystemLog.hpp"
#include "platform/testing/PlatformReset.hpp"

namespace platform::uikit {
namespace {

using foundation::Data;
using foundation::Value;

struct State {
    std::int64_t changeCount = 0;
    bool localOnly = false;
    std::vector<PasteboardItem> items;
};

// Guards the process's copy between threads; FileLock does the same job for the file between
// processes.
std::mutex gMutex;
// The process's copy; the file, when it can be used, is the truth.
// Never destroyed: work on other threads may still reach it while the process exits.
State& processCopy() {
    static auto* s = new State;
    return *s;
}

// Clears the copy in memory only. A file still in the device folder is loaded again by the next
// read that gets the lock.
const testing::ResetHook resetPasteboard([] {
    std::lock_guard lock(gMutex);
    processCopy() = State{};
});

const platform::oslog::OSLog& log() {
    // Never destroyed: work on other threads may still use the pasteboard while the process exits.
    static const auto* instance = new platform::oslog::OSLog("platform", "pasteboard");
    return *instance;
}

// File format: "OVPB", version 1, change count, local-only flag, then the items, each a count
// of entries of (type, kind, bytes). Integers are little-endian; lengths are 32-bit.
constexpr char kMagic[4] = {'O', 'V', 'P', 'B'};
constexpr std::uint8_t kVersion = 1;
// Stored in the file as one byte, so the numbers in use must keep their meaning. A new kind needs
// a branch in encode, in decode and in the filter in write.
enum Kind : std::uint8_t { kData = 0, kText = 1, kURL = 2 };

// Emits the low `bytes` bytes, lowest first: 390 in 4 bytes becomes 86 01 00 00 in hex. Higher
// bits are dropped without notice, so a length has to fit its 32-bit field.
void putInt(Data& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void putBytes(Data& out, const void* bytes, std::size_t size) {
    putInt(out, size, 4);
    auto p = static_cast<const std::uint8_t*>(bytes);
    out.insert(out.end(), p, p + size);
}

// With no items the result is 18 bytes: 4 of magic, 1 version, 8 for the change count, 1 flag and
// 4 for the item count.
Data encode(const State& state) {
    Data out(kMagic, kMagic + 4);
    out.push_back(kVersion);
    putInt(out, static_cast<std::uint64_t>(state.changeCount), 8);
    out.push_back(state.localOnly ? 1 : 0);
    putInt(out, state.items.size(), 4);
    for (const auto& item : state.items) {
        putInt(out, item.size(), 4);
        for (const auto& [type, value] : item) {
            putBytes(out, type.data(), type.size());
            // One of these branches has to run, since the type is already written and decode
            // expects a kind and bytes after it. write drops values of other kinds beforehand,
            // which keeps this true.
            if (auto data = value.asData()) {
                out.push_back(kData);
                putBytes(out, data->data(), data->size());
            } else if (auto text = value.asString()) {
                out.push_back(kText);
                putBytes(out, text->data(), text->size());
            } else if (auto url = value.asURL()) {
                out.push_back(kURL);
                putBytes(out, url->absoluteString().data(), url->absoluteString().size());
            }
        }
    }
    return out;
}

// A cursor over encoded bytes. Each read checks what is left before moving on, so pos_ never
// passes the size and the unsigned subtraction cannot wrap. It holds a reference, so the data must
// outlive it.
class Reader {
public:
    explicit Reader(const Data& data) : data_(data) {}
    bool integer(std::uint64_t& v, int bytes) {
        if (data_.size() - pos_ < static_cast<std::size_t>(bytes)) return false;
        v = 0;
        for (int i = 0; i < bytes; ++i) v |= std::uint64_t{data_[pos_++]} << (8 * i);
        return true;
    }
    bool bytes(std::string& out) {
        std::uint64_t size = 0;
        // The length is consumed even when too few bytes follow it. decode gives up at the first
        // false, so the position no longer matters then.
        if (!integer(size, 4) || data_.size() - pos_ < size) return false;
        out.assign(reinterpret_cast<const char*>(data_.data()) + pos_, size);
        pos_ += size;
        return true;
    }
    bool atEnd() const { return pos_ == data_.size(); }

private:
    const Data& data_;
    std::size_t pos_ = 0;
};

// All or nothing: input that ends early, an unknown kind, a URL that does not parse or bytes left
// over give nullopt, never a partial state. Counts reserve no memory, so one that is too large
// simply fails when the input runs out.
std::optional<State> decode(const Data& data) {
    if (data.size() < 5 || std::memcmp(data.data(), kMagic, 4) != 0 || data[4] != kVersion) return std::nullopt;
    Reader in(data);
    std::uint64_t skip = 0, changeCount = 0, localOnly = 0, itemCount = 0;
    // Steps over the magic and the version. The size check above guarantees these five bytes, so
    // the results need no test.
    in.integer(skip, 4);
    in.integer(skip, 1);
    State state;
    if (!in.integer(changeCount, 8) || !in.integer(localOnly, 1) || !in.integer(itemCount, 4)) return std::nullopt;
    state.changeCount = static_cast<std::int64_t>(changeCount);
    state.localOnly = localOnly != 0;
    for (std::uint64_t i = 0; i < itemCount; ++i) {
        std::uint64_t entries = 0;
        if (!in.integer(entries, 4)) return std::nullopt;
        PasteboardItem item;
        for (std::uint64_t e = 0; e < entries; ++e) {
            std::string type, bytes;
            std::uint64_t kind = 0;
            if (!in.bytes(type) || !in.integer(kind, 1) || !in.bytes(bytes)) return std::nullopt;
            if (kind == kData) {
                item[type] = Data(bytes.begin(), bytes.end());
            } else if (kind == kText) {
                item[type] = bytes;
            } else if (kind == kURL) {
                auto url = foundation::URL::fromString(bytes);
                if (!url) return std::nullopt;
                item[type] = *url;
            } else {
                return std::nullopt;
            }
        }
        state.items.push_back(std::move(item));
    }
    if (!in.atEnd()) return std::nullopt;
    return state;
}

// The lock has a file of its own, so it stays valid even when the data file is replaced by a new
// one.
std::filesystem::path lockPath() { return foundation::Sandbox::device() / "Pasteboard.lock"; }
std::filesystem::path dataPath() { return foundation::Sandbox::device() / "Pasteboard.general"; }

// Holds the device-wide lock for one operation. When the device folder cannot be used the
// pasteboard keeps working within this process only.
class FileLock {
public:
    // Waits until the lock is granted: exclusive for a writer, shared for readers, who may hold it
    // together. A failure does not throw but leaves fd_ at -1, which held reports.
    explicit FileLock(bool exclusive) {
        if (!foundation::FileManager::createDirectory(foundation::Sandbox::device())) return;
        fd_ = ::open(lockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) return;
        while (::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
            // A signal can interrupt the wait with EINTR, and only that is tried again.
            if (errno != EINTR) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~FileLock() {
        if (fd_ >= 0) {
            ::flock(fd_, LOCK_UN);
            ::close(fd_);
        }
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Brings the process's copy up to date with the file (caller holds gMutex and the file lock).
void load() {
    auto data = foundation::FileManager::readData(dataPath());
    // A missing file resets the whole state, change count included. After any other read error the
    // copy stays as it was.
    if (!data) {
        if (data.error().code == ENOENT) processCopy() = State{};  // nothing written on this device yet
        return;
    }
    if (auto state = decode(*data)) {
        processCopy() = std::move(*state);
    } else {
        log().log(platform::oslog::OSLogType::Error, "unreadable pasteboard file " + dataPath().string() + "; treated as empty");
        // The last known change count is kept, so it does not drop to zero along with the items.
        processCopy().items.clear();
    }
}

State read() {
    std::lock_guard lock(gMutex);
    FileLock fileLock(false);
    if (fileLock.held()) load();
    return processCopy();
}

// Filtering comes before the locks, as it touches only the caller's items. An item that loses all
// its values stays in the list as an empty one and still counts in numberOfItems.
void write(std::vector<PasteboardItem> items, bool localOnly) {
    for (auto& item : items) {
        for (auto it = item.begin(); it != item.end();) {
            const Value& v = it->second;
            if (v.asData() || v.asString() || v.asURL()) {
                ++it;
                continue;
            }
            log().log(platform::oslog::OSLogType::Error, "pasteboard value for type " + it->first + " is not data, text or a URL; dropped");
            // The erased iterator can no longer be advanced, so the loop goes on from the one
            // erase returns.
            it = item.erase(it);
        }
    }
    std::lock_guard lock(gMutex);
    FileLock fileLock(true);
    // Needed for the change count alone, as the items and the flag are overwritten next. If
    // another process left the count at 7, this write stores 8.
    if (fileLock.held()) load();
    processCopy().items = std::move(items);
    processCopy().localOnly = localOnly;
    ++processCopy().changeCount;
    if (!fileLock.held()) return;
    // If storing fails, the new items stay in the process's copy until a later load brings in what
    // the file holds.
    if (auto written = foundation::FileManager::writeAtomically(dataPath(), encode(processCopy())); !written)
        log().log(platform::oslog::OSLogType::Error, "cannot store the pasteboard: " + written.error().description);
}

}  // namespace

UIPasteboard& UIPasteboard::generalPasteboard() {
    // Never destroyed: work on other threads may still use it while the process exits.
    static auto* general = new UIPasteboard;
    return *general;
}

std::vector<PasteboardItem> UIPasteboard::items() const { return read().items; }

void UIPasteboard::setItems(std::vector<PasteboardItem> items) { write(std::move(items), false); }

void UIPasteboard::setItems(std::vector<PasteboardItem> items, const PasteboardOptions& options) {
    write(std::move(items), options.localOnly);
}

std::size_t UIPasteboard::numberOfItems() const { return read().items.size(); }

// Tries UTF-8 plain text before general plain text. Bytes are returned as they are, with no check
// of their encoding, and a URL under one type is passed over for the next.
std::optional<std::string> UIPasteboard::string() const {
    auto state = read();
    if (state.items.empty()) return std::nullopt;
    const auto& first = state.items.front();
    for (auto type : {foundation::UniformTypes::kUTTypeUTF8PlainText, foundation::UniformTypes::kUTTypePlainText}) {
        auto it = first.find(type);
        if (it == first.end()) continue;
        if (auto text = it->second.asString()) return *text;
        if (auto data = it->second.asData()) return std::string(data->begin(), data->end());
    }
    return std::nullopt;
}

void UIPasteboard::setString(std::string text) {
    write({PasteboardItem{{std::string(foundation::UniformTypes::kUTTypeUTF8PlainText), Value(std::move(text))}}}, false);
}

std::int64_t UIPasteboard::changeCount() const { return read().changeCount; }

bool UIPasteboard::localOnly() const { return read().localOnly; }

}  // namespace platform::uikit
