#pragma once
// A keyed collection that owns its items: each item is stored under a name (case matters) and
// gets the next insertion index. Nothing is ever removed, so the indices stay dense. Misuse raises
// CVornCollectionException: 10 unknown key, 11 index not below the count, 12 name already present,
// 13 an index with no name (a negative one).
#include "model/RuntimeClass.h"
#include "model/VornException.h"

#include <cstdint>
#include <string>
#include <unordered_map>

template <typename T>
class CVornCollection : public CObject {
public:
    CVornCollection() = default;
    CVornCollection(const CVornCollection&) = delete;
    CVornCollection& operator=(const CVornCollection&) = delete;

    // Deletes every item through its virtual destructor.
    ~CVornCollection() override
    {
        for (auto& entry : m_items)
            delete entry.second;
        m_items.clear();
        m_names.clear();
    }

    T* GetItem(const std::string& key) const
    {
        auto it = m_items.find(key);
        if (it == m_items.end())
            throw CVornCollectionException(10, {key});
        return it->second;
    }

    T* GetItemAt(int32_t index) const
    {
        if (index >= GetCount())
            throw CVornCollectionException(11, {std::to_string(index)});
        auto name = m_names.find(index);
        if (name == m_names.end())
            throw CVornCollectionException(13);
        return GetItem(name->second);
    }

    // Takes ownership of item unless the name is already present (then throws 12 and the caller
    // keeps it).
    void AddItem(const std::string& key, T* item)
    {
        if (m_items.find(key) != m_items.end())
            throw CVornCollectionException(12, {key});
        int32_t index = static_cast<int32_t>(m_names.size());
        m_names.emplace(index, key);
        try {
            m_items.emplace(key, item);
        } catch (...) {
            m_names.erase(index);
            throw;
        }
    }

    int32_t GetCount() const { return static_cast<int32_t>(m_items.size()); }

private:
    std::unordered_map<std::string, T*> m_items;
    std::unordered_map<int32_t, std::string> m_names;
};
