// Runs a fuzz harness over a stored corpus, so that every input ever found interesting is checked
// again in the normal test run. Arguments: corpus folders or single files.
//
// A harness of a settings reader also names every section and key its reader knows
// (ZtFuzzKnownKeys: setup-file text holding each of them): the replay fails while no input of the
// corpus holds one of them, and with ZT_FUZZ_WRITE_KNOWN_KEYS=<file> it writes that text as a seed
// instead of replaying.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// A harness that keeps a program running across inputs ends it here, after the last input and
// before the static objects that program still uses are destroyed.
extern "C" __attribute__((weak)) void ZtFuzzReplayFinish();
extern "C" __attribute__((weak)) const char* ZtFuzzKnownKeys();

namespace {

std::string Trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    std::string out(text.substr(first, last - first + 1));
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The (section, key) pairs of setup-file text, names compared without regard to case as the
// setup files' reader does.
void AddKeys(std::string_view text, std::set<std::pair<std::string, std::string>>& keys)
{
    std::string section;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const std::string t = Trimmed(line);
        if (t.size() >= 2 && t.front() == '[' && t.back() == ']')
            section = Trimmed(std::string_view(t).substr(1, t.size() - 2));
        else if (const auto eq = t.find('='); eq != std::string::npos && !section.empty())
            keys.insert({section, Trimmed(std::string_view(t).substr(0, eq))});
    }
}

} // namespace

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    if (const char* seed = std::getenv("ZT_FUZZ_WRITE_KNOWN_KEYS"); seed && ZtFuzzKnownKeys) {
        std::ofstream(seed, std::ios::binary) << ZtFuzzKnownKeys();
        return 0;
    }
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        fs::path p = argv[i];
        std::error_code ec;
        if (fs::is_directory(p, ec)) {
            for (const auto& e : fs::directory_iterator(p, ec))
                if (e.is_regular_file())
                    inputs.push_back(e.path());
        } else if (fs::is_regular_file(p, ec)) {
            inputs.push_back(p);
        } else {
            std::fprintf(stderr, "fuzz replay: no such corpus: %s\n", argv[i]);
            return 1;
        }
    }
    std::sort(inputs.begin(), inputs.end());
    if (inputs.empty()) {
        std::fprintf(stderr, "fuzz replay: the corpus is empty\n");
        return 1;
    }
    std::set<std::pair<std::string, std::string>> held;
    for (const auto& p : inputs) {
        std::ifstream in(p, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (ZtFuzzKnownKeys)
            AddKeys(bytes, held);
        std::fprintf(stderr, "replaying %s (%zu bytes)\n", p.filename().c_str(), bytes.size());
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    if (ZtFuzzReplayFinish)
        ZtFuzzReplayFinish();
    if (ZtFuzzKnownKeys) {
        std::set<std::pair<std::string, std::string>> known;
        AddKeys(ZtFuzzKnownKeys(), known);
        std::size_t missing = 0;
        for (const auto& key : known)
            if (!held.count(key) && ++missing <= 20)
                std::fprintf(stderr, "fuzz replay: no seed holds [%s] %s\n", key.first.c_str(), key.second.c_str());
        if (missing) {
            std::fprintf(stderr, "fuzz replay: %zu of the %zu keys the reader knows are in no seed\n", missing,
                         known.size());
            return 1;
        }
    }
    std::printf("fuzz replay: %zu inputs replayed without a fault\n", inputs.size());
    return 0;
}
