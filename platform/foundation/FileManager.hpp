#pragma once
// Files on disk. Writes are atomic (temporary file in the same folder, fsync, rename), so a
// crash leaves either the old or the new contents. Failures come back as errors, never throw.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Result.hpp"
#include "platform/foundation/Value.hpp"

namespace platform::foundation {

class FileManager {
public:
    using Path = std::filesystem::path;

    static bool fileExists(const Path& path);
    static bool isDirectory(const Path& path);
    /// One plain path component: not empty, not "." or "..", no "/" and no NUL. A name from
    /// outside that passes cannot reach outside the folder it is joined to.
    static bool isPlainFileName(std::string_view name);
    /// The whole file; `spareCapacity` more bytes are allocated (not filled) after its content,
    /// for parsers that read past the end in wide steps.
    static Result<Data> readData(const Path& path, std::size_t spareCapacity = 0);
    /// Reads the file in pieces of at most `chunkSize` bytes, in order, without holding it whole;
    /// stops early when `consume` returns false.
    static Status<> readInChunks(const Path& path, std::size_t chunkSize, const std::function<bool(std::string_view)>& consume);
    static Status<> writeAtomically(const Path& path, const Data& data, unsigned mode = 0644);
    static Status<> writeAtomically(const Path& path, std::string_view text, unsigned mode = 0644);

    /// A file written in pieces that replaces its target only when committed (temporary file in
    /// the same folder, fsync, rename, fsync of the folder). Dropped uncommitted, it leaves the
    /// target as it was.
    class AtomicWriter {
    public:
        AtomicWriter(AtomicWriter&& other) noexcept;
        AtomicWriter& operator=(AtomicWriter&&) = delete;
        ~AtomicWriter();
        Status<> append(std::string_view bytes);
        Status<> commit();

    private:
        friend class FileManager;
        AtomicWriter(int fd, Path temporary, Path target) : fd_(fd), temporary_(std::move(temporary)), target_(std::move(target)) {}
        int fd_;
        Path temporary_;
        Path target_;
    };
    static Result<AtomicWriter> beginAtomicWrite(const Path& path, unsigned mode = 0644);
    /// How the names of the temporary files of atomic writes to `path` begin (they sit in its
    /// folder); one left behind by a process that ended mid-write is never the only copy.
    static std::string atomicWriteTemporaryPrefix(const Path& path);

    /// A file open for appending. Each append is written at the end before it returns, so it
    /// outlives the process being killed; `sync` makes what was appended outlive a power loss.
    /// An append is whole or absent: one that fails (a full disk) is cut off again, so the file
    /// only ever holds whole appends and a later append lands right after the last whole one.
    class AppendFile {
    public:
        AppendFile(AppendFile&& other) noexcept;
        AppendFile& operator=(AppendFile&& other) noexcept;
        ~AppendFile();
        Status<> append(std::string_view bytes);
        Status<> sync();
        const Path& path() const { return path_; }
        /// Bytes of whole appends in the file.
        std::uint64_t size() const { return size_; }

    private:
        friend class FileManager;
        AppendFile(int fd, Path path, std::uint64_t size) : fd_(fd), path_(std::move(path)), size_(size) {}
        int fd_;
        Path path_;
        std::uint64_t size_;
        bool cutShort_ = false;  ///< a failed append's bytes could not be cut off yet
    };
    /// Opens (creating it when missing) a file for appending; a file it creates is made durable
    /// in its folder before this returns.
    static Result<AppendFile> openForAppending(const Path& path, unsigned mode = 0644);

    /// An exclusive advisory lock on a file, held until dropped (or the process ends). Other
    /// processes that ask for it are refused while it is held.
    class FileLock {
    public:
        FileLock(FileLock&& other) noexcept;
        FileLock& operator=(FileLock&&) = delete;
        ~FileLock();

    private:
        friend class FileManager;
        explicit FileLock(int fd) : fd_(fd) {}
        int fd_;
    };
    /// Takes the lock on `path` (created when missing) without waiting; fails with EWOULDBLOCK
    /// while another holder has it.
    static Result<FileLock> lockExclusively(const Path& path);
    static Status<> createDirectory(const Path& path, bool withIntermediateDirectories = true);
    static Status<> removeItem(const Path& path);
    static Status<> moveItem(const Path& from, const Path& to);
    static Result<std::vector<std::string>> contentsOfDirectory(const Path& path);
    /// The size in bytes of a regular file.
    static Result<std::uint64_t> fileSize(const Path& path);
    /// Marks a folder or file as excluded from backups (an extended attribute); fails on file
    /// systems without extended attributes.
    static Status<> setExcludedFromBackup(const Path& path, bool excluded);
    static bool isExcludedFromBackup(const Path& path);

    /// An item's attributes: its creation date under `kFileCreationDate` (a date), where the
    /// file system records one, and its size under `kFileSize`. Fails when the item cannot be read.
    static Result<Dictionary> attributesOfItem(const Path& path);
    /// The attributes of the file system that holds `path`: its total size in bytes under
    /// `kFileSystemSize` and the free bytes under `kFileSystemFreeSize` (unsigned integers).
    static Result<Dictionary> attributesOfFileSystem(const Path& path);
    static constexpr const char* kFileCreationDate = "NSFileCreationDate";
    static constexpr const char* kFileSize = "NSFileSize";
    static constexpr const char* kFileSystemSize = "NSFileSystemSize";
    static constexpr const char* kFileSystemFreeSize = "NSFileSystemFreeSize";

    /// Test-only: an operation for which this returns an error fails with it.
    enum class Operation { Read, Write, CreateDirectory, Remove, Move, SetAttribute };
    using FaultInjector = std::function<std::optional<Error>(Operation, const Path&)>;
    static void setFaultInjector(FaultInjector injector);
};

}  // namespace platform::foundation
