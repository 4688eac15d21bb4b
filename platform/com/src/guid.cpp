#include "com/guid.h"
#include "com/unknown.h"

#include <cstdio>

namespace zt::com {

std::string toString(const GUID& g)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(g.Data1),
                  unsigned(g.Data2), unsigned(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                  g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

bool sameObject(IUnknown* a, IUnknown* b)
{
    if (!a || !b)
        return a == b;
    if (a == b)
        return true;
    IUnknown* ua = nullptr;
    IUnknown* ub = nullptr;
    bool same = false;
    if (SUCCEEDED(a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ua))) &&
        SUCCEEDED(b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ub))))
        same = ua == ub;
    if (ua)
        ua->Release();
    if (ub)
        ub->Release();
    return same;
}

} // namespace zt::com
