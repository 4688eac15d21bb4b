/*
 * Wraps the driver's C calls so that a test can boot a simulated system, read its settings, commit
 * and fetch data. Boot configures the simulator first and then opens a handle, which the other
 * driver helpers take. Most helpers check the driver's status with EXPECT_EQ, which records a
 * failure but lets the test run on; Commit and Transfer return the status instead, so a test can
 * also expect an error.
 */
#pragma once
// Shared helpers of the simulator tests: configure, open, commit and capture in a few lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "drevik.h"
#include "drevik_sim.h"

namespace simtest {

inline uint32_t Open(uint16_t index = 0) {
    uint32_t h = 0;
    EXPECT_EQ(DrevikOpenSystem(&h, 0, 0, 0, index), DREVIK_OK);
    return h;
}

// Configures the simulator from text and opens system 1.
inline uint32_t Boot(const std::string& text) {
    EXPECT_EQ(DrevikSimConfigure(text.c_str()), DREVIK_OK) << text;
    return Open(1);
}

inline DrevikAcquisitionConfig ReadAcq(uint32_t h) {
    DrevikAcquisitionConfig a{};
    a.size = sizeof a;
    EXPECT_EQ(DrevikReadConfig(h, DREVIK_CFG_ACQUISITION, DREVIK_SEL_BLOCK, &a), DREVIK_OK);
    return a;
}

inline DrevikChannelConfig ReadChannel(uint32_t h, uint32_t n) {
    DrevikChannelConfig c{};
    // Size and channel number go in before the call, since the same struct carries the request in
    // and the settings out.
    c.size = sizeof c;
    c.channel = n;
    EXPECT_EQ(DrevikReadConfig(h, DREVIK_CFG_CHANNEL, DREVIK_SEL_BLOCK, &c), DREVIK_OK);
    return c;
}

inline DrevikTriggerConfig ReadTrigger(uint32_t h, uint32_t n) {
    DrevikTriggerConfig t{};
    t.size = sizeof t;
    t.engine = n;
    EXPECT_EQ(DrevikReadConfig(h, DREVIK_CFG_TRIGGER, DREVIK_SEL_BLOCK, &t), DREVIK_OK);
    return t;
}

inline int32_t Commit(uint32_t h) { return DrevikExecuteAction(h, DREVIK_ACTION_COMMIT); }

// Transfers samples of one record; returns the status, fills the result.
inline int32_t Transfer(uint32_t h, uint16_t channel, uint32_t record, int64_t first, int64_t length, void* dest,
                        DrevikTransferResult& res) {
    DrevikTransferRequest rq{};
    rq.channel = channel;
    rq.mode = DREVIK_TRANSFER_SAMPLES;
    rq.record = record;
    rq.first = first;
    rq.length = length;
    // The address travels as an integer without a buffer size, so dest must have room for length
    // samples.
    rq.destination = reinterpret_cast<uintptr_t>(dest);
    return DrevikTransferData(h, &rq, &res);
}

inline std::vector<uint64_t> Stamps(uint32_t h, uint32_t records) {
    // Prefilled with all ones, so an entry the transfer never wrote doesn't pass for a stamp of 0.
    std::vector<uint64_t> s(records, ~uint64_t(0));
    DrevikTransferRequest rq{};
    rq.channel = 1;
    rq.mode = DREVIK_TRANSFER_STAMPS;
    // Here first and length count records, starting at 1, not samples.
    rq.first = 1;
    rq.length = records;
    rq.destination = reinterpret_cast<uintptr_t>(s.data());
    DrevikTransferResult res{};
    EXPECT_EQ(DrevikTransferData(h, &rq, &res), DREVIK_OK);
    EXPECT_EQ(res.actualLength, int64_t(records));
    return s;
}

// Reads a little-endian sample of the given width, signed.
inline int64_t SampleAt(const std::vector<uint8_t>& buf, size_t i, uint32_t width) {
    int64_t v = 0;
    if (width == 1) v = static_cast<int8_t>(buf[i]);
    // The cast restores the sign: bytes 00 80 combine to 32768 and become -32768.
    if (width == 2) v = static_cast<int16_t>(buf[2 * i] | (buf[2 * i + 1] << 8));
    if (width == 4) {
        // Widened to unsigned first, as a top byte of 0x80 or more shifted by 24 wouldn't fit a
        // signed int.
        uint32_t u = uint32_t(buf[4 * i]) | uint32_t(buf[4 * i + 1]) << 8 | uint32_t(buf[4 * i + 2]) << 16 |
                     uint32_t(buf[4 * i + 3]) << 24;
        v = static_cast<int32_t>(u);
    }
    return v;
}

} // namespace simtest
