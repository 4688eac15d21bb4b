/*
 * Answers the start-up's questions from the real machine, mostly by handing each one to a library
 * call and reducing the result to a bool, a number or a pointer. The two probes create a component
 * object just to see that it can be had and let it go on return. InitializeOle must have succeeded
 * before the probes and CreateGlobalObject are called, since component creation needs the thread's
 * apartment.
 */
#include "shell/ZTStartupEnvironment.h"

// The data-object interfaces come before any Qt header: Qt defines "slots" as a keyword.
#include "com/apartment.h"
#include "com/create.h"
#include "fourvex.h"
#include "vornbuffer.h"
#include "vornglobal.h"
#include "vornids.h"

#include <QGuiApplication>
#include <QScreen>

#include <cerrno>
#include <cstdlib>
#include <limits>

#include "drevik_loader.h"
#include "gdi/text.h"
#include "model/ZTFileHelpers.h"
#include "shell/ZTAppServices.h"
#include "shell/ZTMainFrame.h"
#include "shell/ZTSingleInstance.h"

std::optional<int> ZTTestEnvMs(const char* variable)
{
    const char* text = std::getenv(variable);
    if (!text || !*text)
        return std::nullopt;
    // strtol sets errno on overflow but does not clear it, so an old error would spoil the test
    // below.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // The whole text must be a number in int range: "2000" gives 2000, while "2000ms" and "-1"
    // give none.
    if (errno != 0 || *end != '\0' || value < 0 || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(value);
}

namespace {
// One memory provider serves every environment: it has no state.
ZTSystemMemoryProvider g_memory;
} // namespace

ZTStartupEnvironment::ZTStartupEnvironment() : memory_(&g_memory) {}

ZTStartupEnvironment::~ZTStartupEnvironment() = default;

bool ZTStartupEnvironment::LoadDriver(std::string* error) { return drevik::LoadDriver(error); }

bool ZTStartupEnvironment::IsControlKeyDown()
{
    // Any non-empty value overrides the keyboard, so "0" means not held even with Ctrl down.
    if (const char* forced = std::getenv(kZTTestCtrl); forced && *forced)
        return std::string(forced) == "1";
    return (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) != 0;
}

bool ZTStartupEnvironment::IsLabelFontInstalled() { return zt::gdi::isFontInstalled(zt::gdi::kLabelFace); }

bool ZTStartupEnvironment::CreateSingleInstanceLock(ZTSingleInstance&, std::string* error)
{
    // Leaves the lock untaken; ownership still needs Acquire.
    return ZTSingleInstance::Prepare(error);
}

// S_FALSE, for an apartment already initialised, counts as success and also needs its own
// OleUninitialize.
bool ZTStartupEnvironment::InitializeOle() { return SUCCEEDED(OleInitialize(nullptr)); }

void ZTStartupEnvironment::UninitializeOle() { OleUninitialize(); }

void ZTStartupEnvironment::GetComponentVersion(const std::string& library, int* major, int* minor)
{
    // The major number sits in the upper 16 bits: 0x00060010 gives 6 and 16.
    const uint32_t version = GetDllVersion(library);
    *major = static_cast<int>(version >> 16);
    *minor = static_cast<int>(version & 0xFFFFu);
}

int ZTStartupEnvironment::PrimaryScreenWidth()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().width() : 0;
}

IZTMemoryProvider* ZTStartupEnvironment::MemoryProvider() { return memory_; }

bool ZTStartupEnvironment::ProbeDataObjectLibrary()
{
    ComPtr<IVornBuffer> buffer;
    return SUCCEEDED(CoCreateInstance(CLSID_VornBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffer,
                                      buffer.putVoid())) &&
           buffer;
}

IGlobal* ZTStartupEnvironment::CreateGlobalObject()
{
    IGlobal* global = nullptr;
    if (FAILED(CoCreateInstance(CLSID_Global, nullptr, CLSCTX_INPROC_SERVER, IID_IGlobal,
                                reinterpret_cast<void**>(&global))))
        return nullptr;
    return global;
}

bool ZTStartupEnvironment::ProbeSpectrumObject()
{
    ComPtr<IUnknown> spectrum;
    return SUCCEEDED(CoCreateInstance(CLSID_Fourvex, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                      spectrum.putVoid())) &&
           spectrum;
}

bool ZTStartupEnvironment::LoadMainFrame(ZTMainFrame& frame) { return frame.LoadFrame(); }
