#pragma once
// Test interface of the simulated board family (libdrevik.so). The program never uses it; tests
// drive and inspect the simulator through it.
//
// Configuration text (the file named in $DREVIK_SIM, or DrevikSimConfigure): sections, "key = value",
// '#' starts a comment. Keys are listed in the simulator's source (sim_config.cpp); the main ones:
//   [simulator]            pace = real | fast | manual | <speed-up factor>;  adjust = keep | snap
//                          system_count = <n>  (a negative value is the status DrevikGetSystemCount answers)
//   [system N]             type, name, boards, channels, triggers, memory, options, trigger, fail, ...
//   [system N channel C]   waveform, frequency, amplitude, offset, phase, duty, noise, noise_repeat,
//                          record_step, pattern_step, ...
//
// Sample codes: v volts -> round((v - dcOffset) * (-2R) / range), R the sample resolution, range the
// full span in volts, rounded to the sample bits, clipped to +-|R|, then the sample offset added.
// The pattern waveform writes, before the sample offset,
//   code = (((channel * 4099 + record * 257 + capture * step + position) mod 2^bits) - 2^(bits-1))
//          * 2^(8*width - bits)
// with a non-negative modulo; capture counts the system's captures from 0 and step is the
// channel's pattern_step (default 0: every capture holds the same codes).
#include <cstdint>

#include "drevik.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { DREVIK_SIM_ANY = -1 };

// Replaces the whole simulator state: every system is closed, the call log, counts and injected
// faults are cleared. text == NULL reloads from $DREVIK_SIM (or the built-in default). Returns
// DREVIK_OK or DREVIK_ERR_CONFIGURATION; the error's text (file, line, problem) comes from
// DrevikGetErrorText(DREVIK_ERR_CONFIGURATION, ...), and DrevikGetSystemCount answers the same
// error until a good configuration is loaded.
int32_t DrevikSimConfigure(const char* text);

// Makes the nth following call (1 = the next) of an operation answer status instead of running.
// operation is the exported name ("DrevikExecuteAction"); selector narrows the calls counted: the
// configuration type for DrevikReadConfig/DrevikWriteConfig, the action for DrevikExecuteAction,
// the capability id for DrevikQueryCapability, the transfer mode for DrevikTransferData;
// DREVIK_SIM_ANY counts every call. The fault answers once.
int32_t DrevikSimFailCall(const char* operation, int32_t selector, uint32_t nth, int32_t status);

// Runs hook(context) once, on the calling thread, just before the nth following call (1 = the next)
// of an operation, counted as DrevikSimFailCall counts; a test uses it to act at an exact point of
// a caller's sequence of driver calls. A new configuration drops hooks not yet run.
typedef void (*DrevikSimCallHook)(void* context);
int32_t DrevikSimBeforeCall(const char* operation, int32_t selector, uint32_t nth, DrevikSimCallHook hook,
                            void* context);

typedef struct DrevikSimCall {
    char operation[32];
    uint32_t handle;
    int64_t selector; // as counted by DrevikSimFailCall, DREVIK_SIM_ANY when the operation has none
    int32_t status;
    uint32_t injected; // 1 when the status came from an injected fault
} DrevikSimCall;

// The most recent calls (at most 4096 are kept), oldest first; returns how many were written.
uint32_t DrevikSimCallLog(DrevikSimCall* calls, uint32_t maxCalls);
void DrevikSimClearCallLog(void);
// Calls of an operation since the last configuration (also those dropped from the log).
uint64_t DrevikSimCallCount(const char* operation);

// Captures started on the system of an open handle (0 for an unknown handle).
uint64_t DrevikSimCaptureCount(uint32_t handle);

// Copies of the staged and the committed blocks: type 6 (number ignored), 4 or 5 (number from 1).
int32_t DrevikSimStagedBlock(uint32_t handle, uint32_t type, uint32_t number, void* block, uint32_t size);
int32_t DrevikSimCommittedBlock(uint32_t handle, uint32_t type, uint32_t number, void* block, uint32_t size);

// The raw value (sample offset included) a transfer of the last capture writes for channel, record
// and position from the trigger; *code is left alone on failure.
int32_t DrevikSimCodeAt(uint32_t handle, uint32_t channel, uint32_t record, int64_t position, int32_t* code);
// The time stamp of a record of the last capture.
int32_t DrevikSimStampAt(uint32_t handle, uint32_t record, uint64_t* stamp);

// Sets the frequency (Hz, finite and not negative) of a channel's signal on the system of an open
// handle; captures started from now on use it, a running or completed capture keeps its own.
int32_t DrevikSimSetFrequency(uint32_t handle, uint32_t channel, double hertz);

// The simulated clock in nanoseconds, and moving it on with pace = manual.
int64_t DrevikSimNow(void);
int32_t DrevikSimAdvance(int64_t nanoseconds);

#ifdef __cplusplus
} // extern "C"
#endif
