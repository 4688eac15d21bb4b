#pragma once
// Run-time class records for the model's object hierarchy: every class that declares one can be
// asked what it is (IsKindOf follows the chain of base records) and, when it declares dynamic
// creation, can be created from its class name. Persistence never goes through these records;
// the settings tree does that job.
//
// Records are constant data. Classes with dynamic creation enter a process-wide list from their
// own translation unit at start-up, so a class is found by name once its object file is part of
// the program (true for every class that the program uses).
#include <string_view>

class CObject;

struct CRuntimeClass {
    const char* m_lpszClassName;
    CObject* (*m_pfnCreateObject)(); // null: the class cannot be created by name
    const CRuntimeClass* m_pBaseClass; // null for the root

    // A new object of this class, or null when the class has no dynamic creation.
    CObject* CreateObject() const;
    // True when this class is pBaseClass or derives from it.
    bool IsDerivedFrom(const CRuntimeClass* pBaseClass) const;

    // The record of a dynamically creatable class with exactly this name (case matters), or null.
    static const CRuntimeClass* FromName(std::string_view className);
    // A new object of the named class, or null when no creatable class has that name.
    static CObject* CreateObject(std::string_view className);
};

// Enters a record in the list that FromName searches; used by ZT_IMPLEMENT_DYNCREATE.
struct CRuntimeClassRegistration {
    explicit CRuntimeClassRegistration(const CRuntimeClass* record);
};

// Root of every class with a run-time class record.
class CObject {
public:
    virtual ~CObject() = default;
    virtual const CRuntimeClass* GetRuntimeClass() const;
    bool IsKindOf(const CRuntimeClass* pClass) const;

    static const CRuntimeClass classCObject;

protected:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};

#define ZT_RUNTIME_CLASS(class_name) (&class_name::class##class_name)

// In the class body (public section).
#define ZT_DECLARE_DYNAMIC(class_name)                                                             \
public:                                                                                            \
    static const CRuntimeClass class##class_name;                                                  \
    const CRuntimeClass* GetRuntimeClass() const override;

#define ZT_DECLARE_DYNCREATE(class_name)                                                           \
    ZT_DECLARE_DYNAMIC(class_name)                                                                 \
    static CObject* CreateObject();

// In the class's source file.
#define ZT_IMPLEMENT_DYNAMIC(class_name, base_class_name)                                          \
    const CRuntimeClass class_name::class##class_name{#class_name, nullptr,                         \
                                                      ZT_RUNTIME_CLASS(base_class_name)};          \
    const CRuntimeClass* class_name::GetRuntimeClass() const { return ZT_RUNTIME_CLASS(class_name); }

#define ZT_IMPLEMENT_DYNCREATE(class_name, base_class_name)                                        \
    CObject* class_name::CreateObject() { return new class_name; }                                 \
    const CRuntimeClass class_name::class##class_name{#class_name, &class_name::CreateObject,       \
                                                      ZT_RUNTIME_CLASS(base_class_name)};          \
    const CRuntimeClass* class_name::GetRuntimeClass() const { return ZT_RUNTIME_CLASS(class_name); } \
    static const CRuntimeClassRegistration zt_registration_##class_name{ZT_RUNTIME_CLASS(class_name)};
