/*
 * Wraps the system's file calls so that their failures come back as Error values with the errno
 * code, the action and the path. An operation open to simulated faults asks injected() first, so
 * an injected error leaves the disk as it was. Replacing a file goes through an AtomicWriter: it
 * fills a temporary file, commit() renames that over the target, and destroying it uncommitted
 * discards it. AppendFile instead grows a file in place and remembers the length after its last
 * complete append. These handles own their descriptor; -1 means it was closed or moved away.
 */
#include "platform/foundation/FileManager.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>

#include "platform/testing/PlatformReset.hpp"

namespace platform::foundation {
namespace {

constexpr const char* kBackupAttribute = "user.ov.exclude-from-backup";

std::mutex gFaultMutex;
// Never destroyed (held by reference): other threads may still read it while the process exits.
FileManager::FaultInjector& gFaultInjector = *new FileManager::FaultInjector();

const testing::ResetHook resetFaults([] { FileManager::setFaultInjector(nullptr); });

// Returns the simulated error for this operation, or none to let it go ahead. Works on a copy of
// the injector, so one that is replaced during the call stays alive until it returns.
std::optional<Error> injected(FileManager::Operation op, const FileManager::Path& path) {
    FileManager::FaultInjector injector;
    {
        std::lock_guard lock(gFaultMutex);
        injector = gFaultInjector;
    }
    // Called without the lock: an injector may itself touch files or replace the injector.
    if (!injector) return std::nullopt;
    return injector(op, path);
}

Error posixError(int err, const std::string& what, const FileManager::Path& path) {
    return Error::make(kPOSIXErrorDomain, err, what + " " + path.string() + ": " + std::strerror(err));
}

// Loops because write() may take fewer bytes than asked: 10 of 25 leaves 15 for the next round. A
// signal that interrupts the call only repeats it. The error names no path; callers that know it
// build their own from the code.
Status<> writeAll(int fd, const std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Error::make(kPOSIXErrorDomain, errno, std::strerror(errno));
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return Unit{};
}

/// Makes a folder's entries (a rename, a new file) outlive a power loss.
void syncFolder(const FileManager::Path& dir) {
    // A bare file name has an empty parent path, which stands for the working folder.
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

}  // namespace

// True for a single path component, which cannot lead out of the folder it is joined to. Says
// nothing about whether such a file exists.
bool FileManager::isPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

bool FileManager::fileExists(const Path& path) {
    // With an error code the check does not throw; a path that cannot be examined reads as absent.
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

bool FileManager::isDirectory(const Path& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

Result<Data> FileManager::readData(const Path& path, std::size_t spareCapacity) {
    if (auto e = injected(Operation::Read, path)) return *e;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return posixError(errno, "cannot open", path);
    Data data;
    struct stat info {};
    // Sized once up front: growing in steps would briefly hold up to twice a large file.
    std::size_t expected = ::fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
    // Reserving before the resize gets the contents and the spare bytes in one allocation.
    data.reserve(expected + spareCapacity);
    data.resize(expected);
    std::size_t filled = 0;
    for (;;) {
        if (filled == data.size()) {  // the file grew, or its size was unknown
            // Adds 64 KiB or half the size, whichever is more: 1,000 bytes become 66,536 and
            // 200,000 become 300,000.
            std::size_t size = std::max(filled + 65536, filled + filled / 2);
            data.reserve(size + spareCapacity);
            data.resize(size);
        }
        ssize_t n = ::read(fd, data.data() + filled, data.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, because close() may overwrite errno.
            int err = errno;
            ::close(fd);
            return posixError(err, "cannot read", path);
        }
        // Only a read of zero bytes marks the end of the file; a short read just moves filled on.
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Cuts off the zero bytes that were sized in but never read.
    data.resize(filled);
    return data;
}

Status<> FileManager::readInChunks(const Path& path, std::size_t chunkSize,
                                   const std::function<bool(std::string_view)>& consume) {
    if (auto e = injected(Operation::Read, path)) return *e;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return posixError(errno, "cannot open", path);
    std::string buffer(chunkSize, '\0');
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return posixError(err, "cannot read", path);
        }
        // The view points into the reused buffer, so it holds only during the call. A consumer
        // that returns false ends the reading early, and that still counts as success.
        if (n == 0 || !consume(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) break;
    }
    ::close(fd);
    return Unit{};
}

Status<> FileManager::writeAtomically(const Path& path, std::string_view text, unsigned mode) {
    return writeAtomically(path, Data(text.begin(), text.end()), mode);
}

Status<> FileManager::writeAtomically(const Path& path, const Data& data, unsigned mode) {
    auto writer = beginAtomicWrite(path, mode);
    if (!writer) return writer.error();
    auto written = writer->append(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    // On this path the writer's destructor removes the temporary file, and the target keeps its
    // old contents.
    if (!written) return written;
    return writer->commit();
}

// For "logs/a.json" this gives ".a.json.tmp". It depends on the target's name alone, so leftovers
// of any process can be matched by it.
std::string FileManager::atomicWriteTemporaryPrefix(const Path& path) { return "." + path.filename().string() + ".tmp"; }

Result<FileManager::AtomicWriter> FileManager::beginAtomicWrite(const Path& path, unsigned mode) {
    if (auto e = injected(Operation::Write, path)) return *e;
    // Process id and counter keep writers apart, between processes and between threads:
    // ".a.json.tmp4711.0", then ".a.json.tmp4711.1".
    static std::atomic<unsigned> counter{0};
    std::string tempName = atomicWriteTemporaryPrefix(path);
    tempName.append(std::to_string(::getpid())).append(".");
    tempName.append(std::to_string(counter.fetch_add(1)));
    // Beside the target, because rename() cannot cross file systems.
    Path temp = path.parent_path() / tempName;
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return posixError(errno, "cannot create", temp);
    ::fchmod(fd, mode);  // independent of the umask
    return AtomicWriter(fd, std::move(temp), path);
}

// Leaves -1 behind, so the moved-from writer's destructor neither closes the descriptor nor
// deletes the temporary file.
FileManager::AtomicWriter::AtomicWriter(AtomicWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), temporary_(std::move(other.temporary_)), target_(std::move(other.target_)) {}

// Discards a write that was never committed; after commit() the descriptor is -1 and nothing is
// left to do.
FileManager::AtomicWriter::~AtomicWriter() {
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(temporary_.c_str());
}

Status<> FileManager::AtomicWriter::append(std::string_view bytes) {
    if (fd_ < 0) return posixError(EBADF, "cannot write", temporary_);
    auto written = writeAll(fd_, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (!written) return posixError(static_cast<int>(written.error().code), "cannot write", temporary_);
    return written;
}

// The order matters: the contents are synced before the rename, or a power loss could leave the
// target's name on incomplete data. Works once; a later append() or commit() gets EBADF.
Status<> FileManager::AtomicWriter::commit() {
    if (fd_ < 0) return posixError(EBADF, "cannot write", temporary_);
    Status<> done = Unit{};
    if (::fsync(fd_) != 0) done = posixError(errno, "cannot sync", temporary_);
    ::close(std::exchange(fd_, -1));
    // Skipped when the sync failed, so the old target stays in place.
    if (done && ::rename(temporary_.c_str(), target_.c_str()) != 0) done = posixError(errno, "cannot replace", target_);
    // The destructor no longer cleans up once the descriptor is -1, so the temporary file goes
    // here.
    if (!done) {
        ::unlink(temporary_.c_str());
        return done;
    }
    syncFolder(target_.parent_path());  // the rename itself
    return done;
}

Result<FileManager::AppendFile> FileManager::openForAppending(const Path& path, unsigned mode) {
    if (auto e = injected(Operation::Write, path)) return *e;
    bool created = true;
    // Trying to create exclusively first tells a new file from an existing one. Only a new one
    // needs its folder synced, and only a new one takes the mode, here subject to the umask.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, mode);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    }
    if (fd < 0) return posixError(errno, "cannot open", path);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        int err = errno;
        ::close(fd);
        return posixError(err, "cannot stat", path);
    }
    if (created) syncFolder(path.parent_path());
    // The length found at opening is the first point a failed append is cut back to.
    return AppendFile(fd, path, static_cast<std::uint64_t>(info.st_size));
}

FileManager::AppendFile::AppendFile(AppendFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), size_(other.size_), cutShort_(other.cutShort_) {}

FileManager::AppendFile& FileManager::AppendFile::operator=(AppendFile&& other) noexcept {
    // Assigning to itself must not close the descriptor it is about to keep. Otherwise the file
    // held so far is closed before the other's is taken over, or it would leak.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        size_ = other.size_;
        cutShort_ = other.cutShort_;
    }
    return *this;
}

FileManager::AppendFile::~AppendFile() {
    if (fd_ >= 0) ::close(fd_);
}

Status<> FileManager::AppendFile::append(std::string_view bytes) {
    if (auto e = injected(Operation::Write, path_)) return *e;
    // What a failed append left must go before anything lands after it.
    if (cutShort_) {
        // With size_ 100 and 30 bytes left by a failed append, this cuts the file from 130 back to
        // 100. If the cut fails, nothing is written and cutShort_ stays set for the next try.
        if (::ftruncate(fd_, static_cast<off_t>(size_)) != 0) return posixError(errno, "cannot cut back", path_);
        cutShort_ = false;
    }
    auto written = writeAll(fd_, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (!written) {
        // Removes a partial write at once; the flag is set only when that fails too. size_ stays
        // at the last complete append.
        cutShort_ = ::ftruncate(fd_, static_cast<off_t>(size_)) != 0;
        return posixError(static_cast<int>(written.error().code), "cannot write", path_);
    }
    size_ += bytes.size();
    return written;
}

// Makes earlier appends outlast a power loss, which append() alone does not. fdatasync() also
// writes the new length but may leave out the timestamps.
Status<> FileManager::AppendFile::sync() {
    if (::fdatasync(fd_) != 0) return posixError(errno, "cannot sync", path_);
    return Unit{};
}

// Does not wait: a lock held elsewhere gives an error at once. flock() ties the lock to this
// opening of the file, so a second attempt within the same process is refused as well. The file
// itself stays behind after release.
Result<FileManager::FileLock> FileManager::lockExclusively(const Path& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return posixError(errno, "cannot open", path);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        ::close(fd);
        return posixError(err, "cannot lock", path);
    }
    return FileLock(fd);
}

FileManager::FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileManager::FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // releases the lock
}

Status<> FileManager::createDirectory(const Path& path, bool withIntermediateDirectories) {
    if (auto e = injected(Operation::CreateDirectory, path)) return *e;
    std::error_code ec;
    // In both forms a folder that already exists is no error, so callers may repeat the call.
    // Without intermediates a missing parent is one.
    if (withIntermediateDirectories) {
        std::filesystem::create_directories(path, ec);
    } else {
        std::filesystem::create_directory(path, ec);
    }
    if (ec) return posixError(ec.value(), "cannot create folder", path);
    return Unit{};
}

Status<> FileManager::removeItem(const Path& path) {
    if (auto e = injected(Operation::Remove, path)) return *e;
    std::error_code ec;
    // Looks at the link itself, so a dangling symbolic link can still be removed. The check is
    // needed because remove_all() treats a missing path as success.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
        return posixError(ENOENT, "cannot remove", path);
    std::filesystem::remove_all(path, ec);
    if (ec) return posixError(ec.value(), "cannot remove", path);
    return Unit{};
}

Status<> FileManager::moveItem(const Path& from, const Path& to) {
    if (auto e = injected(Operation::Move, from)) return *e;
    std::error_code ec;
    // rename() would silently replace an existing file.
    if (std::filesystem::exists(to, ec)) return posixError(EEXIST, "cannot move onto", to);
    std::filesystem::rename(from, to, ec);
    if (ec) return posixError(ec.value(), "cannot move", from);
    return Unit{};
}

Result<std::vector<std::string>> FileManager::contentsOfDirectory(const Path& path) {
    if (auto e = injected(Operation::Read, path)) return *e;
    std::error_code ec;
    std::vector<std::string> names;
    // Both opening and stepping report through ec, which ends the loop; names gathered before an
    // error are dropped. The order is whatever the file system gives, and "." and ".." are left
    // out.
    for (auto it = std::filesystem::directory_iterator(path, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        names.push_back(it->path().filename().string());
    if (ec) return posixError(ec.value(), "cannot list", path);
    return names;
}

Result<Dictionary> FileManager::attributesOfItem(const Path& path) {
    if (auto e = injected(Operation::Read, path)) return *e;
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_SIZE, &info) != 0) return posixError(errno, "cannot stat", path);
    Dictionary attributes;
    attributes[kFileSize] = Value::unsignedInteger(info.stx_size);
    // Not every file system records a creation time; without one the key is absent, so readers
    // must allow for that.
    if (info.stx_mask & STATX_BTIME) {
        attributes[kFileCreationDate] = Date{static_cast<double>(info.stx_btime.tv_sec) + info.stx_btime.tv_nsec / 1e9};
    }
    return attributes;
}

Result<Dictionary> FileManager::attributesOfFileSystem(const Path& path) {
    if (auto e = injected(Operation::Read, path)) return *e;
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return posixError(errno, "cannot stat the file system of", path);
    Dictionary attributes;
    // Blocks are counted in units of f_frsize: 1,000 blocks of 4,096 bytes are 4,096,000 bytes.
    attributes[kFileSystemSize] = Value::unsignedInteger(static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize);
    // f_bavail leaves out blocks reserved for privileged users, so this is what an ordinary
    // process can still use.
    attributes[kFileSystemFreeSize] = Value::unsignedInteger(static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize);
    return attributes;
}

Result<std::uint64_t> FileManager::fileSize(const Path& path) {
    if (auto e = injected(Operation::Read, path)) return *e;
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (ec) return posixError(ec.value(), "cannot read the size of", path);
    return static_cast<std::uint64_t>(size);
}

Status<> FileManager::setExcludedFromBackup(const Path& path, bool excluded) {
    if (auto e = injected(Operation::SetAttribute, path)) return *e;
    int rc = excluded ? ::setxattr(path.c_str(), kBackupAttribute, "1", 1, 0) : ::removexattr(path.c_str(), kBackupAttribute);
    // Clearing a mark that is not there gives ENODATA, which counts as success, so the call can be
    // repeated.
    if (rc != 0 && !(errno == ENODATA && !excluded)) return posixError(errno, "cannot set backup attribute on", path);
    return Unit{};
}

bool FileManager::isExcludedFromBackup(const Path& path) {
    char value[4];
    // Any value counts as marked. A missing attribute or file makes the call return -1, which
    // reads as not excluded.
    return ::getxattr(path.c_str(), kBackupAttribute, value, sizeof value) > 0;
}

// An empty injector turns simulated faults off. Operations that have already copied the old one
// still finish with it.
void FileManager::setFaultInjector(FaultInjector injector) {
    std::lock_guard lock(gFaultMutex);
    gFaultInjector = std::move(injector);
}

}  // namespace platform::foundation
