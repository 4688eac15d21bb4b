/*
 * Answers type questions and creates objects by class name from static class records. Each record
 * points to its base, forming a chain that IsDerivedFrom walks, while registration objects put
 * records in one shared list that FromName searches.
 */
#include "model/RuntimeClass.h"

#include <vector>

namespace {

// Filled during static initialisation, read-only afterwards.
std::vector<const CRuntimeClass*>& creatableClasses()
{
    // Built on first use, so registrations running during static initialisation of other source
    // files find a constructed list.
    static std::vector<const CRuntimeClass*> list;
    return list;
}

} // namespace

const CRuntimeClass CObject::classCObject{"CObject", nullptr, nullptr};

const CRuntimeClass* CObject::GetRuntimeClass() const
{
    return &classCObject;
}

bool CObject::IsKindOf(const CRuntimeClass* pClass) const
{
    return GetRuntimeClass()->IsDerivedFrom(pClass);
}

CObject* CRuntimeClass::CreateObject() const
{
    return m_pfnCreateObject ? m_pfnCreateObject() : nullptr;
}

bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* pBaseClass) const
{
    if (!pBaseClass)
        return false;
    // Starts at this record, so a class counts as derived from itself; records are compared by
    // address, not name.
    for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass) {
        if (c == pBaseClass)
            return true;
    }
    return false;
}

const CRuntimeClass* CRuntimeClass::FromName(std::string_view className)
{
    // With duplicate names the first registered wins.
    for (const CRuntimeClass* c : creatableClasses()) {
        if (className == c->m_lpszClassName)
            return c;
    }
    return nullptr;
}

CObject* CRuntimeClass::CreateObject(std::string_view className)
{
    const CRuntimeClass* c = FromName(className);
    return c ? c->CreateObject() : nullptr;
}

CRuntimeClassRegistration::CRuntimeClassRegistration(const CRuntimeClass* record)
{
    // Only the pointer is kept, so the record must outlive every lookup.
    creatableClasses().push_back(record);
}
