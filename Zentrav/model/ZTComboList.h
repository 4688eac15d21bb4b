#pragma once
// The few operations the model uses to fill a drop-down list: clear, add a text with its item
// data, select, and use the label font. Panels wrap their combo boxes in it; tests use
// ZTMemoryComboList.
//
// Item data is a tagged value: a channel, or a plain code (a table index, -1 for the external
// trigger input, 0 for "disabled"). It is never a pointer squeezed into an integer.
#include <cstdint>
#include <string>
#include <vector>

class ZTChannel;

struct ZTItemData {
    ZTChannel* channel = nullptr; // set: the item stands for this channel, code unused
    int64_t code = 0;

    static ZTItemData Channel(ZTChannel* c) { return ZTItemData{c, 0}; }
    static ZTItemData Code(int64_t v) { return ZTItemData{nullptr, v}; }
    bool IsChannel() const { return channel != nullptr; }
    bool operator==(const ZTItemData&) const = default;
};

// The application's label font as a list shows it.
struct ZTLabelFont {
    std::string face;
    int32_t height = 0;
    int32_t weight = 0;
    bool operator==(const ZTLabelFont&) const = default;
};

class IZTComboList {
public:
    virtual ~IZTComboList() = default;
    virtual void ResetContent() = 0;
    // Appends an item; its index.
    virtual int AddString(const std::string& text, ZTItemData data) = 0;
    // Selects item `index` (-1: none).
    virtual void SetCurSel(int index) = 0;
    virtual int GetCurSel() const = 0;
    virtual int GetCount() const = 0;
    virtual std::string GetText(int index) const = 0;
    virtual ZTItemData GetItemData(int index) const = 0;
    virtual void SetLabelFont(const ZTLabelFont& font) = 0;
};

// A list kept in memory, for tests and for code that fills a list before a window exists.
class ZTMemoryComboList : public IZTComboList {
public:
    struct Item {
        std::string text;
        ZTItemData data;
    };

    void ResetContent() override
    {
        items.clear();
        selection = -1;
        ++resets;
    }
    int AddString(const std::string& text, ZTItemData data) override
    {
        items.push_back({text, data});
        return static_cast<int>(items.size()) - 1;
    }
    void SetCurSel(int index) override { selection = (index >= 0 && index < GetCount()) ? index : -1; }
    int GetCurSel() const override { return selection; }
    int GetCount() const override { return static_cast<int>(items.size()); }
    std::string GetText(int index) const override
    {
        return (index >= 0 && index < GetCount()) ? items[static_cast<size_t>(index)].text : std::string();
    }
    ZTItemData GetItemData(int index) const override
    {
        return (index >= 0 && index < GetCount()) ? items[static_cast<size_t>(index)].data : ZTItemData{};
    }
    void SetLabelFont(const ZTLabelFont& f) override
    {
        font = f;
        fontSet = true;
    }

    std::vector<Item> items;
    int selection = -1;
    int resets = 0;
    ZTLabelFont font;
    bool fontSet = false;
};
