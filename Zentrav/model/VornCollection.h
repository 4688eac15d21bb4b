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
#include <vector>

template <typename T>
class CVornCollection : public CObject {
public:
    CVornCollection() = default;
    CVornCollection(const CVornCollection&) = delete;
    CVornCollection& operator=(const CVornCollection&) = delete;

    // Deletes every item through its virtual destructor.
    ~CVornCollection() override
    {
        for (T* item : m_order)
            delete item;
        m_order.clear();
        m_items.clear();
    }

    T* GetItem(const std::string& key) const
    {
        auto it = m_items.find(key);
        if (it == m_items.end())
            throw CVornCollectionException(10, {key});
        return it->second;
    }

    // The item under `key`, or null: for a caller to whom a missing name is no error. A restore asks
    // this for every node a file may leave out, and a throw costs far more than the lookup.
    T* FindItem(const std::string& key) const
    {
        auto it = m_items.find(key);
        return it == m_items.end() ? nullptr : it->second;
    }

    T* GetItemAt(int32_t index) const
    {
        if (index >= GetCount())
            throw CVornCollectionException(11, {std::to_string(index)});
        if (index < 0)
            throw CVornCollectionException(13);
        return m_order[static_cast<std::size_t>(index)];
    }

    // Takes ownership of item unless the name is already present (then throws 12 and the caller
    // keeps it).
    void AddItem(const std::string& key, T* item)
    {
        if (!m_items.emplace(key, item).second)
            throw CVornCollectionException(12, {key});
        try {
            m_order.push_back(item);
        } catch (...) {
            m_items.erase(key);
            throw;
        }
    }

    int32_t GetCount() const { return static_cast<int32_t>(m_order.size()); }

private:
    // Names to items, and the items in insertion order: nothing is removed, so an item's index is
    // its place in m_order.
    std::unordered_map<std::string, T*> m_items;
    std::vector<T*> m_order;
};
