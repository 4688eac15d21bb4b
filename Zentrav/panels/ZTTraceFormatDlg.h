#pragma once
// "Format trace": the pen style and pen width of one trace, chosen with ten push-like buttons
// (five styles, five widths) that only code checks, and previewed as the trace would draw: a line
// across control 1229 on the display's background in the channel's colour, through the drawing
// layer's pens (a styled pen wider than a pixel draws solid, as on the display).
//
// The caller fills pen style (0..4), pen width (1..5) and the two colours, runs the dialog and, on
// "Apply" (IDOK), reads style and width back. Values outside the ranges open on solid / width 1.
// GUI thread only.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <cstdint>

#include "gdi/types.h"
#include "ui/dialog.h"
#endif

class ZTTraceFormatDlg : public zt::ui::Dialog {
    Q_OBJECT
public:
    static constexpr std::uint32_t IDD = 404;
    static constexpr std::uint32_t kPreviewId = 1229;
    // Style buttons by pen style 0..4, width buttons by pen width 1..5.
    static constexpr std::uint32_t kStyleButtons[5] = {1139, 1147, 1149, 1152, 1154};
    static constexpr std::uint32_t kWidthButtons[5] = {1156, 1158, 1157, 1159, 1160};

    // parent: the main window (may be null).
    explicit ZTTraceFormatDlg(QWidget* parent = nullptr);
    ~ZTTraceFormatDlg() override;

    int penStyle = 0;
    int penWidth = 1;
    zt::gdi::COLORREF backgroundColor = 0;
    zt::gdi::COLORREF penColor = 0;

    // Draws the preview into the rectangle `rc` of a device context.
    void DrawPreview(zt::gdi::Dc* dc, const zt::gdi::RECT& rc) const;

protected:
    bool onInitDialog() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CheckButtons();
};

// Registers template 404. Idempotent.
void ZTRegisterTraceFormatDlg();
