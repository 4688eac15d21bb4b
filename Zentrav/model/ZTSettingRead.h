#pragma once
// Reading one stored key of a settings node for a restore: absent, a value inside the key's
// domain, or malformed. A restore acts only on the second; a malformed text (one that is no number
// of the key's kind, lies outside the key's domain, or sits in a leaf of another kind) is handled
// like a value the object's setter refuses, never applied.
#include <cstdint>
#include <string>

#include "model/SettingValue.h"
#include "model/ZTRestoreDefaultInfo.h"
#include "model/ZTSystemServices.h"

enum class ZTRead { Absent, Value, Malformed };

namespace ztread {
inline void Get(const ZTBaseSettingValue* v, int16_t* out) { v->GetShort(out); }
inline void Get(const ZTBaseSettingValue* v, uint32_t* out) { v->GetUInt(out); }
inline void Get(const ZTBaseSettingValue* v, int32_t* out) { v->GetInt(out); }
inline void Get(const ZTBaseSettingValue* v, int64_t* out) { v->GetInt64(out); }
inline void Get(const ZTBaseSettingValue* v, uint8_t* out) { v->GetByte(out); }
inline void Get(const ZTBaseSettingValue* v, bool* out) { v->GetBool(out); }
inline void Get(const ZTBaseSettingValue* v, double* out) { v->GetDouble(out); }
inline void Get(const ZTBaseSettingValue* v, std::string* out) { v->GetString(out); }
inline void Get(const ZTBaseSettingValue* v, zt::gdi::RECT* out) { v->GetRect(out); }
} // namespace ztread

template <typename T, typename Domain>
ZTRead ZTReadKey(const ZTCompositeSettingValue* node, const char* key, T* out, Domain inDomain)
{
    const ZTBaseSettingValue* v = node ? node->GetRestoredItem(key) : nullptr;
    if (!v)
        return ZTRead::Absent;
    if (v->IsMalformed())
        return ZTRead::Malformed;
    T value{};
    try {
        ztread::Get(v, &value);
    } catch (...) {
        return ZTRead::Malformed;
    }
    if (!inDomain(value))
        return ZTRead::Malformed;
    *out = value;
    return ZTRead::Value;
}

template <typename T>
ZTRead ZTReadKey(const ZTCompositeSettingValue* node, const char* key, T* out)
{
    return ZTReadKey(node, key, out, [](const T&) { return true; });
}

// The child node named key, restored or not; null when there is none or it is a leaf.
inline ZTCompositeSettingValue* ZTFindChildNode(ZTCompositeSettingValue* node, const std::string& key)
{
    return node ? dynamic_cast<ZTCompositeSettingValue*>(node->FindItem(key)) : nullptr;
}

// The operator's answer to a value an object's restore could not apply ("<context> - could not
// reset <key>."): 2 restores that key's default, 1 every default of the object (answered true, the
// rest of its restore is skipped), anything else keeps the current value.
template <typename Object>
bool ZTAnswerRestoreFailure(Object& object, const ZTRestoreDefaultInfo& info, int selectAll)
{
    const int answer =
        ZTGetSystemServices().HandleRestoreError(info.context + " - could not reset " + info.key + ".", info.node);
    if (answer == 2) {
        object.RestoreDefault(info);
    } else if (answer == 1) {
        object.RestoreDefault({"", "", selectAll, info.node});
        return true;
    }
    return false;
}

// One key of an object's restore, after its progress line: the setter (apply) when the value was
// read and well formed, the object's default when the key is absent, and the operator's choice
// (ReportRestoreFailure) when the value is malformed or the setter refuses it. Nothing once the
// operator chose every default of the object (*allDefaulted).
template <typename Object, typename Apply>
void ZTRestoreKey(Object& object, bool* allDefaulted, const ZTRestoreDefaultInfo& info, ZTRead read, Apply apply)
{
    if (*allDefaulted)
        return;
    ZTGetSystemServices().SetRestoreProgressText(info.context + ": Restoring " + info.key);
    if (read == ZTRead::Absent) {
        object.RestoreDefault(info);
        return;
    }
    if (read == ZTRead::Value && apply())
        return;
    *allDefaulted = object.ReportRestoreFailure(info);
}
