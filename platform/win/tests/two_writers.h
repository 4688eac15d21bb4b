#pragma once
// Two processes writing one store file at the same moment: each is a fork of the test that runs
// its share of the writes and ends at once, reporting only whether every write succeeded.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace zt::testkit {

// The name writer `writer` gives its entry number `i`, so the two never pick the same one.
inline std::string WriterKey(int writer, int i)
{
    return "p" + std::to_string(writer) + "-" + std::to_string(i);
}

// Runs `writes(0)` and `writes(1)` in two child processes at once; each child's exit says whether
// its writes all succeeded. Returns when both have ended; a child that could not be started, or
// that failed, fails the test.
inline void WriteFromTwoProcesses(const std::function<bool(int writer)>& writes)
{
    pid_t kids[2];
    for (int k = 0; k < 2; ++k) {
        kids[k] = ::fork();
        ASSERT_GE(kids[k], 0);
        if (kids[k] == 0)
            ::_exit(writes(k) ? 0 : 1);
    }
    for (pid_t kid : kids) {
        int status = 0;
        ASSERT_EQ(::waitpid(kid, &status, 0), kid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

} // namespace zt::testkit
