#pragma once
// Device contexts with the platform's drawing rules over QPainter.
//
// A Dc draws on one of: a bitmap (memory DC), a QPainter that a widget's paint hands in, a QPainter
// on a page being printed, or a test printer page. The DC maps logical coordinates, pen widths and
// font heights itself and draws in device pixels, so text stays upright whatever the mapping.
// Lines leave their last point out, width-0 pens are one device pixel, nothing is antialiased.
//
// Threads: DCs over bitmaps and test printers may be used on any thread, one thread per DC at a
// time. DCs over widget painters exist only inside that widget's paint on the GUI thread; there is
// no window DC outside a paint (keep the state and ask for a repaint instead).
#include "gdi/objects.h"
#include "gdi/types.h"

#include <QLine>
#include <QPoint>
#include <QRect>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class QImage;
class QPainter;
class QString;

namespace zt::gdi {

class TestPrinter;

// Raster operations for pens and brushes.
inline constexpr int R2_NOTMERGEPEN = 2;
inline constexpr int R2_NOT = 6;
inline constexpr int R2_XORPEN = 7;
inline constexpr int R2_COPYPEN = 13;
inline constexpr int R2_MERGEPEN = 15;

// Block transfer raster operations.
inline constexpr std::uint32_t SRCCOPY = 0x00CC0020;
inline constexpr std::uint32_t SRCPAINT = 0x00EE0086;
inline constexpr std::uint32_t SRCAND = 0x008800C6;
inline constexpr std::uint32_t SRCINVERT = 0x00660046;

// Background modes.
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;

// Text alignment for TextOut.
inline constexpr unsigned TA_LEFT = 0;
inline constexpr unsigned TA_RIGHT = 2;
inline constexpr unsigned TA_CENTER = 6;
inline constexpr unsigned TA_TOP = 0;
inline constexpr unsigned TA_BOTTOM = 8;
inline constexpr unsigned TA_BASELINE = 24;

// DrawText formats.
inline constexpr unsigned DT_TOP = 0x0;
inline constexpr unsigned DT_LEFT = 0x0;
inline constexpr unsigned DT_CENTER = 0x1;
inline constexpr unsigned DT_RIGHT = 0x2;
inline constexpr unsigned DT_VCENTER = 0x4;
inline constexpr unsigned DT_BOTTOM = 0x8;
inline constexpr unsigned DT_SINGLELINE = 0x20;
inline constexpr unsigned DT_NOCLIP = 0x100;
inline constexpr unsigned DT_CALCRECT = 0x400;
inline constexpr unsigned DT_NOPREFIX = 0x800;

// Mapping modes.
inline constexpr int MM_TEXT = 1;
inline constexpr int MM_ANISOTROPIC = 8;

// DrawEdge borders, kinds and sides.
inline constexpr unsigned BDR_RAISEDOUTER = 0x1;
inline constexpr unsigned BDR_SUNKENOUTER = 0x2;
inline constexpr unsigned BDR_RAISEDINNER = 0x4;
inline constexpr unsigned BDR_SUNKENINNER = 0x8;
inline constexpr unsigned EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
inline constexpr unsigned EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
inline constexpr unsigned EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER;
inline constexpr unsigned EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER;
inline constexpr unsigned BF_LEFT = 0x1;
inline constexpr unsigned BF_TOP = 0x2;
inline constexpr unsigned BF_RIGHT = 0x4;
inline constexpr unsigned BF_BOTTOM = 0x8;
inline constexpr unsigned BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM;

// GetDeviceCaps indices and answers.
inline constexpr int TECHNOLOGY = 2;
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
inline constexpr int PLANES = 14;
inline constexpr int NUMCOLORS = 24;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;
inline constexpr int DT_RASDISPLAY = 1;
inline constexpr int DT_RASPRINTER = 2;

struct TEXTMETRIC {
    int tmHeight = 0;
    int tmAscent = 0;
    int tmDescent = 0;
    int tmInternalLeading = 0;
    int tmExternalLeading = 0;
    int tmAveCharWidth = 0;
    int tmMaxCharWidth = 0;
    int tmWeight = 0;
};

inline constexpr std::uint8_t AC_SRC_OVER = 0;
struct BLENDFUNCTION {
    std::uint8_t BlendOp = AC_SRC_OVER;
    std::uint8_t BlendFlags = 0;
    std::uint8_t SourceConstantAlpha = 255;
    std::uint8_t AlphaFormat = 0;
};

// Coordinates are limited to this range after mapping, so that far-away positions never overflow.
inline constexpr std::int64_t kCoordLimit = std::int64_t(1) << 27;

class Dc {
public:
    enum class Kind { None, Memory, Paint, Printer };

    Dc();
    // A DC over the painter of a widget's paint (screen rules).
    explicit Dc(QPainter& painter);
    ~Dc();
    Dc(const Dc&) = delete;
    Dc& operator=(const Dc&) = delete;

    // A memory DC compatible with ref (nullptr: the screen). It starts with a 1 x 1 placeholder
    // bitmap on which drawing does nothing, so it can measure text at once. Fails (false) under the
    // failure hook or when this DC is already in use.
    bool CreateCompatibleDC(const Dc* ref);
    // An information context of the screen: measures text and answers device questions, takes no
    // bitmap and draws nothing. Not subject to the creation failure hook.
    bool CreateIC();
    // Screen rules over a painter that the caller keeps active while the DC lives. A widget's
    // painter is refused off the GUI thread.
    bool AttachPaint(QPainter& painter);
    // Printing over a painter on a page (a print job's printer, a QPdfWriter). colour says whether
    // the device prints in colour; the painter's device gives resolution and page size.
    bool AttachPrinter(QPainter& painter, bool colour);
    // Printing onto a test printer's page.
    bool AttachTestPrinter(TestPrinter& printer);
    // Ends drawing, deselects the bitmap, gives an attached painter back in the state it came in.
    void DeleteDC();

    Kind kind() const { return kind_; }
    bool isValid() const { return kind_ != Kind::None; }
    bool IsPrinting() const { return kind_ == Kind::Printer; }
    int GetDeviceCaps(int index) const;

    // Selection. The previous object comes back (nullptr when the selection failed).
    const Pen* SelectObject(const Pen* pen);
    const Brush* SelectObject(const Brush* brush);
    const Font* SelectObject(const Font* font);
    // Memory DCs only; a bitmap selected in another DC, or without pixels, is refused.
    Bitmap* SelectObject(Bitmap* bitmap);
    const Pen* currentPen() const { return penObj_; }
    const Brush* currentBrush() const { return brushObj_; }
    const Font* currentFont() const { return fontObj_; }

    // Attributes. Setters return the previous value (0 for a refused raster operation or mode).
    COLORREF SetTextColor(COLORREF c);
    COLORREF GetTextColor() const { return st_.textColor; }
    COLORREF SetBkColor(COLORREF c);
    COLORREF GetBkColor() const { return st_.bkColor; }
    int SetBkMode(int mode);
    int GetBkMode() const { return st_.bkMode; }
    int SetROP2(int rop);
    int GetROP2() const { return st_.rop2; }
    unsigned SetTextAlign(unsigned align);
    unsigned GetTextAlign() const { return st_.textAlign; }

    // Saves all attributes, selected pen, brush and font, mapping and current position; the
    // selected bitmap is not part of the saved state. Returns the new save level (0 on failure).
    int SaveDC();
    // level > 0: back to that saved level; level < 0: that many levels back (-1 the last one).
    bool RestoreDC(int level);

    // Mapping.
    int SetMapMode(int mode);
    int GetMapMode() const { return st_.mapMode; }
    POINT SetWindowOrg(int x, int y);
    POINT GetWindowOrg() const { return st_.winOrg; }
    // Extents are honoured in MM_ANISOTROPIC only; zero extents are refused.
    SIZE SetWindowExt(int cx, int cy);
    SIZE GetWindowExt() const { return st_.winExt; }
    POINT SetViewportOrg(int x, int y);
    POINT GetViewportOrg() const { return st_.vpOrg; }
    SIZE SetViewportExt(int cx, int cy);
    SIZE GetViewportExt() const { return st_.vpExt; }
    void LPtoDP(POINT* pts, int count = 1) const;
    void LPtoDP(RECT* rc) const;
    void DPtoLP(POINT* pts, int count = 1) const;
    void DPtoLP(RECT* rc) const;

    // Lines: the last point is left out; a zero-length line draws nothing.
    POINT MoveTo(int x, int y);
    POINT MoveTo(POINT p) { return MoveTo(p.x, p.y); }
    POINT GetCurrentPosition() const { return st_.cur; }
    bool LineTo(int x, int y);
    bool LineTo(POINT p) { return LineTo(p.x, p.y); }
    bool Polyline(const POINT* pts, int count);
    bool PolyPolyline(const POINT* pts, const std::uint32_t* counts, int polylines);

    // Shapes: outlined with the pen, filled with the brush; the rectangle leaves its right column
    // and bottom row (with a null pen one pixel less).
    bool Polygon(const POINT* pts, int count);
    bool Rectangle(int l, int t, int r, int b);
    bool Rectangle(const RECT& rc) { return Rectangle(rc.left, rc.top, rc.right, rc.bottom); }
    // Fills with the brush, ignoring pen and raster operation; right and bottom edges exclusive.
    bool FillRect(const RECT& rc, const Brush* brush);

    // Pixels: SetPixel answers the colour set (CLR_INVALID outside); GetPixel reads memory DCs only.
    COLORREF SetPixel(int x, int y, COLORREF c);
    COLORREF GetPixel(int x, int y) const;

    // Text. 8-bit text is taken as Latin-1.
    bool TextOut(int x, int y, std::string_view text);
    bool TextOut(int x, int y, const QString& text);
    bool TextOut(int x, int y, const char* text) { return TextOut(x, y, std::string_view(text ? text : "")); }
    // Returns the height of the text (logical units); with DT_CALCRECT only measures and sets the
    // rectangle's right and bottom.
    int DrawText(std::string_view text, RECT* rc, unsigned format);
    int DrawText(const QString& text, RECT* rc, unsigned format);
    int DrawText(const char* text, RECT* rc, unsigned format) { return DrawText(std::string_view(text ? text : ""), rc, format); }
    SIZE GetTextExtent(std::string_view text) const;
    SIZE GetTextExtent(const QString& text) const;
    SIZE GetTextExtent(const char* text) const { return GetTextExtent(std::string_view(text ? text : "")); }
    bool GetTextMetrics(TEXTMETRIC* tm) const;

    // Frames.
    bool DrawEdge(const RECT& rc, unsigned edge, unsigned flags);
    // A dotted frame drawn with XOR: drawing it twice leaves the image as it was.
    bool DrawFocusRect(const RECT& rc);

    // Block copies. The source must be readable: a memory DC with a bitmap.
    bool BitBlt(int x, int y, int w, int h, const Dc* src, int xSrc, int ySrc, std::uint32_t rop);
    // Constant-alpha source-over blend: dst = src * a / 255 + dst * (255 - a) / 255.
    bool AlphaBlend(int x, int y, int w, int h, const Dc* src, int xSrc, int ySrc, int wSrc, int hSrc,
                    BLENDFUNCTION blend);

    // Draws img (with its own alpha) over its size in logical units from (x, y), unsmoothed; in
    // MM_TEXT one image pixel per device pixel. Used by image lists and pictures.
    bool DrawImage(int x, int y, const QImage& img);

private:
    struct State {
        COLORREF textColor = 0x000000;
        COLORREF bkColor = 0xFFFFFF;
        int bkMode = OPAQUE;
        int rop2 = R2_COPYPEN;
        unsigned textAlign = TA_LEFT | TA_TOP;
        int mapMode = MM_TEXT;
        POINT winOrg{0, 0};
        SIZE winExt{1, 1};
        POINT vpOrg{0, 0};
        SIZE vpExt{1, 1};
        POINT cur{0, 0};
        // Copies of the selected objects.
        int penStyle = PS_SOLID;
        int penWidth = 0;
        COLORREF penColor = 0;
        Brush brush;
        LOGFONT font;
    };
    struct Saved {
        State st;
        const Pen* pen;
        const Brush* brush;
        const Font* font;
    };
    struct FontCache;

    bool beginDevice(Kind kind, QPainter* painter, bool ownsPainter);
    void takeScreenCaps();
    void resetState();
    void endPainter();
    bool isRasterOpCapable() const;
    bool canDraw() const { return painter_ != nullptr; }
    bool readable() const;
    QImage* rawImage() const;

    // Mapping helpers (clamped to kCoordLimit).
    int mapX(std::int64_t x) const;
    int mapY(std::int64_t y) const;
    int unmapX(std::int64_t x) const;
    int unmapY(std::int64_t y) const;
    double scaleX() const;
    double scaleY() const;
    bool identityScale() const { return st_.mapMode == MM_TEXT; }
    RECT deviceRect(const RECT& logical) const;

    // One-pixel strokes are rasterised here, so that lines leave exactly their last point out in
    // any direction and memory DCs and painters get the same pixels.
    struct StrokeRun {
        int x, y, len;
        bool vertical, on;
    };
    bool thinPen() const { return devicePenWidth() <= 1; }
    void beginStroke();
    void strokeSegment(QPoint a, QPoint b);
    void plot(int x, int y, bool on);
    void columnRun(int x, int top, int bottom);
    void flushColumn();
    void endStroke();
    void strokePoints(const QPoint* pts, int n);
    void applyLineState();
    void applyShapeState(bool withPen);
    void invalidatePainterState() { lineStateValid_ = false; }
    int devicePenWidth() const;
    int rasterOpForDevice() const;
    void setCompositionForRop();

    const FontCache& font() const;
    void drawTextLine(int devX, int baselineY, const QString& text, int underlineIndex);
    QString prepareText(const QString& text) const;
    QString latin1(std::string_view text) const;

    Kind kind_ = Kind::None;
    QPainter* painter_ = nullptr;
    std::unique_ptr<QPainter> ownPainter_;
    bool painterSaved_ = false;
    bool colourDevice_ = true;
    bool infoOnly_ = false;
    int dpiX_ = 96;
    int dpiY_ = 96;
    int horzRes_ = 0;
    int vertRes_ = 0;
    TestPrinter* testPrinter_ = nullptr;

    State st_;
    const Pen* penObj_ = nullptr;
    const Brush* brushObj_ = nullptr;
    const Font* fontObj_ = nullptr;
    std::vector<Saved> saved_;

    Bitmap* bitmapObj_ = nullptr;
    std::shared_ptr<detail::BitmapData> bitmap_;

    bool lineStateValid_ = false;
    mutable std::unique_ptr<FontCache> fontCache_;

    // Reused between calls so that drawing allocates nothing once warmed up.
    std::vector<QPoint> pointBuf_;
    std::vector<StrokeRun> runBuf_;
    std::vector<QLine> runLines_;

    // State of the stroke being drawn.
    struct Stroke {
        const int* pattern = nullptr; // nullptr: solid
        int patternLen = 0;
        int index = 0;
        int left = 0;
        bool opaque = false;
        int rop = R2_COPYPEN;
        std::uint32_t on = 0;  // premultiplied pen colour
        std::uint32_t off = 0; // premultiplied background colour
        QRect bounds;
        bool raw = false;
        // Solid copies onto a bitmap: the rows [top, bottom] of column x not written yet. Runs of
        // one column that touch are written once (a min/max trace's strokes overlap in every
        // column); copying the same colour twice changes nothing, so only the union matters.
        bool columnPending = false;
        int columnX = 0;
        int columnTop = 0;
        int columnBottom = 0;
    } stroke_;
};

} // namespace zt::gdi
