#include "platform/foundation/FileManager.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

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

}  // namespace

bool FileManager::isPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

bool FileManager::fileExists(const Path& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

bool FileManager::isDirectory(const Path& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

Result<Data> FileManager::readData(const Path& path) {
    if (auto e = injected(Operation::Read, path)) return *e;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return posixError(errno, "cannot open", path);
    Data data;
    std::uint8_t buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return posixError(err, "cannot read", path);
        }
        if (n == 0) break;
        data.insert(data.end(), buf, buf + n);
    }
    ::close(fd);
    return data;
}

Status<> FileManager::writeAtomically(const Path& path, std::string_view text, unsigned mode) {
    return writeAtomically(path, Data(text.begin(), text.end()), mode);
}

Status<> FileManager::writeAtomically(const Path& path, const Data& data, unsigned mode) {
    if (auto e = injected(Operation::Write, path)) return *e;
    static std::atomic<unsigned> counter{0};
    Path dir = path.parent_path();
    std::string tempName(1, '.');
    tempName.append(path.filename().string()).append(".tmp").append(std::to_string(::getpid())).append(".");
    tempName.append(std::to_string(counter.fetch_add(1)));
    Path temp = dir / tempName;
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return posixError(errno, "cannot create", temp);
    ::fchmod(fd, mode);  // independent of the umask
    auto written = writeAll(fd, data.data(), data.size());
    if (written && ::fsync(fd) != 0) written = posixError(errno, "cannot sync", temp);
    ::close(fd);
    if (!written) {
        ::unlink(temp.c_str());
        return written.error();
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return posixError(err, "cannot replace", path);
    }
    // Make the rename itself durable.
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return Unit{};
}

Status<> FileManager::createDirectory(const Path& path, bool withIntermediateDirectories) {
    if (auto e = injected(Operation::CreateDirectory, path)) return *e;
    std::error_code ec;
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
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
        return posixError(ENOENT, "cannot remove", path);
    std::filesystem::remove_all(path, ec);
    if (ec) return posixError(ec.value(), "cannot remove", path);
    return Unit{};
}

Status<> FileManager::moveItem(const Path& from, const Path& to) {
    if (auto e = injected(Operation::Move, from)) return *e;
    std::error_code ec;
    if (std::filesystem::exists(to, ec)) return posixError(EEXIST, "cannot move onto", to);
    std::filesystem::rename(from, to, ec);
    if (ec) return posixError(ec.value(), "cannot move", from);
    return Unit{};
}

Result<std::vector<std::string>> FileManager::contentsOfDirectory(const Path& path) {
    if (auto e = injected(Operation::Read, path)) return *e;
    std::error_code ec;
    std::vector<std::string> names;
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
    attributes[kFileSystemSize] = Value::unsignedInteger(static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize);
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
    if (rc != 0 && !(errno == ENODATA && !excluded)) return posixError(errno, "cannot set backup attribute on", path);
    return Unit{};
}

bool FileManager::isExcludedFromBackup(const Path& path) {
    char value[4];
    return ::getxattr(path.c_str(), kBackupAttribute, value, sizeof value) > 0;
}

void FileManager::setFaultInjector(FaultInjector injector) {
    std::lock_guard lock(gFaultMutex);
    gFaultInjector = std::move(injector);
}

}  // namespace platform::foundation
