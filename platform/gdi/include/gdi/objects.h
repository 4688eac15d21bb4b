#pragma once
// Drawing objects: pens, brushes, fonts and bitmaps. A device context copies what it needs of a pen,
// brush or font when it is selected, so destroying a selected object never leaves the context
// drawing with freed data; the pointer handed back by SelectObject is only good for reselecting.
#include "gdi/types.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class QImage;

namespace zt::gdi {

class Dc;

// Pen styles.
inline constexpr int PS_SOLID = 0;
inline constexpr int PS_DASH = 1;
inline constexpr int PS_DOT = 2;
inline constexpr int PS_DASHDOT = 3;
inline constexpr int PS_DASHDOTDOT = 4;
inline constexpr int PS_NULL = 5;

// Font weights.
inline constexpr int FW_DONTCARE = 0;
inline constexpr int FW_NORMAL = 400;
inline constexpr int FW_BOLD = 700;

inline constexpr int ANSI_CHARSET = 0;
inline constexpr int DEFAULT_CHARSET = 1;
inline constexpr int LF_FACESIZE = 32;

struct LOGFONT {
    // Logical units: negative for the character height (cell less internal leading), positive for
    // the cell height, 0 for a default size.
    std::int32_t lfHeight = 0;
    std::int32_t lfWidth = 0; // average character width; 0 keeps the face's own proportions
    std::int32_t lfEscapement = 0;
    std::int32_t lfOrientation = 0;
    std::int32_t lfWeight = FW_NORMAL;
    std::uint8_t lfItalic = 0;
    std::uint8_t lfUnderline = 0;
    std::uint8_t lfStrikeOut = 0;
    std::uint8_t lfCharSet = ANSI_CHARSET;
    std::uint8_t lfOutPrecision = 0;
    std::uint8_t lfClipPrecision = 0;
    std::uint8_t lfQuality = 0;
    std::uint8_t lfPitchAndFamily = 0;
    char lfFaceName[LF_FACESIZE] = {};

    // Copies face (truncated to fit, always terminated).
    void setFaceName(const std::string& face);
    std::string faceName() const;
    friend bool operator==(const LOGFONT& a, const LOGFONT& b);
};

class Pen {
public:
    Pen() = default;
    Pen(int style, int width, COLORREF color) { CreatePen(style, width, color); }

    // Unknown styles and negative widths are refused.
    bool CreatePen(int style, int width, COLORREF color);
    void DeleteObject() { created_ = false; }
    bool isCreated() const { return created_; }

    int style() const { return style_; }
    int width() const { return width_; }
    COLORREF color() const { return color_; }

private:
    bool created_ = false;
    int style_ = PS_SOLID;
    int width_ = 0;
    COLORREF color_ = 0;
};

class Brush {
public:
    enum class Kind { Solid, Hollow, SysColor };

    Brush() = default;
    explicit Brush(COLORREF color) { CreateSolidBrush(color); }

    bool CreateSolidBrush(COLORREF color);
    bool CreateHollowBrush();
    // Follows the system colour: the colour is looked up each time the brush is used.
    bool CreateSysColorBrush(int index);
    void DeleteObject() { created_ = false; }
    bool isCreated() const { return created_; }

    Kind kind() const { return kind_; }
    int sysColorIndex() const { return sysIndex_; }
    // The colour it paints with now (meaningless for a hollow brush).
    COLORREF color() const;

private:
    bool created_ = false;
    Kind kind_ = Kind::Solid;
    COLORREF color_ = 0;
    int sysIndex_ = -1;
};

class Font {
public:
    Font() = default;
    explicit Font(const LOGFONT& lf) { CreateFontIndirect(lf); }
    Font(int height, int width, int weight, bool italic, bool underline, bool strikeOut, const std::string& face)
    {
        CreateFont(height, width, weight, italic, underline, strikeOut, face);
    }

    bool CreateFontIndirect(const LOGFONT& lf);
    // The short form with the fields the drawing code uses; the rest keep their defaults.
    bool CreateFont(int height, int width, int weight, bool italic, bool underline, bool strikeOut,
                    const std::string& face);
    void DeleteObject() { created_ = false; }
    bool isCreated() const { return created_; }

    bool GetLogFont(LOGFONT* out) const;
    const LOGFONT& logFont() const { return lf_; }

private:
    bool created_ = false;
    LOGFONT lf_;
};

namespace detail {
struct BitmapData;
}

// A 32-bit bitmap. Copies of a Bitmap refer to the same pixels (the copy does not own a separate
// image), so an object may keep showing a bitmap that another one created and still owns; the
// pixels live while any copy does. A bitmap sits in one device context at a time.
class Bitmap {
public:
    Bitmap();
    ~Bitmap();
    Bitmap(const Bitmap&);
    Bitmap& operator=(const Bitmap&);

    // w x h pixels, initially black. Empty sizes, sizes above the limits below, and allocation
    // failures (including the failure hook) give false and leave the bitmap without pixels.
    bool CreateCompatibleBitmap(const Dc* dc, int w, int h);
    // Takes a copy of image, converted to 32 bits.
    bool CreateFromImage(const QImage& image);
    // Drops this reference to the pixels.
    void DeleteObject();

    bool isCreated() const;
    int width() const;
    int height() const;
    SIZE GetSize() const { return {width(), height()}; }
    // The pixels in place (premultiplied ARGB, fully opaque unless a blend with an unreadable source
    // left a translucent layer); empty without pixels. Do not keep copies across drawing.
    const QImage& image() const;
    // A detached copy of the pixels.
    QImage toImage() const;
    // Whether the bitmap is selected into a device context now.
    bool isSelected() const;

    static constexpr int kMaxSide = 32767;
    static constexpr std::int64_t kMaxPixels = std::int64_t(1) << 26; // 256 MiB of pixels

private:
    friend class Dc;
    std::shared_ptr<detail::BitmapData> d_;
};

// Stock objects.
inline constexpr int WHITE_BRUSH = 0;
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int GRAY_BRUSH = 2;
inline constexpr int DKGRAY_BRUSH = 3;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int HOLLOW_BRUSH = NULL_BRUSH;
inline constexpr int WHITE_PEN = 6;
inline constexpr int BLACK_PEN = 7;
inline constexpr int NULL_PEN = 8;
inline constexpr int SYSTEM_FONT = 13;
inline constexpr int DEFAULT_GUI_FONT = 17;

// Process-wide constant objects; nullptr for an id of another kind.
const Pen* StockPen(int id);
const Brush* StockBrush(int id);
const Font* StockFont(int id);

// Test hook: the next n creations of memory device contexts or bitmaps fail as if out of memory.
void failNextCreations(int n = 1);
// Consumes one pending failure; true when the caller must fail.
bool takeCreationFailure();

} // namespace zt::gdi
