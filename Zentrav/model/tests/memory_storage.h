#pragma once
// A settings storage in memory: entries in the order they were written; reads find the last write.
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "model/SettingStorage.h"

class MemoryStorage : public ZTPersistentSettingStorage {
public:
    void Clear() override
    {
        writes.clear();
        values.clear();
    }
    std::string Read(const std::string& section, const std::string& key) override
    {
        auto it = values.find({section, key});
        return it == values.end() ? std::string() : it->second;
    }
    bool Write(const std::string& section, const std::string& key, const std::string& value) override
    {
        writes.emplace_back(section, key, value);
        values[{section, key}] = value;
        return true;
    }
    bool Exists(const std::string& section, const std::string& key) override { return values.count({section, key}) != 0; }
    // The keys written into one section, in order.
    std::vector<std::string> KeysOf(const std::string& section) const
    {
        std::vector<std::string> keys;
        for (const auto& [s, k, v] : writes)
            if (s == section)
                keys.push_back(k);
        return keys;
    }
    // Every write as text, for comparing two saves.
    std::string Text() const
    {
        std::string text;
        for (const auto& [s, k, v] : writes)
            text += s + "|" + k + "=" + v + "\n";
        return text;
    }

    std::vector<std::tuple<std::string, std::string, std::string>> writes;
    std::map<std::pair<std::string, std::string>, std::string> values;
};
