// The data-object headers come before any Qt header: Qt's keyword macros break them.
#include "com/bstr.h"
#include "com/create.h"
#include "com/unknown.h"
#include "vornbuffer.h"
#include "vornglobal.h"
#include "vornids.h"

#include "shell/ZTSigOpenDialog.h"

#include <QPainter>

#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <mutex>

#include "gdi/dc.h"
#include "gdi/objects.h"
#include "shell/ZTApplication.h"
#include "shell/ZTSaveSignalDlg.h"
#include "uicore/uiservices.h"
#include "views/ZTViewServices.h"

namespace {

using zt::ui::ControlClass;
using zt::ui::ControlId;
using zt::ui::ControlTemplate;
namespace ws = zt::ui::ws;
namespace bs = zt::ui::bs;
namespace cs = zt::ui::cs;
namespace nc = zt::ui::nc;
using D = ZTSigOpenDialog;
using zt::com::ComPtr;

constexpr std::uint32_t kChild = ws::Visible | ws::Child;
constexpr std::uint32_t kTab = kChild | ws::TabStop;

// A single set of sources serves every preview in the process; it is created at the first call and
// lives until exit. It is assigned without a lock, so SetSources belongs on the GUI thread with
// the rest of the preview code.
ZTPreview::Sources& CurrentSources()
{
    static ZTPreview::Sources sources;
    return sources;
}

// An override wins, then the running application is asked, and the default constant stands in when
// there is no application object. DrawInto can therefore pick a path even without a ZTApplication.
int64_t LowerBound()
{
    if (CurrentSources().lowerBound)
        return CurrentSources().lowerBound();
    ZTApplication* app = ZTApplication::Get();
    return app ? app->Services().GetDMLowerBound() : ZTAppServices::kDefaultDMLowerBound;
}

// Follows the same order as LowerBound but has no last resort: the result may be null, and
// DrawSmall has to test it before loading. An override that returns null is final; the application
// is not asked after it.
IGlobal* GlobalObject()
{
    if (CurrentSources().global)
        return CurrentSources().global();
    ZTApplication* app = ZTApplication::Get();
    return app ? app->GetGlobalObject() : nullptr;
}

std::string Trimmed(const std::string& s)
{
    // Text made only of blanks ends here with an empty result. Past this point a non-blank
    // character exists, so the search from the end always finds one and the length is at least 1.
    const size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const size_t last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

void RegisterTemplate()
{
    zt::ui::DialogTemplate t;
    t.id = D::IDD;
    t.dlu = QSize(330, 96);
    // The texts given to the four header lines are placeholders: UpdatePreview later replaces each
    // one whole, caption and value together. The "Comment:" caption with id 0xFFFF is never
    // written again.
    auto label = [](std::uint32_t id, const char* text, int x, int y, int w) {
        return ControlTemplate{ControlId{id}, ControlClass::Static, {}, text, QRect(x, y, w, 9), kChild};
    };
    t.controls = {
        ControlTemplate{ControlId{D::kShowPreview}, ControlClass::CheckBox, {}, "Show Preview", QRect(7, 3, 80, 10),
                        kTab | bs::AutoCheckBox},
        ControlTemplate{ControlId{D::kPreview}, ControlClass::Custom, ZTPreview::kClassName, {},
                        QRect(7, 16, 120, 60), kChild},
        label(D::kFormat, "Data:", 135, 16, 188),
        label(D::kSamples, "Depth:", 135, 28, 188),
        label(D::kRecords, "Records:", 135, 40, 188),
        label(D::kBytes, "Bytes:", 135, 52, 188),
        label(0xFFFF, "Comment:", 7, 80, 40),
        ControlTemplate{ControlId{D::kComment}, ControlClass::Edit, {}, {}, QRect(50, 78, 273, 14),
                        kTab | cs::EsReadOnly},
    };
    zt::ui::registerDialogTemplate(std::move(t));
}

} // namespace

// Both the preview's and the dialog's constructor come through here, so either can be created
// first. The lambda may register the preview's class but must not create a preview: that
// constructor would enter call_once again on the flag still being run, and deadlock.
void ZTRegisterSigOpenResources()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ZTRegisterSignalFileStrings();
        zt::ui::registerString(zt::ui::StringId{ZTPreview::kTooLargeText},
                               "The selected file is too large to process for preview.");
        ZTPreview::RegisterClass();
        RegisterTemplate();
    });
}

// ---- the notice's layout ---------------------------------------------------------------------------

ZTPreviewTextLayout ZTLayoutPreviewText(const std::string& text, int areaWidth, int averageCharWidth, int lineHeight)
{
    ZTPreviewTextLayout layout;
    // A line fits when its characters times the average width stay within 80 % of the width.
    const int64_t room = static_cast<int64_t>(areaWidth) * 8;
    // Both sides are scaled by ten to stay in whole numbers, and 64-bit products keep long texts
    // from overflowing. With an area 200 wide and an average width of 7, room is 1600: 22
    // characters give 1540 and fit, 23 give 1610 and do not.
    auto fits = [&](size_t chars) { return static_cast<int64_t>(chars) * averageCharWidth * 10 <= room; };
    std::string line;
    const std::string trimmed = Trimmed(text);
    size_t at = 0;
    // Words are packed greedily, and a line is stored only when the next word no longer fits; the
    // last one is stored after the loop. The first word of a line skips the width test, so an
    // overlong word is kept whole.
    while (at < trimmed.size()) {
        const size_t end = trimmed.find(' ', at);
        const std::string word = trimmed.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? trimmed.size() : end + 1;
        // Two spaces in a row yield an empty word, which is dropped so that it adds no extra gap
        // to the line.
        if (word.empty())
            continue;
        if (line.empty())
            line = word;
        else if (fits(line.size() + 1 + word.size()))
            line += " " + word;
        else {
            layout.lines.push_back(line);
            line = word;
        }
    }
    if (!line.empty())
        layout.lines.push_back(line);
    const int n = static_cast<int>(layout.lines.size());
    // Half the block's height, in whole pixels. Three lines of height 16 give 16 + 8 = 24, two
    // give 16, and no lines give 0.
    layout.firstLineOffset = (n / 2) * lineHeight + (n % 2) * lineHeight / 2;
    return layout;
}

// ---- ZTPreview -------------------------------------------------------------------------------------

ZTPreview::ZTPreview(QWidget* parent) : zt::ui::PushButton(parent)
{
    // The notice's text is among the dialog's strings.
    ZTRegisterSigOpenResources();
    setFocusPolicy(Qt::NoFocus);
}

// Replaces both members at once, so passing a default-constructed Sources brings back the
// application's values.
void ZTPreview::SetSources(Sources sources) { CurrentSources() = std::move(sources); }

void ZTPreview::RegisterClass()
{
    zt::ui::registerControlClass(kClassName, [](const ControlTemplate&, QWidget* parent) { return new ZTPreview(parent); });
}

// Only stores the name; nothing is read until Draw. After a non-empty path the values and IsValid
// still describe the previous file, so a Draw must follow before they are used.
void ZTPreview::SetFile(const std::string& path)
{
    m_file = path;
    if (path.empty())
        m_valid = false;
}

void ZTPreview::Clear(zt::gdi::Dc* dc, const QRect* rect)
{
    m_valid = false;
    // Without a context the picture is created anew at the control's present size, and the method
    // calls itself with a context over that image. The context is closed before the painter it
    // wraps, and the painter ends before update() asks for a repaint from the image.
    if (!dc) {
        m_picture = QImage(size(), QImage::Format_RGB32);
        QPainter painter(&m_picture);
        zt::gdi::Dc own;
        own.AttachPaint(painter);
        Clear(&own, rect);
        own.DeleteDC();
        painter.end();
        update();
        return;
    }
    const QRect r = (rect ? *rect : this->rect()).adjusted(1, 1, -1, -1);
    zt::gdi::Brush face(zt::gdi::GetSysColor(zt::gdi::COLOR_BTNFACE));
    // QRect's right() and bottom() name the last pixel inside, while RECT's far edges lie one past
    // it, hence the + 1. A 100 by 50 control is filled from 1,1 up to but not including 99,49.
    dc->FillRect(zt::gdi::RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1}, &face);
}

bool ZTPreview::Draw(zt::gdi::Dc* dc, const QRect* rect)
{
    // A caller's context leaves m_picture alone, but the header values and m_valid are still
    // replaced by this reading.
    if (dc)
        return DrawInto(*dc, rect ? *rect : this->rect());
    m_picture = QImage(size(), QImage::Format_RGB32);
    m_picture.fill(QColor(0, 0, 0));
    QPainter painter(&m_picture);
    zt::gdi::Dc own;
    own.AttachPaint(painter);
    {
        // The ring outside the cleared area is the button's own face too.
        zt::gdi::Brush face(zt::gdi::GetSysColor(zt::gdi::COLOR_BTNFACE));
        own.FillRect(zt::gdi::RECT{0, 0, m_picture.width(), m_picture.height()}, &face);
    }
    const bool valid = DrawInto(own, rect ? *rect : this->rect());
    own.DeleteDC();
    painter.end();
    update();
    return valid;
}

bool ZTPreview::DrawInto(zt::gdi::Dc& dc, const QRect& rect)
{
    // Clearing first also resets m_valid, so each early return below leaves a blank area and
    // values marked as not describing a file.
    Clear(&dc, &rect);
    if (!m_previewMode || m_file.empty() || m_file.find('*') != std::string::npos)
        return false;
    // Only a regular file is opened: a pipe or a device would block the GUI thread.
    struct stat st {};
    if (::stat(m_file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const QRect area = rect.adjusted(2, 2, -2, -2);
    // The file's size on disk decides: up to and including the bound it is loaded whole, one byte
    // more and only its header is read.
    if (static_cast<int64_t>(st.st_size) <= LowerBound())
        DrawSmall(dc, area);
    else
        DrawLarge(dc, area);
    return m_valid;
}

bool ZTPreview::DrawSmall(zt::gdi::Dc& dc, const QRect& area)
{
    IGlobal* global = GlobalObject();
    const auto name = zt::com::bstrFromPath(m_file);
    ComPtr<IVornBuffer> buffer;
    // The name and the global object are tested before the load, and the returned pointer after
    // it, since success alone is not taken as proof of a buffer. A failure leaves the area as
    // Clear painted it.
    if (!global || !name || FAILED(global->LoadBuffer(name->get(), buffer.put())) || !buffer)
        return m_valid = false;
    // The getters' results are not examined; the zero initial values are what the fields receive
    // if a getter writes nothing.
    dataType type{};
    int32_t records = 0, bits = 0;
    int64_t size = 0;
    zt::com::Bstr comment;
    buffer->get_Type(&type);
    buffer->get_Size(&size);
    buffer->get_Records(&records);
    buffer->get_SampleBits(&bits);
    buffer->get_Comment(comment.put());
    m_sampleFormat = static_cast<int>(type);
    m_sampleCount = size;
    m_recordCount = records;
    m_sampleBits = bits;
    m_comment = zt::com::bstrToLatin1(comment.get());
    // The values count as valid once they are read; the outcome of the drawing below does not
    // change that.
    m_valid = true;
    buffer->put_Color(kTraceColour);
    buffer->Draw(&dc, area.left(), area.top(), area.width(), area.height());
    return true;
}

bool ZTPreview::DrawLarge(zt::gdi::Dc& dc, const QRect& area)
{
    const auto name = zt::com::bstrFromPath(m_file);
    ComPtr<IVornBuffer> buffer;
    // This path creates its own buffer object and needs no global object. The buffer serves only
    // to parse the header into desc, so it is released before the result is even tested.
    if (!name || FAILED(CoCreateInstance(CLSID_VornBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffer,
                                         buffer.putVoid())) ||
        !buffer)
        return m_valid = false;
    BufferDesc desc;
    const HRESULT read = buffer->GetBufferDescFromHeader(name->get(), &desc);
    buffer = nullptr;
    if (FAILED(read))
        return m_valid = false;
    m_sampleCount = desc.size;
    m_recordCount = desc.records;
    m_sampleBits = desc.sampleBits;
    m_comment = zt::com::bstrToLatin1(desc.comment.get());
    // The header says what the samples are: a large float file is still a float file.
    m_sampleFormat = desc.dataType;
    m_valid = true;

    zt::gdi::Brush black(0x000000);
    dc.FillRect(zt::gdi::RECT{area.left(), area.top(), area.right() + 1, area.bottom() + 1}, &black);
    zt::gdi::LOGFONT lf = ZTGetViewServices().GetAppLogFont();
    lf.lfWeight = 700;
    zt::gdi::Font bold(lf);
    const zt::gdi::Font* old = dc.SelectObject(&bold);
    dc.SetTextColor(kNoticeColour);
    dc.SetBkMode(zt::gdi::TRANSPARENT);
    zt::gdi::TEXTMETRIC tm;
    // The metrics are taken after the bold font is selected, because the line breaking and line
    // spacing below must match the font that is drawn.
    dc.GetTextMetrics(&tm);
    const ZTPreviewTextLayout layout = ZTLayoutPreviewText(zt::ui::loadString(zt::ui::StringId{kTooLargeText}),
                                                          area.width(), tm.tmAveCharWidth, tm.tmHeight);
    const int middleX = area.left() + area.width() / 2;
    // In an area 60 high, three lines of height 16 start 30 - 24 = 6 below its top. Breaking used
    // the average character width, but each line is centred by its measured extent.
    int y = area.top() + area.height() / 2 - layout.firstLineOffset;
    for (const std::string& line : layout.lines) {
        const zt::gdi::SIZE extent = dc.GetTextExtent(line);
        dc.TextOut(middleX - extent.cx / 2, y, line);
        y += tm.tmHeight;
    }
    // The bold font is a local object, so the former font must be back in the context before this
    // function returns and destroys it.
    dc.SelectObject(old);
    return true;
}

void ZTPreview::paintEvent(QPaintEvent*)
{
    // Sizes differ before the first drawing and after a resize; Draw then reads the file again and
    // rebuilds the picture. The extra paint its update() requests finds equal sizes and only
    // copies the image.
    if (m_picture.size() != size())
        Draw(nullptr, nullptr);
    QPainter painter(this);
    painter.drawImage(0, 0, m_picture);
}

// ---- ZTSigOpenDialog -------------------------------------------------------------------------------

ZTSigOpenDialog::ZTSigOpenDialog(const std::string& initialFolder, QWidget* parent)
    : ExtendedFileDialog(Mode::Open, IDD, parent)
{
    ZTRegisterSigOpenResources();
    const std::string pattern = zt::ui::loadString(zt::ui::StringId{375});
    setFilters({zt::ui::TypedFileFilter{1, zt::ui::loadString(zt::ui::StringId{376}) + "(" + pattern + ")", {pattern}, {}}});
    setInitialType(1);
    setTitle(zt::ui::loadString(zt::ui::StringId{377}));
    setInitialFolder(initialFolder);
    setMultiSelect(true);
    onNotify(ControlId{kShowPreview}, nc::BN_CLICKED, [this] {
        // The member holds the state and the box is set to follow it, so the two agree whatever
        // the automatic check box did on the click.
        m_showPreview = !m_showPreview;
        checkItem(ControlId{kShowPreview}, m_showPreview ? 1 : 0);
        UpdatePreview(m_showPreview);
    });
}

bool ZTSigOpenDialog::onInitDialog()
{
    // The application font, without the label convention: typed text (a "<" in a comment) stays as typed.
    setFont(ZTQFontFromLogFont(ZTGetViewServices().GetAppLogFont()));
    if (!ExtendedFileDialog::onInitDialog())
        return false;
    m_preview = dynamic_cast<ZTPreview*>(item(kPreview));
    // The selection and folder handlers use m_preview without a test, so a missing control, or one
    // of another class, makes the initialisation fail here.
    if (!m_preview)
        return false;
    checkItem(ControlId{kShowPreview}, m_showPreview ? 1 : 0);
    m_preview->Clear(nullptr, nullptr);
    return true;
}

void ZTSigOpenDialog::onSelectionChange(const std::string& path)
{
    m_preview->SetFile(path);
    UpdatePreview(m_showPreview);
}

void ZTSigOpenDialog::onFolderChange(const std::string&)
{
    // Turning the preview mode off first lets Draw blank the picture without opening the old
    // folder's file. m_showPreview keeps the user's choice, which the next selection passes on
    // again.
    UpdatePreview(false);
    m_preview->SetFile({});
}

void ZTSigOpenDialog::UpdatePreview(bool show)
{
    // The order matters: Draw obeys the mode and refreshes the values, and only then does IsValid
    // tell whether the texts may show them. Otherwise the captions stay with nothing after them
    // and the comment is emptied.
    m_preview->SetPreviewMode(show);
    m_preview->Draw(nullptr, nullptr);
    const bool valid = m_preview->IsValid();
    char value[64] = "";
    if (valid)
        std::snprintf(value, sizeof value, "%" PRId64, m_preview->GetSampleCount());
    setItemText(ControlId{kSamples}, std::string("Number of Samples:\t\t") + value);
    value[0] = '\0';
    if (valid)
        std::snprintf(value, sizeof value, "%d", m_preview->GetRecordCount());
    setItemText(ControlId{kRecords}, std::string("Number of Records:\t\t") + value);
    setItemText(ControlId{kFormat},
                std::string("Sample Format:\t\t\t") +
                    (valid ? ZTSampleFormatText(m_preview->GetSampleFormat(), m_preview->GetSampleBits()) : ""));
    setItemText(ControlId{kComment}, valid ? m_preview->GetComment() : std::string());
    setItemText(ControlId{kBytes}, std::string("Bytes per Sample:\t\t") +
                                       (valid ? std::to_string(ZTBytesPerSample(m_preview->GetSampleBits())) : ""));
}

std::string ZTSampleFormatText(int format, int bits)
{
    if (format == 0xF000)
        return "Float";
    if (format == 0xF100)
        return "Double";
    return std::to_string(bits) + " bit";
}

int ZTBytesPerSample(int bits)
{
    // Rounds up to whole bytes: 12 bits give 19 / 8 = 2, 24 bits give 3 and are reported as 4, and
    // 0 bits give 0 and are reported as 1.
    const int bytes = (bits + 7) / 8;
    return bytes == 0 ? 1 : bytes == 3 ? 4 : bytes;
}
