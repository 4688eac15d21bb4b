#pragma once
// The waveform measurements of a channel on one display, for the watch bar's tests.
#include "com/bstr.h"
#include "com/variant.h"
#include "engine/IDirectZentravBuffer.h"
#include "vornparameters.h"
#include "vornranges.h"

#include <string>
#include <vector>

#include "model/ZTChannel.h"
#include "views/ZTDisplay.h"

inline std::string WatchParameterName(IVornParameter* p)
{
    zt::com::Bstr name;
    p->get_Name(name.put());
    return zt::com::bstrToLatin1(name.get());
}

// The measurements of the channel's data object for the display's range, in collection order.
inline std::vector<zt::com::ComPtr<IVornParameter>> WatchParametersOf(ZTChannel* channel, ZTDisplay* display)
{
    std::vector<zt::com::ComPtr<IVornParameter>> out;
    auto* buffer = dynamic_cast<IDirectZentravBuffer*>(channel->GetBuffer());
    IVornBuffer* data = buffer ? buffer->GetDataObject() : nullptr;
    zt::com::ComPtr<IRange> range;
    zt::com::ComPtr<IVornParameters> list;
    if (!data || FAILED(data->get_Range(display->GetRangeCookie(), range.put())) || !range ||
        FAILED(range->get_Parameters(list.put())) || !list)
        return out;
    int32_t count = 0;
    list->get_Count(&count);
    for (int32_t i = 1; i <= count; ++i) {
        zt::com::Variant index;
        index.vt = VT_I4;
        index.lVal = i;
        zt::com::ComPtr<IVornParameter> p;
        if (SUCCEEDED(list->get_Item(index, p.put())) && p)
            out.push_back(p);
    }
    return out;
}
