/*
 * Supplies the resources and behaviour of the About box and the closing notice, and draws the
 * splash picture. Both dialog constructors call ZTRegisterShellResources, which registers strings,
 * pictures and templates once, before either window can be created. The About box gets its memory,
 * disk and library facts through the sources object it is given and turns them into text, while
 * the closing notice only styles two labels and paints itself at once.
 */
#include "shell/ZTShellDialogs.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <link.h>
#include <mutex>

#include "gdi/text.h"
#include "model/ZTFileHelpers.h"
#include "model/engunits.h"
#include "panels/ZTLinkControls.h"
#include "panels/ZTPanelControls.h"
#include "shell/ZTAppServices.h"
#include "shell/ZTMainFrame.h"
#include "shell/ZTSplashWnd.h"
#include "uicore/uiservices.h"
#include "views/ZTViewServices.h"
#include "win/files.h"

namespace {

using zt::ui::ControlClass;
using zt::ui::ControlId;
using zt::ui::ControlTemplate;
namespace ws = zt::ui::ws;

constexpr std::uint32_t kProgramIconId = 120;
constexpr zt::ui::StringId kStrMemoryFormat{103}; // "%lu kB"
constexpr zt::ui::StringId kStrUnavailable{105};
constexpr zt::ui::StringId kStrUnknown{33105};
constexpr std::uint32_t kChild = ws::Visible | ws::Child;
// Shared by controls that no code looks up, such as fixed captions and icons.
constexpr ControlId kNoId{0xFFFF};

// The splash picture: the program's name and version on a dark blue field.
QImage DrawSplashBitmap()
{
    QImage image(400, 240, QImage::Format_RGB32);
    image.fill(QColor(0, 0, 96));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 160, 220), 2));
    // A trace across the field: the workbench's own subject.
    QPolygonF trace;
    // The swing shrinks from 30 pixels at x 20 to about 7.5 at x 380, since exp(-360/260) is about
    // 0.25. The curve therefore stays between y 120 and 180, clear of the subtitle that ends at
    // 110 and the version line that starts at 196.
    for (int x = 20; x <= 380; x += 4)
        trace << QPointF(x, 150 + 30 * std::sin(x / 18.0) * std::exp(-(x - 20) / 260.0));
    p.drawPolyline(trace);
    QFont title(zt::gdi::resolveFamily("Arial"));
    title.setPixelSize(44);
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(255, 255, 255));
    p.drawText(QRect(0, 30, 400, 60), Qt::AlignCenter, QStringLiteral("Zentrav"));
    // Copied from the title font to keep the family, so size and weight both have to be set back.
    QFont small = title;
    small.setPixelSize(13);
    small.setBold(false);
    p.setFont(small);
    p.setPen(QColor(200, 210, 240));
    p.drawText(QRect(0, 90, 400, 20), Qt::AlignCenter, QStringLiteral("Digitizer workbench"));
    const std::string version = GetVersionText(true);
    p.drawText(QRect(0, 196, 400, 20), Qt::AlignCenter, QString::fromLatin1(version.data(), qsizetype(version.size())));
    return image;
}

zt::ui::DialogTemplate ShellTemplate(std::uint32_t id, const char* caption, QSize dlu)
{
    zt::ui::DialogTemplate t;
    t.id = id;
    t.caption = caption;
    t.dlu = dlu;
    return t;
}

// The picture is found through iconId, so the same id must be registered with
// registerTemplateIcon.
ControlTemplate ProgramIcon(QRect dlu)
{
    ControlTemplate icon{kNoId, ControlClass::Static, {}, {}, dlu, kChild | zt::ui::cs::SsIcon};
    icon.iconId = kProgramIconId;
    return icon;
}

// The link's target is worked out here, once, when the template is registered; it does not follow
// later changes.
void RegisterAboutTemplate()
{
    zt::ui::DialogTemplate t = ShellTemplate(CAboutDlg::IDD, "About Zentrav", QSize(235, 142));
    t.controls = {
        ProgramIcon(QRect(11, 10, 20, 20)),
        ControlTemplate{CAboutDlg::kVersionId, ControlClass::Static, {}, {}, QRect(40, 10, 188, 20), kChild},
        ControlTemplate{kNoId, ControlClass::Static, {}, "Zentrav is free software from its own developers.",
                        QRect(40, 32, 188, 10), kChild},
        ControlTemplate{CAboutDlg::kLinkId, ControlClass::Custom, "CHyperLink", ZTReadmePath(), QRect(40, 44, 188, 10),
                        kChild | ws::TabStop},
        ControlTemplate{kNoId, ControlClass::Group, {}, "System Information", QRect(7, 60, 221, 40), kChild},
        ControlTemplate{kNoId, ControlClass::Static, {}, "Physical Memory:", QRect(14, 72, 70, 8), kChild},
        ControlTemplate{CAboutDlg::kMemoryId, ControlClass::Static, {}, {}, QRect(90, 72, 130, 8), kChild},
        ControlTemplate{kNoId, ControlClass::Static, {}, "Disk Space:", QRect(14, 85, 70, 8), kChild},
        ControlTemplate{CAboutDlg::kDiskId, ControlClass::Static, {}, {}, QRect(90, 85, 130, 8), kChild},
        ControlTemplate{CAboutDlg::kDriverInfoId, ControlClass::Button, {}, "Driver information", QRect(7, 119, 80, 14),
                        kChild | ws::TabStop},
        ControlTemplate{ControlId{zt::ui::kIdOk}, ControlClass::Button, {}, "OK", QRect(178, 119, 50, 14),
                        kChild | ws::TabStop | zt::ui::bs::DefPushButton},
    };
    zt::ui::registerDialogTemplate(std::move(t));
}

void RegisterClosingTemplate()
{
    zt::ui::DialogTemplate t = ShellTemplate(CClosingDlg::IDD, "Zentrav", QSize(200, 42));
    t.controls = {
        ProgramIcon(QRect(7, 10, 20, 20)),
        ControlTemplate{CClosingDlg::kWaitId, ControlClass::Custom, "CLabel", "Please wait while Zentrav is closing...",
                        QRect(35, 8, 160, 12), kChild},
        ControlTemplate{CClosingDlg::kMomentId, ControlClass::Custom, "CLabel", "This may take a few moments ....",
                        QRect(35, 24, 160, 10), kChild},
    };
    zt::ui::registerDialogTemplate(std::move(t));
}

// A resource string with its "%lu" replaced by the value (the format never reaches printf).
std::string FillString(zt::ui::StringId id, const std::string& value)
{
    // With "%lu kB" and "2048" this gives "2048 kB". Only the first marker is replaced, and a text
    // without one comes back unchanged.
    std::string text = zt::ui::loadString(id);
    if (const std::size_t at = text.find("%lu"); at != std::string::npos)
        text.replace(at, 3, value);
    return text;
}

// Carries the wanted name in and the found path out through the single void pointer of the loader
// callback. The name is only pointed to, which is enough because the search ends before the caller
// returns.
struct ModuleSearch {
    const std::string* fileName;
    std::optional<std::string> path;
};

} // namespace

// The label marking is set control by control, so this must run once the controls exist, as in
// onInitDialog. Other faces get the font alone.
void ZTApplyAppFont(zt::ui::Dialog& dialog)
{
    dialog.setFont(ZTQFontFromLogFont(ZTGetViewServices().GetAppLogFont()));
    if (zt::gdi::isLabelFace(ZTGetViewServices().GetAppLogFont().faceName()))
        for (QWidget* w : dialog.controls())
            zt::ui::setLabelFont(w, true);
}

// If the program's folder is unknown, the bare name is returned and so resolves against the
// current directory.
std::string ZTReadmePath()
{
    const std::filesystem::path folder = zt::win::executableFolder();
    return (folder.empty() ? std::filesystem::path("README.md") : folder / "README.md").string();
}

void ZTRegisterShellResources()
{
    // The splash picture draws text, which in Qt needs a QGuiApplication, so the first call has to
    // come after the application object is created.
    static std::once_flag once;
    std::call_once(once, [] {
        // The labels and the link of the templates below.
        ZTRegisterPanelControls();
        zt::ui::registerString(kStrMemoryFormat, "%lu kB");
        zt::ui::registerString(kStrUnavailable, "Unavailable");
        zt::ui::registerString(kStrUnknown, "Unknown");
        zt::ui::registerTemplateIcon(kProgramIconId, ZTProgramIcon());
        zt::ui::registerBitmap(ZTSplashWnd::kBitmapId, DrawSplashBitmap());
        RegisterAboutTemplate();
        RegisterClosingTemplate();
    });
}

// ---- About sources ---------------------------------------------------------------------------------

ZTAboutSources::ZTAboutSources(IZTMemoryProvider* memory) : memory_(memory) {}

// Without a provider the result is 0, which the About box shows as "0 kB".
int64_t ZTAboutSources::TotalPhysicalBytes() { return memory_ ? memory_->TotalPhysicalBytes() : 0; }

int64_t ZTAboutSources::FreeDiskSpace() { return GetFreeDiskSpace(); }

std::optional<std::string> ZTAboutSources::LoadedModulePath(const std::string& fileName)
{
    ModuleSearch search{&fileName, std::nullopt};
    // The loader's own list: what is already in the process, nothing is opened.
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            auto* s = static_cast<ModuleSearch*>(data);
            // Entries without a name, as glibc reports the main program, cannot match. Returning 0
            // goes on to the next module; returning 1 ends the walk, so the first match wins.
            if (!info->dlpi_name || !*info->dlpi_name)
                return 0;
            const std::string path = info->dlpi_name;
            // Compares the last path component exactly: "/usr/lib/libx.so.1" is found as
            // "libx.so.1" but not as "libx.so".
            if (std::filesystem::path(path).filename().string() != *s->fileName)
                return 0;
            s->path = path;
            return 1;
        },
        &search);
    return search.path;
}

bool ZTAboutSources::ModuleVersionText(const std::string& path, std::string* text)
{
    return GetFileVersionText(text, path);
}

// ---- About box ---------------------------------------------------------------------------------------

CAboutDlg::CAboutDlg(IZTAboutSources* sources, QWidget* parent) : zt::ui::Dialog(IDD, parent), sources_(sources)
{
    ZTRegisterShellResources();
    // The sources pointer is used without a check when the dialog opens, so callers must pass a
    // valid one that lives as long as the dialog.
    on(zt::ui::CommandId{kDriverInfoId.value}, [this] { OnDriverInformation(); });
}

void CAboutDlg::bindControls() { m_link = bind<CHyperLink>(kLinkId); }

bool CAboutDlg::onInitDialog()
{
    ZTApplyAppFont(*this);
    // A negative answer is raised to 0 before the cast; as an unsigned number -1 would become a
    // huge memory size. The division drops the remainder, so 17179869184 bytes read as 16777216
    // kB.
    const uint64_t total = static_cast<uint64_t>(std::max<int64_t>(0, sources_->TotalPhysicalBytes()));
    setItemText(kMemoryId, FillString(kStrMemoryFormat, std::to_string(total / 1024)));
    const int64_t free = sources_->FreeDiskSpace();
    // Only -1 means that the space could not be found out. A full disk gives 0 and is shown as a
    // size.
    setItemText(kDiskId, free == -1 ? zt::ui::loadString(kStrUnavailable) : FormatByteSize(free));
    setItemText(kVersionId, GetVersionText(false));
    // Uses the same test that lets DriverInformation return text, so the button is not offered
    // when there would be nothing to show.
    enableItem(kDriverInfoId, sources_->LoadedModulePath(kCapabilityLibrary).has_value());
    return true;
}

// Builds one block of path and version per library. The capability library decides whether there
// is any text at all; the driver's block is added only if that library is loaded too.
std::string CAboutDlg::DriverInformation() const
{
    const std::optional<std::string> capability = sources_->LoadedModulePath(kCapabilityLibrary);
    if (!capability)
        return {};
    const std::string unknown = zt::ui::loadString(kStrUnknown);
    // Each part names the whole path, so the box never shows a shortened path to another file.
    auto part = [&](const std::string& path, const char* pathLabel, const char* versionLabel) {
        std::string version;
        // An empty path is caught first, so no version is asked for it. A failed query and an
        // empty version text both end as the "Unknown" string.
        if (path.empty() || !sources_->ModuleVersionText(path, &version) || version.empty())
            version = unknown;
        return std::string(pathLabel) + (path.empty() ? unknown : path) + "\n" + versionLabel + version + "\n\n";
    };
    std::string text = part(*capability, "Brindex path:\t\t", "Brindex version:\t\t");
    if (const std::optional<std::string> driver = sources_->LoadedModulePath(kDriverLibrary))
        text += part(*driver, "Kyrotan driver path:\t", "Kyrotan driver version:\t");
    return text;
}

void CAboutDlg::OnDriverInformation()
{
    // The loaded modules are looked up again at the click, so the text can be empty even though
    // the button was enabled at opening; then no box appears.
    const std::string text = DriverInformation();
    if (!text.empty())
        zt::ui::messageBox(text);
}

// ---- closing notice ----------------------------------------------------------------------------------

CClosingDlg::CClosingDlg() : zt::ui::Dialog(IDD, nullptr) { ZTRegisterShellResources(); }

void CClosingDlg::bindControls()
{
    m_wait = bind<CLabel>(kWaitId);
    m_moment = bind<CLabel>(kMomentId);
}

// Uses both labels without a check, so bindControls must have bound them first.
bool CClosingDlg::onInitDialog()
{
    setWindowIcon(ZTProgramIcon());
    m_wait->SetFontHeight(16).SetFontBold(true).SetTextColor(zt::gdi::RGB(0, 0, 128));
    m_moment->SetFontHeight(14).SetTextColor(zt::gdi::RGB(0, 128, 0));
    return true;
}

// Shows the notice without waiting for an answer, so the caller can go on closing. False means
// that no window was created.
bool CClosingDlg::ShowNow()
{
    if (!createModeless(true))
        return false;
    // repaint draws immediately, whereas update would wait for the event loop, which may not run
    // again soon while the program is busy closing.
    repaint();
    return true;
}
