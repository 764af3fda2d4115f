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

    /// A file open for appending. Each append is written at the end before it returns, so it
    /// outlives the process being killed; `sync` makes what was appended outlive a power loss.
    class AppendFile {
    public:
        AppendFile(AppendFile&& other) noexcept;
        AppendFile& operator=(AppendFile&& other) noexcept;
        ~AppendFile();
        Status<> append(std::string_view bytes);
        Status<> sync();
        const Path& path() const { return path_; }

    private:
        friend class FileManager;
        AppendFile(int fd, Path path) : fd_(fd), path_(std::move(path)) {}
        int fd_;
        Path path_;
    };
    static Result<AppendFile> openForAppending(const Path& path, unsigned mode = 0644);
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
