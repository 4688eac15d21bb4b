#pragma once
// Helpers around the files the program opens.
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
// The message for a signal file whose samples (records x samples per record, 32 bits each) do not
// fit the sample-memory budget: the file, what it needs, the budget and where the budget comes from.
std::string SignalFileTooLargeMessage(const std::string& path, int64_t samplesPerRecord, int32_t records,
                                      int64_t budget);
