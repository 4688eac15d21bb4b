// Child process for the named mutex tests: takes the named mutex given as its argument, says
// "held" on stdout and keeps it until it is killed.
#include "win/named_mutex.h"

#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <mutex name>\n", argv[0]);
        return 2;
    }
    std::string error;
    zt::win::NamedMutex m = zt::win::NamedMutex::open(argv[1], &error);
    if (!m.valid()) {
        std::printf("error: %s\n", error.c_str());
        return 1;
    }
    if (!m.wait(zt::win::INFINITE).acquired()) {
        std::printf("error: wait failed\n");
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}
