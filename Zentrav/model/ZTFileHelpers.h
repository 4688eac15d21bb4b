#pragma once
// Helpers around the files the program opens.
// Helpers around the files and folders the program works with, and the program's version texts.
// They keep no state. GetSignalFileVersion shows its message boxes and so belongs to the GUI
// thread; every other function reports by its result and may run on any thread.
//
// Paths use '/'; a '\' in a path is read as a separator too, because old setup files and the
// default folders (".\Signal Files", ".\Autosave") still carry them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Folders are taken to hold at most this many entries ("." and ".." included); multi-file
// playback counts on it.
inline constexpr int32_t kZTFolderEntryLimit = 65000;

// The signal-file version of a file by its first 14 bytes (up to the first zero byte, exact and
// case-sensitive): 1 (V.1.20), 2 (V.2.xx), 3 (V.3.00) or 40 (Win V.1.00). 0 after a message box
// "Cannot open <path> file." or "<<path>> is not a Zentrav signal file.". A path that begins with
// '"' is cut to the text between the first character and the last '"'. GUI thread only.
int GetSignalFileVersion(const std::string& path);
// True when `path` opens as a regular file for reading; a FIFO or device is refused at once.
bool IsReadableRegularFile(const std::string& path);
// The code of a file's first bytes as above, without a message: 0 for anything else, and for
// fewer than 14 bytes.
int SignalFileVersionOf(const void* head, std::size_t size);

// Reads a signal file's header without its samples: the record count and the samples before and
// after the trigger. True when the whole file fits the sample-memory budget. False with all three 0
// when the file cannot be read, is no signal file or describes an impossible layout (no samples,
// no records, an empty or reversed time axis, a byte size past 64 bits); false with the header's
// values when it is readable but too large for the budget.
bool ProbeSignalFileHeader(const std::string& path, int64_t* preTrigger, int64_t* postTrigger, int32_t* records);
// The same against an explicit budget in bytes.
bool ProbeSignalFileHeader(const std::string& path, int64_t budget, int64_t* preTrigger, int64_t* postTrigger,
                           int32_t* records);
// The probe's arithmetic over a header's sample count per record, record count and time axis.
bool ProbeSignalLayout(int64_t size, int32_t recordCount, double start, double finish, int64_t budget,
                       int64_t* preTrigger, int64_t* postTrigger, int32_t* records);

// Why a file's header cannot be read as a signal file's.
enum class ZTSignalFileFault { None, NotFound, Unreadable, NotSignalFile, UnsupportedVersion, DamagedHeader };

// Looks at the file and its header's identifying fields only (its size, check word and version);
// None when they are those of a signal file, whose other fields may still be damaged.
ZTSignalFileFault ZTCheckSignalFile(const std::string& path);
// The same over the first `size` bytes of a file (NotSignalFile when they are fewer than 512).
ZTSignalFileFault ZTCheckSignalFileHeader(const void* data, size_t size);
// Why a file that failed to load was refused: the identifying fields' fault, else DamagedHeader (a
// header that describes samples the file does not hold counts as damaged). Never None.
ZTSignalFileFault ZTSignalFileLoadFault(const std::string& path);
// "<path>: <reason>" for a message, the fault in words.
std::string ZTSignalFileFaultText(const std::string& path, ZTSignalFileFault fault);
// The message for a signal file whose samples (records x samples per record, 32 bits each) do not
// fit the sample-memory budget: the file, what it needs, the budget and where the budget comes from.
std::string SignalFileTooLargeMessage(const std::string& path, int64_t samplesPerRecord, int32_t records,
                                      int64_t budget);
// A path in its plain form: blanks trimmed, '\' made '/', doubled separators single, no trailing
// separator, a leading "//" (a network path) kept, "." and ".." resolved component by component.
// A path that begins with "." or ".." is taken from the current folder (read once per call); other
// relative paths stay relative. Empty for empty input.
std::string NormalizePath(const std::string& path);
// The same with `base` standing for the current folder.
std::string NormalizePath(const std::string& path, const std::string& base);

// Creates the folder `path` names with every missing parent. On success `path` holds the
// normalised folder followed by '/' (an existing folder is a success); on failure it is empty.
// Something other than a folder at the path or on the way fails.
bool CreateFolderTree(std::string& path);

// How many more entries the folder may take: kZTFolderEntryLimit minus what it holds ("." and ".."
// counted), never below 0. A folder that cannot be listed gives the whole limit.
int32_t GetFreeFolderEntryCount(const std::string& folder);
// The same from a count of entries.
int32_t FreeFolderEntriesAfter(std::size_t entries);

// Bytes available to the user on the file system of `path` (empty: the current folder), asked of
// the nearest folder that exists, since callers ask for folders they are about to create. -1 on
// failure.
int64_t GetFreeDiskSpace(const std::string& path = {});
// The allocation unit of the file system of `path` (asked the same way), 0 when it cannot be read.
int64_t GetClusterSize(const std::string& path);

// The numbered files a pattern with one '*' finds ("/dir/AS*01.sig"), matched without regard to
// case: the four characters where the '*' stands must be decimal digits, and the result is how
// many consecutive numbers from 0000 on are there (0 when 0000 is missing). Other names are
// skipped.
int32_t CountNumberedFiles(const std::string& pattern);
// The number a file name holds in the four characters from `star` on, or -1 when they are not all
// decimal digits (or the name ends before them).
int NumberedFileIndex(std::string_view name, std::size_t star);

// Frees `block` (when given) and commits a new zero-filled block of `bytes` in whole pages; the old
// contents are not kept. Null for 0 bytes and when memory cannot be had; the old block is gone
// either way.
void* ReallocPages(void* block, std::size_t bytes);

// The program's version text from its four version numbers a.b.c.d (minor b, build c, patch d):
// an odd minor is raised by one and marks a beta, else an odd patch is raised by one and marks it.
// Two-line form "Zentrav\nVersion 3.12  (Beta)  (Build 45)"; one-line form "Zentrav ver. 3.12 ...".
std::string ZTFormatVersionText(int a, int b, int c, int d, bool oneLine);
// The program's own version text (the main frame's title and print headers take the one-line
// form, the About box the two-line form). Empty when the build carries no version.
std::string GetVersionText(bool oneLine);

// Version of a shared library the program runs on, as major * 65536 + minor: "Qt6Core" (the
// widgets' toolkit) or "fftw3f" (the spectra's transform), named in any case, with or without
// ".dll" or ".so". The library is opened as the dynamic linker finds it for the program, asked
// for the version text it carries and let go again. 0 for any other name, and when the library
// cannot be opened or carries no version.
uint32_t GetDllVersion(const std::string& library);
// "a.b..." anywhere in a text ("6.4.2", "fftw-3.3.10-sse2") as a * 65536 + b; 0 without one.
uint32_t ZTParseComponentVersion(std::string_view text);

// The version "%d.%02d.%02d" of one of the program's own shared libraries, asked of the library
// only when the process has already loaded it (nothing is loaded from the path). False when it is
// not loaded or carries no version.
bool GetFileVersionText(std::string* text, const std::string& path);
