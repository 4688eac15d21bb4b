#pragma once
// Simulated boards for the shell's tests: configurations of n systems and a check that every
// driver system is free again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drevik.h"
#include "drevik_loader.h"
#include "drevik_sim.h"

// One [system N] section per name; every system has `channels` channels and `memory` samples.
inline std::string SimSystems(const std::vector<std::string>& names, const std::string& memory = "64Ki",
                              int channels = 2)
{
    std::string text = "[simulator]\npace = fast\nsystem_count = " + std::to_string(names.size()) + "\n";
    for (size_t i = 0; i < names.size(); ++i)
        text += "[system " + std::to_string(i + 1) + "]\nname = \"" + names[i] + "\"\nchannels = " +
                std::to_string(channels) + "\nmemory = " + memory + "\n";
    return text;
}

inline void ConfigureSim(const std::string& text)
{
    std::string error;
    ASSERT_TRUE(drevik::LoadDriver(&error)) << error;
    ASSERT_EQ(DrevikSimConfigure(text.c_str()), DREVIK_OK);
}

// Every one of the first n systems can be opened (and is closed again): none was left open.
inline void ExpectAllSystemsFree(int n)
{
    for (int i = 1; i <= n; ++i) {
        uint32_t handle = 0;
        EXPECT_EQ(DrevikOpenSystem(&handle, 0, 0, 0, static_cast<uint16_t>(i)), DREVIK_OK) << "system " << i;
        if (handle)
            DrevikCloseSystem(handle);
    }
}
