/*
 * Implements the pens, brushes, fonts and bitmaps used with a Dc, together with the stock objects.
 * Pens, brushes and fonts are plain values that their Create methods fill in and mark as created.
 * Bitmap instead holds a shared pointer to its pixels and owner, so copies see the same drawing
 * and the same selection. Both bitmap creators also consult a failure counter that is armed
 * through failNextCreations.
 */
#include "gdi/objects.h"

#include "bitmapdata.h"
#include "gdi/dc.h"
#include "gdi/text.h"

#include <QImage>

#include <atomic>
#include <cstring>
#include <new>

namespace zt::gdi {

namespace {
std::atomic<int> g_failures{0};
}

void failNextCreations(int n)
{
    g_failures.store(n < 0 ? 0 : n);
}

// Uses up one armed failure, if there is one. A failed exchange reloads n and the loop tests it
// again, so two threads racing for a count of 1 get one true and one false, and the count does not
// drop below zero.
bool takeCreationFailure()
{
    int n = g_failures.load();
    while (n > 0) {
        if (g_failures.compare_exchange_weak(n, n - 1))
            return true;
    }
    return false;
}

// ---- LOGFONT ----

void LOGFONT::setFaceName(const std::string& face)
{
    // Clearing the whole array and copying at most one byte less than its size leaves a terminator
    // even when the name is cut.
    std::memset(lfFaceName, 0, sizeof lfFaceName);
    std::memcpy(lfFaceName, face.data(), std::min(face.size(), sizeof lfFaceName - 1));
}

std::string LOGFONT::faceName() const
{
    return std::string(lfFaceName, strnlen(lfFaceName, sizeof lfFaceName));
}

// Names are compared up to the terminator, so leftover bytes behind it do not make two fonts
// differ.
bool operator==(const LOGFONT& a, const LOGFONT& b)
{
    return a.lfHeight == b.lfHeight && a.lfWidth == b.lfWidth && a.lfEscapement == b.lfEscapement
        && a.lfOrientation == b.lfOrientation && a.lfWeight == b.lfWeight && a.lfItalic == b.lfItalic
        && a.lfUnderline == b.lfUnderline && a.lfStrikeOut == b.lfStrikeOut && a.lfCharSet == b.lfCharSet
        && a.lfOutPrecision == b.lfOutPrecision && a.lfClipPrecision == b.lfClipPrecision
        && a.lfQuality == b.lfQuality && a.lfPitchAndFamily == b.lfPitchAndFamily
        && std::strncmp(a.lfFaceName, b.lfFaceName, sizeof a.lfFaceName) == 0;
}

// ---- Pen ----

bool Pen::CreatePen(int style, int width, COLORREF color)
{
    // A refused style or width leaves the pen as it was; width 0 is accepted.
    if (style < PS_SOLID || style > PS_NULL || width < 0)
        return false;
    style_ = style;
    width_ = width;
    color_ = color & 0xFFFFFF;
    created_ = true;
    return true;
}

// ---- Brush ----

bool Brush::CreateSolidBrush(COLORREF color)
{
    kind_ = Kind::Solid;
    color_ = color & 0xFFFFFF;
    sysIndex_ = -1;
    created_ = true;
    return true;
}

bool Brush::CreateHollowBrush()
{
    kind_ = Kind::Hollow;
    color_ = 0;
    sysIndex_ = -1;
    created_ = true;
    return true;
}

bool Brush::CreateSysColorBrush(int index)
{
    if (!isSysColorIndex(index))
        return false;
    kind_ = Kind::SysColor;
    sysIndex_ = index;
    created_ = true;
    return true;
}

// A system colour brush keeps the index and looks the colour up on each call, so it follows
// palette changes.
COLORREF Brush::color() const
{
    return kind_ == Kind::SysColor ? GetSysColor(sysIndex_) : color_;
}

// ---- Font ----

bool Font::CreateFontIndirect(const LOGFONT& lf)
{
    lf_ = lf;
    lf_.lfFaceName[LF_FACESIZE - 1] = 0;
    created_ = true;
    return true;
}

bool Font::CreateFont(int height, int width, int weight, bool italic, bool underline, bool strikeOut,
                      const std::string& face)
{
    LOGFONT lf;
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfWeight = weight;
    lf.lfItalic = italic;
    lf.lfUnderline = underline;
    lf.lfStrikeOut = strikeOut;
    lf.setFaceName(face);
    return CreateFontIndirect(lf);
}

bool Font::GetLogFont(LOGFONT* out) const
{
    if (!created_ || !out)
        return false;
    *out = lf_;
    return true;
}

// ---- Bitmap ----

Bitmap::Bitmap() = default;
Bitmap::~Bitmap() = default;
Bitmap::Bitmap(const Bitmap&) = default;
Bitmap& Bitmap::operator=(const Bitmap&) = default;

// The old pixels are released first, so isCreated is false after a failure. Sizes are checked
// before the failure counter, so a bad size does not use up an armed failure. The Dc argument is
// not used.
bool Bitmap::CreateCompatibleBitmap(const Dc*, int w, int h)
{
    d_.reset();
    // The product is taken in 64 bits, since two ints multiplied can overflow 32.
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide || std::int64_t(w) * h > kMaxPixels)
        return false;
    if (takeCreationFailure())
        return false;
    auto d = std::shared_ptr<detail::BitmapData>(new (std::nothrow) detail::BitmapData);
    if (!d)
        return false;
    d->img = QImage(w, h, detail::kBitmapFormat);
    if (d->img.isNull())
        return false;
    d->img.fill(0xFF000000u);
    d_ = std::move(d);
    return true;
}

bool Bitmap::CreateFromImage(const QImage& image)
{
    d_.reset();
    if (image.isNull() || image.width() > kMaxSide || image.height() > kMaxSide
        || std::int64_t(image.width()) * image.height() > kMaxPixels)
        return false;
    if (takeCreationFailure())
        return false;
    auto d = std::make_shared<detail::BitmapData>();
    d->img = image.convertToFormat(detail::kBitmapFormat);
    if (d->img.isNull())
        return false;
    d_ = std::move(d);
    return true;
}

void Bitmap::DeleteObject()
{
    d_.reset();
}

bool Bitmap::isCreated() const
{
    return d_ != nullptr;
}

int Bitmap::width() const
{
    return d_ ? d_->img.width() : 0;
}

int Bitmap::height() const
{
    return d_ ? d_->img.height() : 0;
}

// Hands out a reference to the live pixels, or to a shared null image. Do not keep it beyond
// DeleteObject or a new creation; toImage gives an independent copy.
const QImage& Bitmap::image() const
{
    static const QImage empty;
    return d_ ? d_->img : empty;
}

QImage Bitmap::toImage() const
{
    return d_ ? d_->img.copy() : QImage();
}

// The owner sits in the shared data, so a copy of a selected bitmap counts as selected too.
bool Bitmap::isSelected() const
{
    return d_ && d_->owner.load() != nullptr;
}

// ---- stock objects ----

const Pen* StockPen(int id)
{
    static const Pen white(PS_SOLID, 0, RGB(255, 255, 255));
    static const Pen black(PS_SOLID, 0, RGB(0, 0, 0));
    static const Pen null(PS_NULL, 0, 0);
    switch (id) {
    case WHITE_PEN: return &white;
    case BLACK_PEN: return &black;
    case NULL_PEN: return &null;
    default: return nullptr;
    }
}

const Brush* StockBrush(int id)
{
    static const Brush white(RGB(255, 255, 255));
    static const Brush ltgray(RGB(192, 192, 192));
    static const Brush gray(RGB(128, 128, 128));
    static const Brush dkgray(RGB(64, 64, 64));
    static const Brush black(RGB(0, 0, 0));
    static const Brush hollow = [] {
        Brush b;
        b.CreateHollowBrush();
        return b;
    }();
    switch (id) {
    case WHITE_BRUSH: return &white;
    case LTGRAY_BRUSH: return &ltgray;
    case GRAY_BRUSH: return &gray;
    case DKGRAY_BRUSH: return &dkgray;
    case BLACK_BRUSH: return &black;
    case NULL_BRUSH: return &hollow;
    default: return nullptr;
    }
}

const Font* StockFont(int id)
{
    static const Font system = [] {
        Font f;
        f.CreateFont(16, 0, FW_BOLD, false, false, false, kFallbackFace);
        return f;
    }();
    static const Font gui = [] {
        Font f;
        f.CreateFont(-11, 0, FW_NORMAL, false, false, false, kFallbackFace);
        return f;
    }();
    switch (id) {
    case SYSTEM_FONT: return &system;
    case DEFAULT_GUI_FONT: return &gui;
    default: return nullptr;
    }
}

} // namespace zt::gdi
