#pragma once
// The spectrum display control's dispatch interface, member by member, called by dispatch number
// with the argument types the control's hosts have always passed. It carries nothing but the
// attached dispatch pointer: a view attaches one to the control for a single operation.
//
// A member whose call fails answers 0 (or null) and leaves out-parameters untouched; the view's
// guards have made sure a control is there, so a failure here is the control's own refusal.
#include "vistrel.h" // first: it includes the dispatch adapter

#include "com/dispatch.h"

#include <cstdint>
#include <string>

class CVistrelWrapper : public zt::com::DispatchDriver {
public:
    CVistrelWrapper() = default;
    explicit CVistrelWrapper(IDispatch* control) : DispatchDriver(control) {}

    std::int32_t GetReadyState();

    ComPtr<IDispatch> GetGraphics();
    void SetGraphics(IDispatch* graphics);
    double GetStart();
    void SetStart(double v);
    double GetFinish();
    void SetFinish(double v);
    double GetHorStep();
    void SetHorStep(double v);
    double GetVertStep();
    void SetVertStep(double v);
    // 0 normal, 1 zoom, 2 drag screen.
    std::int32_t GetMouseMode();
    void SetMouseMode(std::int32_t mode);
    // OLE colours travel as 32-bit integers.
    std::uint32_t GetGridColor();
    void SetGridColor(std::uint32_t colour);
    std::int32_t GetNumVertDiv();
    void SetNumVertDiv(std::int32_t n);
    std::int32_t GetNumHorDiv();
    void SetNumHorDiv(std::int32_t n);
    std::uint32_t GetBackColor();
    void SetBackColor(std::uint32_t colour);
    std::int32_t GetGridVisible();
    void SetGridVisible(std::int32_t visible);

    void SetVertPosition(double pos);
    void SetHorPosition(double pos);
    std::int32_t AddGraphicFromFile(const std::string& fileName);
    HRESULT SetPersistenceTime(std::int32_t time);
    // The view passes no graphic (null): the control picks the spectrum itself.
    HRESULT EnableCursor(std::int16_t index, std::int32_t enable, IDispatch* graphic);
    std::int32_t IsCursorEnabled(std::int16_t index);
    HRESULT EnableTrackMode(std::int32_t enable);
    std::int32_t IsTrackModeEnabled();
    // *cursor gets a reference (null for an index the control does not have).
    HRESULT GetCursor(std::int16_t index, IDispatch** cursor);
    HRESULT DetachCursorForRemovedChannel(IDispatch* dataObject);
    HRESULT SetPrinting(std::int32_t printing);
    HRESULT AboutBox();

private:
    template <class T>
    T getOr(DISPID id, T fallback);
};
