#pragma once
// Reading a saved setup file's text in tests: its sections' entries in file order; and signing a
// hand-made one as a save does, since only a signed file is restored.
#include "model/SettingLayout.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

inline std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

using Entries = std::vector<std::pair<std::string, std::string>>;

// The entries of one section of a saved file, in file order.
inline Entries SectionOf(const std::string& text, const std::string& section)
{
    Entries out;
    const std::string head = "[" + section + "]\r\n";
    size_t at = text.find(head);
    if (at == std::string::npos)
        return out;
    at += head.size();
    while (at < text.size() && text[at] != '[') {
        const size_t end = text.find("\r\n", at);
        const std::string line = text.substr(at, end - at);
        const size_t eq = line.find('=');
        out.emplace_back(line.substr(0, eq), line.substr(eq + 1));
        at = end + 2;
    }
    return out;
}

inline std::vector<std::string> KeysOf(const Entries& e)
{
    std::vector<std::string> keys;
    for (const auto& [k, v] : e)
        keys.push_back(k);
    return keys;
}

inline std::string ValueOf(const Entries& e, const std::string& key)
{
    for (const auto& [k, v] : e)
        if (k == key)
            return v;
    return "<absent>";
}

// The text with the signature section a save writes last, unless it holds one already.
inline std::string Signed(const std::string& text)
{
    const std::string section = std::string("[") + zt::layout::kSignatureSection + "]\r\n";
    if (text.find(section) != std::string::npos)
        return text;
    return text + section + zt::layout::kSignatureKey + "=" + zt::layout::kSignatureValue + "\r\n";
}
