#pragma once
// Writes small signal files through the data-object server.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "com/bstr.h"
#include "com/create.h"
#include "com/unknown.h"
#include "vornbuffer.h"
#include "vornids.h"

// A signal file of `records` records of 100 codes, 10 samples before the trigger.
inline void WriteSignalFile(const std::string& path, int32_t records = 1)
{
    zt::com::ComPtr<IVornBuffer> source;
    ASSERT_EQ(CoCreateInstance(CLSID_VornBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffer, source.putVoid()),
              S_OK);
    ASSERT_EQ(source->put_Type(dtInt32), S_OK);
    ASSERT_EQ(source->put_Records(records), S_OK);
    ASSERT_EQ(source->put_Size(100), S_OK);
    source->put_Start(-1e-7);
    source->put_Finish(9e-7);
    source->put_Resolution(2048);
    source->put_SampleBits(12);
    std::intptr_t p = 0;
    source->get_BaseData(&p);
    ASSERT_NE(p, 0);
    for (int i = 0; i < 100 * records; ++i)
        reinterpret_cast<int32_t*>(p)[i] = i;
    ASSERT_EQ(source->SaveAs(zt::com::bstrFromPath(path)->get()), S_OK);
}
