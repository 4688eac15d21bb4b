/*
 * Turns typed calls into property reads, property writes and method calls on the attached dispatch
 * pointer, each by its dispatch number. Simple property reads share one helper that substitutes a
 * fallback, setters do nothing without a pointer, and the methods that answer an HRESULT give
 * E_POINTER in that case. Nothing is cached, so each read asks the control again. A 0 from a
 * getter may be the real value or a failed read.
 */
#include "views/CVistrelWrapper.h"

namespace dispid = zt::vistrel::dispid;

// The pointer is tested before get runs, so a wrapper with nothing attached gives the fallback
// without attempting a call. On failure the fallback is returned and not v, whatever get may have
// left there.
template <class T>
T CVistrelWrapper::getOr(DISPID id, T fallback)
{
    T v{};
    if (!dispatch() || FAILED(get(id, &v)))
        return fallback;
    return v;
}

std::int32_t CVistrelWrapper::GetReadyState() { return getOr<std::int32_t>(dispid::ReadyState, 0); }

ComPtr<IDispatch> CVistrelWrapper::GetGraphics()
{
    ComPtr<IDispatch> g;
    if (!dispatch() || FAILED(get(dispid::Graphics, &g)))
        return nullptr;
    return g;
}

void CVistrelWrapper::SetGraphics(IDispatch* graphics)
{
    // The result of put is dropped here and in the setters below; a caller that must know whether
    // the control took the value has to read it back.
    if (dispatch())
        put(dispid::Graphics, graphics);
}

double CVistrelWrapper::GetStart() { return getOr<double>(dispid::Start, 0.0); }
void CVistrelWrapper::SetStart(double v)
{
    if (dispatch())
        put(dispid::Start, v);
}
double CVistrelWrapper::GetFinish() { return getOr<double>(dispid::Finish, 0.0); }
void CVistrelWrapper::SetFinish(double v)
{
    if (dispatch())
        put(dispid::Finish, v);
}
double CVistrelWrapper::GetHorStep() { return getOr<double>(dispid::HorStep, 0.0); }
void CVistrelWrapper::SetHorStep(double v)
{
    if (dispatch())
        put(dispid::HorStep, v);
}
double CVistrelWrapper::GetVertStep() { return getOr<double>(dispid::VertStep, 0.0); }
void CVistrelWrapper::SetVertStep(double v)
{
    if (dispatch())
        put(dispid::VertStep, v);
}
std::int32_t CVistrelWrapper::GetMouseMode() { return getOr<std::int32_t>(dispid::MouseMode, 0); }
void CVistrelWrapper::SetMouseMode(std::int32_t mode)
{
    if (dispatch())
        put(dispid::MouseMode, mode);
}
std::uint32_t CVistrelWrapper::GetGridColor() { return getOr<std::uint32_t>(dispid::GridColor, 0); }
void CVistrelWrapper::SetGridColor(std::uint32_t colour)
{
    if (dispatch())
        put(dispid::GridColor, colour);
}
std::int32_t CVistrelWrapper::GetNumVertDiv() { return getOr<std::int32_t>(dispid::NumVertDiv, 0); }
void CVistrelWrapper::SetNumVertDiv(std::int32_t n)
{
    if (dispatch())
        put(dispid::NumVertDiv, n);
}
std::int32_t CVistrelWrapper::GetNumHorDiv() { return getOr<std::int32_t>(dispid::NumHorDiv, 0); }
void CVistrelWrapper::SetNumHorDiv(std::int32_t n)
{
    if (dispatch())
        put(dispid::NumHorDiv, n);
}
std::uint32_t CVistrelWrapper::GetBackColor() { return getOr<std::uint32_t>(dispid::BackColor, 0); }
void CVistrelWrapper::SetBackColor(std::uint32_t colour)
{
    if (dispatch())
        put(dispid::BackColor, colour);
}
std::int32_t CVistrelWrapper::GetGridVisible() { return getOr<std::int32_t>(dispid::GridVisible, 0); }
void CVistrelWrapper::SetGridVisible(std::int32_t visible)
{
    if (dispatch())
        put(dispid::GridVisible, visible);
}

void CVistrelWrapper::SetVertPosition(double pos)
{
    // The position is a method of the control and not a property, hence call instead of put. Its
    // result is dropped too.
    if (dispatch())
        call(dispid::SetVertPosition, pos);
}

void CVistrelWrapper::SetHorPosition(double pos)
{
    if (dispatch())
        call(dispid::SetHorPosition, pos);
}

std::int32_t CVistrelWrapper::AddGraphicFromFile(const std::string& fileName)
{
    std::int32_t result = 0;
    if (!dispatch())
        return 0;
    const std::u16string wide(fileName.begin(), fileName.end()); // 8-bit text, byte for byte
    // callResult takes the address of the result ahead of the arguments; call takes the arguments
    // alone.
    if (FAILED(callResult(dispid::AddGraphicFromFile, &result, wide)))
        return 0;
    return result;
}

HRESULT CVistrelWrapper::SetPersistenceTime(std::int32_t time)
{
    // Here the control's own HRESULT is passed on, so the caller can tell a refusal from success.
    return dispatch() ? call(dispid::SetPersistenceTime, time) : E_POINTER;
}

// The widths are part of the call: changing the 16-bit index or the 32-bit flag changes the
// argument types handed to the control.
HRESULT CVistrelWrapper::EnableCursor(std::int16_t index, std::int32_t enable, IDispatch* graphic)
{
    return dispatch() ? call(dispid::EnableCursor, index, enable, graphic) : E_POINTER;
}

std::int32_t CVistrelWrapper::IsCursorEnabled(std::int16_t index)
{
    std::int32_t on = 0;
    // A failed call answers 0 and not the local, so a half-written result does not leave this
    // method.
    if (!dispatch() || FAILED(callResult(dispid::IsCursorEnabled, &on, index)))
        return 0;
    return on;
}

HRESULT CVistrelWrapper::EnableTrackMode(std::int32_t enable)
{
    return dispatch() ? call(dispid::EnableTrackMode, enable) : E_POINTER;
}

std::int32_t CVistrelWrapper::IsTrackModeEnabled()
{
    std::int32_t on = 0;
    if (!dispatch() || FAILED(callResult(dispid::IsTrackModeEnabled, &on)))
        return 0;
    return on;
}

// A null out-address and a missing control both answer E_POINTER, so the code does not tell them
// apart. The out-pointer travels as the last ordinary argument, not through callResult. Nothing is
// written to it on an early return, so the caller should start it at null.
HRESULT CVistrelWrapper::GetCursor(std::int16_t index, IDispatch** cursor)
{
    if (!cursor)
        return E_POINTER;
    return dispatch() ? call(dispid::GetCursor, index, cursor) : E_POINTER;
}

HRESULT CVistrelWrapper::DetachCursorForRemovedChannel(IDispatch* dataObject)
{
    return dispatch() ? call(dispid::DetachCursorForRemovedChannel, dataObject) : E_POINTER;
}

HRESULT CVistrelWrapper::SetPrinting(std::int32_t printing)
{
    return dispatch() ? call(dispid::SetPrinting, printing) : E_POINTER;
}

HRESULT CVistrelWrapper::AboutBox() { return dispatch() ? call(dispid::AboutBox) : E_POINTER; }
