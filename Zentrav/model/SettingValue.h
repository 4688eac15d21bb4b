#pragma once
// The settings tree through which the program saves and restores itself. Inner nodes
// (ZTCompositeSettingValue) hold named children in insertion order; leaves hold one typed value
// and know its text form. A leaf is stored under the section of its parent's path (node names
// from the root down joined by a backslash) and its own name as the key.
//
// Saving: build a fresh tree, assign every value (which marks it and its ancestors modified) and
// save the root: only modified nodes are written. Restoring: build the tree of every expected key
// without assigning, load the root, then read back only values whose IsRestored() is true.
//
// Nodes are created with new under their parent, which owns them; destroying a root destroys its
// whole subtree. A tree is built, saved or loaded on one thread and thrown away (or Reset, to take
// another load as if freshly declared).
//
// Typed access of the wrong kind throws CVornSettingException 30; a parent that is not a
// composite node throws 32; a second child of the same name throws CVornCollectionException 12.
#include "gdi/types.h"
#include "model/SettingStorage.h"
#include "model/VornCollection.h"

#include <cstdint>
#include <string>

class ZTCompositeSettingValue;

class ZTBaseSettingValue {
public:
    ZTBaseSettingValue(const ZTBaseSettingValue&) = delete;
    ZTBaseSettingValue& operator=(const ZTBaseSettingValue&) = delete;
    virtual ~ZTBaseSettingValue() = default;

    // Each kind implements exactly one getter and its setter; every other one throws 30.
    virtual void GetRect(zt::gdi::RECT* out) const;
    virtual void GetBool(bool* out) const;
    virtual void GetByte(uint8_t* out) const;
    virtual void GetUShort(uint16_t* out) const;
    virtual void GetUInt(uint32_t* out) const;
    virtual void GetDouble(double* out) const;
    virtual void GetFloat(float* out) const; // no kind stores a float: always throws 30
    virtual void GetInt64(int64_t* out) const;
    virtual void GetShort(int16_t* out) const;
    virtual void GetInt(int32_t* out) const;
    virtual void GetString(std::string* out) const;

    // Every setter that a kind implements stores the value and marks the node modified.
    virtual void SetRect(const zt::gdi::RECT* value);
    virtual void SetBool(const bool* value);
    virtual void SetByte(const uint8_t* value);
    virtual void SetUShort(const uint16_t* value);
    virtual void SetUInt(const uint32_t* value);
    virtual void SetDouble(const double* value);
    virtual void SetFloat(const float* value); // no kind stores a float: always throws 30
    virtual void SetInt64(const int64_t* value);
    virtual void SetShort(const int16_t* value);
    virtual void SetInt(const int32_t* value);
    virtual void SetString(const std::string* value);

    // Writes the modified part of the (sub)tree; the storage's refusals are ignored.
    virtual void Save(ZTPersistentSettingStorage* storage) = 0;
    // Reads what the storage holds; an absent or empty entry leaves the value as it is.
    virtual void Load(ZTPersistentSettingStorage* storage) = 0;
    // Puts the (sub)tree back as it was declared: every value the one it was made with, no node
    // modified, restored or malformed. A tree declared once so takes one load after another, each
    // finding it as a freshly declared tree would be.
    virtual void Reset();

    // The node's section path: the parent's path, a backslash when that is not empty, the name.
    const std::string& GetPath() const;
    // Sets the modified flag on this node and every ancestor.
    void MarkModified();
    // Sets the restored flag, then the modified flag, on this node and every ancestor.
    void MarkRestored();
    bool IsRestored() const { return m_restored; }
    // The last load read a text that is not wholly a number of the leaf's kind or lies outside
    // its range; the value holds what the lenient parse made of it, so readers that must not act
    // on such text check this first.
    bool IsMalformed() const { return m_malformed; }

    const std::string& GetName() const { return m_name; }
    ZTCompositeSettingValue* GetParent() const { return m_parent; }

protected:
    friend class ZTCompositeSettingValue;
    // Load below a node that found the storage's file present: a composite walks its children
    // without asking again, a leaf loads unless the storage holds nothing of its parent's section.
    virtual void LoadPresent(ZTPersistentSettingStorage* storage, bool sectionHeld)
    {
        if (sectionHeld)
            Load(storage);
    }

    // Adds the node to parent under name. Throws 32 (with the parent's path) when parent is not a
    // composite node and 12 when it already holds the name; the node is then added nowhere.
    ZTBaseSettingValue(ZTBaseSettingValue* parent, const std::string& name);

    // The leaves' save and load: one entry under the parent's path, nothing without a parent.
    void SaveText(ZTPersistentSettingStorage* storage, const std::string& text) const;
    // The stored text, or empty when the node has no parent or the storage holds nothing.
    std::string LoadText(ZTPersistentSettingStorage* storage) const;

    bool m_modified = false;
    bool m_restored = false;
    bool m_malformed = false;
    std::string m_name;
    ZTCompositeSettingValue* m_parent = nullptr;
    mutable std::string m_path; // GetPath, once made
    mutable bool m_pathKnown = false;
};

// An inner node: named children, no value of its own.
class ZTCompositeSettingValue : public CVornCollection<ZTBaseSettingValue>, public ZTBaseSettingValue {
public:
    explicit ZTCompositeSettingValue(const std::string& name, ZTBaseSettingValue* parent = nullptr);
    ~ZTCompositeSettingValue() override = default;

    // Nothing while unmodified; else every child in insertion order.
    void Save(ZTPersistentSettingStorage* storage) override;
    // Nothing when the storage names a file that does not exist; else every child in order (the
    // file is looked for once, not again for each node below).
    void Load(ZTPersistentSettingStorage* storage) override;
    void Reset() override;

    // The child named key when a restore gave it a value; null when there is no such child or it
    // was not restored.
    const ZTBaseSettingValue* GetRestoredItem(const std::string& key) const;

protected:
    void LoadPresent(ZTPersistentSettingStorage* storage, bool sectionHeld) override;
};

// Rectangle, written "top,bottom,left,right".
class ZTRectSettingValue : public ZTBaseSettingValue {
public:
    ZTRectSettingValue(ZTBaseSettingValue* parent, const std::string& name, int32_t left, int32_t top,
                       int32_t right, int32_t bottom);
    void GetRect(zt::gdi::RECT* out) const override;
    void SetRect(const zt::gdi::RECT* value) override;
    void Save(ZTPersistentSettingStorage* storage) override;
    void Load(ZTPersistentSettingStorage* storage) override;
    void Reset() override;

private:
    zt::gdi::RECT m_value;
    zt::gdi::RECT m_declared;
};

// Boolean, written "0" or "1"; any non-zero number reads as true. Starts false.
class ZTBoolSettingValue : public ZTBaseSettingValue {
public:
    ZTBoolSettingValue(ZTBaseSettingValue* parent, const std::string& name);
    void GetBool(bool* out) const override;
    void SetBool(const bool* value) override;
    void Save(ZTPersistentSettingStorage* storage) override;
    void Load(ZTPersistentSettingStorage* storage) override;
    void Reset() override;

private:
    static constexpr bool kDeclared = false;
    bool m_value = kDeclared;
};

// Unsigned 8-bit, read keeping the low 8 bits. Starts 255.
class ZTByteSettingValue : public ZTBaseSettingValue {
public:
    ZTByteSettingValue(ZTBaseSettingValue* parent, const std::string& name);
    void GetByte(uint8_t* out) const override;
    void SetByte(const uint8_t* value) override;
    void Save(ZTPersistentSettingStorage* storage) override;
    void Load(ZTPersistentSettingStorage* storage) override;
    void Reset() override;

private:
    static constexpr uint8_t kDeclared = 0xFF;
    uint8_t m_value = kDeclared;
};

// Unsigned 16-bit, written as the signed 16-bit reading of its bits (40000 as "-25536"), read
// keeping the low 16 bits.
class ZTUShortSettingValue : public ZTBaseSettingValue {
public:
    ZTUShortSettingValue(ZTBaseSettingValue* parent, const std::string& name, uint16_t initial = 0);
    void GetUShort(uint16_t* out) const override;
    void SetUShort(const uint16_t* value) override;
    void Save(ZTPersistentSettingStorage* storage) override;
    void Load(ZTPersistentSettingStorage* storage) override;
    void Reset() override;

private:
    uint16_t m_value;
    uint16_t m_declared;
};

// Unsigned 32-bit, written as the signed 32-bit reading of its bits (0xFFFFFFFF as "-1"), read
// keeping the low 32 bits ("4294967295" and "-1" alike). Starts 0xFFFFFFFF.
class ZTUIntSettingValue : public ZTBaseSettingValue {
public:
    ZTUIntSettingValue(ZTBaseSettingValue* parent, const std::string& name);
    void GetUInt(uint32_t* out) const override;
    void SetUInt(const uint32_t* value) override;
    void Save(ZTPersistentSettingStorage* storage) override;
    void Load(ZTPersistentSettingStorage* storage) override;
    void Reset() override;

private:
    static constexpr uint32_t kDeclared = 0xFFFFFFFFu;
    uint32_t m_value = kDeclared;
};

// Double, written with 20 fixed decimals when that text reads back to the same value, else as
// the shortest text that does.
class ZTDoubleSettingValue : public ZTBaseSettingValue {
public:
    ZTDoubleSettingValue(ZTBaseSettingValue* parent, const std::string& name, double initial = 0.0);
    void GetDouble(double* out) const override;
    void SetDouble(const double* value) override;
    void Save(ZTPersistentSettingStorage* storage) override;
    void Load(ZTPersistentSettingStorage* storage) override;
    void Reset() override;

private:
    double m_value;
    double m_declared;
};

// Signed 64-bit; text beyond its range clamps. Starts at its maximum.
class ZTInt64SettingValue : public ZTBaseSettingValue {
public:
    ZTInt64SettingValue(ZTBaseSettingValue* parent, const std::string& name);
    void GetInt64(int64_t* out) const override;
    void SetInt64(const int64_t* value) override;
    void Save(ZTPersistentSettingStorage* storage) override;
    void Load(ZTPersistentSettingStorage* storage) override;
    void Reset() override;

private:
    static constexpr int64_t kDeclared = INT64_MAX;
    int64_t m_value = kDeclared;
};

// Signed 16-bit, read keeping the low 16 bits ("40000" as -25536). Starts 0x7FFF.
class ZTShortSettingValue : public ZTBaseSettingValue {
public:
    ZTShortSettingValue(ZTBaseSettingValue* parent, const std::string& name);
    void GetShort(int16_t* out) const override;
    void SetShort(const int16_t* value) override;
    void Save(ZTPersistentSettingStorage* storage) override;
    void Load(ZTPersistentSettingStorage* storage) override;
    void Reset() override;

private:
    static constexpr int16_t kDeclared = 0x7FFF;
    int16_t m_value = kDeclared;
};

// Signed 32-bit; text beyond its range clamps. Starts 0x7FFFFFFF.
class ZTIntSettingValue : public ZTBaseSettingValue {
public:
    ZTIntSettingValue(ZTBaseSettingValue* parent, const std::string& name);
    void GetInt(int32_t* out) const override;
    void SetInt(const int32_t* value) override;
    void Save(ZTPersistentSettingStorage* storage) override;
    void Load(ZTPersistentSettingStorage* storage) override;
    void Reset() override;

private:
    static constexpr int32_t kDeclared = 0x7FFFFFFF;
    int32_t m_value = kDeclared;
};

// 8-bit text, stored as it is (an empty stored text counts as absent).
class ZTStringSettingValue : public ZTBaseSettingValue {
public:
    ZTStringSettingValue(ZTBaseSettingValue* parent, const std::string& name, const std::string& initial = {});
    void GetString(std::string* out) const override;
    void SetString(const std::string* value) override;
    void Save(ZTPersistentSettingStorage* storage) override;
    void Load(ZTPersistentSettingStorage* storage) override;
    void Reset() override;

private:
    std::string m_value;
    std::string m_declared;
};
