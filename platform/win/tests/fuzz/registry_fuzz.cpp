// Fuzz harness of the registry store: any file contents are either refused with a reason or read
// into a store that a save writes back in a form that reads to the very same store. Through the
// store itself: an accepted file is read value by value, one change is saved and the file read
// again with every other value unchanged; a refused file reads as the store its well-formed lines
// make, stays byte for byte as it was while it is read, and the first save keeps it beside the
// store as "<file>.damaged" and writes back every value it gave, and only those.
#include "testkit/fuzz_scratch.h"
#include "win/registry.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace {

namespace fs = std::filesystem;
using zt::win::RegRoot;
using zt::win::RegStatus;
using zt::win::RegValue;
using zt::win::Registry;

std::string readBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using Values = std::map<std::pair<int, std::string>, RegValue>; // (root, "key|name") -> value

void walk(Registry& reg, RegRoot root, const std::string& key, Values& out)
{
    const auto names = reg.valueNames(root, key);
    const auto keys = reg.subKeys(root, key);
    if (!names || !keys)
        std::abort(); // every listed key exists
    for (const std::string& n : *names) {
        RegValue v;
        if (reg.getValue(root, key, n, v) != RegStatus::Ok)
            std::abort();
        out[{static_cast<int>(root), key + "|" + n}] = v;
    }
    for (const std::string& k : *keys)
        walk(reg, root, key.empty() ? k : key + "\\" + k, out);
}

// Key and value names match without regard to ASCII case, and a stored name keeps the case it was
// first written with: a store holding "SOFTWARE" lists the changed value under that spelling.
std::size_t eraseChanged(Values& values)
{
    constexpr std::string_view changed = "software\\ztfuzz|changed";
    auto folded = [](const std::string& s) {
        std::string out(s);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return out;
    };
    std::size_t erased = 0;
    for (auto it = values.begin(); it != values.end();) {
        if (it->first.first == static_cast<int>(RegRoot::CurrentUser) && folded(it->first.second) == changed) {
            it = values.erase(it);
            ++erased;
        } else {
            ++it;
        }
    }
    return erased;
}

Values everything(Registry& reg)
{
    Values out;
    walk(reg, RegRoot::CurrentUser, "", out);
    walk(reg, RegRoot::ClassesRoot, "", out);
    return out;
}

void throughTheStore(std::string_view text, bool accepted)
{
    const fs::path file = zt::fuzz::ScratchFolder() / "registry";
    fs::path damaged = file;
    damaged += ".damaged";
    std::error_code ec;
    fs::remove(damaged, ec);
    zt::fuzz::WriteInput(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), "registry");

    Values before;
    {
        Registry reg(file);
        before = everything(reg);
        if (!accepted) {
            if (reg.lastProblem().empty() || readBytes(file) != text)
                std::abort();
        }
        if (reg.setString(RegRoot::CurrentUser, "Software\\ZtFuzz", "Changed", "1") != RegStatus::Ok)
            std::abort();
    }
    if (!accepted && readBytes(damaged) != text)
        std::abort();
    Registry again(file);
    Values after = everything(again);
    if (eraseChanged(after) != 1)
        std::abort();
    eraseChanged(before);
    // Creating the key may add nothing but the key itself: no value changes.
    if (after != before)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string reason;
    auto saved = Registry::canonicalStoreText(text, &reason);
    if (!saved) {
        if (reason.empty())
            std::abort(); // a refusal must say why
        throughTheStore(text, false);
        return 0;
    }
    auto again = Registry::canonicalStoreText(*saved, &reason);
    if (!again || *again != *saved)
        std::abort();
    throughTheStore(text, true);
    return 0;
}
