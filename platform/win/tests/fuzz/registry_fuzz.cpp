// Fuzz harness of the registry store: any file contents are either refused with a reason or read
// into a store that a save writes back in a form that reads to the very same store. Through the
// store itself: the file is read key by key and value by value, one value is changed, and the file
// the change saved must hold exactly what was read with only that value changed, as a store reads
// and writes it again byte for byte. A refused file reads as the store its well-formed lines make,
// stays byte for byte as it was while it is read, and the first save keeps it beside the store as
// "<file>.damaged" and writes back every value it gave, and only those.
#include "testkit/fuzz_scratch.h"
#include "win/files.h"
#include "win/registry.h"
#include "win/sinks.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;
using zt::win::RegRoot;
using zt::win::RegStatus;
using zt::win::RegType;
using zt::win::RegValue;
using zt::win::Registry;

// What is on disk now; a file that cannot be read compares unequal to any input.
std::optional<std::string> readBytes(const fs::path& p)
{
    return zt::win::readWholeFile(p);
}

// The store as the text a save writes, from what the store gives key by key and value by value:
// every key that holds values or has no subkeys in the order of its listing (subkeys sorted, values
// in the order they were made), each value line under its key line; the keys on the way are made
// by the paths below them. Key lines may repeat a key: reading merges them.
class StoreText {
public:
    void key(RegRoot root, const std::string& path)
    {
        text_ += root == RegRoot::ClassesRoot ? "key HKCR " : "key HKCU ";
        quoted(path);
        text_ += '\n';
    }
    void value(const std::string& name, const RegValue& v)
    {
        static const char hex[] = "0123456789abcdef";
        text_ += v.type == RegType::String ? "sz " : v.type == RegType::DWord ? "dword " : "binary ";
        quoted(name);
        text_ += ' ';
        if (v.type == RegType::String) {
            quoted(v.text);
        } else if (v.type == RegType::DWord) {
            text_ += std::to_string(v.number);
        } else {
            text_ += '"';
            for (std::uint8_t b : v.bytes) {
                text_ += hex[b >> 4];
                text_ += hex[b & 15];
            }
            text_ += '"';
        }
        text_ += '\n';
    }
    const std::string& text() const { return text_; }

private:
    void quoted(std::string_view s)
    {
        static const char hex[] = "0123456789ABCDEF";
        text_ += '"';
        for (char c : s) {
            const auto u = static_cast<unsigned char>(c);
            if (u < 0x20 || u == 0x7f || c == '%' || c == '"') {
                text_ += '%';
                text_ += hex[u >> 4];
                text_ += hex[u & 15];
            } else {
                text_ += c;
            }
        }
        text_ += '"';
    }
    std::string text_ = "ZentravRegistry 1\n";
};

// The one value the harness changes: a value of the current user's root, the first thing a save
// writes.
constexpr std::string_view kChanged = "ZtFuzz changed";

bool isChanged(const std::string& name)
{
    if (name.size() != kChanged.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
        const char k = kChanged[i] >= 'A' && kChanged[i] <= 'Z' ? static_cast<char>(kChanged[i] - 'A' + 'a') : kChanged[i];
        if (c != k)
            return false;
    }
    return true;
}

// Reads every key and value below `key` through the store into `out` as a save writes them, with
// the changed value as it is to be once changed: in place (under whatever case the store keeps its
// name) or, when the store does not have it, after the root's other values. A root is written only
// when it holds values.
void walk(Registry& reg, RegRoot root, const std::string& key, StoreText& out)
{
    const auto names = reg.valueNames(root, key);
    const auto keys = reg.subKeys(root, key);
    if (!names || !keys)
        std::abort(); // every listed key exists
    const bool changes = key.empty() && root == RegRoot::CurrentUser;
    if (key.empty() ? !names->empty() || changes : !names->empty() || keys->empty())
        out.key(root, key);
    bool had = false;
    for (const std::string& n : *names) {
        RegValue v;
        if (reg.getValue(root, key, n, v) != RegStatus::Ok)
            std::abort();
        if (changes && isChanged(n)) {
            had = true;
            v = RegValue::string("1");
        }
        out.value(n, v);
    }
    if (changes && !had)
        out.value(std::string(kChanged), RegValue::string("1"));
    for (const std::string& k : *keys)
        walk(reg, root, key.empty() ? k : key + "\\" + k, out);
}

void throughTheStore(std::string_view text, bool accepted)
{
    const fs::path file = zt::fuzz::ScratchFolder() / "registry";
    fs::path damaged = file;
    damaged += ".damaged";
    std::error_code ec;
    fs::remove(damaged, ec);
    zt::fuzz::WriteInput(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), "registry");

    StoreText expected;
    {
        Registry reg(file);
        walk(reg, RegRoot::CurrentUser, "", expected);
        walk(reg, RegRoot::ClassesRoot, "", expected);
        if (!accepted) {
            if (reg.lastProblem().empty() || readBytes(file) != text)
                std::abort();
        }
        if (reg.setString(RegRoot::CurrentUser, "", kChanged, "1") != RegStatus::Ok)
            std::abort();
    }
    if (!accepted && readBytes(damaged) != text)
        std::abort();
    // The save holds every value read before unchanged but the one, and reads again to the very
    // same store.
    const std::optional<std::string> saved = readBytes(file);
    if (!saved || *saved != expected.text())
        std::abort();
    if (Registry::canonicalStoreText(*saved) != *saved)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The store reports each damaged file to the debug log; a million inputs keep it quiet.
    static const zt::win::ScopedDebugSink quiet{[](std::string_view) {}};
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string reason;
    auto saved = Registry::canonicalStoreText(text, &reason);
    if (!saved) {
        if (reason.empty())
            std::abort(); // a refusal must say why
        throughTheStore(text, false);
        return 0;
    }
    throughTheStore(text, true);
    return 0;
}
