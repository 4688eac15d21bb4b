// Sanitizer defaults of the libFuzzer programs; ASAN_OPTIONS still overrides them.
//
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
