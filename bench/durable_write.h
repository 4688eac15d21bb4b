#pragma once
// The baseline of the save benchmarks: a plain write() of bytes in pieces to a temporary file,
// made durable as AtomicFileWriter's commit does (fsync, rename over the target, fsync of the
// folder).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>

namespace bench_io {

inline bool WriteAll(int fd, const uint8_t* p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

// `size` bytes from `bytes` in pieces of `piece` bytes into `folder`/`name`; false on any failure.
inline bool DurableWrite(const std::filesystem::path& folder, const char* name, const void* bytes, int64_t size,
                         int64_t piece)
{
    const auto temp = folder / ".raw.tmp";
    const auto target = folder / name;
    const auto* p = static_cast<const uint8_t*>(bytes);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    for (int64_t at = 0; ok && at < size; at += piece)
        ok = WriteAll(fd, p + at, size_t(std::min(piece, size - at)));
    // What AtomicFileWriter::commit does after the last write.
    ok = ok && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return ok;
}

} // namespace bench_io
