/*
 * Does the file work of the platform layer: per-user and temporary folders, bounded reads, atomic
 * saves, wildcard listings and starting programs. A save goes through AtomicFileWriter, which
 * fills a temporary file beside the target, then syncs it and renames it over the target, so a
 * reader finds either the old or the new contents. System errors become FileError values, handed
 * back through optional `why` pointers; the writer also records its first failure for the thread.
 * Temporary names carry the process id, by which a later save in the same folder recognises and
 * removes what a dead process left.
 */
#include "win/files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <map>
#include <mutex>
#include <signal.h>
#include <pwd.h>
#include <random>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace zt::win {

namespace {

void setWhy(FileError* why, FileError e)
{
    if (why)
        *why = e;
}

std::string homeFolder()
{
    // An empty $HOME counts as unset; then the password database is asked. The result is empty
    // when neither names a folder, and callers test for that.
    if (const char* h = std::getenv("HOME"); h && *h)
        return h;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return {};
}

// Folds A to Z alone, whatever the locale, so the bytes of UTF-8 sequences pass unchanged.
char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Random suffix for temporary names; unpredictability matters more than speed here.
std::string randomSuffix()
{
    static std::mutex m;
    static std::mt19937_64 gen{std::random_device{}() ^
                               static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // The generator is shared by all threads and changes with each draw, so drawing needs the
    // lock.
    std::lock_guard<std::mutex> lock(m);
    std::string s;
    for (int i = 0; i < 10; ++i)
        s += alphabet[gen() % (sizeof(alphabet) - 1)];
    return s;
}

std::mutex& injectionMutex()
{
    static std::mutex m;
    return m;
}

// Allocated once and not freed, so it stays usable during static destruction at exit. Callers hold
// injectionMutex() while they use the map.
std::map<fs::path, FileError>& injectedFailures()
{
    static auto* failures = new std::map<fs::path, FileError>;
    return *failures;
}

// Looks the folder up by its canonical path, the form injectSaveFailureForTests() stores, so a
// relative path or a link to the folder finds the same entry. The test for an empty map spares
// ordinary saves the path resolution.
FileError injectedSaveFailure(const fs::path& folder)
{
    std::lock_guard<std::mutex> g(injectionMutex());
    const auto& all = injectedFailures();
    if (all.empty())
        return FileError::None;
    std::error_code ec;
    const fs::path key = fs::weakly_canonical(folder, ec);
    auto it = all.find(ec ? folder : key);
    return it == all.end() ? FileError::None : it->second;
}

// The owner pid of a temporary file of ours: ".<name>.tmp-<pid>-<suffix>"; 0 when the name is not one.
pid_t tempFileOwner(std::string_view name)
{
    if (name.size() < 2 || name.front() != '.')
        return 0;
    // The last marker counts, since the target's own name may contain ".tmp-" as well. In
    // ".settings.tmp-1234-aB3" it is found at 9, the rest is "1234-aB3", and the dash at 4 ends
    // the pid 1234.
    const std::size_t at = name.rfind(".tmp-");
    if (at == std::string_view::npos || at == 0)
        return 0;
    std::string_view rest = name.substr(at + 5);
    const std::size_t dash = rest.find('-');
    // `dash` is also the number of digits: nine at most keep the pid below 10^9, inside the range
    // of pid_t. A missing pid or suffix is refused.
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size() || dash > 9)
        return 0;
    long pid = 0;
    for (char c : rest.substr(0, dash)) {
        if (c < '0' || c > '9')
            return 0;
        pid = pid * 10 + (c - '0');
    }
    return pid > 0 ? static_cast<pid_t>(pid) : 0;
}

// write() may take fewer bytes than asked, so the loop goes on from where it stopped. On failure
// errno is left as write() set it, and AtomicFileWriter::write() reads it from there.
bool writeAll(int fd, std::string_view bytes)
{
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// A save sweeps its folder only when this process has not swept it within the minute: an orphan
// must be a minute old to go anyway, and a recorder saving thousands of files into one folder would
// otherwise read the whole folder again before every file.
bool orphanSweepDue(const fs::path& folder)
{
    using Clock = std::chrono::steady_clock;
    static std::mutex* mutex = new std::mutex;
    static auto* swept = new std::map<fs::path, Clock::time_point>;
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> g(*mutex);
    // Bounds the memory the map takes; clearing it costs no more than some sweeps made early.
    if (swept->size() > 4096)
        swept->clear();
    // try_emplace leaves the time of an existing entry alone, so `fresh` marks a first visit,
    // which is due at once.
    auto [it, fresh] = swept->try_emplace(folder, now);
    if (!fresh && now - it->second < std::chrono::minutes(1))
        return false;
    it->second = now;
    return true;
}

// A folder is private when it is a real folder (not a link), owned by us and closed to others.
bool isPrivateFolder(const fs::path& p, uid_t owner)
{
    struct stat st{};
    // lstat() looks at the link itself, so a link to a folder fails the S_ISDIR test. The mask 077
    // covers every group and other bit: 0700 passes, 0750 does not.
    if (::lstat(p.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == owner && (st.st_mode & 077) == 0;
}

} // namespace

const char* toString(FileError e)
{
    switch (e) {
    case FileError::None: return "no error";
    case FileError::AlreadyExists: return "already exists";
    case FileError::NotAFolder: return "not a folder";
    case FileError::IsAFolder: return "is a folder";
    case FileError::NotFound: return "not found";
    case FileError::AccessDenied: return "access denied";
    case FileError::ReadOnly: return "read-only file system";
    case FileError::NoSpace: return "no space left";
    case FileError::NameTooLong: return "name too long";
    case FileError::InvalidName: return "invalid name";
    case FileError::Unsafe: return "unsafe folder";
    case FileError::Io: return "input/output error";
    case FileError::NotARegularFile: return "not a regular file";
    case FileError::TooLarge: return "file too large";
    }
    return "unknown error";
}

// Related codes share one result, and a code not listed becomes Io. ELOOP maps to Unsafe because
// that is what open() with O_NOFOLLOW reports when it meets a symbolic link.
FileError fileErrorFromErrno(int err)
{
    switch (err) {
    case 0: return FileError::None;
    case EEXIST: return FileError::AlreadyExists;
    case ENOTDIR: return FileError::NotAFolder;
    case EISDIR: return FileError::IsAFolder;
    case ENOENT: return FileError::NotFound;
    case EACCES:
    case EPERM: return FileError::AccessDenied;
    case EROFS: return FileError::ReadOnly;
    case ENOSPC:
    case EDQUOT: return FileError::NoSpace;
    case ENAMETOOLONG: return FileError::NameTooLong;
    case ELOOP: return FileError::Unsafe;
    default: return FileError::Io;
    }
}

// The way back from FileError to errno. Where the forward mapping folds two codes into one,
// `saved` tells them apart: AccessDenied gives EPERM when `saved` is EPERM and EACCES otherwise.
// The kinds without a code of their own return `saved` unless it is 0, so an EMFILE behind Io is
// not lost.
int errnoOf(FileError e, int saved)
{
    switch (e) {
    case FileError::None: return 0;
    case FileError::AlreadyExists: return EEXIST;
    case FileError::NotAFolder: return ENOTDIR;
    case FileError::IsAFolder: return EISDIR;
    case FileError::NotFound: return ENOENT;
    case FileError::AccessDenied: return saved == EPERM ? EPERM : EACCES;
    case FileError::ReadOnly: return EROFS;
    case FileError::NoSpace: return saved == EDQUOT ? EDQUOT : ENOSPC;
    case FileError::NameTooLong: return ENAMETOOLONG;
    case FileError::Unsafe: return ELOOP;
    case FileError::TooLarge: return EFBIG;
    case FileError::NotARegularFile: return saved != 0 ? saved : EINVAL;
    case FileError::InvalidName: return saved != 0 ? saved : EINVAL;
    case FileError::Io: return saved != 0 ? saved : EIO;
    }
    return saved != 0 ? saved : EIO;
}

std::string systemErrorText(int err)
{
    // A "C" locale made for this call keeps the text the same whatever language the user has set.
    // The text is copied into the string before the locale is freed.
    locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    std::string text = c ? ::strerror_l(err, c) : "Unknown error";
    if (c)
        ::freelocale(c);
    return text;
}

std::string FileWriteFailure::text() const { return path.string() + ": " + reason(); }

namespace {
// One record per thread, so a failure on one thread neither shows on another nor overwrites its
// record. AtomicFileWriter::fail() sets it, and a later successful save leaves it standing until
// clearFileWriteFailure().
thread_local std::optional<FileWriteFailure> t_lastWriteFailure;
} // namespace

std::optional<FileWriteFailure> lastFileWriteFailure() { return t_lastWriteFailure; }

void clearFileWriteFailure() { t_lastWriteFailure.reset(); }

fs::path executableFolder()
{
    std::error_code ec;
    // The kernel's link names the running program whatever argv[0] or the working folder says.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return exe.parent_path();
}

fs::path userConfigFolder()
{
    // A relative $XDG_CONFIG_HOME is ignored, as the XDG base directory specification asks;
    // otherwise the result would depend on the working folder.
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x && x[0] == '/')
        return fs::path(x) / "zentrav";
    std::string home = homeFolder();
    if (home.empty())
        return {};
    return fs::path(home) / ".config" / "zentrav";
}

std::optional<fs::path> ensureUserConfigFolder(FileError* why)
{
    fs::path dir = userConfigFolder();
    if (dir.empty()) {
        setWhy(why, FileError::NotFound);
        return std::nullopt;
    }
    FileError e = FileError::None;
    // The mode is passed on to parents made on the way, so a new ~/.config is private too.
    if (!createFolder(dir, true, &e, 0700)) {
        setWhy(why, e);
        return std::nullopt;
    }
    setWhy(why, FileError::None);
    return dir;
}

std::optional<fs::path> userConfigFile(std::string_view relativeName, FileError* why)
{
    fs::path rel{std::string(relativeName)};
    // A zero byte would end the path early in a system call, and a ".." part could lead out of the
    // config folder, so either makes the name invalid. The path is only composed here; nothing is
    // created.
    bool ok = !relativeName.empty() && rel.is_relative() && relativeName.find('\0') == std::string_view::npos;
    for (const auto& part : rel)
        if (part == "..")
            ok = false;
    if (!ok) {
        setWhy(why, FileError::InvalidName);
        return std::nullopt;
    }
    fs::path dir = userConfigFolder();
    if (dir.empty()) {
        setWhy(why, FileError::NotFound);
        return std::nullopt;
    }
    setWhy(why, FileError::None);
    return dir / rel;
}

// Returns a folder closed to other users: the fixed name shared by this user's processes when it
// can be had, else a folder made for this process. The cached names are static, so the lock is
// held throughout and the result is returned as a copy.
std::optional<fs::path> privateTempFolder(FileError* why)
{
    static std::mutex m;
    static fs::path fallback;    // this process's own folder once the shared name proved unusable
    static fs::path fallbackFor; // the name it stands in for
    std::lock_guard<std::mutex> lock(m);

    const char* t = std::getenv("TMPDIR");
    // A relative $TMPDIR is passed over for /tmp. The view points into the environment or a
    // literal and is not kept; `namedFor` holds a copy for the next comparison.
    const std::string_view base = (t && *t && t[0] == '/') ? std::string_view(t) : std::string_view("/tmp");
    const uid_t me = ::geteuid();
    // The name follows from $TMPDIR and the user alone, and a program asks for the folder each time
    // it writes a file there: the name is made again only when either changes.
    static std::string namedFor;
    static uid_t namedForUser = 0;
    static fs::path named;
    if (named.empty() || namedFor != base || namedForUser != me) {
        namedFor = base;
        namedForUser = me;
        named = fs::path(namedFor) / ("zentrav-" + std::to_string(me));
    }
    const fs::path& dir = named;

    // Found as it was left the last time, or made now (and looked at again: another process may
    // have made it first).
    if (isPrivateFolder(dir, me)) {
        setWhy(why, FileError::None);
        return dir;
    }
    // EEXIST is no failure yet: it does not tell who made the entry or with what mode, so the
    // check that follows decides.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        setWhy(why, fileErrorFromErrno(errno));
        return std::nullopt;
    }
    if (isPrivateFolder(dir, me)) {
        setWhy(why, FileError::None);
        return dir;
    }
    // Someone else holds the name (or it is a link or open to others): use a folder of our own.
    if (!fallback.empty() && fallbackFor == dir && isPrivateFolder(fallback, me)) {
        setWhy(why, FileError::None);
        return fallback;
    }
    // mkdtemp() replaces the six X in place with a unique ending and makes the folder with mode
    // 0700. It is remembered with the name it stands in for, so later calls reuse it while that
    // name stays the same and the folder is still private.
    std::string templ = dir.string() + "-XXXXXX";
    if (!::mkdtemp(templ.data())) {
        setWhy(why, fileErrorFromErrno(errno));
        return std::nullopt;
    }
    fallback = templ;
    fallbackFor = dir;
    setWhy(why, FileError::None);
    return fallback;
}

// Leaves an empty file with mode 0600 and returns its path. The descriptor is closed, so the
// caller opens the file again by name.
std::optional<fs::path> createPrivateTempFile(std::string_view name, FileError* why)
{
    auto dir = privateTempFolder(why);
    if (!dir)
        return std::nullopt;
    fs::path p = *dir / sanitizeFileName(name);
    // O_EXCL refuses an entry that exists, whatever it is. The first time it is unlinked, which
    // removes a link and not its target; when the name is taken again on the second try,
    // AlreadyExists is reported.
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            setWhy(why, FileError::None);
            return p;
        }
        if (errno != EEXIST || attempt > 0)
            break;
        // An older file of the same name (or anything planted there): replace it.
        if (::unlink(p.c_str()) != 0 && errno != ENOENT)
            break;
    }
    setWhy(why, fileErrorFromErrno(errno));
    return std::nullopt;
}

std::string sanitizeFileName(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        // A zero byte is caught by the first test, before strchr() could match it with the end of
        // its list. Bytes from 0x80 up pass, which keeps UTF-8 text: "a/b: c." becomes "a_b_ c."
        // here and "a_b_ c" after the trim below.
        if (u < 0x20 || u == 0x7f || std::strchr("\\/:*?\"<>|", c))
            out += '_';
        else
            out += c;
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    // The limit is in bytes, as the usual Linux file systems count it, not in characters.
    if (out.size() > 255)
        out.resize(255);
    // Text of nothing but dots and spaces has been trimmed to nothing by now and becomes "_".
    if (out.empty() || out == "." || out == "..")
        out = "_";
    return out;
}

mode_t fileCreationMask()
{
    // The kernel reports the mask: setting it to learn it, as umask() alone can, would hand every
    // file another thread creates meanwhile the mask set, and two threads learning it at once would
    // leave the process with the other's.
    if (const std::optional<std::string> status = readWholeFile("/proc/self/status", nullptr, 64 << 10)) {
        unsigned mask = 0;
        // The leading newline ties the match to the start of a line, and 7 is the length of the
        // text searched for. The value is octal: "Umask: 0022" gives the mask 022.
        if (const std::size_t at = status->find("\nUmask:"); at != std::string::npos &&
            std::sscanf(status->c_str() + at + 7, " %o", &mask) == 1)
            return static_cast<mode_t>(mask & 0777);
    }
    // Kernels before 4.7 do not: then, one reader at a time, and for the moment it takes the mask
    // keeps what others create private rather than open.
    static std::mutex reading;
    std::lock_guard hold(reading);
    const mode_t mask = ::umask(0077);
    ::umask(mask);
    return mask;
}

// Prepares a save without touching the target: follows links, chooses the final mode and opens the
// temporary file. A failure is recorded through fail() instead of thrown, so callers learn of it
// from write(), commit() or error().
AtomicFileWriter::AtomicFileWriter(const fs::path& path, std::optional<mode_t> newMode)
{
    // Write beside the real file so that the rename replaces the target, not a symlink to it.
    m_target = path;
    struct stat st{};
    bool present = ::lstat(path.c_str(), &st) == 0;
    if (present && S_ISLNK(st.st_mode)) {
        std::error_code ec;
        fs::path resolved = fs::weakly_canonical(path, ec);
        if (!ec)
            m_target = resolved;
        // Looks again, now at the resolved name, so that `st` describes the real file and not the
        // link.
        present = ::stat(m_target.c_str(), &st) == 0;
    }
    // A bare file name has no parent path; "." puts the temporary file in the working folder,
    // where the target is.
    m_folder = m_target.parent_path();
    if (m_folder.empty())
        m_folder = ".";

    if (present) {
        if (S_ISDIR(st.st_mode)) {
            fail(FileError::IsAFolder, EISDIR);
            return;
        }
        // An existing file keeps its permissions. The rename puts a new file in its place, which
        // would otherwise have those of the temporary file.
        m_mode = st.st_mode & 07777;
    } else if (newMode) {
        m_mode = *newMode;
    } else {
        // The mode a plain open() with 0666 would give: with the mask 022 it is 0644. fchmod()
        // does not apply the mask, so it is taken off here.
        m_mode = 0666 & ~fileCreationMask();
    }

    if (const FileError injected = injectedSaveFailure(m_folder); injected != FileError::None) {
        fail(injected, 0);
        return;
    }
    // What a killed save left in this folder would otherwise stay there for good.
    if (orphanSweepDue(m_folder))
        removeOrphanTempFiles(m_folder);
    // tempFileOwner() parses this form to find abandoned files, so the two must change together.
    const std::string prefix = "." + m_target.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-";
    // Only a name already taken is worth another suffix; any other error ends the loop. The file
    // is opened with 0600 and gets its final mode in commit(), so unfinished contents stay closed
    // to others.
    for (int attempt = 0; attempt < 16 && m_fd < 0; ++attempt) {
        m_temp = m_folder / (prefix + randomSuffix());
        m_fd = ::open(m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_fd < 0 && errno != EEXIST)
            break;
    }
    if (m_fd < 0) {
        // errno is copied before further calls can change it. Clearing `m_temp` keeps the
        // destructor from unlinking a name this writer did not create.
        const int err = errno;
        m_temp.clear();
        fail(fileErrorFromErrno(err), err);
    }
}

// Without a successful commit() the temporary file is removed and the target stays as it was, also
// when the failing step was the close or the rename in commit().
AtomicFileWriter::~AtomicFileWriter()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_committed && !m_temp.empty())
        ::unlink(m_temp.c_str());
}

// The first failure is kept, since later ones tend to follow from it and would hide the cause.
// errnoOf() supplies a code when there is none: an injected NoSpace arrives with 0 and is recorded
// as ENOSPC.
void AtomicFileWriter::fail(FileError e, int err)
{
    if (m_error != FileError::None)
        return;
    m_error = e == FileError::None ? FileError::Io : e;
    m_systemError = errnoOf(m_error, err);
    t_lastWriteFailure = failure();
}

std::optional<FileWriteFailure> AtomicFileWriter::failure() const
{
    if (m_error == FileError::None)
        return std::nullopt;
    return FileWriteFailure{m_target, m_error, m_systemError};
}

bool AtomicFileWriter::write(const void* data, std::size_t size)
{
    if (!ok())
        return false;
    std::string_view bytes(static_cast<const char*>(data), size);
    // A budget of 0 or more imitates a disk that fills up; a negative one sets no limit. With 10
    // left, a write of 4 bytes leaves 6, and a write of 8 then puts down 6 bytes and fails with
    // NoSpace.
    if (m_budget >= 0 && static_cast<std::int64_t>(size) > m_budget) {
        writeAll(m_fd, bytes.substr(0, static_cast<std::size_t>(m_budget)));
        m_budget = 0;
        fail(FileError::NoSpace, ENOSPC);
        return false;
    }
    if (!writeAll(m_fd, bytes)) {
        const int err = errno;
        fail(fileErrorFromErrno(err), err);
        return false;
    }
    if (m_budget >= 0)
        m_budget -= static_cast<std::int64_t>(size);
    return true;
}

bool AtomicFileWriter::commit()
{
    // Repeating commit() after a success returns true and does nothing; after a failure it returns
    // false.
    if (!ok() || m_committed)
        return ok() && m_committed;
    // Mode and contents must be on disk before the rename; otherwise a crash could leave the
    // target's name on an empty or partial file.
    if (::fchmod(m_fd, m_mode) != 0 || ::fsync(m_fd) != 0) {
        const int err = errno;
        fail(fileErrorFromErrno(err), err);
        return false;
    }
    // The descriptor is given up before close() is called. Linux releases it even when close()
    // reports an error, and a second close in the destructor could hit a file another thread has
    // opened under the same number.
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) {
        const int err = errno;
        fail(fileErrorFromErrno(err), err);
        return false;
    }
    // rename() replaces the target in one step, but only within one file system, which is why the
    // temporary file is made in the target's folder.
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0) {
        const int err = errno;
        fail(fileErrorFromErrno(err), err);
        return false;
    }
    m_committed = true;
    // Make the rename itself durable.
    int dfd = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

// Stores the error under the canonical path, as injectedSaveFailure() looks it up. It meets
// writers constructed afterwards for that folder until FileError::None takes it out again.
void injectSaveFailureForTests(const fs::path& folder, FileError error)
{
    std::error_code ec;
    fs::path key = fs::weakly_canonical(folder, ec);
    if (ec)
        key = folder;
    std::lock_guard<std::mutex> g(injectionMutex());
    if (error == FileError::None)
        injectedFailures().erase(key);
    else
        injectedFailures()[key] = error;
}

// Returns how many files were removed; a folder that cannot be opened counts as 0.
int removeOrphanTempFiles(const fs::path& folder)
{
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return 0;
    const uid_t me = ::geteuid();
    const pid_t self = ::getpid();
    const std::time_t now = std::time(nullptr);
    int removed = 0;
    while (const dirent* e = ::readdir(dir)) {
        const pid_t owner = tempFileOwner(e->d_name);
        // Files of this process are passed over, because another of its threads may be writing one
        // now.
        if (owner == 0 || owner == self)
            continue;
        struct stat st{};
        // Looks the entry up in the open folder without following links, so the entry itself is
        // judged and not what it points to.
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // Only our own plain files, untouched for a minute (a save that is still writing keeps its
        // time fresh), whose process is gone.
        if (!S_ISREG(st.st_mode) || st.st_uid != me || now - st.st_mtime < 60)
            continue;
        // Signal 0 sends nothing and only asks whether the process exists. ESRCH alone says it is
        // gone; EPERM means it runs under another user, so the file stays.
        if (::kill(owner, 0) == 0 || errno != ESRCH)
            continue;
        if (::unlinkat(::dirfd(dir), e->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

// Locks "<target>.lock" and not the target, since a save replaces the target by a new file and a
// lock on the old one would not hold back those who open the new. flock() belongs to the open
// file, so two FileLock objects exclude each other within one process too, and a thread that takes
// a second one for the same target waits for itself.
FileLock::FileLock(const fs::path& target)
{
    fs::path lockPath = target;
    lockPath += ".lock";
    fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        error_ = fileErrorFromErrno(errno);
        return;
    }
    // Waits as long as another holder keeps the lock. A signal only restarts the wait; any other
    // error leaves `fd_` at -1 with the reason in `error_`.
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            error_ = fileErrorFromErrno(errno);
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
}

FileLock::~FileLock()
{
    if (fd_ >= 0)
        ::close(fd_); // closing drops the lock
}

bool writeFileAtomic(const fs::path& path, std::string_view bytes, FileError* why, std::optional<mode_t> newMode)
{
    AtomicFileWriter file(path, newMode);
    const bool ok = file.write(bytes) && file.commit();
    // Gives the writer's first error, or None after a success. On failure the writer's destructor
    // removes the temporary file.
    setWhy(why, file.error());
    return ok;
}

std::optional<std::string> readWholeFile(const fs::path& path, FileError* why, std::size_t maxBytes)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer that never comes.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        setWhy(why, fileErrorFromErrno(errno));
        return std::nullopt;
    }
    // Zeroed so that a failed fstat() does not pass for a folder below. Asking the descriptor and
    // not the path makes sure that the file checked is the file read.
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool folder = S_ISDIR(st.st_mode);
        ::close(fd);
        setWhy(why, folder ? FileError::IsAFolder : FileError::NotARegularFile);
        return std::nullopt;
    }
    // Refuses an oversized file before reading it. Files under /proc, such as the status file
    // fileCreationMask() reads, report size 0 and pass; the read loop holds them to the limit.
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        setWhy(why, FileError::TooLarge);
        return std::nullopt;
    }
    std::string out;
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Saved first, because close() may change errno.
            int err = errno;
            ::close(fd);
            setWhy(why, fileErrorFromErrno(err));
            return std::nullopt;
        }
        if (n == 0)
            break;
        // A file that grows while it is read is still held to the limit.
        if (static_cast<std::size_t>(n) > maxBytes - out.size()) {
            ::close(fd);
            setWhy(why, FileError::TooLarge);
            return std::nullopt;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    setWhy(why, FileError::None);
    return out;
}

// Tries the folder itself first and turns to its parents only on ENOENT, so the usual case takes
// one call. A folder that is already there is a success with `parents` and AlreadyExists without.
bool createFolder(const fs::path& path, bool parents, FileError* why, mode_t mode)
{
    if (path.empty()) {
        setWhy(why, FileError::InvalidName);
        return false;
    }
    if (::mkdir(path.c_str(), mode) == 0) {
        setWhy(why, FileError::None);
        return true;
    }
    int err = errno;
    if (err == EEXIST) {
        // folderExists() follows links, so a link to a folder counts as the folder.
        if (!folderExists(path)) {
            setWhy(why, FileError::NotAFolder);
            return false;
        }
        setWhy(why, parents ? FileError::None : FileError::AlreadyExists);
        return parents;
    }
    if (err == ENOENT && parents) {
        // For "a/b/" parent_path() would answer "a/b", the same folder again; without the trailing
        // slash it answers "a".
        std::string s = path.lexically_normal().string();
        while (s.size() > 1 && s.back() == '/')
            s.pop_back();
        fs::path parent = fs::path(s).parent_path();
        // Ends the recursion: a bare relative name has an empty parent, and the root is its own
        // parent.
        if (!parent.empty() && parent.string() != s) {
            if (!createFolder(parent, true, why, mode))
                return false;
            // One more try only: a file system that refuses new folders (/proc) keeps answering
            // "not found" however often its parent is made.
            err = ::mkdir(path.c_str(), mode) == 0 ? 0 : errno;
            // EEXIST here means that the folder appeared since the first try, perhaps made by
            // another process, and that is just as good.
            if (err == 0 || (err == EEXIST && folderExists(path))) {
                setWhy(why, FileError::None);
                return true;
            }
            // Something other than a folder holds the name; ENOTDIR maps to NotAFolder, the same
            // answer as after the first mkdir().
            if (err == EEXIST)
                err = ENOTDIR;
        }
    }
    setWhy(why, fileErrorFromErrno(err));
    return false;
}

// Looks at the entry itself, so a link whose target is missing still exists here. fileExists() and
// folderExists() follow links and judge the target.
bool pathExists(const char* path)
{
    struct stat st{};
    return ::lstat(path, &st) == 0;
}

bool fileExists(const char* path)
{
    struct stat st{};
    return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool folderExists(const char* path)
{
    struct stat st{};
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool pathExists(const fs::path& path) { return pathExists(path.c_str()); }
bool fileExists(const fs::path& path) { return fileExists(path.c_str()); }
bool folderExists(const fs::path& path) { return folderExists(path.c_str()); }

std::optional<std::uint64_t> freeBytes(const fs::path& path)
{
    struct statvfs sv{};
    if (::statvfs(path.c_str(), &sv) != 0)
        return std::nullopt;
    // f_bavail leaves out the blocks reserved for root, and it is counted in units of f_frsize,
    // not f_bsize. Both are widened before multiplying, so the product is not cut to 32 bits.
    return static_cast<std::uint64_t>(sv.f_bavail) * static_cast<std::uint64_t>(sv.f_frsize);
}

std::optional<std::uint64_t> fragmentBytes(const fs::path& path)
{
    struct statvfs sv{};
    // A size of 0 is reported as unknown, so a caller can divide by the result.
    if (::statvfs(path.c_str(), &sv) != 0 || sv.f_frsize == 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(sv.f_frsize);
}

namespace {
bool matchFrom(std::string_view p, std::string_view n)
{
    // Iterative match with one backtrack point for the last '*' seen.
    std::size_t pi = 0, ni = 0, starP = std::string_view::npos, starN = 0;
    while (ni < n.size()) {
        // The last test keeps a '*' in the pattern a wildcard even where the name has a '*' of its
        // own.
        if (pi < p.size() && (p[pi] == '?' || lowerAscii(p[pi]) == lowerAscii(n[ni])) && p[pi] != '*') {
            ++pi;
            ++ni;
        } else if (pi < p.size() && p[pi] == '*') {
            // A star takes no characters at first; `starN` is where its share of the name ends.
            starP = pi++;
            starN = ni;
        } else if (starP != std::string_view::npos) {
            // On a mismatch the last star takes one more character and the pattern after it is
            // tried again. For "a*b" on "axbxb" the b at 2 matches too early, the x at 3 leads
            // back here, and the star grows until the b at 4 ends both.
            pi = starP + 1;
            ni = ++starN;
        } else {
            return false;
        }
    }
    // The name is used up: stars left in the pattern match nothing, and anything else left makes
    // the match fail.
    while (pi < p.size() && p[pi] == '*')
        ++pi;
    return pi == p.size();
}
} // namespace

bool wildcardMatch(std::string_view pattern, std::string_view name)
{
    if (matchFrom(pattern, name))
        return true;
    // As on DOS, a final ".*" also fits names without a dot: "*.*" matches "README" by way of "*",
    // and "read*.*" by way of "read*".
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
        name.find('.') == std::string_view::npos)
        return matchFrom(pattern.substr(0, pattern.size() - 2), name);
    return false;
}

// Returns the entries whose names fit the pattern, sorted. "." and ".." are treated like other
// names, so they are listed when the pattern fits them.
std::optional<std::vector<FolderEntry>> listFolder(const fs::path& folder, std::string_view pattern, FileError* why)
{
    DIR* d = ::opendir(folder.c_str());
    if (!d) {
        setWhy(why, fileErrorFromErrno(errno));
        return std::nullopt;
    }
    int dfd = ::dirfd(d);
    std::vector<FolderEntry> out;
    while (dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        if (!wildcardMatch(pattern, name))
            continue;
        FolderEntry fe;
        fe.name = std::string(name);
        struct stat st{};
        // Follows links, so a link to a folder is listed as a folder. When that fails, as for a
        // link without a target, the type readdir() gave has to do.
        if (::fstatat(dfd, e->d_name, &st, 0) == 0) {
            fe.isFolder = S_ISDIR(st.st_mode);
            fe.isFile = S_ISREG(st.st_mode);
            fe.size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
        } else {
            fe.isFolder = e->d_type == DT_DIR;
        }
        out.push_back(std::move(fe));
    }
    ::closedir(d);
    // Orders by name without regard to ASCII case, a shorter name before a longer one that begins
    // with it. Names that differ only in case are settled by their bytes, which gives "A.txt",
    // "a.txt", "B.txt" whatever order the folder was read in.
    std::sort(out.begin(), out.end(), [](const FolderEntry& a, const FolderEntry& b) {
        std::size_t n = std::min(a.name.size(), b.name.size());
        for (std::size_t i = 0; i < n; ++i) {
            char x = lowerAscii(a.name[i]), y = lowerAscii(b.name[i]);
            if (x != y)
                return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        }
        if (a.name.size() != b.name.size())
            return a.name.size() < b.name.size();
        return a.name < b.name;
    });
    setWhy(why, FileError::None);
    return out;
}

std::optional<StartedProgram> startProgram(const std::vector<std::string>& args,
                                           const std::optional<fs::path>& workingFolder, FileError* why)
{
    if (args.empty() || args[0].empty()) {
        setWhy(why, FileError::InvalidName);
        return std::nullopt;
    }
    // The pointers lead into `args`, which outlives the spawn call. The cast is there because the
    // interface takes char*, although it does not write through it.
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Changes the folder in the child alone and before the program is loaded, so a relative
    // program path with a slash is looked up from the new folder.
    if (workingFolder)
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder->c_str());

    pid_t pid = -1;
    // As in a shell, a name without a slash is searched for in $PATH. Both spawn functions return
    // the error code themselves, so `rc` and not errno is mapped.
    bool viaPath = args[0].find('/') == std::string::npos;
    int rc = viaPath ? ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ)
                     : ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        setWhy(why, fileErrorFromErrno(rc));
        return std::nullopt;
    }
    setWhy(why, FileError::None);
    // Once it ends, the child remains as a zombie until waitProgram() or detachProgram() collects
    // it.
    return StartedProgram{pid};
}

namespace {
// Follows the shell convention for a program ended by a signal: SIGKILL, 9, gives 137.
int exitCodeOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}
} // namespace

// A negative time-out blocks in waitpid(); any other polls about every 2 ms until the deadline. An
// empty result means that time ran out or that the process cannot be waited for, which includes
// one already collected.
std::optional<int> waitProgram(const StartedProgram& p, int timeoutMs)
{
    if (p.pid <= 0)
        return std::nullopt;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(p.pid, &status, timeoutMs < 0 ? 0 : WNOHANG);
        if (r == p.pid)
            return exitCodeOf(status);
        if (r < 0 && errno != EINTR)
            return std::nullopt;
        // Tested after waitpid(), so a time-out of 0 still looks once.
        if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        if (r == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Hands the child to a background thread that collects its exit status, so that no zombie remains.
// waitProgram() must not be used for it afterwards, as both would compete for the one status. The
// thread gets its own copy of the pid because it may outlive `p`.
void detachProgram(const StartedProgram& p)
{
    if (p.pid <= 0)
        return;
    pid_t pid = p.pid;
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

} // namespace zt::win
