#pragma once
// Small helpers shared by every test program.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zt::testkit {

// A fresh folder below the test process's sandbox, removed with everything in it at scope end.
class TempDir {
public:
    explicit TempDir(const std::string& tag = "t");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Sets (or with std::nullopt unsets) one environment variable and restores it at scope end.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Whole-file helpers for fixtures.
std::string readFile(const std::filesystem::path& p);
void writeFile(const std::filesystem::path& p, const std::string& bytes);

// Paths that name something other than a readable regular file, for tests that every reader of a
// named file refuses them promptly: a FIFO with no writer, a folder, /dev/zero, a missing file and
// (when the process is not privileged) a file it may not read. Made inside `dir`.
struct SpecialFile {
    std::string kind;
    std::filesystem::path path;
};
std::vector<SpecialFile> makeSpecialFiles(const std::filesystem::path& dir);

// A file system with no room left: a tmpfs of 1 MiB mounted on `folder` (made when missing) and
// filled to its last byte, unmounted when this goes. Files written into `folder` before fill()
// stay. Mounting needs the right to (root in a system that allows it); without it mounted() is
// false and why() says what the system answered, for a test to skip with.
class FullFileSystem {
public:
    explicit FullFileSystem(std::filesystem::path folder);
    ~FullFileSystem();
    FullFileSystem(const FullFileSystem&) = delete;
    FullFileSystem& operator=(const FullFileSystem&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    // Takes the room that is left; true when nothing more fits.
    bool fill();

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    std::string why_;
};

// The sandbox root this process received from its main (created on first use).
const std::filesystem::path& sandboxRoot();

// Called by the test mains: points the registry store, config, cache and runtime folders and TMPDIR
// into a private folder so that no test touches the developer's own state.
void enterSandbox();

} // namespace zt::testkit
