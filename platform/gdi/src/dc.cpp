/*
 * Carries out GDI-style drawing calls on top of a QPainter, either on a bitmap selected into a
 * memory device or on a painter borrowed from the caller or opened on a test page. An attach or
 * create call sets the device kind and its capabilities; drawing calls then map logical
 * coordinates to device pixels through the window and viewport held in st_. Thin strokes are
 * rasterised here, straight into bitmap memory or as runs handed to the painter, while fills, wide
 * pens and text use the painter. Code that changes the painter, or an attribute its pen depends
 * on, must clear lineStateValid_. DeleteDC ends the use and frees the bitmap for other devices.
 */
#include "gdi/dc.h"

#include "bitmapdata.h"
#include "gdi/testprinter.h"
#include "gdi/text.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <optional>

namespace zt::gdi {

namespace {

// The alpha byte of a solid pixel. Raster operations must put it back: XOR of two opaque pixels,
// for example, leaves alpha FF ^ FF = 0.
constexpr std::uint32_t kOpaque = 0xFF000000u;

// Callers add and subtract origins in 64 bits and clamp last, so extreme coordinates end at the
// limit instead of wrapping round.
int clampCoord(std::int64_t v)
{
    return int(std::clamp<std::int64_t>(v, -kCoordLimit, kCoordLimit));
}

// Rounds halves upwards, also below zero: 2.5 gives 3 and -2.5 gives -2. The clamp comes before
// the conversion, because a double outside the range of int has no defined int value.
int clampCoord(double v)
{
    // NaN would pass through the clamp unchanged and cannot be converted to an int.
    if (std::isnan(v))
        return 0;
    return int(std::clamp<double>(std::floor(v + 0.5), double(-kCoordLimit), double(kCoordLimit)));
}

// QRect is built from a width and a height, so the exclusive edges need no correction here: (0, 0,
// 10, 10) becomes 10 x 10 pixels, although QRect::right() then reports 9.
QRect qrect(const RECT& r)
{
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// SelectObject recognises this object by its address before it reaches the ownership claim, so
// many memory DCs can hold it at the same time.
Bitmap& placeholderBitmap()
{
    // Stands for the 1 x 1 bitmap a fresh memory DC holds: selecting it back deselects the real one.
    static Bitmap b;
    return b;
}

// Red moves from the low byte of a COLORREF to bits 16 to 23 of the pixel, and blue goes the other
// way: 0x000000FF becomes 0xFFFF0000. With full alpha the premultiplied and plain values are the
// same.
std::uint32_t premultipliedOf(COLORREF c)
{
    return kOpaque | (std::uint32_t(GetRValue(c)) << 16) | (std::uint32_t(GetGValue(c)) << 8) | std::uint32_t(GetBValue(c));
}

// Alpha has to be divided out because AlphaBlend can leave translucent pixels in a bitmap. A fully
// transparent pixel reads as black.
COLORREF colorOfPixel(std::uint32_t p)
{
    QRgb u = qUnpremultiply(p);
    return RGB(qRed(u), qGreen(u), qBlue(u));
}

} // namespace

// The Qt font made for one logical font at one scale. lf, sx and sy are the key that font()
// compares; the other fields are results derived from them.
struct Dc::FontCache {
    LOGFONT lf;
    double sx = 0;
    double sy = 0;
    bool label = false;
    QFont font;
    // Optional only because QFontMetrics has no default constructor; font() fills it before the
    // entry is stored, so users may dereference it.
    std::optional<QFontMetrics> fm;
    // Size in device pixels, which GetTextMetrics subtracts from the cell height to get the
    // internal leading.
    int pixelSize = 0;
};

// ---------------------------------------------------------------------------------------------
// Construction and devices

Dc::Dc() = default;

// A constructor cannot report a refusal: if AttachPaint rejects the painter, no device is attached
// and calls such as LineTo return false.
Dc::Dc(QPainter& painter)
{
    AttachPaint(painter);
}

// A borrowed painter must still exist at this point, since DeleteDC restores its saved state.
Dc::~Dc()
{
    DeleteDC();
}

// Common last step of the attach and create functions, which must have checked that no device is
// attached and filled in the capabilities. A borrowed painter is saved so that endPainter can
// return it as it was. Memory devices pass no painter; they get one when a bitmap is selected.
bool Dc::beginDevice(Kind kind, QPainter* painter, bool ownsPainter)
{
    kind_ = kind;
    painter_ = painter;
    if (painter_) {
        if (!ownsPainter) {
            painter_->save();
            painterSaved_ = true;
        }
        // With smoothing off, what the painter draws has the same hard pixel edges as the strokes
        // written directly into bitmaps.
        painter_->setRenderHint(QPainter::Antialiasing, false);
        painter_->setRenderHint(QPainter::TextAntialiasing, false);
        painter_->setRenderHint(QPainter::SmoothPixmapTransform, false);
    }
    resetState();
    return true;
}

// Drawing reads the values in st_, while the object pointers serve as the return values of
// SelectObject. Brush and font are therefore copied into st_ here; the pen fields keep the
// defaults of State.
void Dc::resetState()
{
    st_ = State{};
    penObj_ = StockPen(BLACK_PEN);
    brushObj_ = StockBrush(WHITE_BRUSH);
    fontObj_ = StockFont(SYSTEM_FONT);
    st_.brush = *brushObj_;
    st_.font = fontObj_->logFont();
    saved_.clear();
    fontCache_.reset();
    lineStateValid_ = false;
}

// Copies only the capabilities of the reference, not its attributes or mapping.
// takeCreationFailure is asked only when no device is attached yet, because the first condition
// short-circuits.
bool Dc::CreateCompatibleDC(const Dc* ref)
{
    if (kind_ != Kind::None || takeCreationFailure())
        return false;
    if (ref && ref->isValid()) {
        dpiX_ = ref->dpiX_;
        dpiY_ = ref->dpiY_;
        horzRes_ = ref->horzRes_;
        vertRes_ = ref->vertRes_;
        colourDevice_ = ref->colourDevice_;
    } else {
        takeScreenCaps();
    }
    // Gives the first bitmap selection a previous object to return, which the caller can later
    // select back to release its own.
    bitmapObj_ = &placeholderBitmap();
    return beginDevice(Kind::Memory, nullptr, true);
}

// Starts from fixed values, 96 dots per inch and 1024 x 768, and replaces them with those of the
// primary screen only on the thread of a Qt GUI application. Other threads and programs without a
// GUI keep the fixed values.
void Dc::takeScreenCaps()
{
    dpiX_ = dpiY_ = 96;
    horzRes_ = 1024;
    vertRes_ = 768;
    colourDevice_ = true;
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (app && app->thread() == QThread::currentThread()) {
        if (QScreen* s = QGuiApplication::primaryScreen()) {
            dpiX_ = std::max(1, int(std::lround(s->logicalDotsPerInchX())));
            dpiY_ = std::max(1, int(std::lround(s->logicalDotsPerInchY())));
            horzRes_ = s->size().width();
            vertRes_ = s->size().height();
        }
    }
}

// A memory device that can only answer questions about capabilities and text sizes: infoOnly_
// makes SelectObject refuse bitmaps, so it gets no painter.
bool Dc::CreateIC()
{
    if (kind_ != Kind::None)
        return false;
    takeScreenCaps();
    infoOnly_ = true;
    bitmapObj_ = &placeholderBitmap();
    return beginDevice(Kind::Memory, nullptr, true);
}

// Borrows an active painter until DeleteDC. The capabilities are filled in before beginDevice, and
// a refusal returns before the painter is touched.
bool Dc::AttachPaint(QPainter& painter)
{
    if (kind_ != Kind::None || !painter.isActive() || !painter.device())
        return false;
    QPaintDevice* dev = painter.device();
    // Widgets are painted on the GUI thread only, inside their paint.
    if (dev->devType() == QInternal::Widget && QCoreApplication::instance()
        && QThread::currentThread() != QCoreApplication::instance()->thread())
        return false;
    if (dev->devType() == QInternal::Widget) {
        // A window's DC answers for the screen it is on.
        takeScreenCaps();
    } else {
        horzRes_ = dev->width();
        vertRes_ = dev->height();
        colourDevice_ = true;
    }
    // Taken from the device in both cases, so for a widget these replace the resolution that
    // takeScreenCaps has just stored.
    dpiX_ = dev->logicalDpiX();
    dpiY_ = dev->logicalDpiY();
    return beginDevice(Kind::Paint, &painter, false);
}

// The caller states whether the printer has colour, because the painter's device is not asked.
// Kind::Printer also turns off raster operations that would read the page.
bool Dc::AttachPrinter(QPainter& painter, bool colour)
{
    if (kind_ != Kind::None || !painter.isActive() || !painter.device())
        return false;
    QPaintDevice* dev = painter.device();
    dpiX_ = dev->logicalDpiX();
    dpiY_ = dev->logicalDpiY();
    horzRes_ = dev->width();
    vertRes_ = dev->height();
    colourDevice_ = colour;
    return beginDevice(Kind::Printer, &painter, false);
}

// Opens a painter of its own on the page image, so the page must outlive this use and have no
// other active painter. The resolution comes from the printer object and not from the image.
bool Dc::AttachTestPrinter(TestPrinter& printer)
{
    if (kind_ != Kind::None || printer.page().isNull())
        return false;
    ownPainter_ = std::make_unique<QPainter>();
    if (!ownPainter_->begin(&printer.page())) {
        ownPainter_.reset();
        return false;
    }
    dpiX_ = dpiY_ = printer.dpi();
    horzRes_ = printer.page().width();
    vertRes_ = printer.page().height();
    colourDevice_ = printer.isColour();
    testPrinter_ = &printer;
    return beginDevice(Kind::Printer, ownPainter_.get(), true);
}

// Safe to call with no painter at all. painterSaved_ is set for borrowed painters alone, so one
// opened here is ended without a restore.
void Dc::endPainter()
{
    if (painterSaved_ && painter_) {
        painter_->restore();
        painterSaved_ = false;
    }
    if (ownPainter_) {
        if (ownPainter_->isActive())
            ownPainter_->end();
        ownPainter_.reset();
    }
    painter_ = nullptr;
    lineStateValid_ = false;
}

void Dc::DeleteDC()
{
    // The painter goes first because it draws on bitmap_->img. Only after that may the owner be
    // cleared, which lets another DC open its own painter on the image, and the storage be
    // released.
    endPainter();
    if (bitmap_) {
        bitmap_->owner.store(nullptr);
        bitmap_.reset();
    }
    bitmapObj_ = nullptr;
    testPrinter_ = nullptr;
    infoOnly_ = false;
    kind_ = Kind::None;
    saved_.clear();
    fontCache_.reset();
}

// Zero stands both for a DC without a device and for an index that is not handled.
int Dc::GetDeviceCaps(int index) const
{
    if (kind_ == Kind::None)
        return 0;
    const bool printer = kind_ == Kind::Printer;
    switch (index) {
    case TECHNOLOGY: return printer ? DT_RASPRINTER : DT_RASDISPLAY;
    case HORZRES: return horzRes_;
    case VERTRES: return vertRes_;
    case BITSPIXEL: return printer ? (colourDevice_ ? 24 : 1) : 32;
    case PLANES: return 1;
    // Printers report a colour count so that callers can tell colour from monochrome devices.
    case NUMCOLORS: return printer ? (colourDevice_ ? 256 : 2) : -1;
    case LOGPIXELSX: return dpiX_;
    case LOGPIXELSY: return dpiY_;
    default: return 0;
    }
}

// Kind::Printer is ruled out before the paint engine is asked, so a test page behaves like paper
// even though its engine works on an image.
bool Dc::isRasterOpCapable() const
{
    return painter_ && kind_ != Kind::Printer && painter_->paintEngine()
        && painter_->paintEngine()->hasFeature(QPaintEngine::RasterOpModes);
}

// Needs a real bitmap: a memory DC that still holds the placeholder, and a paint DC even when it
// draws on an image, are not readable.
bool Dc::readable() const
{
    return kind_ == Kind::Memory && bitmap_ != nullptr;
}

// A null result tells the drawing functions to use the painter instead of writing pixels in place.
QImage* Dc::rawImage() const
{
    return readable() ? &bitmap_->img : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Selection and attributes

const Pen* Dc::SelectObject(const Pen* pen)
{
    // The pen's values are copied for drawing and the pointer is kept to be returned by the next
    // selection or stored by SaveDC. A null or uncreated pen leaves the current one selected.
    if (kind_ == Kind::None || !pen || !pen->isCreated())
        return nullptr;
    const Pen* prev = penObj_;
    penObj_ = pen;
    st_.penStyle = pen->style();
    st_.penWidth = pen->width();
    st_.penColor = pen->color();
    lineStateValid_ = false;
    return prev;
}

const Brush* Dc::SelectObject(const Brush* brush)
{
    if (kind_ == Kind::None || !brush || !brush->isCreated())
        return nullptr;
    const Brush* prev = brushObj_;
    brushObj_ = brush;
    st_.brush = *brush;
    lineStateValid_ = false;
    return prev;
}

const Font* Dc::SelectObject(const Font* font)
{
    if (kind_ == Kind::None || !font || !font->isCreated())
        return nullptr;
    const Font* prev = fontObj_;
    fontObj_ = font;
    // The font cache needs no reset, because font() compares this value with the one it was built
    // for.
    st_.font = font->logFont();
    return prev;
}

// Switches the painter to another bitmap. The new bitmap is claimed and its painter opened before
// the old ones are given up, so a failure returns null with the previous selection still working.
// Pen, brush, font and mapping carry over, as they live in st_ and not in the painter.
Bitmap* Dc::SelectObject(Bitmap* bitmap)
{
    if (kind_ != Kind::Memory || infoOnly_ || !bitmap)
        return nullptr;
    Bitmap* prev = bitmapObj_;
    if (bitmap == &placeholderBitmap()) {
        endPainter();
        if (bitmap_) {
            bitmap_->owner.store(nullptr);
            bitmap_.reset();
        }
        bitmapObj_ = bitmap;
        return prev;
    }
    // Sharing ownership keeps the pixels alive for as long as they are selected here.
    std::shared_ptr<detail::BitmapData> d = bitmap->d_;
    if (!d)
        return nullptr;
    // This DC already owns the storage, so the claim below would find a non-null owner and refuse
    // it.
    if (d == bitmap_) {
        bitmapObj_ = bitmap;
        return prev;
    }
    // Claim the bitmap; DCs on other threads may try at the same time.
    Dc* expected = nullptr;
    if (!d->owner.compare_exchange_strong(expected, this))
        return nullptr;
    auto painter = std::make_unique<QPainter>();
    // A painter that cannot start must give the claim back, or the bitmap could not be selected
    // anywhere again.
    if (!painter->begin(&d->img)) {
        d->owner.store(nullptr);
        return nullptr;
    }
    // Same order as in DeleteDC: stop painting on the old image, then release it. endPainter also
    // marks the line state stale, which the new painter needs as it starts with Qt's default pen.
    endPainter();
    if (bitmap_)
        bitmap_->owner.store(nullptr);
    bitmap_ = std::move(d);
    ownPainter_ = std::move(painter);
    painter_ = ownPainter_.get();
    painter_->setRenderHint(QPainter::Antialiasing, false);
    painter_->setRenderHint(QPainter::TextAntialiasing, false);
    painter_->setRenderHint(QPainter::SmoothPixmapTransform, false);
    bitmapObj_ = bitmap;
    return prev;
}

// No painter state goes stale here, since drawTextLine sets its own pen from this colour each
// time.
COLORREF Dc::SetTextColor(COLORREF c)
{
    COLORREF prev = st_.textColor;
    st_.textColor = c & 0xFFFFFF;
    return prev;
}

COLORREF Dc::SetBkColor(COLORREF c)
{
    COLORREF prev = st_.bkColor;
    st_.bkColor = c & 0xFFFFFF;
    lineStateValid_ = false;
    return prev;
}

// The mode decides two things: whether text gets a filled box behind it, and whether the gaps of a
// dashed thin pen are painted in the background colour. An unknown mode returns 0 and changes
// nothing.
int Dc::SetBkMode(int mode)
{
    if (mode != TRANSPARENT && mode != OPAQUE)
        return 0;
    int prev = st_.bkMode;
    st_.bkMode = mode;
    lineStateValid_ = false;
    return prev;
}

// The accepted modes are those that both applyRop and setCompositionForRop can carry out. A new
// one has to be added in all three places, otherwise it draws as a plain copy in the one left out.
int Dc::SetROP2(int rop)
{
    switch (rop) {
    case R2_COPYPEN:
    case R2_NOT:
    case R2_NOTMERGEPEN:
    case R2_XORPEN:
    case R2_MERGEPEN:
        break;
    default:
        return 0;
    }
    int prev = st_.rop2;
    st_.rop2 = rop;
    lineStateValid_ = false;
    return prev;
}

unsigned Dc::SetTextAlign(unsigned align)
{
    unsigned prev = st_.textAlign;
    st_.textAlign = align;
    return prev;
}

// Returns the new depth, starting at 1, which RestoreDC takes as a level. Mapping and current
// position are in st_ and are saved too; the selected bitmap is not.
int Dc::SaveDC()
{
    if (kind_ == Kind::None)
        return 0;
    saved_.push_back(Saved{st_, penObj_, brushObj_, fontObj_});
    return int(saved_.size());
}

// A positive level counts from the bottom of the stack and a negative one from the top. With three
// saved states, 1 picks index 0 and -1 picks index 2; 0 and levels beyond the stack are refused.
bool Dc::RestoreDC(int level)
{
    const int n = int(saved_.size());
    int idx;
    if (level > 0 && level <= n)
        idx = level - 1;
    else if (level < 0 && -level <= n)
        idx = n + level;
    else
        return false;
    st_ = saved_[size_t(idx)].st;
    penObj_ = saved_[size_t(idx)].pen;
    brushObj_ = saved_[size_t(idx)].brush;
    fontObj_ = saved_[size_t(idx)].font;
    // Drops the restored state together with the later ones, so a level can be restored once only.
    saved_.resize(size_t(idx));
    lineStateValid_ = false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Mapping

int Dc::SetMapMode(int mode)
{
    // Going back to MM_TEXT resets both extents but leaves the origins alone. Switching to
    // MM_ANISOTROPIC keeps the extents as they are until they are set. The line state goes stale
    // because the device pen width depends on the scale.
    if (mode != MM_TEXT && mode != MM_ANISOTROPIC)
        return 0;
    int prev = st_.mapMode;
    st_.mapMode = mode;
    if (mode == MM_TEXT) {
        st_.winExt = {1, 1};
        st_.vpExt = {1, 1};
    }
    lineStateValid_ = false;
    return prev;
}

// Moving an origin does not change the scale, so the pen set on the painter stays valid.
POINT Dc::SetWindowOrg(int x, int y)
{
    POINT prev = st_.winOrg;
    st_.winOrg = {x, y};
    return prev;
}

// The previous extent is returned even when the new one is ignored, outside MM_ANISOTROPIC or with
// a zero. Zero has to be kept out because mapX and mapY divide by this extent; negative values are
// accepted and can flip an axis.
SIZE Dc::SetWindowExt(int cx, int cy)
{
    SIZE prev = st_.winExt;
    if (st_.mapMode == MM_ANISOTROPIC && cx != 0 && cy != 0) {
        st_.winExt = {cx, cy};
        lineStateValid_ = false;
    }
    return prev;
}

POINT Dc::SetViewportOrg(int x, int y)
{
    POINT prev = st_.vpOrg;
    st_.vpOrg = {x, y};
    return prev;
}

// Zero is ignored here as well: unmapX and unmapY divide by this extent, and it would make the
// font scale zero, by which the text measurements divide.
SIZE Dc::SetViewportExt(int cx, int cy)
{
    SIZE prev = st_.vpExt;
    if (st_.mapMode == MM_ANISOTROPIC && cx != 0 && cy != 0) {
        st_.vpExt = {cx, cy};
        lineStateValid_ = false;
    }
    return prev;
}

// Device pixels per logical unit. The result is negative on a flipped axis, so code that needs a
// size takes the absolute value.
double Dc::scaleX() const
{
    return identityScale() ? 1.0 : double(st_.vpExt.cx) / double(st_.winExt.cx);
}

double Dc::scaleY() const
{
    return identityScale() ? 1.0 : double(st_.vpExt.cy) / double(st_.winExt.cy);
}

// Computes (x - window origin) * viewport extent / window extent + viewport origin. With zero
// origins, window extent 1000 and viewport extent 500, x = 301 gives 150.5 and is rounded to 151.
// Without scaling the sum stays in integers.
int Dc::mapX(std::int64_t x) const
{
    if (identityScale())
        return clampCoord(x - st_.winOrg.x + st_.vpOrg.x);
    return clampCoord(double(x - st_.winOrg.x) * st_.vpExt.cx / st_.winExt.cx + st_.vpOrg.x);
}

int Dc::mapY(std::int64_t y) const
{
    if (identityScale())
        return clampCoord(y - st_.winOrg.y + st_.vpOrg.y);
    return clampCoord(double(y - st_.winOrg.y) * st_.vpExt.cy / st_.winExt.cy + st_.vpOrg.y);
}

// The inverse of mapX, but rounding makes a round trip inexact: with window extent 1000 and
// viewport extent 500, 301 maps to 151, which comes back as 302.
int Dc::unmapX(std::int64_t x) const
{
    if (identityScale())
        return clampCoord(x - st_.vpOrg.x + st_.winOrg.x);
    return clampCoord(double(x - st_.vpOrg.x) * st_.winExt.cx / st_.vpExt.cx + st_.winOrg.x);
}

int Dc::unmapY(std::int64_t y) const
{
    if (identityScale())
        return clampCoord(y - st_.vpOrg.y + st_.winOrg.y);
    return clampCoord(double(y - st_.vpOrg.y) * st_.winExt.cy / st_.vpExt.cy + st_.winOrg.y);
}

// Converts in place; a null pointer or a count of zero or less does nothing.
void Dc::LPtoDP(POINT* pts, int count) const
{
    for (int i = 0; pts && i < count; ++i)
        pts[i] = {mapX(pts[i].x), mapY(pts[i].y)};
}

// The edges are mapped one by one and not put in order, so on a flipped axis right can come out
// smaller than left. deviceRect is the variant that sorts them.
void Dc::LPtoDP(RECT* rc) const
{
    if (rc)
        *rc = {mapX(rc->left), mapY(rc->top), mapX(rc->right), mapY(rc->bottom)};
}

void Dc::DPtoLP(POINT* pts, int count) const
{
    for (int i = 0; pts && i < count; ++i)
        pts[i] = {unmapX(pts[i].x), unmapY(pts[i].y)};
}

void Dc::DPtoLP(RECT* rc) const
{
    if (rc)
        *rc = {unmapX(rc->left), unmapY(rc->top), unmapX(rc->right), unmapY(rc->bottom)};
}

// Mapping the edges instead of the size lets neighbouring rectangles share an edge without gaps or
// overlap. Sorting comes after mapping, because a negative extent swaps the edges.
RECT Dc::deviceRect(const RECT& r) const
{
    RECT d{mapX(r.left), mapY(r.top), mapX(r.right), mapY(r.bottom)};
    d.NormalizeRect();
    return d;
}

// ---------------------------------------------------------------------------------------------
// Painter state

int Dc::devicePenWidth() const
{
    // A result of 0 or 1 means a one-pixel line to applyLineState. Only the horizontal scale
    // counts: width 3 at a scale of 0.5 gives 1.5, rounded to 2.
    if (st_.penWidth <= 0)
        return 0;
    if (identityScale())
        return st_.penWidth;
    return int(std::lround(std::abs(st_.penWidth * scaleX())));
}

int Dc::rasterOpForDevice() const
{
    // A printer cannot give its page back, so operations that read it draw in the pen colour.
    return isRasterOpCapable() ? st_.rop2 : R2_COPYPEN;
}

// The painter's counterpart of applyRop; the two must agree, so that a stroke looks the same on a
// bitmap and on a painter. R2_COPYPEN takes the default branch.
void Dc::setCompositionForRop()
{
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    switch (rasterOpForDevice()) {
    case R2_NOT: mode = QPainter::RasterOp_NotDestination; break;
    case R2_NOTMERGEPEN: mode = QPainter::RasterOp_NotSourceAndNotDestination; break;
    case R2_XORPEN: mode = QPainter::RasterOp_SourceXorDestination; break;
    case R2_MERGEPEN: mode = QPainter::RasterOp_SourceOrDestination; break;
    default: break;
    }
    painter_->setCompositionMode(mode);
}

// Puts the pen and drawing modes from st_ on the painter, and does nothing while lineStateValid_
// says that they are still there.
void Dc::applyLineState()
{
    if (lineStateValid_)
        return;
    const int w = devicePenWidth();
    const int style = st_.penStyle;
    QPen pen;
    if (style == PS_NULL) {
        pen = QPen(Qt::NoPen);
    } else if (w <= 1) {
        pen = QPen(toQColor(st_.penColor), 0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        // A cosmetic pen stays one pixel wide even if a borrowed painter carries a scaling
        // transform.
        pen.setCosmetic(true);
    } else {
        // Styled pens wider than one device pixel draw solid.
        pen = QPen(toQColor(st_.penColor), w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    }
    painter_->setPen(pen);
    painter_->setBrush(Qt::NoBrush);
    painter_->setOpacity(1.0);
    setCompositionForRop();
    painter_->setBackgroundMode(Qt::TransparentMode);
    lineStateValid_ = true;
}

// Clearing the flag first forces applyLineState to set the pen and composition mode again. Polygon
// passes withPen = false to get the fill alone and then strokes a thin outline itself.
void Dc::applyShapeState(bool withPen)
{
    lineStateValid_ = false;
    applyLineState();
    if (!withPen)
        painter_->setPen(Qt::NoPen);
    if (st_.brush.kind() == Brush::Kind::Hollow)
        painter_->setBrush(Qt::NoBrush);
    else
        painter_->setBrush(toQColor(st_.brush.color()));
    lineStateValid_ = false; // the brush is not part of the line state
}

// ---------------------------------------------------------------------------------------------
// Lines and shapes

POINT Dc::MoveTo(int x, int y)
{
    // The position is kept in logical units, so a mapping change before the next LineTo also moves
    // the point where that line starts.
    POINT prev = st_.cur;
    st_.cur = {x, y};
    return prev;
}

// ---- one-pixel strokes ----

namespace {

// Pixel lengths that alternate between pen and gap, beginning with the pen. strokeSegment takes
// even indices as pen, so each table needs an even count, and that count must match patternLen in
// beginStroke.
const int kDash[] = {18, 6};
const int kDot[] = {3, 3};
const int kDashDot[] = {9, 6, 3, 6};
const int kDashDotDot[] = {9, 3, 3, 3, 3, 3};

// Used where strokes write bitmap pixels directly. src carries full alpha already, so a plain copy
// needs no correction, while the other results get their alpha set again.
inline std::uint32_t applyRop(int rop, std::uint32_t src, std::uint32_t dst)
{
    switch (rop) {
    case R2_NOT: return ~dst | kOpaque;
    case R2_NOTMERGEPEN: return ~(src | dst) | kOpaque;
    case R2_XORPEN: return (src ^ dst) | kOpaque;
    case R2_MERGEPEN: return (src | dst) | kOpaque;
    default: return src;
    }
}

} // namespace

// Prepares stroke_ for one or more strokeSegment calls. endStroke has to follow, because a pending
// column or the collected runs are drawn only there. The pattern phase is reset here and then
// carries on from segment to segment.
void Dc::beginStroke()
{
    Stroke& s = stroke_;
    s.pattern = nullptr;
    s.patternLen = 0;
    switch (st_.penStyle) {
    case PS_DASH: s.pattern = kDash; s.patternLen = 2; break;
    case PS_DOT: s.pattern = kDot; s.patternLen = 2; break;
    case PS_DASHDOT: s.pattern = kDashDot; s.patternLen = 4; break;
    case PS_DASHDOTDOT: s.pattern = kDashDotDot; s.patternLen = 6; break;
    default: break;
    }
    s.index = 0;
    s.left = s.pattern ? s.pattern[0] : 0;
    // Gaps are painted only for a patterned pen with an opaque background; otherwise plot skips
    // them.
    s.opaque = s.pattern && st_.bkMode == OPAQUE;
    s.rop = rasterOpForDevice();
    s.on = premultipliedOf(st_.penColor);
    s.off = premultipliedOf(st_.bkColor);
    s.raw = rawImage() != nullptr;
    s.columnPending = false;
    if (s.raw) {
        s.bounds = bitmap_->img.rect();
    } else {
        QPaintDevice* dev = painter_->device();
        QRect devRect(0, 0, dev ? dev->width() : 0, dev ? dev->height() : 0);
        // A borrowed painter may have its own transform, so the device area is converted back into
        // the coordinates the strokes use. Clipping against the untransformed size would cut them
        // in the wrong place.
        s.bounds = painter_->transform().inverted().mapRect(devRect);
        if (painter_->hasClipping())
            s.bounds &= painter_->clipBoundingRect().toAlignedRect();
        runBuf_.clear();
    }
}

void Dc::columnRun(int x, int top, int bottom)
{
    Stroke& s = stroke_;
    if (s.columnPending && x == s.columnX && top <= s.columnBottom + 1 && bottom >= s.columnTop - 1) {
        s.columnTop = std::min(s.columnTop, top);
        s.columnBottom = std::max(s.columnBottom, bottom);
        return;
    }
    flushColumn();
    s.columnPending = true;
    s.columnX = x;
    s.columnTop = top;
    s.columnBottom = bottom;
}

// Expects a run inside the image, since nothing is checked here; strokeSegment has clipped it. The
// pointer steps in bytes because bytesPerLine is a byte count.
void Dc::flushColumn()
{
    Stroke& s = stroke_;
    if (!s.columnPending)
        return;
    s.columnPending = false;
    const qsizetype bpl = bitmap_->img.bytesPerLine();
    auto* p = reinterpret_cast<std::uint8_t*>(bitmap_->row(s.columnTop)) + std::size_t(s.columnX) * 4;
    for (int y = s.columnTop; y <= s.columnBottom; ++y, p += bpl)
        *reinterpret_cast<std::uint32_t*>(p) = s.on;
}

// Draws one pixel of the pen, or of a gap when on is false. On a bitmap it is written at once; on
// a painter it joins the last run or starts a new one for endStroke.
void Dc::plot(int x, int y, bool on)
{
    Stroke& s = stroke_;
    if (!on && !s.opaque)
        return;
    // This check is what keeps the direct write below inside the bitmap.
    if (!s.bounds.contains(x, y))
        return;
    if (s.raw) {
        std::uint32_t& d = bitmap_->row(y)[x];
        d = applyRop(s.rop, on ? s.on : s.off, d);
        return;
    }
    if (!runBuf_.empty()) {
        StrokeRun& r = runBuf_.back();
        // A run grows only to the right or downwards, since endStroke draws forward lines. A run
        // of one pixel has no direction yet and can become either kind.
        if (r.on == on) {
            if (r.y == y && r.x + r.len == x && (!r.vertical || r.len == 1)) {
                r.vertical = false;
                ++r.len;
                return;
            }
            if (r.x == x && r.y + r.len == y && (r.vertical || r.len == 1)) {
                r.vertical = true;
                ++r.len;
                return;
            }
        }
    }
    runBuf_.push_back({x, y, 1, false, on});
}

// Draws a one-pixel line from a up to, but not including, b. Joined segments thus touch a shared
// point once, which matters for XOR, where a second write would undo the first. The range of
// visible steps is worked out first, then the cheapest loop that suits the device, pattern, raster
// operation and slope does the drawing.
void Dc::strokeSegment(QPoint a, QPoint b)
{
    Stroke& s = stroke_;
    const std::int64_t dx = std::int64_t(b.x()) - a.x();
    const std::int64_t dy = std::int64_t(b.y()) - a.y();
    const std::int64_t adx = dx < 0 ? -dx : dx;
    const std::int64_t ady = dy < 0 ? -dy : dy;
    const int sx = dx < 0 ? -1 : 1;
    const int sy = dy < 0 ? -1 : 1;
    // The longer axis advances by one pixel per step and the other follows; an exact diagonal
    // counts as x-major.
    const bool xMajor = adx >= ady;
    const std::int64_t n = xMajor ? adx : ady; // pixels, the end point left out
    if (n == 0)
        return;
    const std::int64_t major0 = xMajor ? a.x() : a.y();
    const int majorStep = xMajor ? sx : sy;
    const std::int64_t lo = xMajor ? s.bounds.left() : s.bounds.top();
    const std::int64_t hi = xMajor ? s.bounds.right() : s.bounds.bottom();

    // Only the steps whose major coordinate lies on the device are walked, so far-away end points
    // cost nothing; the pattern phase and the minor coordinate are computed for the first one.
    std::int64_t i0, i1;
    // Steps i0 up to, but not including, i1 are visible. With columns 0..99 and a line from x =
    // -50 to 200, n is 250, i0 is 50 and i1 is min(250, 99 + 50 + 1) = 150, which covers x = 0 to
    // 99.
    if (majorStep > 0) {
        i0 = std::max<std::int64_t>(0, lo - major0);
        i1 = std::min<std::int64_t>(n, hi - major0 + 1);
    } else {
        i0 = std::max<std::int64_t>(0, major0 - hi);
        i1 = std::min<std::int64_t>(n, major0 - lo + 1);
    }
    auto advancePattern = [&](std::int64_t steps) {
        if (!s.pattern || steps <= 0)
            return;
        int period = 0;
        for (int k = 0; k < s.patternLen; ++k)
            period += s.pattern[k];
        // Whole periods change nothing, so a long invisible stretch costs no more than one pass
        // through the table. For the 18, 6 dash, 30 steps count as 30 % 24 = 6.
        steps %= period;
        while (steps > 0) {
            if (steps < s.left) {
                s.left -= int(steps);
                break;
            }
            steps -= s.left;
            s.index = (s.index + 1) % s.patternLen;
            s.left = s.pattern[s.index];
        }
    };
    if (i0 >= i1) {
        // Nothing is visible, yet the pattern moves on by the full length so that the next segment
        // of a polyline continues in phase.
        advancePattern(n);
        return;
    }
    advancePattern(i0);

    // Minor coordinate of step i: round(i * minor / major), halves away from the start.
    const std::int64_t amin = xMajor ? ady : adx;
    const int minorStep = xMajor ? sy : sx;
    const std::int64_t minor0 = xMajor ? a.y() : a.x();
    const std::int64_t den = 2 * n;
    // Adding n, half of den, turns the truncating division into rounding. From (0, 0) to (4, 2),
    // den is 8 and num starts at 4, so q = 0 and r = 4; adding 2 * amin = 4 per step gives y = 0,
    // 1, 1, 2.
    std::int64_t num = 2 * i0 * amin + n;
    std::int64_t q = num / den;
    std::int64_t r = num % den;

    // Straight solid copies onto a bitmap: the trace drawing path, kept tight.
    if (s.raw && !s.pattern && s.rop == R2_COPYPEN && amin == 0) {
        const int m = int(minor0);
        if (xMajor) {
            if (m < s.bounds.top() || m > s.bounds.bottom())
                return;
            std::uint32_t* row = bitmap_->row(m);
            for (std::int64_t i = i0; i < i1; ++i)
                row[major0 + majorStep * i] = s.on;
        } else {
            if (m < s.bounds.left() || m > s.bounds.right())
                return;
            // A stroke can run upwards, in which case the first step is the lower end; columnRun
            // needs the two in order.
            const std::int64_t first = major0 + majorStep * i0;
            const std::int64_t last = major0 + majorStep * (i1 - 1);
            columnRun(m, int(std::min(first, last)), int(std::max(first, last)));
        }
        return;
    }

    // Steep solid copies onto a bitmap: the steps of one column form a run, given to the column
    // as a whole. The run of minor value q ends before the first step whose rounded minor
    // coordinate reaches q + 1.
    if (s.raw && !s.pattern && s.rop == R2_COPYPEN && !xMajor) {
        // amin cannot be zero here, because straight lines returned above, so dividing by twoMin
        // is valid.
        const std::int64_t twoMin = 2 * amin;
        std::int64_t i = i0;
        std::int64_t minor = minor0 + minorStep * q;
        while (i < i1) {
            // The run lasts until r reaches den, which takes (den - r) / twoMin steps rounded up.
            // For 10 rows and 2 columns, den is 20, twoMin 4 and r 10, so the first run has (10 +
            // 3) / 4 = 3 steps. The runs that follow have 5 and 2.
            const std::int64_t end = std::min(i1, i + (den - r + twoMin - 1) / twoMin);
            // Columns beside the bitmap are skipped, but the run arithmetic goes on, as the line
            // may still enter the bitmap.
            if (minor >= s.bounds.left() && minor <= s.bounds.right()) {
                const std::int64_t first = major0 + majorStep * i;
                const std::int64_t last = major0 + majorStep * (end - 1);
                columnRun(int(minor), int(std::min(first, last)), int(std::max(first, last)));
            }
            // On a steep line twoMin is less than den, so each run moves exactly one column and r
            // ends up in the range 0 to den - 1 again.
            r += (end - i) * twoMin - den;
            i = end;
            minor += minorStep;
        }
        return;
    }

    // Sloped solid strokes onto a bitmap: the steep strokes of a min/max trace cover the plot
    // height in every column, so each step writes its pixel in place. The major coordinate is on
    // the device already; the minor one is checked, and the address follows both by offsets.
    if (s.raw && !s.pattern) {
        const std::int64_t minorLo = xMajor ? s.bounds.top() : s.bounds.left();
        const std::int64_t minorHi = xMajor ? s.bounds.bottom() : s.bounds.right();
        const std::int64_t bpl = bitmap_->img.bytesPerLine();
        const std::int64_t majorStride = xMajor ? 4 : bpl;
        const std::int64_t minorStride = xMajor ? bpl : 4;
        const std::int64_t majorDelta = majorStep * majorStride;
        const std::int64_t minorDelta = minorStep * minorStride;
        auto* bits = reinterpret_cast<std::uint8_t*>(bitmap_->row(0));
        std::int64_t minor = minor0 + minorStep * q;
        // Byte offset of the pixel from the start of the image. It may lie outside while the minor
        // coordinate does, so the pointer is formed only after the check inside the loop.
        std::int64_t offset = (major0 + majorStep * i0) * majorStride + minor * minorStride;
        const bool copy = s.rop == R2_COPYPEN;
        for (std::int64_t i = i0; i < i1; ++i) {
            if (minor >= minorLo && minor <= minorHi) {
                auto* d = reinterpret_cast<std::uint32_t*>(bits + offset);
                *d = copy ? s.on : applyRop(s.rop, s.on, *d);
            }
            offset += majorDelta;
            r += 2 * amin;
            if (r >= den) {
                r -= den;
                minor += minorStep;
                offset += minorDelta;
            }
        }
        return;
    }

    // Straight solid strokes onto a painter: one run.
    if (!s.raw && !s.pattern && amin == 0) {
        const int m = int(minor0);
        if (xMajor ? (m < s.bounds.top() || m > s.bounds.bottom()) : (m < s.bounds.left() || m > s.bounds.right()))
            return;
        // Runs are stored from their lowest coordinate, so a backward stroke begins at its last
        // step. Going from x = 9 to 4 covers 9 down to 5, which is stored as first = 9 - 4 = 5
        // with length 5.
        const std::int64_t first = major0 + majorStep * (majorStep > 0 ? i0 : i1 - 1);
        const int len = int(i1 - i0);
        runBuf_.push_back(xMajor ? StrokeRun{int(first), m, len, false, true} : StrokeRun{m, int(first), len, true, true});
        return;
    }

    // What is left goes pixel by pixel through plot: patterned pens on either kind of target, and
    // sloped lines on a painter.
    for (std::int64_t i = i0; i < i1; ++i) {
        const std::int64_t major = major0 + majorStep * i;
        const std::int64_t minor = minor0 + minorStep * q;
        bool on = true;
        if (s.pattern) {
            on = (s.index % 2) == 0;
            if (--s.left == 0) {
                s.index = (s.index + 1) % s.patternLen;
                s.left = s.pattern[s.index];
            }
        }
        if (xMajor)
            plot(int(major), int(std::clamp<std::int64_t>(minor, -kCoordLimit, kCoordLimit)), on);
        else
            plot(int(std::clamp<std::int64_t>(minor, -kCoordLimit, kCoordLimit)), int(major), on);
        r += 2 * amin;
        if (r >= den) {
            r -= den;
            ++q;
        }
    }
    // Counts the steps beyond the far edge of the device, so that the pattern is in phase for the
    // next segment.
    advancePattern(n - i1);
}

// On a bitmap only the pending column is still to be written. On a painter the collected runs are
// drawn in two batches, first the pen pixels and then the gaps in the background colour.
void Dc::endStroke()
{
    if (stroke_.raw)
        flushColumn();
    if (stroke_.raw || runBuf_.empty())
        return;
    // The pen set below is not the one applyLineState would choose, so the next user has to set it
    // again.
    lineStateValid_ = false;
    painter_->setOpacity(1.0);
    painter_->setBrush(Qt::NoBrush);
    painter_->setBackgroundMode(Qt::TransparentMode);
    setCompositionForRop();
    // Runs go out as forward lines, which the painter draws from their first point up to, but not
    // including, their second: exactly the run's pixels.
    for (bool on : {true, false}) {
        runLines_.clear();
        for (const StrokeRun& r : runBuf_)
            if (r.on == on)
                runLines_.push_back(r.vertical ? QLine(r.x, r.y, r.x, r.y + r.len) : QLine(r.x, r.y, r.x + r.len, r.y));
        if (runLines_.empty())
            continue;
        QPen pen(toQColor(on ? st_.penColor : st_.bkColor), 0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setCosmetic(true);
        painter_->setPen(pen);
        painter_->drawLines(runLines_.data(), int(runLines_.size()));
    }
    runBuf_.clear();
}

// Takes points already mapped to device pixels. Thin pens go through the stroke code here, with
// one pattern running through all the points, and wide pens go to the painter.
void Dc::strokePoints(const QPoint* pts, int n)
{
    if (thinPen()) {
        beginStroke();
        for (int i = 1; i < n; ++i)
            strokeSegment(pts[i - 1], pts[i]);
        endStroke();
        return;
    }
    applyLineState();
    if (n == 2)
        painter_->drawLine(pts[0], pts[1]);
    else
        painter_->drawPolyline(pts, n);
}

bool Dc::LineTo(int x, int y)
{
    if (kind_ == Kind::None)
        return false;
    const POINT from = st_.cur;
    // The position moves even if nothing can be drawn or the pen is PS_NULL, so a later line
    // starts in the right place.
    st_.cur = {x, y};
    if (!canDraw() || st_.penStyle == PS_NULL)
        return true;
    const QPoint seg[2] = {QPoint(mapX(from.x), mapY(from.y)), QPoint(mapX(x), mapY(y))};
    // With the end point left out, a line whose ends fall on the same pixel covers no pixels.
    if (seg[0] == seg[1])
        return true;
    strokePoints(seg, 2);
    return true;
}

// Neither uses nor moves the current position. Points that map to the same pixel as their
// predecessor are dropped, and if fewer than two remain nothing is drawn, though the call
// succeeds.
bool Dc::Polyline(const POINT* pts, int count)
{
    if (kind_ == Kind::None || !pts || count < 2)
        return false;
    if (!canDraw() || st_.penStyle == PS_NULL)
        return true;
    pointBuf_.clear();
    for (int i = 0; i < count; ++i) {
        QPoint p(mapX(pts[i].x), mapY(pts[i].y));
        if (pointBuf_.empty() || pointBuf_.back() != p)
            pointBuf_.push_back(p);
    }
    if (pointBuf_.size() >= 2)
        strokePoints(pointBuf_.data(), int(pointBuf_.size()));
    return true;
}

bool Dc::PolyPolyline(const POINT* pts, const std::uint32_t* counts, int polylines)
{
    if (kind_ == Kind::None || !pts || !counts || polylines <= 0)
        return false;
    // Checked for every part before drawing begins, so a refused call leaves no partial picture.
    for (int i = 0; i < polylines; ++i)
        if (counts[i] < 2)
            return false;
    if (!canDraw() || st_.penStyle == PS_NULL)
        return true;
    // One beginStroke and endStroke pair encloses all the parts, so their runs reach the painter
    // together and columns can be merged from one part to the next.
    const bool thin = thinPen();
    if (thin)
        beginStroke();
    else
        applyLineState();
    const POINT* p = pts;
    for (int i = 0; i < polylines; ++i) {
        const std::uint32_t n = counts[i];
        if (thin) {
            // Each part starts its pattern afresh.
            if (stroke_.pattern) {
                stroke_.index = 0;
                stroke_.left = stroke_.pattern[0];
            }
            QPoint prev(mapX(p[0].x), mapY(p[0].y));
            for (std::uint32_t k = 1; k < n; ++k) {
                QPoint q(mapX(p[k].x), mapY(p[k].y));
                strokeSegment(prev, q);
                prev = q;
            }
        } else {
            pointBuf_.clear();
            for (std::uint32_t k = 0; k < n; ++k) {
                QPoint q(mapX(p[k].x), mapY(p[k].y));
                if (pointBuf_.empty() || pointBuf_.back() != q)
                    pointBuf_.push_back(q);
            }
            if (pointBuf_.size() >= 2)
                painter_->drawPolyline(pointBuf_.data(), int(pointBuf_.size()));
        }
        p += n;
    }
    if (thin)
        endStroke();
    return true;
}

// The painter fills the shape by the odd-even rule, so areas enclosed twice stay empty. A wide
// outline is drawn in the same call, a thin one afterwards by the stroke code.
bool Dc::Polygon(const POINT* pts, int count)
{
    if (kind_ == Kind::None || !pts || count < 2)
        return false;
    if (!canDraw())
        return true;
    pointBuf_.clear();
    for (int i = 0; i < count; ++i)
        pointBuf_.emplace_back(mapX(pts[i].x), mapY(pts[i].y));
    // A null pen must not count as thin here: applyShapeState then installs Qt's NoPen and no
    // outline is stroked.
    const bool thin = thinPen() && st_.penStyle != PS_NULL;
    applyShapeState(!thin);
    painter_->drawPolygon(pointBuf_.data(), int(pointBuf_.size()), Qt::OddEvenFill);
    if (thin) {
        // Repeats the first point so that the stroke loop also draws the closing edge.
        pointBuf_.push_back(pointBuf_.front());
        beginStroke();
        for (size_t i = 1; i < pointBuf_.size(); ++i)
            strokeSegment(pointBuf_[i - 1], pointBuf_[i]);
        endStroke();
    }
    return true;
}

// Right and bottom are exclusive after mapping. The null pen, wide pen and thin pen each take
// their own path, and an empty rectangle succeeds without drawing.
bool Dc::Rectangle(int l, int t, int r, int b)
{
    if (kind_ == Kind::None)
        return false;
    if (!canDraw())
        return true;
    RECT d = deviceRect(RECT{l, t, r, b});
    const int w = d.Width();
    const int h = d.Height();
    if (w <= 0 || h <= 0)
        return true;
    const bool hollow = st_.brush.kind() == Brush::Kind::Hollow;
    const QColor fill = toQColor(st_.brush.color());
    applyShapeState(true);
    if (st_.penStyle == PS_NULL) {
        // Without a pen the platform fills one pixel less in each direction.
        if (!hollow && w > 1 && h > 1)
            painter_->fillRect(QRect(d.left, d.top, w - 1, h - 1), fill);
        return true;
    }
    if (!thinPen()) {
        painter_->drawRect(QRect(d.left, d.top, w - 1, h - 1));
        return true;
    }
    // Leaves the border pixels alone, so that a raster operation or a transparent dash gap works
    // on the earlier image and not on the fill. A 10 x 6 rectangle gets an 8 x 4 interior.
    if (!hollow && w > 2 && h > 2)
        painter_->fillRect(QRect(d.left + 1, d.top + 1, w - 2, h - 2), fill);
    beginStroke();
    if (w == 1 || h == 1) {
        // A one-pixel-wide rectangle is a single line including both ends.
        for (int y = d.top; y < d.bottom; ++y)
            for (int x = d.left; x < d.right; ++x)
                plot(x, y, true);
    } else {
        // Each side stops short of its end corner, which the next side then draws, so no corner is
        // touched twice and XOR outlines stay whole.
        const QPoint c[5] = {{d.left, d.top}, {d.right - 1, d.top}, {d.right - 1, d.bottom - 1}, {d.left, d.bottom - 1}, {d.left, d.top}};
        for (int i = 1; i < 5; ++i)
            strokeSegment(c[i - 1], c[i]);
    }
    endStroke();
    return true;
}

// Uses the brush passed in and ignores both the selected brush and the raster operation. A hollow
// brush counts as success with nothing painted.
bool Dc::FillRect(const RECT& rc, const Brush* brush)
{
    if (kind_ == Kind::None || !brush || !brush->isCreated())
        return false;
    if (!canDraw() || brush->kind() == Brush::Kind::Hollow)
        return true;
    RECT d = deviceRect(rc);
    if (d.IsRectEmpty())
        return true;
    lineStateValid_ = false;
    painter_->setOpacity(1.0);
    painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter_->fillRect(qrect(d), toQColor(brush->color()));
    return true;
}

// Ignores the raster operation and returns the colour without its high byte. A point outside a
// bitmap is reported as CLR_INVALID, whereas the painter path does no such check.
COLORREF Dc::SetPixel(int x, int y, COLORREF c)
{
    if (!canDraw())
        return CLR_INVALID;
    c &= 0xFFFFFF;
    const int dx = mapX(x);
    const int dy = mapY(y);
    if (QImage* img = rawImage()) {
        if (dx < 0 || dy < 0 || dx >= img->width() || dy >= img->height())
            return CLR_INVALID;
        bitmap_->row(dy)[dx] = premultipliedOf(c);
        return c;
    }
    lineStateValid_ = false;
    painter_->setOpacity(1.0);
    painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter_->fillRect(QRect(dx, dy, 1, 1), toQColor(c));
    return c;
}

// Works only on a memory DC with a bitmap selected; other devices and points outside the bitmap
// give CLR_INVALID.
COLORREF Dc::GetPixel(int x, int y) const
{
    const QImage* img = rawImage();
    if (!img)
        return CLR_INVALID;
    const int dx = mapX(x);
    const int dy = mapY(y);
    if (dx < 0 || dy < 0 || dx >= img->width() || dy >= img->height())
        return CLR_INVALID;
    return colorOfPixel(bitmap_->row(dy)[dx]);
}

// ---------------------------------------------------------------------------------------------
// Text

const Dc::FontCache& Dc::font() const
{
    // Returns the Qt font for the current logical font and scale, rebuilding the single cached
    // entry when either has changed. Absolute scales are used, so a flipped axis does not affect
    // the text size. The returned reference is valid until a later call rebuilds the entry.
    const double sx = std::abs(scaleX());
    const double sy = std::abs(scaleY());
    if (fontCache_ && fontCache_->sx == sx && fontCache_->sy == sy && fontCache_->lf == st_.font)
        return *fontCache_;
    auto fc = std::make_unique<FontCache>();
    fc->lf = st_.font;
    fc->sx = sx;
    fc->sy = sy;
    const std::string face = st_.font.faceName();
    fc->label = isLabelFace(face);
    QFont f(resolveFamily(face));
    f.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::NoSubpixelAntialias));
    int weight = st_.font.lfWeight <= 0 ? FW_NORMAL : st_.font.lfWeight;
    f.setWeight(QFont::Weight(std::clamp(weight, 100, 900)));
    f.setItalic(st_.font.lfItalic != 0);
    f.setUnderline(st_.font.lfUnderline != 0);
    f.setStrikeOut(st_.font.lfStrikeOut != 0);
    // drawTextLine places underlines by the width of the text before them, which pair kerning
    // could shift.
    f.setKerning(false);

    const std::int64_t h = st_.font.lfHeight;
    int px;
    // A negative height is the character size itself and needs no probing: -12 at a vertical scale
    // of 2 gives 24 pixels.
    if (h < 0) {
        px = int(std::lround(double(-h) * sy));
    } else if (h > 0) {
        // Cell height: scale the size so that ascent + descent comes to the requested height.
        const int cell = std::max(1, int(std::lround(double(h) * sy)));
        f.setPixelSize(cell);
        QFontMetrics probe(f);
        const int probeH = probe.ascent() + probe.descent();
        // The probe font is set to the cell height and then corrected by the ratio. For a cell of
        // 20 whose probe measures 24, the size becomes 20 * 20 / 24 = 16.7, rounded to 17.
        px = probeH > 0 ? int(std::lround(double(cell) * cell / probeH)) : cell;
    } else {
        px = int(std::lround(12.0 * sy));
    }
    px = std::clamp(px, 1, 20000);
    f.setPixelSize(px);
    if (st_.font.lfWidth != 0) {
        // The wanted average width becomes a percentage of the natural one: 5 pixels wanted and 8
        // natural gives 62.5, a stretch of 63.
        const int want = std::max(1, int(std::lround(std::abs(double(st_.font.lfWidth)) * sx)));
        const int natural = QFontMetrics(f).averageCharWidth();
        if (natural > 0)
            f.setStretch(std::clamp(int(std::lround(100.0 * want / natural)), 1, 4000));
    }
    fc->font = f;
    fc->pixelSize = px;
    fc->fm.emplace(f);
    fontCache_ = std::move(fc);
    return *fontCache_;
}

// Measuring and drawing both pass their text through here, so the widths belong to the characters
// that are actually drawn.
QString Dc::prepareText(const QString& text) const
{
    return font().label ? labelText(text) : text;
}

QString Dc::latin1(std::string_view text) const
{
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

SIZE Dc::GetTextExtent(std::string_view text) const
{
    return GetTextExtent(latin1(text));
}

SIZE Dc::GetTextExtent(const QString& text) const
{
    // Measures in device pixels and converts back by dividing by the scale: 50 pixels at a scale
    // of 0.5 are 100 logical units. It needs a device but no painter, so it also works before a
    // bitmap is selected.
    if (kind_ == Kind::None)
        return {};
    const FontCache& fc = font();
    const int w = fc.fm->horizontalAdvance(prepareText(text));
    const int h = fc.fm->ascent() + fc.fm->descent();
    return {int(std::lround(w / fc.sx)), int(std::lround(h / fc.sy))};
}

bool Dc::GetTextMetrics(TEXTMETRIC* tm) const
{
    if (kind_ == Kind::None || !tm)
        return false;
    const FontCache& fc = font();
    // The metrics are measured in device pixels; these two helpers convert them to logical units
    // vertically and horizontally.
    auto ly = [&](int v) { return int(std::lround(v / fc.sy)); };
    auto lx = [&](int v) { return int(std::lround(v / fc.sx)); };
    const int asc = fc.fm->ascent();
    const int desc = fc.fm->descent();
    tm->tmAscent = ly(asc);
    tm->tmDescent = ly(desc);
    tm->tmHeight = ly(asc + desc);
    tm->tmInternalLeading = ly(std::max(0, asc + desc - fc.pixelSize));
    tm->tmExternalLeading = ly(std::max(0, fc.fm->leading()));
    tm->tmAveCharWidth = lx(fc.fm->averageCharWidth());
    tm->tmMaxCharWidth = lx(fc.fm->maxWidth());
    tm->tmWeight = st_.font.lfWeight <= 0 ? FW_NORMAL : st_.font.lfWeight;
    return true;
}

// Expects text that has been through prepareText and a painter whose font, opacity and composition
// mode the caller has set. An underlineIndex of -1, or one past the end of the text, draws no
// underline.
void Dc::drawTextLine(int devX, int baselineY, const QString& text, int underlineIndex)
{
    const FontCache& fc = font();
    const int asc = fc.fm->ascent();
    const int desc = fc.fm->descent();
    if (st_.bkMode == OPAQUE) {
        const int w = fc.fm->horizontalAdvance(text);
        painter_->fillRect(QRect(devX, baselineY - asc, w, asc + desc), toQColor(st_.bkColor));
    }
    painter_->setPen(QPen(toQColor(st_.textColor), 0));
    painter_->drawText(QPoint(devX, baselineY), text);
    if (underlineIndex >= 0 && underlineIndex < text.size()) {
        // The underline reaches from the width of the text before the character to the width
        // including it, and is at least one pixel wide.
        const int x0 = devX + fc.fm->horizontalAdvance(text.left(underlineIndex));
        const int x1 = devX + fc.fm->horizontalAdvance(text.left(underlineIndex + 1));
        const int y = baselineY + std::max(1, fc.fm->underlinePos());
        painter_->fillRect(QRect(x0, y, std::max(1, x1 - x0), std::max(1, fc.fm->lineWidth())), toQColor(st_.textColor));
    }
}

bool Dc::TextOut(int x, int y, std::string_view text)
{
    return TextOut(x, y, latin1(text));
}

bool Dc::TextOut(int x, int y, const QString& raw)
{
    if (kind_ == Kind::None)
        return false;
    if (!canDraw())
        return true;
    const FontCache& fc = font();
    const QString text = prepareText(raw);
    const int w = fc.fm->horizontalAdvance(text);
    int dx = mapX(x);
    const int dy = mapY(y);
    // Masking with TA_CENTER works because the bits of TA_RIGHT are contained in it; if neither
    // value matches, x is the left edge. The shift is made in device pixels, after mapping.
    const unsigned h = st_.textAlign & TA_CENTER;
    if (h == TA_CENTER)
        dx -= w / 2;
    else if (h == TA_RIGHT)
        dx -= w;
    // The painter places text by its baseline, while by default y is the top of the text, so the
    // ascent is added; for TA_BOTTOM the descent is taken off.
    int baseline;
    const unsigned v = st_.textAlign & TA_BASELINE;
    if (v == TA_BASELINE)
        baseline = dy;
    else if (v == TA_BOTTOM)
        baseline = dy - fc.fm->descent();
    else
        baseline = dy + fc.fm->ascent();
    lineStateValid_ = false;
    painter_->setOpacity(1.0);
    painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter_->setBackgroundMode(Qt::TransparentMode);
    painter_->setFont(fc.font);
    drawTextLine(dx, baseline, text, -1);
    return true;
}

int Dc::DrawText(std::string_view text, RECT* rc, unsigned format)
{
    return DrawText(latin1(text), rc, format);
}

int Dc::DrawText(const QString& raw, RECT* rc, unsigned format)
{
    // Splits the text into lines, measures them, and then either writes the measured size to rc or
    // draws. Lines break only at line ends in the text, not at the width of the rectangle. The
    // result is a height in logical units.
    if (kind_ == Kind::None || !rc)
        return 0;
    const FontCache& fc = font();
    const bool single = (format & DT_SINGLELINE) != 0;

    // Lines, with '&' prefixes resolved unless asked not to.
    struct Line {
        QString text;
        int underline = -1;
    };
    std::vector<Line> lines(1);
    for (qsizetype i = 0; i < raw.size(); ++i) {
        QChar c = raw[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            // On a single line each of the two characters becomes a space, so a carriage return
            // followed by a line feed leaves two.
            if (single) {
                lines.back().text += QLatin1Char(' ');
            } else {
                if (c == QLatin1Char('\r') && i + 1 < raw.size() && raw[i + 1] == QLatin1Char('\n'))
                    ++i;
                lines.emplace_back();
            }
            continue;
        }
        // A single '&' is removed and marks the next character: "&File" becomes "File" with an
        // underline at index 0. "A&&B" becomes "A&B", a trailing '&' disappears, and the last mark
        // in a line wins.
        if (c == QLatin1Char('&') && !(format & DT_NOPREFIX)) {
            if (i + 1 < raw.size() && raw[i + 1] == QLatin1Char('&')) {
                lines.back().text += QLatin1Char('&');
                ++i;
            } else if (i + 1 < raw.size()) {
                lines.back().underline = int(lines.back().text.size());
            }
            continue;
        }
        lines.back().text += c;
    }
    int maxW = 0;
    for (Line& l : lines) {
        // Comes after the prefixes are resolved. The label convention swaps one character for
        // another, so the underline index still fits.
        l.text = prepareText(l.text);
        maxW = std::max(maxW, fc.fm->horizontalAdvance(l.text));
    }
    const int lineH = fc.fm->ascent() + fc.fm->descent();
    const int totalH = lineH * int(lines.size());
    const RECT d = deviceRect(*rc);
    // The corner as the caller gave it, not the sorted one in d, because DT_CALCRECT keeps left
    // and top and measures from there.
    const int top = mapY(rc->top);
    const int left = mapX(rc->left);

    if (format & DT_CALCRECT) {
        rc->right = unmapX(std::int64_t(left) + maxW);
        rc->bottom = unmapY(std::int64_t(top) + totalH);
        return int(std::lround(totalH / fc.sy));
    }

    int y0 = d.top;
    // Vertical placement applies only to single-line text; several lines start at the top of the
    // rectangle whatever the flags say.
    if (single && (format & DT_VCENTER))
        y0 = d.top + (d.Height() - totalH) / 2;
    else if (single && (format & DT_BOTTOM))
        y0 = d.bottom - totalH;

    if (canDraw()) {
        lineStateValid_ = false;
        const bool clip = !(format & DT_NOCLIP);
        if (clip) {
            // Saving the painter confines the clip to this call, and it is intersected with a clip
            // that is already set.
            painter_->save();
            painter_->setClipRect(qrect(d), Qt::IntersectClip);
        }
        painter_->setOpacity(1.0);
        painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter_->setBackgroundMode(Qt::TransparentMode);
        painter_->setFont(fc.font);
        int y = y0;
        for (const Line& l : lines) {
            const int w = fc.fm->horizontalAdvance(l.text);
            int x = d.left;
            if (format & DT_CENTER)
                x = d.left + (d.Width() - w) / 2;
            else if (format & DT_RIGHT)
                x = d.right - w;
            drawTextLine(x, y + fc.fm->ascent(), l.text, l.underline);
            y += lineH;
        }
        if (clip)
            painter_->restore();
    }
    // For a vertically placed line the result runs from the top of the rectangle to the bottom of
    // the text. In a height of 40 with text 16 high, centring gives an offset of 12 and a result
    // of 28.
    const int used = (single && (format & (DT_VCENTER | DT_BOTTOM))) ? (y0 - d.top) + totalH : totalH;
    return int(std::lround(used / fc.sy));
}

// ---------------------------------------------------------------------------------------------
// Frames

bool Dc::DrawEdge(const RECT& rc, unsigned edge, unsigned flags)
{
    if (kind_ == Kind::None)
        return false;
    if (!canDraw())
        return true;
    RECT d = deviceRect(rc);
    lineStateValid_ = false;
    painter_->setOpacity(1.0);
    painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);

    // Draws one ring, one pixel thick, and then shrinks d on the sides drawn, so the outer ring
    // has to be drawn before the inner one. Bottom and right come last and therefore own the
    // corners they share with top and left.
    auto border = [&](int tlIndex, int brIndex) {
        if (d.IsRectEmpty())
            return;
        const QColor tl = toQColor(GetSysColor(tlIndex));
        const QColor br = toQColor(GetSysColor(brIndex));
        if (flags & BF_TOP)
            painter_->fillRect(QRect(d.left, d.top, d.Width(), 1), tl);
        if (flags & BF_LEFT)
            painter_->fillRect(QRect(d.left, d.top, 1, d.Height()), tl);
        if (flags & BF_BOTTOM)
            painter_->fillRect(QRect(d.left, d.bottom - 1, d.Width(), 1), br);
        if (flags & BF_RIGHT)
            painter_->fillRect(QRect(d.right - 1, d.top, 1, d.Height()), br);
        if (flags & BF_LEFT) ++d.left;
        if (flags & BF_TOP) ++d.top;
        if (flags & BF_RIGHT) --d.right;
        if (flags & BF_BOTTOM) --d.bottom;
    };
    // Each ring has one style: raised is tested first and wins if the sunken bit is set as well.
    if (edge & BDR_RAISEDOUTER)
        border(COLOR_3DLIGHT, COLOR_3DDKSHADOW);
    else if (edge & BDR_SUNKENOUTER)
        border(COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
    if (edge & BDR_RAISEDINNER)
        border(COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW);
    else if (edge & BDR_SUNKENINNER)
        border(COLOR_3DDKSHADOW, COLOR_3DLIGHT);
    return true;
}

bool Dc::DrawFocusRect(const RECT& rc)
{
    if (kind_ == Kind::None)
        return false;
    if (!canDraw())
        return true;
    const RECT d = deviceRect(rc);
    if (d.IsRectEmpty())
        return true;
    lineStateValid_ = false;
    painter_->setOpacity(1.0);
    painter_->setBackgroundMode(Qt::TransparentMode);
    painter_->setBrush(Qt::NoBrush);
    // Every other pixel of the frame, each touched once, so a second call restores the image.
    pointBuf_.clear();
    auto add = [&](int x, int y) {
        if (((x + y) & 1) == 0)
            pointBuf_.emplace_back(x, y);
    };
    for (int x = d.left; x < d.right; ++x)
        add(x, d.top);
    // A frame one pixel high has a single row. Adding it twice would make the XOR cancel itself,
    // and the width check in the loop below guards narrow frames in the same way.
    if (d.bottom - 1 > d.top)
        for (int x = d.left; x < d.right; ++x)
            add(x, d.bottom - 1);
    for (int y = d.top + 1; y < d.bottom - 1; ++y) {
        add(d.left, y);
        if (d.right - 1 > d.left)
            add(d.right - 1, y);
    }
    // Where the page cannot be read back (printers) the same dots are simply drawn in black.
    const bool xorable = isRasterOpCapable();
    // XOR with white inverts each colour, so the dots show on light and dark backgrounds alike.
    QPen pen(xorable ? Qt::white : Qt::black, 0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    pen.setCosmetic(true);
    painter_->setPen(pen);
    painter_->setCompositionMode(xorable ? QPainter::RasterOp_SourceXorDestination : QPainter::CompositionMode_SourceOver);
    if (!pointBuf_.empty())
        painter_->drawPoints(pointBuf_.data(), int(pointBuf_.size()));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Block copies

bool Dc::BitBlt(int x, int y, int w, int h, const Dc* src, int xSrc, int ySrc, std::uint32_t rop)
{
    // Copies from a readable memory DC, with only the four listed operations. Having no painter or
    // an empty rectangle counts as success.
    if (kind_ == Kind::None || !src)
        return false;
    if (rop != SRCCOPY && rop != SRCAND && rop != SRCPAINT && rop != SRCINVERT)
        return false;
    if (!src->readable())
        return false;
    if (!canDraw())
        return true;
    const RECT dr = deviceRect(RECT{x, y, x + w, y + h});
    // The source rectangle uses the mapping of the source DC, so equal logical sizes can differ in
    // pixels; in that case the painter stretches the image.
    RECT sr = src->deviceRect(RECT{xSrc, ySrc, xSrc + w, ySrc + h});
    if (dr.IsRectEmpty() || sr.IsRectEmpty())
        return true;
    const QImage& srcImgRef = src->bitmap_->img;
    QImage own;
    const QImage* srcImg = &srcImgRef;
    // Source and target are the same bitmap, so the area is copied out first; otherwise
    // overlapping parts would read pixels that were already overwritten. The copy starts at zero,
    // hence the new sr.
    if (src->bitmap_ == bitmap_) {
        own = srcImgRef.copy(qrect(sr));
        sr = RECT{0, 0, sr.Width(), sr.Height()};
        srcImg = &own;
    }

    if (QImage* dst = rawImage(); dst && dr.Width() == sr.Width() && dr.Height() == sr.Height()) {
        // Same size onto a bitmap: copy pixel by pixel, clipped to both images.
        const int x0 = std::max({0, dr.left, dr.left - sr.left});
        const int y0 = std::max({0, dr.top, dr.top - sr.top});
        const int x1 = std::min({dst->width(), dr.right, dr.left + (srcImg->width() - sr.left)});
        const int y1 = std::min({dst->height(), dr.bottom, dr.top + (srcImg->height() - sr.top)});
        for (int yy = y0; yy < y1; ++yy) {
            std::uint32_t* d = bitmap_->row(yy);
            // The pointer is shifted so that s[xx] and d[xx] are matching pixels under one index.
            const auto* s = reinterpret_cast<const std::uint32_t*>(srcImg->constScanLine(yy - dr.top + sr.top)) + (sr.left - dr.left);
            switch (rop) {
            // A plain copy keeps the source's alpha, so a translucent layer made by AlphaBlend
            // survives being copied between bitmaps. The combining operations make the pixel
            // opaque.
            case SRCCOPY: std::copy(s + x0, s + x1, d + x0); break;
            case SRCAND: for (int xx = x0; xx < x1; ++xx) d[xx] = (d[xx] & s[xx]) | kOpaque; break;
            case SRCPAINT: for (int xx = x0; xx < x1; ++xx) d[xx] = (d[xx] | s[xx]) | kOpaque; break;
            default: for (int xx = x0; xx < x1; ++xx) d[xx] = (d[xx] ^ s[xx]) | kOpaque; break;
            }
        }
        return true;
    }

    lineStateValid_ = false;
    painter_->setOpacity(1.0);
    QPainter::CompositionMode mode = QPainter::CompositionMode_Source;
    if (!isRasterOpCapable()) {
        // Printers: the page cannot be combined with, so every operation is a plain copy, and a
        // translucent source (left by a blend that could not read the page) is laid over it.
        mode = QPainter::CompositionMode_SourceOver;
    } else if (rop == SRCAND) {
        mode = QPainter::RasterOp_SourceAndDestination;
    } else if (rop == SRCPAINT) {
        mode = QPainter::RasterOp_SourceOrDestination;
    } else if (rop == SRCINVERT) {
        mode = QPainter::RasterOp_SourceXorDestination;
    }
    painter_->setCompositionMode(mode);
    if (dr.Width() != sr.Width() || dr.Height() != sr.Height()) {
        painter_->drawImage(qrect(dr), *srcImg, qrect(sr));
        return true;
    }
    // Qt's raster engine hands a copy of 96 lines or more to its own thread pool in bands of 64 and
    // waits for them. A window repainted after every capture pays more for those hand-offs than for
    // the copy (on a virtual machine several times more), and the pool's threads contend with
    // capture and measurement for the cores: the copy goes in bands Qt does on this thread.
    constexpr int kBand = 64;
    for (int y = 0; y < dr.Height(); y += kBand) {
        const int h = std::min(kBand, dr.Height() - y);
        painter_->drawImage(QRect(dr.left, dr.top + y, dr.Width(), h), *srcImg,
                            QRect(sr.left, sr.top + y, sr.Width(), h));
    }
    return true;
}

bool Dc::AlphaBlend(int x, int y, int w, int h, const Dc* src, int xSrc, int ySrc, int wSrc, int hSrc,
                    BLENDFUNCTION blend)
{
    // Blends with the constant alpha, and there are three paths: the source cannot be read, both
    // are bitmaps with areas of equal size, or the painter has to do it. Unlike BitBlt, a width or
    // height of zero or less is a failure.
    if (kind_ == Kind::None || !src || src->kind_ == Kind::None || blend.BlendOp != AC_SRC_OVER)
        return false;
    if (w <= 0 || h <= 0 || wSrc <= 0 || hSrc <= 0)
        return false;
    if (!canDraw())
        return true;
    const std::uint32_t a = blend.SourceConstantAlpha;
    const RECT dr = deviceRect(RECT{x, y, x + w, y + h});
    if (dr.IsRectEmpty())
        return true;

    if (!src->readable()) {
        // The source is a page that cannot be read back (a printer). What the blend would have
        // shown is this bitmap laid over the page at 255 - a: keep it as a translucent layer,
        // which a later copy onto the page blends in.
        QImage* dst = rawImage();
        if (!dst)
            return false;
        // Scales all four channels, so the pixel stays premultiplied. With a = 64 an opaque pixel
        // ends with alpha 191, and laying it over the page later lets 64 / 255 of the page show
        // through.
        const std::uint32_t keep = 255 - a;
        const int x0 = std::max(0, dr.left), x1 = std::min(dst->width(), dr.right);
        const int y0 = std::max(0, dr.top), y1 = std::min(dst->height(), dr.bottom);
        for (int yy = y0; yy < y1; ++yy) {
            std::uint32_t* d = bitmap_->row(yy);
            for (int xx = x0; xx < x1; ++xx) {
                const std::uint32_t p = d[xx];
                std::uint32_t out = 0;
                for (int sh = 0; sh < 32; sh += 8)
                    out |= ((((p >> sh) & 0xFF) * keep + 127) / 255) << sh;
                d[xx] = out;
            }
        }
        return true;
    }

    RECT sr = src->deviceRect(RECT{xSrc, ySrc, xSrc + wSrc, ySrc + hSrc});
    if (sr.IsRectEmpty())
        return true;
    const QImage& srcImgRef = src->bitmap_->img;
    QImage own;
    const QImage* srcImg = &srcImgRef;
    if (src->bitmap_ == bitmap_) {
        own = srcImgRef.copy(qrect(sr));
        sr = RECT{0, 0, sr.Width(), sr.Height()};
        srcImg = &own;
    }

    if (QImage* dst = rawImage(); dst && dr.Width() == sr.Width() && dr.Height() == sr.Height()) {
        const std::uint32_t keep = 255 - a;
        const int x0 = std::max({0, dr.left, dr.left - sr.left});
        const int y0 = std::max({0, dr.top, dr.top - sr.top});
        const int x1 = std::min({dst->width(), dr.right, dr.left + (srcImg->width() - sr.left)});
        const int y1 = std::min({dst->height(), dr.bottom, dr.top + (srcImg->height() - sr.top)});
        for (int yy = y0; yy < y1; ++yy) {
            std::uint32_t* d = bitmap_->row(yy);
            const auto* s = reinterpret_cast<const std::uint32_t*>(srcImg->constScanLine(yy - dr.top + sr.top)) + (sr.left - dr.left);
            for (int xx = x0; xx < x1; ++xx) {
                const std::uint32_t sp = s[xx];
                const std::uint32_t dp = d[xx];
                std::uint32_t out = 0;
                // Mixes each byte, rounded to nearest: source 200 and target 100 at a = 128 give
                // (25600 + 12700 + 127) / 255 = 150. The weights add up to 255, so no channel can
                // spill into its neighbour.
                for (int sh = 0; sh < 32; sh += 8)
                    out |= (((((sp >> sh) & 0xFF) * a) + (((dp >> sh) & 0xFF) * keep) + 127) / 255) << sh;
                d[xx] = out;
            }
        }
        return true;
    }

    // Onto a painter: scale the source by a / 255 exactly (premultiplied, alpha included), so that
    // the painter's source-over adds dst * (255 - a) / 255 and the sum stays within one.
    QImage layer = srcImg->copy(qrect(sr));
    if (layer.size() != QSize(dr.Width(), dr.Height()))
        layer = layer.scaled(dr.Width(), dr.Height(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    layer = layer.convertToFormat(detail::kBitmapFormat);
    // Copying, scaling or converting gives a null image when it fails, for instance for lack of
    // memory; this is caught before pixels are touched.
    if (layer.isNull())
        return false;
    for (int yy = 0; yy < layer.height(); ++yy) {
        auto* row = reinterpret_cast<std::uint32_t*>(layer.scanLine(yy));
        for (int xx = 0; xx < layer.width(); ++xx) {
            const std::uint32_t p = row[xx];
            std::uint32_t out = 0;
            for (int sh = 0; sh < 32; sh += 8)
                out |= ((((p >> sh) & 0xFF) * a + 127) / 255) << sh;
            row[xx] = out;
        }
    }
    lineStateValid_ = false;
    painter_->setOpacity(1.0);
    painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter_->drawImage(QPoint(dr.left, dr.top), layer);
    return true;
}

bool Dc::DrawImage(int x, int y, const QImage& img)
{
    // Draws with the image's own alpha and ignores the raster operation. When the mapping changes
    // the size, the image is stretched to the mapped rectangle.
    if (kind_ == Kind::None || img.isNull())
        return false;
    if (!canDraw())
        return true;
    // Like a block copy, the image covers its size in logical units.
    const RECT d = deviceRect(RECT{x, y, x + img.width(), y + img.height()});
    if (d.IsRectEmpty())
        return true;
    lineStateValid_ = false;
    painter_->setOpacity(1.0);
    painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (d.Width() == img.width() && d.Height() == img.height())
        painter_->drawImage(QPoint(d.left, d.top), img);
    else
        painter_->drawImage(qrect(d), img);
    return true;
}

} // namespace zt::gdi
