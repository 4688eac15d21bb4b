#pragma once
// A measurement cursor of the control: a vertical line at a frequency on one graphic.
#include "vistrel.h" // first: it includes the dispatch adapter

#include "com/errorinfo.h"
#include "gdi/types.h"

#include <cstdint>

namespace zt::vistrel {

class VistrelCtrl;

class VistrelCursor final : public zt::com::Object<VistrelCursor, zt::com::DispatchImpl<VistrelCursor, IVistrelCursor>,
                                                   zt::com::SupportErrorInfoImpl<IVistrelCursor>> {
public:
    VistrelCursor(VistrelCtrl* ctrl, int index);
    ~VistrelCursor() override;

    static const zt::com::DispatchTable<VistrelCursor>& dispatchTable();

    // IVistrelCursor
    HRESULT get_Position(double* p) override;
    HRESULT get_PositionString(BSTR* p) override;
    HRESULT get_Value(double* p) override;
    HRESULT get_ValueString(BSTR* p) override;
    HRESULT get_Visible(VARIANT_BOOL* p) override;
    HRESULT get_Color(std::uint32_t* p) override;
    HRESULT get_Graphic(IVornGraphic** pp) override;
    // Puts through dispatch: every property is read-only.
    HRESULT putReadOnly(VARIANT v);

    // Operations the control uses.
    void setVisible(bool visible);
    void setPosition(double hertz);
    void setGraphic(IVornGraphic* graphic);
    void moveToPixel(int x);
    int pixelX() const { return visible_ ? pixelX_ : -1; }
    bool hit(int x) const { return visible_ && (x - pixelX_ < 6 && pixelX_ - x < 6); }

    bool visible() const { return visible_; }
    double position() const { return position_; }
    int index() const { return index_; }
    IVornGraphic* graphic() const { return graphic_.get(); }
    // Set while the cursor is drawn.
    void setPixel(int x, int y) { pixelX_ = x, pixelY_ = y; }
    int rawPixelX() const { return pixelX_; }
    int pixelY() const { return pixelY_; }
    // The control is going; the cursor keeps answering what it can without it.
    void detach() { ctrl_ = nullptr; }

protected:
    // DVistrelCursor: the dispatch part of the dual interface.
    HRESULT queryOther(REFIID riid, void** ppv) override;

private:
    HRESULT value(double* p);
    void changed();

    VistrelCtrl* ctrl_;
    ComPtr<IVornGraphic> graphic_;
    double position_ = 0.0;
    int pixelX_ = 0;
    int pixelY_ = 0;
    int index_;
    bool visible_ = false;
};

// The rectangle a graphic was last drawn into (empty before its first drawing).
gdi::RECT graphicRect(IVornGraphic* g);
bool graphicVisible(IVornGraphic* g);
// The colour a cursor on g is drawn in: the graphic's, else light grey.
std::uint32_t cursorColor(IVornGraphic* g);
inline constexpr std::uint32_t kCursorGrey = 0x00C0C0C0;

} // namespace zt::vistrel
