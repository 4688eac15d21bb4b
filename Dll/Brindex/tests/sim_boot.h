#pragma once
// Starting the simulated board for the capability tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "drevik.h"
#include "drevik_sim.h"

namespace brindextest {

// Configures one system from "key = value" lines of its [system 1] section and opens it.
inline uint32_t Boot(const std::string& systemLines) {
    const std::string text = "[system 1]\n" + systemLines + "\n";
    EXPECT_EQ(DrevikSimConfigure(text.c_str()), DREVIK_OK) << text;
    uint32_t h = 0;
    EXPECT_EQ(DrevikOpenSystem(&h, 0, 0, 0, 1), DREVIK_OK);
    return h;
}

// An injected driver failure: the nth matching call of op answers status.
struct Fault {
    const char* op = nullptr; // null: none
    int32_t selector = DREVIK_SIM_ANY;
    int32_t status = DREVIK_ERR_SERVICE;
    uint32_t nth = 1;

    void Arm() const {
        if (op) {
            ASSERT_EQ(DrevikSimFailCall(op, selector, nth, status), DREVIK_OK);
        }
    }
};

inline Fault InfoFails() { return {"DrevikQuerySystemInfo", DREVIK_SIM_ANY, DREVIK_ERR_SERVICE}; }
inline Fault CapFails(uint32_t id) { return {"DrevikQueryCapability", static_cast<int32_t>(id), DREVIK_ERR_SERVICE}; }

} // namespace brindextest
