#pragma once
// The process's peak resident memory over a stretch of a bench: Linux restarts the count (VmHWM)
// at the resident memory of the moment when "5" is written to clear_refs. Memory freed before is
// handed back to the system first, so that the count starts from what is in use.
#include <cstdio>
#include <malloc.h>

class PeakMemory {
public:
    PeakMemory() { Restart(); }

    void Restart()
    {
        malloc_trim(0);
        std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
        m_restarted = f && std::fputs("5", f) >= 0;
        if (f)
            m_restarted = std::fclose(f) == 0 && m_restarted;
    }

    // The peak since the last restart in MiB; -1 when it cannot be read or was not restarted.
    double MiB() const
    {
        if (!m_restarted)
            return -1;
        std::FILE* f = std::fopen("/proc/self/status", "r");
        if (!f)
            return -1;
        char line[256];
        double kib = -1;
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmHWM: %lf kB", &kib) == 1)
                break;
        std::fclose(f);
        return kib < 0 ? -1 : kib / 1024.0;
    }

private:
    bool m_restarted = false;
};
