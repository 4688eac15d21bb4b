#include "model/ZTFileHelpers.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <link.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "com/bstr.h"
#include "com/create.h"
#include "model/ZTSystemServices.h"
#include "sigformat.h"
#include "uicore/uiservices.h"
#include "vornbuffer.h"
#include "vornids.h"
#include "win/files.h"
#include "win/pages.h"

// The build passes the project's version ("a.b.c.d": major, minor, build, patch).
#ifndef ZT_PROJECT_VERSION
#define ZT_PROJECT_VERSION ""
#endif

namespace {

constexpr zt::ui::StringId kStrProductName{123};
constexpr zt::ui::StringId kStrNotSignalFile{33044};
constexpr zt::ui::StringId kStrCannotOpenFile{33045};
constexpr zt::ui::StringId kStrBetaMark{33107};

std::string TextOf(zt::ui::StringId id, const char* fallback) { return zt::ui::findString(id).value_or(fallback); }

// The message with its first `placeholder` replaced by `path` as it stands: a path is never a format.
void ShowWithPath(zt::ui::StringId id, const char* fallback, std::string_view placeholder, const std::string& path)
{
    std::string text = TextOf(id, fallback);
    if (const auto at = text.find(placeholder); at != std::string::npos)
        text.replace(at, placeholder.size(), path);
    zt::ui::messageBox(text);
}

// Closes the descriptor on every way out.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Opens a regular file for reading. Anything else (a folder, a pipe that would block, a device)
// cannot be opened as a signal file.
int OpenRegularFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL; // opened, so it is there: never report it as missing
        return -1;
    }
    return fd;
}

// Reads up to `size` bytes, as many as the file has.
std::size_t ReadUpTo(int fd, char* out, std::size_t size)
{
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, out + got, size - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    return got;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The path's components between separators, empty ones dropped.
std::vector<std::string_view> Components(std::string_view path)
{
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && IsSeparator(path[i]))
            ++i;
        std::size_t end = i;
        while (end < path.size() && !IsSeparator(path[end]))
            ++end;
        if (end > i)
            parts.push_back(path.substr(i, end - i));
        i = end;
    }
    return parts;
}

// Appends `parts` to `out`, dropping "." and letting ".." take back the component before it. A
// ".." that has nothing to take back stays in a relative path and is dropped at a root.
void Resolve(const std::vector<std::string_view>& parts, bool rooted, std::vector<std::string>* out)
{
    for (std::string_view part : parts) {
        if (part == ".")
            continue;
        if (part == "..") {
            if (!out->empty() && out->back() != "..")
                out->pop_back();
            else if (!rooted)
                out->emplace_back("..");
            continue;
        }
        out->emplace_back(part);
    }
}

// The root of a path from its leading separators: none, "/", or "//" for a network path.
std::string_view RootOf(std::string_view path)
{
    std::size_t lead = 0;
    while (lead < path.size() && IsSeparator(path[lead]))
        ++lead;
    return lead == 0 ? std::string_view{} : lead == 1 ? std::string_view{"/"} : std::string_view{"//"};
}

std::string CurrentFolder()
{
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    return ec ? std::string() : cwd.string();
}

constexpr std::string_view kPathBlanks = " \t\r\n\v\f";

// Whether a path is in the form Normalize gives already: no blanks at its ends, '/' separators
// only, a root of at most two of them, no empty, "." or ".." component and no separator at the
// end. The paths the program builds itself are; the folder scans normalise each such path over
// and over.
bool IsNormal(std::string_view path)
{
    if (path.empty() || kPathBlanks.find(path.front()) != std::string_view::npos ||
        kPathBlanks.find(path.back()) != std::string_view::npos || path.find('\\') != std::string_view::npos)
        return false;
    std::size_t i = path.size() >= 2 && path[0] == '/' && path[1] == '/' ? 2 : path[0] == '/' ? 1 : 0;
    if (i == path.size())
        return i > 0;
    while (true) {
        const std::size_t end = std::min(path.find('/', i), path.size());
        const std::string_view part = path.substr(i, end - i);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (end == path.size())
            return true;
        i = end + 1;
    }
}

template <class Base>
std::string Normalize(const std::string& input, const Base& base)
{
    if (IsNormal(input))
        return input;
    constexpr std::string_view kBlanks = kPathBlanks;
    std::string_view path = input;
    const auto first = path.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    path = path.substr(first, path.find_last_not_of(kBlanks) - first + 1);

    std::string root(RootOf(path));
    const std::vector<std::string_view> parts = Components(path);
    std::vector<std::string> out;
    if (root.empty() && !parts.empty() && (parts.front() == "." || parts.front() == "..")) {
        const std::string from = base();
        root = RootOf(from);
        Resolve(Components(from), !root.empty(), &out);
    }
    Resolve(parts, !root.empty(), &out);

    std::string result = root;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i > 0)
            result += '/';
        result += out[i];
    }
    return result.empty() ? std::string(".") : result;
}

} // namespace

// ---- signal files ---------------------------------------------------------------------------------

int SignalFileVersionOf(const void* head, std::size_t size)
{
    namespace sig = zt::datrell::sig;
    if (size < sig::field::Magic.width)
        return 0;
    const char* bytes = static_cast<const char*>(head);
    const std::string_view magic(bytes, ::strnlen(bytes, sig::field::Magic.width));
    const auto known = std::find(sig::kVersions.begin(), sig::kVersions.end(), magic);
    if (known == sig::kVersions.end())
        return 0;
    // The list runs oldest first: V.1.20, the fourteen V.2.xx, V.3.00, Win V.1.00.
    static_assert(sig::kVersions.size() == 17 && sig::kVersions[0] == "ZT V.1.20" &&
                  sig::kVersions[1].starts_with("ZT V.2.") && sig::kVersions[14].starts_with("ZT V.2.") &&
                  sig::kVersions[15] == "ZT V.3.00" && sig::kVersions[16] == "ZT Win V.1.00");
    const auto index = known - sig::kVersions.begin();
    if (index == 0)
        return 1;
    if (index <= 14)
        return 2;
    return index == 15 ? 3 : 40;
}

int GetSignalFileVersion(const std::string& pathIn)
{
    std::string path = pathIn;
    if (!path.empty() && path.front() == '"') {
        const auto last = path.rfind('"');
        path = last > 0 ? path.substr(1, last - 1) : path.substr(1);
    }
    const FileDescriptor file(OpenRegularFile(path));
    if (file.get() < 0) {
        ShowWithPath(kStrCannotOpenFile, "Cannot open %1 file.", "%1", path);
        return 0;
    }
    std::array<char, zt::datrell::sig::field::Magic.width> head{};
    const std::size_t got = ReadUpTo(file.get(), head.data(), head.size());
    if (const int version = SignalFileVersionOf(head.data(), got))
        return version;
    ShowWithPath(kStrNotSignalFile, "<%s> is not a Zentrav signal file.", "%s", path);
    return 0;
}

bool ProbeSignalFileHeader(const std::string& path, int64_t* preTrigger, int64_t* postTrigger, int32_t* records)
{
    return ProbeSignalFileHeader(path, ZTGetSystemServices().GetSampleMemoryBudget(), preTrigger, postTrigger,
                                 records);
}

bool ProbeSignalFileHeader(const std::string& path, int64_t budget, int64_t* preTrigger, int64_t* postTrigger,
                           int32_t* records)
{
    *preTrigger = 0;
    *postTrigger = 0;
    *records = 0;
    const auto name = zt::com::bstrFromPath(path);
    if (!name)
        return false;
    ComPtr<IVornBuffer> buffer;
    if (FAILED(CoCreateInstance(CLSID_VornBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffer, buffer.putVoid())) ||
        !buffer)
        return false;
    BufferDesc desc;
    if (FAILED(buffer->GetBufferDescFromHeader(name->get(), &desc)))
        return false;
    buffer = nullptr;

    return ProbeSignalLayout(desc.size, desc.records, desc.start, desc.finish, budget, preTrigger, postTrigger,
                             records);
}

bool ProbeSignalLayout(int64_t size, int32_t recordCount, double start, double finish, int64_t budget,
                       int64_t* preTrigger, int64_t* postTrigger, int32_t* records)
{
    *preTrigger = 0;
    *postTrigger = 0;
    *records = 0;
    // A header from a damaged or hostile file must not divide by zero or overflow.
    const double span = finish - start;
    if (size <= 0 || recordCount < 1 || !std::isfinite(start) || !std::isfinite(span) || !(span > 0.0))
        return false;
    const double pre = std::round(-(static_cast<double>(size) * start / span));
    if (!std::isfinite(pre) || pre < static_cast<double>(std::numeric_limits<int64_t>::min() / 2) ||
        pre > static_cast<double>(std::numeric_limits<int64_t>::max() / 2))
        return false;
    const int64_t preSamples = static_cast<int64_t>(pre);
    int64_t post = 0;
    if (__builtin_sub_overflow(size, preSamples, &post))
        return false;

    int64_t bytes = 0;
    if (__builtin_mul_overflow(size, static_cast<int64_t>(recordCount), &bytes) ||
        __builtin_mul_overflow(bytes, int64_t{4}, &bytes))
        return false;
    *preTrigger = preSamples;
    *postTrigger = post;
    *records = recordCount;
    return bytes <= budget;
}

namespace {

// The header's identifying fields: the version text at its start and the check word.
constexpr size_t kHeaderBytes = 512;
constexpr size_t kMagicBytes = 14;
constexpr size_t kCheckOffset = 285;
constexpr uint16_t kCheckWord = 26;

} // namespace

ZTSignalFileFault ZTCheckSignalFileHeader(const void* data, size_t size)
{
    if (!data || size < kHeaderBytes)
        return ZTSignalFileFault::NotSignalFile;
    const auto* head = static_cast<const unsigned char*>(data);
    const uint16_t check = static_cast<uint16_t>(head[kCheckOffset] | head[kCheckOffset + 1] << 8);
    if (check != kCheckWord)
        return ZTSignalFileFault::NotSignalFile;
    if (SignalFileVersionOf(head, size) == 0) {
        std::string magic(reinterpret_cast<const char*>(head), kMagicBytes);
        if (const auto zero = magic.find('\0'); zero != std::string::npos)
            magic.resize(zero);
        // A header of the family that names a version this program does not know.
        return magic.rfind("ZT ", 0) == 0 && magic.find("V.") != std::string::npos
                   ? ZTSignalFileFault::UnsupportedVersion
                   : ZTSignalFileFault::NotSignalFile;
    }
    return ZTSignalFileFault::None;
}

ZTSignalFileFault ZTCheckSignalFile(const std::string& path)
{
    // Opened, not only examined: a FIFO put in place of the file must not block the read.
    const FileDescriptor file(OpenRegularFile(path));
    if (file.get() < 0)
        return errno == ENOENT ? ZTSignalFileFault::NotFound : ZTSignalFileFault::Unreadable;
    char head[kHeaderBytes] = {};
    return ZTCheckSignalFileHeader(head, ReadUpTo(file.get(), head, sizeof head));
}

ZTSignalFileFault ZTSignalFileLoadFault(const std::string& path)
{
    const ZTSignalFileFault fault = ZTCheckSignalFile(path);
    return fault == ZTSignalFileFault::None ? ZTSignalFileFault::DamagedHeader : fault;
}

bool IsReadableRegularFile(const std::string& path)
{
    return FileDescriptor(OpenRegularFile(path)).get() >= 0;
}

std::string ZTSignalFileFaultText(const std::string& path, ZTSignalFileFault fault)
{
    const char* reason = "";
    switch (fault) {
    case ZTSignalFileFault::None: reason = "no fault"; break;
    case ZTSignalFileFault::NotFound: reason = "file not found"; break;
    case ZTSignalFileFault::Unreadable: reason = "the file cannot be read"; break;
    case ZTSignalFileFault::NotSignalFile: reason = "not a signal file"; break;
    case ZTSignalFileFault::UnsupportedVersion: reason = "unsupported signal-file version"; break;
    // The header reader also refuses a header whose samples lie past the end of the file.
    case ZTSignalFileFault::DamagedHeader: reason = "damaged header, or the file is shorter than its header says"; break;
    }
    return path + ": " + reason;
}

std::string SignalFileTooLargeMessage(const std::string& path, int64_t samplesPerRecord, int32_t records,
                                      int64_t budget)
{
    int64_t bytes = 0;
    const bool sized = !__builtin_mul_overflow(samplesPerRecord, static_cast<int64_t>(records), &bytes) &&
                       !__builtin_mul_overflow(bytes, int64_t{4}, &bytes);
    char numbers[256];
    std::snprintf(numbers, sizeof numbers,
                  "%d record(s) of %lld samples need %s%lld bytes of sample memory, more than the budget of %lld bytes",
                  static_cast<int>(records), static_cast<long long>(samplesPerRecord), sized ? "" : "more than ",
                  static_cast<long long>(sized ? bytes : INT64_MAX), static_cast<long long>(budget));
    return "Cannot load \"" + path + "\": its " + numbers +
           ". The budget is the deep-memory buffer size, set when the program starts: 4 bytes for every sample "
           "of the boards' memory.";
}

// ---- paths and folders ----------------------------------------------------------------------------

std::string NormalizePath(const std::string& path) { return Normalize(path, CurrentFolder); }

std::string NormalizePath(const std::string& path, const std::string& base)
{
    return Normalize(path, [&base] { return base; });
}

bool CreateFolderTree(std::string& path)
{
    const std::string folder = NormalizePath(path);
    path.clear();
    if (folder.empty())
        return false;
    // With parents an existing folder is a success; a file at the path or on the way is not.
    zt::win::FileError why = zt::win::FileError::None;
    if (!zt::win::createFolder(folder, true, &why))
        return false;
    path = folder.back() == '/' ? folder : folder + '/';
    return true;
}

int32_t FreeFolderEntriesAfter(std::size_t entries)
{
    if (entries >= static_cast<std::size_t>(kZTFolderEntryLimit))
        return 0;
    return kZTFolderEntryLimit - static_cast<int32_t>(entries);
}

int32_t GetFreeFolderEntryCount(const std::string& folder)
{
    const auto entries = zt::win::listFolder(NormalizePath(folder), "*.*");
    return FreeFolderEntriesAfter(entries ? entries->size() : 0);
}

namespace {

// The nearest folder or file on the way up from `path` that exists; empty when none does.
std::filesystem::path NearestExisting(const std::string& path)
{
    std::filesystem::path at = NormalizePath(path);
    if (at.empty())
        at = ".";
    while (!zt::win::folderExists(at) && !zt::win::fileExists(at)) {
        std::filesystem::path parent = at.parent_path();
        if (parent.empty())
            parent = ".";
        if (parent == at)
            return {};
        at = std::move(parent);
    }
    return at;
}

} // namespace

int64_t GetFreeDiskSpace(const std::string& path)
{
    const std::filesystem::path at = NearestExisting(path);
    const auto free = at.empty() ? std::nullopt : zt::win::freeBytes(at);
    if (!free)
        return -1;
    return static_cast<int64_t>(std::min<uint64_t>(*free, static_cast<uint64_t>(std::numeric_limits<int64_t>::max())));
}

int64_t GetClusterSize(const std::string& path)
{
    const std::filesystem::path at = NearestExisting(path);
    const auto unit = at.empty() ? std::nullopt : zt::win::fragmentBytes(at);
    return unit && *unit <= uint64_t{1} << 30 ? static_cast<int64_t>(*unit) : 0;
}

int NumberedFileIndex(std::string_view name, std::size_t star)
{
    constexpr std::size_t kDigits = 4;
    if (star > name.size() || name.size() - star < kDigits)
        return -1;
    int number = 0;
    for (const char c : name.substr(star, kDigits)) {
        if (c < '0' || c > '9')
            return -1;
        number = number * 10 + (c - '0');
    }
    return number;
}

int32_t CountNumberedFiles(const std::string& patternIn)
{
    // Only the folder is normalised: the name part is kept as given, blanks and all, because the
    // files are later opened by names built from that same mask.
    const auto cut = patternIn.find_last_of("/\\");
    const std::string folder = cut == std::string::npos ? "." : NormalizePath(patternIn.substr(0, cut + 1));
    const std::string mask = cut == std::string::npos ? patternIn : patternIn.substr(cut + 1);
    if (folder.empty())
        return 0;
    const auto star = mask.find('*');
    if (star == std::string::npos)
        return 0;
    const auto entries = zt::win::listFolder(folder, mask);
    if (!entries)
        return 0;

    std::vector<bool> present(kZTFolderEntryLimit, false);
    for (const zt::win::FolderEntry& e : *entries)
        if (const int number = NumberedFileIndex(e.name, star); number >= 0)
            present[static_cast<std::size_t>(number)] = true;
    int32_t run = 0;
    while (run < kZTFolderEntryLimit && present[static_cast<std::size_t>(run)])
        ++run;
    return run;
}

// ---- memory ---------------------------------------------------------------------------------------

void* ReallocPages(void* block, std::size_t bytes)
{
    if (block)
        zt::win::releasePages(block);
    if (bytes == 0)
        return nullptr;
    return zt::win::commitPages(bytes);
}

// ---- versions -------------------------------------------------------------------------------------

std::string ZTFormatVersionText(int a, int b, int c, int d, bool oneLine)
{
    bool beta = false;
    if (b % 2 != 0) {
        ++b;
        beta = true;
    } else if (d % 2 != 0) {
        ++d;
        beta = true;
    }
    char version[64];
    std::snprintf(version, sizeof version, "%d.%02d", a, b);
    std::string suffix;
    if (d != 0) {
        char patch[32];
        // The patch format (string 33113) stays fixed: a text from a table is never used as a format.
        std::snprintf(patch, sizeof patch, ".%02d", d);
        suffix = patch;
    } else {
        suffix = " ";
    }
    if (beta)
        suffix += TextOf(kStrBetaMark, " (Beta) ");
    const std::string product = TextOf(kStrProductName, "Zentrav");
    if (oneLine)
        return product + " ver. " + version + suffix + " ";
    return product + "\nVersion " + version + suffix + " (Build " + std::to_string(c) + ")";
}

std::string GetVersionText(bool oneLine)
{
    const std::string_view text = ZT_PROJECT_VERSION;
    if (text.empty())
        return {};
    // A version that cannot be read counts as 0.00, build 1.
    int n[4] = {0, 0, 1, 0};
    int m[4] = {0, 0, 0, 0};
    if (std::sscanf(ZT_PROJECT_VERSION, "%d.%d.%d.%d", &m[0], &m[1], &m[2], &m[3]) >= 1)
        std::copy(std::begin(m), std::end(m), std::begin(n));
    return ZTFormatVersionText(n[0], n[1], n[2], n[3], oneLine);
}

uint32_t ZTParseComponentVersion(std::string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9' || (i > 0 && text[i - 1] >= '0' && text[i - 1] <= '9'))
            continue;
        uint32_t major = 0, minor = 0;
        size_t j = i;
        for (; j < text.size() && text[j] >= '0' && text[j] <= '9' && major <= 0xFFFF; ++j)
            major = major * 10 + static_cast<uint32_t>(text[j] - '0');
        if (j + 1 >= text.size() || text[j] != '.' || text[j + 1] < '0' || text[j + 1] > '9')
            continue;
        for (++j; j < text.size() && text[j] >= '0' && text[j] <= '9' && minor <= 0xFFFF; ++j)
            minor = minor * 10 + static_cast<uint32_t>(text[j] - '0');
        if (major > 0xFFFF || minor > 0xFFFF)
            return 0;
        return major << 16 | minor;
    }
    return 0;
}

uint32_t GetDllVersion(const std::string& library)
{
    // Each library by the name the dynamic linker knows it (its major version is part of it) and
    // where it keeps its version text: a function that answers it, or the text itself.
    struct Known {
        std::string_view name;
        const char* soname;
        const char* symbol;
        bool function;
    };
    static constexpr Known kKnown[] = {{"qt6core", "libQt6Core.so.6", "qVersion", true},
                                       {"fftw3f", "libfftw3f.so.3", "fftwf_version", false}};
    std::string name;
    for (char c : library)
        name += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (std::string_view suffix : {".dll", ".so"})
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            name.resize(name.size() - suffix.size());
    const auto known = std::find_if(std::begin(kKnown), std::end(kKnown), [&](const Known& k) { return k.name == name; });
    if (known == std::end(kKnown))
        return 0;
    void* handle = ::dlopen(known->soname, RTLD_LAZY | RTLD_LOCAL);
    if (!handle)
        return 0;
    uint32_t version = 0;
    if (void* symbol = ::dlsym(handle, known->symbol)) {
        const char* text = nullptr;
        if (known->function) {
            using VersionText = const char* (*)();
            text = reinterpret_cast<VersionText>(symbol)();
        } else {
            text = static_cast<const char*>(symbol);
        }
        if (text)
            version = ZTParseComponentVersion(text);
    }
    ::dlclose(handle);
    return version;
}

bool GetFileVersionText(std::string* text, const std::string& path)
{
    // Every shared library of the project exports this (cmake/ZtModuleVersion.cpp.in): its fixed
    // version as (major << 16 | minor, build << 16 | patch).
    using ModuleVersion = void (*)(uint32_t* high, uint32_t* low);
    text->clear();
    if (path.empty())
        return false;
    // Only a library the process already holds is asked; nothing is loaded from the path.
    void* handle = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        return false;
    bool found = false;
    link_map* library = nullptr;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &library) == 0 && library) {
        void* symbol = ::dlsym(handle, "ZtGetModuleVersion");
        Dl_info info{};
        link_map* owner = nullptr;
        // The lookup also searches the library's dependencies: only its own export counts.
        if (symbol && ::dladdr1(symbol, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) != 0 &&
            owner == library) {
            uint32_t high = 0, low = 0;
            reinterpret_cast<ModuleVersion>(symbol)(&high, &low);
            char out[48];
            std::snprintf(out, sizeof out, "%u.%02u.%02u", high >> 16, high & 0xFFFFu, low >> 16);
            *text = out;
            found = true;
        }
    }
    ::dlclose(handle);
    return found;
}
