#pragma once
// Helpers around the files the program opens.
#include <cstddef>
#include <cstdint>
#include <string>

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

// The family code of a signal file's version text (its first 14 bytes up to a NUL): 1 for
// "ZT V.1.20", 2 for "ZT V.2.00" to "ZT V.2.95", 3 for "ZT V.3.00", 40 for "ZT Win V.1.00"; 0
// for any other text.
int ZTSignalFileVersionCode(const std::string& magic);

// Why a file's header cannot be read as a signal file's.
enum class ZTSignalFileFault { None, NotFound, Unreadable, NotSignalFile, UnsupportedVersion, DamagedHeader };

// Looks at the file and its header's identifying fields only (its size, check word and version);
// None when they are those of a signal file, whose other fields may still be damaged.
ZTSignalFileFault ZTCheckSignalFile(const std::string& path);
// The same over the first `size` bytes of a file (NotSignalFile when they are fewer than 512).
ZTSignalFileFault ZTCheckSignalFileHeader(const void* data, size_t size);
// "<path>: <reason>" for a message, the fault in words.
std::string ZTSignalFileFaultText(const std::string& path, ZTSignalFileFault fault);
// The message for a signal file whose samples (records x samples per record, 32 bits each) do not
// fit the sample-memory budget: the file, what it needs, the budget and where the budget comes from.
std::string SignalFileTooLargeMessage(const std::string& path, int64_t samplesPerRecord, int32_t records,
                                      int64_t budget);
