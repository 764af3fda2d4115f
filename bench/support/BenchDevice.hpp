#pragma once
// A fresh simulated device for one benchmark: the platform's singletons reset, a temporary
// sandbox root, and (when asked) a main thread serving the main loop, as a host app has. The
// destructor ends it as a process end would and removes the files.
#include <filesystem>
#include <thread>

namespace ovbench {

class BenchDevice {
public:
    explicit BenchDevice(bool withMainThread = false);
    /// Over an existing root, which is kept (a relaunch over files made earlier).
    BenchDevice(std::filesystem::path root, bool withMainThread);
    ~BenchDevice();
    BenchDevice(const BenchDevice&) = delete;
    BenchDevice& operator=(const BenchDevice&) = delete;

    const std::filesystem::path& root() const { return root_; }

    /// A new empty folder under the system's temporary folder.
    static std::filesystem::path makeTemporaryRoot();

private:
    void begin(bool withMainThread);

    std::filesystem::path root_;
    bool owned_ = true;
    std::thread mainThread_;
};

}  // namespace ovbench
