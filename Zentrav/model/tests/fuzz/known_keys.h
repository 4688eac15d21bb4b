#pragma once
// Every section and key a settings harness's reader knows, as the setup-file text that holds each
// with its declared value and the signature. A harness hands it to the corpus replay
// (ZtFuzzKnownKeys, see testkit's fuzz_replay_main.cpp), which fails while the seeds leave a key
// out, and writes it as a seed when asked.
#include "model/SettingLayout.h"
#include "model/SettingStorage.h"
#include "model/SettingValue.h"

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zt_fuzz {

namespace detail {

// Keeps what a save writes, in its order.
class Capture : public ZTPersistentSettingStorage {
public:
    std::vector<std::pair<std::string, std::pair<std::string, std::string>>> entries;
    void Clear() override { entries.clear(); }
    std::string Read(const std::string&, const std::string&) override { return {}; }
    bool Write(const std::string& section, const std::string& key, const std::string& value) override
    {
        entries.push_back({section, {key, value}});
        return true;
    }
    bool Exists(const std::string&, const std::string&) override { return false; }
};

inline void MarkLeaves(ZTBaseSettingValue* node)
{
    auto* composite = dynamic_cast<ZTCompositeSettingValue*>(node);
    if (!composite) {
        node->MarkModified();
        return;
    }
    for (int32_t i = 0; i < composite->GetCount(); ++i)
        MarkLeaves(composite->GetItemAt(i));
}

} // namespace detail

// The tree `root` declares, every leaf written with the value it was declared with.
inline std::string KnownKeysText(ZTCompositeSettingValue* root)
{
    detail::MarkLeaves(root);
    detail::Capture capture;
    root->Save(&capture);
    // One section each, in the order of first appearance: a reader takes the first of two alike.
    std::vector<std::string> sections;
    std::map<std::string, size_t> index;
    for (const auto& [s, entry] : capture.entries) {
        const auto [at, made] = index.try_emplace(s, sections.size());
        if (made)
            sections.push_back("[" + s + "]\n");
        sections[at->second] += entry.first + "=" + entry.second + "\n";
    }
    std::string text;
    for (const std::string& section : sections)
        text += section;
    return text + "[" + zt::layout::kSignatureSection + "]\n" + zt::layout::kSignatureKey + "=" +
           zt::layout::kSignatureValue + "\n";
}

// KnownKeysText of a tree that `declare(root)` declares below a root of its own.
template <typename Declare>
std::string KnownKeysOf(Declare&& declare)
{
    ZTCompositeSettingValue root(zt::layout::kRootApplication);
    declare(&root);
    return KnownKeysText(&root);
}

} // namespace zt_fuzz
