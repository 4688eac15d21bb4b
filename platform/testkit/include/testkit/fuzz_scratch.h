#pragma once
// What the fuzz harnesses share: a scratch folder of the process's own and the input written to a
// file in it. The folder lies on a memory file system where the machine has one (/dev/shm), so
// that making a write durable (the fsync of a file and of its folder, which the code under test
// does as it should) costs nothing per input and a million inputs wear no disk. It is made once
// (mode 0700) and removed when the process ends normally.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace zt::fuzz {

inline const std::filesystem::path& ScratchFolder()
{
    static const struct Folder {
        std::filesystem::path path;
        Folder()
        {
            namespace fs = std::filesystem;
            std::error_code ec;
            fs::path base = "/dev/shm";
            if (!fs::is_directory(base, ec) || ::access(base.c_str(), W_OK | X_OK) != 0)
                base = fs::temp_directory_path(ec);
            std::string pattern = (base / "zt-fuzz-XXXXXX").string();
            if (!::mkdtemp(pattern.data())) {
                std::perror("fuzz scratch folder");
                std::abort();
            }
            path = pattern;
        }
        ~Folder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } folder;
    return folder.path;
}

// The input as the file `name` in the scratch folder, in place of the previous input's.
inline std::string WriteInput(const std::uint8_t* data, std::size_t size, const char* name = "input")
{
    const std::string path = (ScratchFolder() / name).string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::size_t done = 0;
    while (fd >= 0 && done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    if (fd < 0 || ::close(fd) != 0 || done != size) {
        std::perror(path.c_str());
        std::abort();
    }
    return path;
}

} // namespace zt::fuzz
