#pragma once
// Folders and files the program needs from the system: where it lives, where the user's settings
// and private temporary files go, whole-file writes that never leave a half-written file, folder
// listing with wildcards and starting other programs. Nothing here changes the current folder.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace zt::win {

namespace fs = std::filesystem;

// Why a file or folder operation failed.
enum class FileError {
    None,
    AlreadyExists,    // the folder (or an exclusive file) is already there
    NotAFolder,       // something that is not a folder stands at the path or in its parent chain
    IsAFolder,        // a folder stands where a file was expected
    NotFound,         // a parent folder is missing (and was not to be created)
    AccessDenied,
    ReadOnly,         // read-only file system
    NoSpace,          // disk full or quota exceeded
    NameTooLong,
    InvalidName,      // empty name, absolute or escaping name where a relative one was needed
    Unsafe,           // a folder that others could tamper with (wrong owner, writable by others, symlink)
    Io,               // any other failure of the system call
    NotARegularFile,  // a pipe, device or socket where a file was expected
    TooLarge,         // larger than any sound file of its kind
};

const char* toString(FileError e);
FileError fileErrorFromErrno(int err);
// The error number that stands for `e` (`saved` when it says more, as for Io).
int errnoOf(FileError e, int saved = 0);
// The system's own text for an error number ("No space left on device"), in English whatever the
// user's locale, as the program's other messages are.
std::string systemErrorText(int err);

// A file write that failed: which file, and why in the system's words. AtomicFileWriter (and with
// it writeFileAtomic) keeps the last one of each thread, so that a caller that learns only
// "failed" through a layer between (a component's HRESULT, a worker's flag) can tell the user the
// file and the reason. A caller clears it before the work whose failure it reports.
struct FileWriteFailure {
    fs::path path;
    FileError error = FileError::None;
    int systemError = 0;
    std::string reason() const { return systemErrorText(systemError); }
    // "<path>: <reason>"
    std::string text() const;
};
std::optional<FileWriteFailure> lastFileWriteFailure();
void clearFileWriteFailure();

// Folder of the running executable (resolved from /proc/self/exe); empty when unknown.
fs::path executableFolder();

// The user's own configuration folder: $XDG_CONFIG_HOME/zentrav, else ~/.config/zentrav.
// Not created here; see ensureUserConfigFolder.
fs::path userConfigFolder();
// Creates the configuration folder (mode 0700) when missing.
std::optional<fs::path> ensureUserConfigFolder(FileError* why = nullptr);
// A file below the configuration folder. Only relative names that stay below it are accepted
// (no absolute path, no ".." component); anything else gives nullopt with InvalidName.
std::optional<fs::path> userConfigFile(std::string_view relativeName, FileError* why = nullptr);

// The user's private temporary folder: $TMPDIR (else /tmp) + "/zentrav-<uid>", mode 0700, owned by
// the user. When that name is taken by something unsafe, a fresh private folder is made for this
// process instead, so nothing is ever written into a folder another user controls.
std::optional<fs::path> privateTempFolder(FileError* why = nullptr);

// Creates (or replaces) an empty file of mode 0600 in the private temporary folder, with a name made
// safe by sanitizeFileName. The file is created exclusively: a symlink planted at the name is removed,
// never followed.
std::optional<fs::path> createPrivateTempFile(std::string_view name, FileError* why = nullptr);

// Turns user text into a single safe file name: path separators, control bytes and the characters
// that are not allowed in names (\ / : * ? " < > |) become '_'; trailing blanks and dots are dropped;
// "", "." and ".." become "_"; at most 255 bytes. Other bytes (8-bit text) stay as they are.
std::string sanitizeFileName(std::string_view text);

// The process's file-creation mask (umask), read without changing it.
mode_t fileCreationMask();

// A file written whole or not at all, in as many pieces as the writer likes: the pieces go to a
// temporary file in the target's folder, which commit() flushes to disk and renames over the
// target. Without a successful commit the target stays as it was and the temporary file goes.
// An existing file keeps its permissions; a new one gets 0666 & ~umask (or `newMode` when given).
// A symlink at the path is followed, so the link itself stays. A folder at the path is refused.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(const fs::path& path, std::optional<mode_t> newMode = std::nullopt);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // False once opening or any write failed; later writes then do nothing.
    bool ok() const { return m_error == FileError::None; }
    FileError error() const { return m_error; }
    // The failure (file and system error) once there is one; also kept as the thread's
    // lastFileWriteFailure.
    std::optional<FileWriteFailure> failure() const;
    bool write(const void* data, std::size_t size);
    bool write(std::string_view bytes) { return write(bytes.data(), bytes.size()); }
    bool commit();

    // For tests of callers: the write that would pass this many bytes in all fails as a full disk.
    void failAfterBytes(std::int64_t bytes) { m_budget = bytes; }

private:
    void fail(FileError e, int err);

    fs::path m_target;
    fs::path m_folder;
    fs::path m_temp;
    int m_fd = -1;
    mode_t m_mode = 0;
    std::int64_t m_budget = -1;
    bool m_committed = false;
    FileError m_error = FileError::None;
    int m_systemError = 0;
};

// Removes the temporary files that saves of processes now gone left in `folder`
// (".<name>.tmp-<pid>-*", owned by this user, untouched for a minute). Returns how many went.
// An AtomicFileWriter does this for its target's folder before it writes, at most once a minute
// per folder and process.
int removeOrphanTempFiles(const fs::path& folder);

// For tests of callers: every AtomicFileWriter for a target in `folder` fails at once with `error`,
// as on a read-only file system (which a test running as root cannot otherwise make). FileError::None
// ends it.
void injectSaveFailureForTests(const fs::path& folder, FileError error);

// Exclusive lock on "<target>.lock" for the time of one change of `target`, ordering writers of
// different processes (flock: it goes with the process). Not held when the lock file cannot be
// made; error() tells why.
class FileLock {
public:
    explicit FileLock(const fs::path& target);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool held() const { return fd_ >= 0; }
    FileError error() const { return error_; }

private:
    int fd_ = -1;
    FileError error_ = FileError::None;
};

// The whole file in one piece through AtomicFileWriter.
bool writeFileAtomic(const fs::path& path, std::string_view bytes, FileError* why = nullptr,
                     std::optional<mode_t> newMode = std::nullopt);

// Reads a whole regular file of at most `maxBytes`. nullopt (with the reason) when it cannot be
// read; a pipe, device or folder is refused without blocking on it.
inline constexpr std::size_t kDefaultReadLimit = std::size_t{64} << 20;
std::optional<std::string> readWholeFile(const fs::path& path, FileError* why = nullptr,
                                         std::size_t maxBytes = kDefaultReadLimit);

// Creates one folder (the parent must exist), or with `parents` the whole chain.
// An existing folder gives false with AlreadyExists (true with `parents`, like mkdir -p).
bool createFolder(const fs::path& path, bool parents = false, FileError* why = nullptr,
                  mode_t mode = 0777);

bool pathExists(const fs::path& path);   // anything at the path (a dangling symlink counts)
bool fileExists(const fs::path& path);   // a regular file (following symlinks)
bool folderExists(const fs::path& path); // a folder (following symlinks)
// The same for a path held as text, without making a path object of it (folder scans ask
// thousands of times).
bool pathExists(const char* path);
bool fileExists(const char* path);
bool folderExists(const char* path);
inline bool pathExists(const std::string& path) { return pathExists(path.c_str()); }
inline bool fileExists(const std::string& path) { return fileExists(path.c_str()); }
inline bool folderExists(const std::string& path) { return folderExists(path.c_str()); }

// Bytes available to the user on the file system holding `path`.
std::optional<std::uint64_t> freeBytes(const fs::path& path);
// The allocation unit (fragment size) of the file system holding `path`: every file takes a whole
// number of them.
std::optional<std::uint64_t> fragmentBytes(const fs::path& path);

// Case-insensitive (ASCII) wildcard match: '*' any run of bytes, '?' exactly one byte. A pattern that
// ends in ".*" also matches names without that last dot, so "*.*" matches every name.
bool wildcardMatch(std::string_view pattern, std::string_view name);

struct FolderEntry {
    std::string name;
    bool isFolder = false;
    // A regular file (links followed), as fileExists would say of it at the time of the listing.
    bool isFile = false;
    std::uint64_t size = 0;
};

// The entries of `folder` whose names match `pattern`, "." and ".." included, sorted by name without
// regard to case (ties by bytes). nullopt when the folder cannot be listed.
std::optional<std::vector<FolderEntry>> listFolder(const fs::path& folder, std::string_view pattern,
                                                    FileError* why = nullptr);

// Starts a program with exactly these arguments (args[0] is the program; without a '/' it is looked
// up in PATH). No shell is involved, so no argument is ever interpreted. With `workingFolder` the
// child starts there; the caller's current folder never changes.
struct StartedProgram {
    pid_t pid = -1;
};
std::optional<StartedProgram> startProgram(const std::vector<std::string>& args,
                                           const std::optional<fs::path>& workingFolder = std::nullopt,
                                           FileError* why = nullptr);
// Waits for a started program at most `timeoutMs` (negative: without limit). Returns its exit code
// (128 + signal when killed), or nullopt on time-out. After a result the pid is gone.
std::optional<int> waitProgram(const StartedProgram& p, int timeoutMs);
// Lets the program run on its own; its exit status is collected in the background so it leaves no
// zombie behind.
void detachProgram(const StartedProgram& p);

} // namespace zt::win
