// Sanitizer and libFuzzer defaults of the libFuzzer programs; ASAN_OPTIONS and the command line
// still override them.
#include <sstream>
#include <string>
#include <vector>

// A freed block waits in ASan's quarantine before its memory is handed out again, so that a later
// use of it is caught. The default quarantine (256 MB) suits a program that runs once; under a
// million short inputs it turned nearly every allocation into fresh pages (a page fault and a fill
// each), a third of the time of the settings-tree harnesses. An input frees and allocates far less
// than 32 MB, so a block freed during one input stays in quarantine for the rest of it and for the
// inputs after it.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=32";
}

// fontconfig keeps its configuration caches for the life of the process, allocated on Qt's first
// font lookup (tools/lsan.supp tells the ASan test runs the same): without this, the leak check at
// the end of every harness that draws text would report them and fail a run that found nothing.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

// libFuzzer's leak check after each input (-detect_leaks=1) runs an input a second time and scans
// the whole heap whenever it allocated more than it freed, which every harness that keeps its
// application, window or store across inputs does by design (caches, a log of what was told): it
// cost those harnesses most of their time. Leaks are found where each input runs in a program of
// its own making: the replay of every corpus and regression in the ASan build's test run.
// A harness may add defaults of its own (ZtFuzzDefaultFlags: flags parted by blanks, each with
// the reason beside it in the harness).
// The defaults are set before libFuzzer reads its flags, ahead of the given ones, so that a flag
// on the command line (-detect_leaks=1, another -max_len) still wins.
extern "C" const char* ZtFuzzDefaultFlags() __attribute__((weak));

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static std::vector<char*> args;
    static std::vector<std::string> defaults{"-detect_leaks=0"};
    if (ZtFuzzDefaultFlags) {
        std::istringstream flags(ZtFuzzDefaultFlags());
        for (std::string flag; flags >> flag;)
            defaults.push_back(flag);
    }
    args.assign(*argv, *argv + *argc);
    const auto at = args.begin() + (*argc > 0 ? 1 : 0);
    std::vector<char*> given(at, args.end());
    args.erase(at, args.end());
    for (std::string& flag : defaults)
        args.push_back(flag.data());
    args.insert(args.end(), given.begin(), given.end());
    *argc = static_cast<int>(args.size());
    args.push_back(nullptr);
    *argv = args.data();
    return 0;
}
