#pragma once
// Run-time binding of the driver library. The program and the capability library reach the
// driver only through DrevikApi(): the library is opened once per process, from $ZENTRAV_DRIVER
// (an absolute path) or else as libdrevik.so beside the running executable; no search path and no
// current folder take part. The first use of DrevikApi() loads it when nobody has; while the load
// fails every entry answers DREVIK_ERR_SERVICE.
#include <string>

#include "drevik.h"

struct DrevikFunctions {
    int32_t (*GetSystemCount)(void);
    int32_t (*OpenSystem)(uint32_t* handle, uint32_t, uint32_t, uint32_t, uint16_t systemIndex);
    int32_t (*CloseSystem)(uint32_t handle);
    int32_t (*QuerySystemInfo)(uint32_t handle, DrevikSystemInfo* info);
    int32_t (*QueryCapability)(uint32_t handle, uint32_t id, void* buffer, uint32_t* size);
    int32_t (*ReadConfig)(uint32_t handle, uint32_t type, uint32_t selector, void* block);
    int32_t (*WriteConfig)(uint32_t handle, uint32_t type, void* block);
    int32_t (*ExecuteAction)(uint32_t handle, uint32_t action);
    int32_t (*GetAcquisitionStatus)(uint32_t handle);
    int32_t (*TransferData)(uint32_t handle, const DrevikTransferRequest* request, DrevikTransferResult* result);
    int32_t (*GetErrorText)(int32_t status, char* buffer, uint32_t size);
};

namespace drevik {

// Opens the driver library and binds every operation. Repeated calls answer the first outcome.
// On failure error (when given) names the file and what is missing.
bool LoadDriver(std::string* error = nullptr);
bool IsDriverLoaded();
// The path the library was (or would be) loaded from.
std::string DriverPath();

} // namespace drevik

// The bound operations (loading the library on first use); when the load failed, fallbacks that
// answer DREVIK_ERR_SERVICE.
const DrevikFunctions& DrevikApi();
