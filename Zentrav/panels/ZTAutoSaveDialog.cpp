/*
 * Lets the operator pick channels, a target folder, a name prefix, a record count and a delay, and
 * saves records of those channels while the board captures. The outer dialog holds the channel
 * tree and the buttons and hands the commands to the page, which reads and checks its fields and
 * starts each checked channel. Progress comes back as window messages carrying a channel serial;
 * m_running lists the serials still expected, and a run ends normally when it empties. A benchmark
 * takes the same path twice in a temporary folder. Continuous capture and the trigger timeout are
 * put back afterwards.
 */
#include "panels/ZTAutoSaveDialog.h"

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "engine/IDirectZentravControl.h"
#include "model/ChannelAutoSaveInfo.h"
#include "model/SettingLayout.h"
#include "model/SettingValue.h"
#include "model/ZTAutoSaveSetup.h"
#include "model/ZTCard.h"
#include "model/ZTChannel.h"
#include "model/ZTFileHelpers.h"
#include "model/ZTSystem.h"
#include "model/ZTSystemView.h"
#include "model/ZTTrace.h"
#include "panels/ZTAutoSavePageModel.h"
#include "uicore/uiservices.h"
#include "views/ZTDisplay.h"
#include "win/clock.h"
#include "win/files.h"

namespace {

using zt::ui::ControlClass;
using zt::ui::ControlId;
using zt::ui::ControlTemplate;
namespace ws = zt::ui::ws;
namespace bs = zt::ui::bs;
namespace cs = zt::ui::cs;

// Outer dialog.
constexpr ControlId kTree{1164};
constexpr ControlId kSaveSetup{1098};
constexpr ControlId kLoadSetup{1214};
constexpr ControlId kClose{2};
constexpr ControlId kStop{1211};
constexpr ControlId kApply{1212};
constexpr ControlId kStart{1094};
// How long closing waits for a benchmark record a worker is still writing.
constexpr uint32_t kStopWriteWaitMs = 10000;
// Page.
constexpr ControlId kFolder{1166};
constexpr ControlId kFolderButton{1165};
constexpr ControlId kPrefix{1193};
constexpr ControlId kPreview{1209};
constexpr ControlId kPause{1072};
constexpr ControlId kPicker{1192};
constexpr ControlId kRecords{1086};
constexpr ControlId kRecordsSpin{1061};
constexpr ControlId kRequired{1203};
constexpr ControlId kFree{1207};
constexpr ControlId kStatus{1194};
constexpr ControlId kLongNames{1511};
constexpr ControlId kFilesPerFolder{1394};
constexpr ControlId kFilesSpin{1446};
constexpr ControlId kFolderPrefix{1088};
constexpr ControlId kAdvanced{1003};
constexpr ControlId kCycleTime{1206};
constexpr ControlId kEvaluate{1093};

constexpr std::uint32_t kBitmapUnchecked = 391; // blank state 0, then the unchecked box
constexpr std::uint32_t kBitmapChecked = 403;
constexpr zt::ui::StringId kNoFolderText{32946};
constexpr zt::ui::StringId kNoSpaceText{32995};
constexpr zt::ui::StringId kEvaluateTip{1093};

constexpr const char kNoFolder[] = "A non-existing directory was specified";
constexpr const char kNoSpace[] = "The required disk space exceeds the available one on the selected drive.";
constexpr const char kTipEvaluate[] =
    "Measures how long one save cycle of the checked channels takes: one record per channel first, "
    "then as many records as fit in about a second. The files are written to a private temporary "
    "folder and removed afterwards.";
constexpr const char kNotWritable[] = "The specified directory cannot be written to";
constexpr const char kSaveFailed[] = "The settings file could not be written.";
constexpr const char kLoadFailed[] = "The settings file could not be read.";
constexpr const char kHelpCaption[] = "Autosave";

// Draws one 16 x 16 box, in the second cell when blankFirst is set. The 32-pixel strip therefore
// supplies images 0 and 1 and the checked box becomes image 2, which are the numbers SetChecked
// relies on.
QImage BoxImage(int width, bool blankFirst, bool checked)
{
    QImage img(width, 16, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    const int x = blankFirst ? 16 : 0;
    p.fillRect(x + 2, 2, 12, 12, Qt::white);
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawRect(x + 2, 2, 11, 11);
    if (checked) {
        p.setPen(QPen(Qt::black, 2));
        p.drawLine(x + 4, 8, x + 7, 11);
        p.drawLine(x + 7, 11, x + 12, 4);
    }
    return img;
}

// Free bytes of the folder's volume; tests replace it with a fake volume.
std::function<int64_t(const std::string&)>& FreeSpaceProbe()
{
    static std::function<int64_t(const std::string&)> probe = [](const std::string& folder) {
        return GetFreeDiskSpace(folder);
    };
    return probe;
}


// The folder made absolute against the current folder, with '/' separators.
std::string AbsoluteFolder(const std::string& text)
{
    std::string path = NormalizePath(text);
    // An empty text stands for the current folder, and "data" under "/home/u" becomes
    // "/home/u/data". The error_code overload keeps an unreadable current folder from throwing.
    if (path.empty() || path[0] != '/') {
        std::error_code ec;
        const std::string cwd = std::filesystem::current_path(ec).string();
        path = NormalizePath(path.empty() ? cwd : cwd + "/" + path);
    }
    return path;
}

bool IsFolder(const std::string& path)
{
    struct stat st{};
    // stat follows symbolic links, so a link that leads to a folder counts as a folder.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A channel that a board acquisition feeds: itself a board channel, or made from one.
bool IsBoardFed(ZTSystem* system, ZTChannel* channel)
{
    for (int i = 0; i < system->GetChannelCount(); ++i) {
        ZTChannel* hw = system->GetChannelAt(i);
        if (hw && hw->GetKind() == ZTChannel::kKindHardware && channel->DependsOn(hw))
            return true;
    }
    return false;
}

void ErrorBox(const std::string& text)
{
    // Without UI services the text is dropped, so callers must still report the failure through
    // their own return value.
    if (zt::ui::UiServices* ui = zt::ui::uiServices())
        ui->messageBox(text, kHelpCaption, zt::ui::BoxButtons::Ok, zt::ui::BoxIcon::Error);
}

std::vector<zt::ui::FileFilter> AsfFilters()
{
    return {{"ASF Files (*.asf)", {"*.asf"}}, {"All Files (*.*)", {"*"}}};
}

} // namespace

void ZTDlgChannelAutosave::SetFreeSpaceProbe(std::function<int64_t(const std::string&)> probe)
{
    // A null probe brings the real disk query back. The probe is shared by the whole process, so a
    // replacement also affects pages that are already open.
    FreeSpaceProbe() = probe ? std::move(probe) : [](const std::string& folder) { return GetFreeDiskSpace(folder); };
}

// ---- tree ----------------------------------------------------------------------------------------

ZTAutoSaveTreeCtrl::ZTAutoSaveTreeCtrl(QWidget* parent)
    : zt::ui::TreeCtrl(zt::ui::cs::TvsHasButtons, parent)
{
    setSelectionMode(NoSelection);
}

void ZTAutoSaveTreeCtrl::SetChecked(Item item, bool on)
{
    if (!item)
        return;
    // The old state has to be read before the image changes, because the count moves by the
    // difference: checking a checked item adds 1 - 1 = 0. Repeated calls therefore never skew
    // m_checked.
    const bool was = IsChecked(item);
    setItemStateImage(item, on ? 2 : 1);
    m_checked += int(on) - int(was);
    viewport()->update();
}

void ZTAutoSaveTreeCtrl::UncheckAll()
{
    // Going through SetChecked keeps the running count right; setting the images directly would
    // leave it stale.
    for (Item item : Items())
        SetChecked(item, false);
}

// Collects the top-level items from top to bottom. LoadNode depends on this order to pair names
// and check marks with items by index.
std::vector<ZTAutoSaveTreeCtrl::Item> ZTAutoSaveTreeCtrl::Items() const
{
    std::vector<Item> items;
    for (int i = 0; i < topLevelItemCount(); ++i)
        items.push_back(topLevelItem(i));
    return items;
}

void ZTAutoSaveTreeCtrl::mousePressEvent(QMouseEvent* e)
{
    // Selection never changes: the click only toggles a check box.
    if (e->button() != Qt::LeftButton)
        return;
    const HitInfo hit = hitTest(e->position().toPoint());
    if (hit.hit != Hit::StateIcon)
        return;
    // Only a click posts the check message. Code that calls SetChecked itself, as LoadNode does,
    // has to update the buttons and texts on its own.
    SetChecked(hit.item, !IsChecked(hit.item));
    if (auto* dialog = dynamic_cast<zt::ui::Dialog*>(window()))
        zt::ui::post(dialog->handle(), kCheckMessage);
}

// Qt delivers the second press of a fast pair as a double click. Treating it as a press makes two
// quick clicks toggle twice instead of once.
void ZTAutoSaveTreeCtrl::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }

void ZTAutoSaveTreeCtrl::keyPressEvent(QKeyEvent* e)
{
    // The keys that would move a selection do nothing; Tab and the rest go on to the dialog.
    switch (e->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return;
    default:
        QTreeWidget::keyPressEvent(e);
    }
}

// ---- resources -----------------------------------------------------------------------------------

void ZTAutoSaveDialog::RegisterResources()
{
    static std::once_flag once;
    // Templates, strings and bitmaps are registered once per process, however many dialogs are
    // constructed.
    std::call_once(once, [] {
        zt::ui::registerString(kNoFolderText, kNoFolder);
        zt::ui::registerString(kNoSpaceText, kNoSpace);
        zt::ui::registerString(kEvaluateTip, kTipEvaluate);
        zt::ui::registerBitmap(kBitmapUnchecked, BoxImage(32, true, false));
        zt::ui::registerBitmap(kBitmapChecked, BoxImage(16, false, true));
        zt::ui::TimePicker::registerClass();
        // The outer template names the tree only by its class name, so this factory is what turns
        // that entry into a ZTAutoSaveTreeCtrl, which bindControls later expects to find.
        zt::ui::registerControlClass(ZTAutoSaveTreeCtrl::kClassName,
                                     [](const ControlTemplate&, QWidget* parent) -> QWidget* {
                                         return new ZTAutoSaveTreeCtrl(parent);
                                     });

        constexpr std::uint32_t kChild = ws::Visible | ws::Child;
        constexpr std::uint32_t kTab = kChild | ws::TabStop;
        auto button = [](ControlId id, const char* text, int x) {
            return ControlTemplate{id, ControlClass::Button, {}, text, QRect(x, 266, 50, 14), kTab | bs::PushButton};
        };
        zt::ui::DialogTemplate outer;
        outer.id = IDD;
        outer.caption = "Autosave";
        outer.dlu = QSize(361, 286);
        outer.controls = {
            ControlTemplate{kTree, ControlClass::Custom, ZTAutoSaveTreeCtrl::kClassName, {}, QRect(7, 7, 92, 253),
                            kTab | ws::Border | cs::TvsHasButtons},
            button(kSaveSetup, "Save Setup", 7),
            button(kLoadSetup, "Load Setup", 61),
            button(kApply, "Apply", 137),
            button(kStart, "Start", 191),
            button(kStop, "Stop", 245),
            button(kClose, "Close", 304),
        };
        zt::ui::registerDialogTemplate(std::move(outer));

        // Labels share the id 0xFFFF because no code looks them up. Texts that change at run time
        // are made by the text helper below with ids of their own.
        auto label = [](const char* text, int x, int y, int w) {
            return ControlTemplate{ControlId{0xFFFF}, ControlClass::Static, {}, text, QRect(x, y, w, 8), kChild};
        };
        auto edit = [](ControlId id, int x, int y, int w, std::uint32_t extra = 0) {
            return ControlTemplate{id, ControlClass::Edit, {}, {}, QRect(x, y, w, 12), kTab | ws::Border | extra};
        };
        auto text = [](ControlId id, int x, int y, int w, const char* initial = "") {
            return ControlTemplate{id, ControlClass::Static, {}, initial, QRect(x, y, w, 8), kChild};
        };
        auto spin = [](ControlId id, int x, int y) {
            return ControlTemplate{id, ControlClass::UpDown, {}, {}, QRect(x, y, 10, 12),
                                   kChild | cs::UdsSetBuddyInt | cs::UdsAlignRight | cs::UdsArrowKeys};
        };
        zt::ui::DialogTemplate page;
        page.id = ZTDlgChannelAutosave::IDD;
        page.kind = zt::ui::DialogKind::Child;
        page.dlu = QSize(241, 244);
        // The Advanced box is listed without the visible style, and onInitDialog hides it as well.
        page.controls = {
            label("Output &Directory", 7, 7, 100),
            edit(kFolder, 7, 17, 200),
            ControlTemplate{kFolderButton, ControlClass::Button, {}, "...", QRect(211, 17, 20, 12), kTab | bs::PushButton},
            label("File &Prefix", 7, 35, 80),
            edit(kPrefix, 7, 45, 80),
            label("First Sample File Name", 100, 35, 130),
            text(kPreview, 100, 47, 135),
            ControlTemplate{kPause, ControlClass::CheckBox, {}, "&Inter acquisition Delay", QRect(7, 64, 100, 10),
                            kTab | bs::AutoCheckBox},
            ControlTemplate{kPicker, ControlClass::Custom, zt::ui::TimePicker::kClassName, {}, QRect(112, 62, 90, 13), kTab},
            label("&Number of Acquisitions", 7, 82, 100),
            edit(kRecords, 112, 80, 60, cs::EsNumber),
            spin(kRecordsSpin, 172, 80),
            ControlTemplate{kLongNames, ControlClass::CheckBox, {}, "Use Long File Names", QRect(7, 98, 120, 10),
                            kTab | bs::AutoCheckBox},
            label("Number of Files per Folder", 7, 114, 100),
            edit(kFilesPerFolder, 112, 112, 60, cs::EsNumber),
            spin(kFilesSpin, 172, 112),
            label("Directory Prefix", 7, 130, 100),
            edit(kFolderPrefix, 112, 128, 120),
            label("Disk Space Required", 7, 146, 100),
            text(kRequired, 112, 146, 125, "0K"),
            label("Disk Free Space", 7, 158, 100),
            text(kFree, 112, 158, 125),
            label("Status", 7, 172, 40),
            text(kStatus, 7, 182, 228),
            ControlTemplate{kAdvanced, ControlClass::CheckBox, {}, "&Advanced", QRect(7, 196, 60, 10),
                            ws::Child | ws::TabStop | bs::AutoCheckBox},
            ControlTemplate{ControlId{0xFFFF}, ControlClass::Group, {}, "Benchmark", QRect(7, 206, 228, 32), kChild},
            label("Single Cycle Time", 14, 220, 70),
            text(kCycleTime, 88, 220, 70),
            ControlTemplate{kEvaluate, ControlClass::Button, {}, "&Evaluate", QRect(170, 217, 55, 14),
                            kTab | bs::PushButton},
        };
        zt::ui::registerDialogTemplate(std::move(page));
    });
}

// ---- outer dialog --------------------------------------------------------------------------------

ZTAutoSaveDialog::ZTAutoSaveDialog(ZTSystem* system, QWidget* parent)
    : zt::ui::Dialog(IDD, parent), m_system(system)
{
    RegisterResources();
}

ZTAutoSaveDialog::~ZTAutoSaveDialog() = default;

void ZTAutoSaveDialog::bindControls() { m_tree = bind<ZTAutoSaveTreeCtrl>(kTree); }

bool ZTAutoSaveDialog::onInitDialog()
{
    m_states.Create(16, 16);
    // The order of the two calls matters: the strip with the blank and the unchecked box must come
    // first, so that the checked box lands at index 2.
    m_states.Add(zt::ui::findBitmap(kBitmapUnchecked));
    m_states.Add(zt::ui::findBitmap(kBitmapChecked));
    m_tree->setStateImageList(&m_states);

    // The shown, active, board-fed channels of the active display.
    if (auto* display = dynamic_cast<ZTDisplay*>(ZTSystem::GetActiveView(ZTViewKind::Display))) {
        for (int i = 0; i < m_system->GetChannelCount(); ++i) {
            ZTChannel* channel = m_system->GetChannelAt(i);
            if (!channel || !m_system->GetCard())
                continue;
            ZTTrace* trace = display->FindTrace(channel);
            if (trace && trace->IsShown() && channel->IsActive() && IsBoardFed(m_system, channel)) {
                // The item keeps nothing but the channel's name. CheckedChannels later finds the
                // channel again through that text, so the text must stay exactly the name.
                auto* item = m_tree->insertItem(channel->GetName());
                m_tree->SetChecked(item, false);
            }
        }
    }
    m_tree->expandAll();

    m_tab = new zt::ui::TabWindow(false, this);
    m_tab->setGeometry(mapDialogRect(QRect(104, 2, 245, 258)));
    // The page is created after the tree has been filled, because loading settings matches the
    // stored channel names against the items present at that moment.
    m_page = new ZTDlgChannelAutosave(this, m_system, m_tree, nullptr);
    if (m_tab->addTab(m_page, "Autosave") < 0)
        return false;
    m_tab->show();

    // The default settings file, then the system's own settings.
    std::unique_ptr<ZTCompositeSettingValue> defaults = ZTLoadAutoSaveFile(zt::layout::kAutoSaveDefaultFile);
    // Loaded first so that the system's own settings, when there are any, overwrite it below. A
    // missing file gives a null node, which LoadNode is also called with elsewhere.
    m_page->LoadNode(defaults.get());
    SetButtonsIdle();
    if (ZTCompositeSettingValue* node = m_system->GetAutoSaveSetup()) {
        EnableStartStop(m_page->LoadNode(node) > 0);
    } else {
        auto fresh = std::make_unique<ZTCompositeSettingValue>(zt::layout::kRootAutoSave);
        // An empty node is stored before Apply, which then writes the page into it. If the page is
        // refused, for example for its folder, the empty node stays.
        m_system->SetAutoSaveSetup(std::move(fresh));
        m_page->Apply();
        EnableStartStop(false);
    }
    return true;
}

void ZTAutoSaveDialog::SetButtonsIdle()
{
    // Puts the buttons in the state between runs. It does not look at the tree, so callers that
    // need Start to depend on the checked channels call EnableStartStop afterwards.
    for (ControlId id : {kStart, kSaveSetup, kLoadSetup, kApply, kClose})
        enableItem(id, true);
    enableItem(kStop, false);
}

void ZTAutoSaveDialog::SetButtonsRunning()
{
    for (ControlId id : {kStart, kSaveSetup, kLoadSetup, kApply, kClose})
        enableItem(id, false);
    enableItem(kStop, true);
}

void ZTAutoSaveDialog::EnableStartStop(bool on)
{
    // Switches both buttons together: off during a benchmark or while nothing is checked, on again
    // once channels are chosen.
    enableItem(kStart, on);
    enableItem(kStop, on);
}

bool ZTAutoSaveDialog::onCommand(std::uint32_t id)
{
    // The numbers are the control ids defined at the top, such as 1094 for kStart and 1211 for
    // kStop. Other ids, Close among them, are left to the base class.
    switch (id) {
    case 1098: m_page->SaveSetup(); return true;
    case 1214: m_page->LoadSetup(); return true;
    case 1212: m_page->Apply(); return true;
    case 1094: m_page->Start(); return true;
    case 1211: m_page->Stop(); return true;
    default: return zt::ui::Dialog::onCommand(id);
    }
}

std::intptr_t ZTAutoSaveDialog::onMessage(const zt::ui::Message& m)
{
    if (m.msg == ZTAutoSaveTreeCtrl::kCheckMessage) {
        // The message is posted after the tree has updated its count, so the count read here
        // already includes the click.
        EnableStartStop(m_tree->GetCheckedCount() > 0);
        m_page->OnTreeChanged();
        return 0;
    }
    return zt::ui::Dialog::onMessage(m);
}

void ZTAutoSaveDialog::onCancel()
{
    // The page is missing when the dialog is cancelled before onInitDialog has made it. Otherwise
    // its saves are stopped and the board settings restored before the dialog ends.
    if (m_page)
        m_page->OnClose();
    endDialog(zt::ui::kIdCancel);
}

// ---- page ----------------------------------------------------------------------------------------

ZTDlgChannelAutosave::ZTDlgChannelAutosave(ZTAutoSaveDialog* owner, ZTSystem* system, ZTAutoSaveTreeCtrl* tree,
                                           QWidget* parent)
    : zt::ui::Dialog(IDD, parent), m_owner(owner), m_system(system), m_tree(tree)
{
    onNotify(kLongNames, zt::ui::nc::BN_CLICKED, [this] { OnLongNames(); });
    onNotify(kPause, zt::ui::nc::BN_CLICKED, [this] { OnPause(); });
    onNotify(kFolderButton, zt::ui::nc::BN_CLICKED, [this] { OnFolderButton(); });
    onNotify(kEvaluate, zt::ui::nc::BN_CLICKED, [this] { Evaluate(); });
    onNotify(kRecords, zt::ui::nc::EN_CHANGE, [this] { UpdateRequiredSpace(); });
    // The limit is applied when the field loses focus and not at each keystroke, so a half-typed
    // number is not rewritten under the operator's hands. The space estimate does follow each
    // change.
    onNotify(kRecords, zt::ui::nc::EN_KILLFOCUS, [this] { LimitRecordsField(); });
    onNotify(kPrefix, zt::ui::nc::EN_CHANGE, [this] { UpdatePreview(); });
    onNotify(kFolderPrefix, zt::ui::nc::EN_CHANGE, [this] { UpdatePreview(); });
    onNotify(kFolder, zt::ui::nc::EN_KILLFOCUS, [this] {
        UpdateFreeSpace();
        // Moves the cursor to the front so that a path longer than the field shows its beginning.
        if (auto* e = dynamic_cast<zt::ui::Edit*>(item(kFolder)))
            e->setCursorPosition(0);
    });
}

ZTDlgChannelAutosave::~ZTDlgChannelAutosave()
{
    // Whatever this page changed on the board goes back with it.
    if (m_startedContinuous) {
        // The flag is set only when this page started the capture, so a capture that was already
        // running before is left alone.
        m_startedContinuous = false;
        m_system->StopCapture();
    }
    RestoreTriggerTimeout();
    RemoveBenchmarkFolder();
}

bool ZTDlgChannelAutosave::onInitDialog()
{
    // The tip is rich text with a fixed width so that the long sentence wraps; escaping keeps
    // characters of the text from being read as markup.
    if (QWidget* tip = item(kEvaluate))
        tip->setToolTip(QStringLiteral("<div style=\"width:300px\">%1</div>")
                            .arg(QString::fromLatin1(zt::ui::loadString(kEvaluateTip).c_str()).toHtmlEscaped()));
    // Ticked before the first LoadNode, which looks at this box to decide whether the loaded delay
    // goes into the picker or into the remembered time.
    checkItem(kPause, 1);
    if (auto* s = dynamic_cast<zt::ui::UpDown*>(item(kRecordsSpin))) {
        s->setBuddy(item(kRecords));
        s->setRange32(1, int(ztautosave::kMaxShortRecords));
    }
    if (auto* s = dynamic_cast<zt::ui::UpDown*>(item(kFilesSpin))) {
        s->setBuddy(item(kFilesPerFolder));
        s->setRange32(1, ztautosave::kMaxFilesPerFolder);
    }
    // The folder prefix has to be in its field before LoadNode runs, because the preview built
    // there reads it.
    NextFolderPrefix();
    enableItem(kEvaluate, false);
    showItem(kAdvanced, false);
    // Without a node the page takes the values of a fresh ChannelAutoSaveInfo, so the fields hold
    // something usable before the dialog loads real settings.
    LoadNode(nullptr);
    checkItem(kLongNames, 1);
    // Called directly so that the spin range, the enabled fields and the record limit agree with
    // the box just ticked. The range set further up is that of short names.
    OnLongNames();
    return true;
}

int64_t ZTDlgChannelAutosave::RecordsMaximum() const
{
    return isItemChecked(kLongNames) ? ztautosave::kMaxLongRecords : ztautosave::kMaxShortRecords;
}

// Fills the page from a settings node and returns how many of its channels were found in the tree.
// Callers use that number to decide whether Start may be enabled. Nothing is written back to the
// system here.
int ZTDlgChannelAutosave::LoadNode(const ZTCompositeSettingValue* node)
{
    // Required and free space are worked out again at the end. The cycle time stays blank, since a
    // measurement made with earlier settings no longer applies.
    for (ControlId id : {kRequired, kFree, kCycleTime})
        setItemText(id, {});
    ChannelAutoSaveInfo info;
    info.LoadSettings(node);
    setItemText(kFolder, info.GetPath());
    const std::string prefix = info.GetPrefix();
    setItemText(kPrefix, prefix.empty() ? prefix : zt::win::sanitizeFileName(prefix));
    // Stored counts may lie outside what the current naming allows, so they are limited before
    // they reach the field.
    setItemInt(kRecords, ztautosave::LimitRecords(info.GetRecords(), isItemChecked(kLongNames) != 0));
    setItemInt(kFilesPerFolder, ztautosave::LimitFilesPerFolder(info.GetFilesPerSubFolder()));
    const ztautosave::PickerTime t = ztautosave::PauseToTime(info.GetInterSampleDelay());
    if (isItemChecked(kPause)) {
        if (auto* picker = dynamic_cast<zt::ui::TimePicker*>(item(kPicker)))
            picker->setHms(t.hours, t.minutes, t.seconds);
    } else {
        // With the delay switched off the picker is not touched; the loaded time is put aside and
        // OnPause shows it once the box is ticked.
        m_savedH = t.hours, m_savedM = t.minutes, m_savedS = t.seconds;
    }
    setItemText(kStatus, {});

    int found = 0;
    if (m_tree) {
        // names, items and checked share one index: names[i] is the text of items[i], and
        // checked[i] says whether the settings name it.
        std::vector<std::string> names;
        const auto items = m_tree->Items();
        for (auto* it : items)
            names.push_back(m_tree->itemText(it));
        std::vector<bool> checked;
        found = ztautosave::MatchChannels(info.GetChannels(), names, &checked);
        // Marks left from earlier settings are cleared first, so afterwards only channels named in
        // this node are checked.
        m_tree->UncheckAll();
        for (size_t i = 0; i < items.size(); ++i)
            m_tree->SetChecked(items[i], checked[i]);
        enableItem(kEvaluate, m_tree->GetCheckedCount() > 0);
    }
    UpdatePreview();
    UpdateRequiredSpace();
    UpdateFreeSpace();
    return found;
}

// Returns the checked channels in reverse tree order, because each one is inserted at the front:
// items A, B, C give C, B, A. Thus back() is the topmost checked item and front() the lowest.
// Names the system no longer knows are skipped, so the list can be shorter than the tree's count.
std::vector<ZTChannel*> ZTDlgChannelAutosave::CheckedChannels() const
{
    std::vector<ZTChannel*> list;
    if (!m_tree)
        return list;
    for (auto* it : m_tree->Items()) {
        if (!m_tree->IsChecked(it))
            continue;
        if (ZTChannel* channel = m_system->FindChannel(m_tree->itemText(it)))
            list.insert(list.begin(), channel);
    }
    return list;
}

// Reads the fields into *out and checks that the saves can work: numbers first, then folder,
// permission and space. It may create the folder. On false *out can be partly filled and must not
// be used.
bool ZTDlgChannelAutosave::ReadPage(ChannelAutoSaveInfo* out)
{
    long long records = 0, files = 0;
    if (!exchangeInt(kRecords, &records) || !exchangeInt(kFilesPerFolder, &files))
        return false;
    const bool longNames = isItemChecked(kLongNames) != 0;
    out->SetRecords(uint32_t(ztautosave::LimitRecords(records, longNames)));
    out->SetPath(itemText(kFolder));
    // Progress messages are sent to this window, where onMessage passes them to OnProgress.
    out->SetWindow(handle());
    ztautosave::PickerTime t;
    if (auto* picker = dynamic_cast<zt::ui::TimePicker*>(item(kPicker)))
        t = {picker->hours(), picker->minutes(), picker->seconds()};
    out->SetInterSampleDelay(ztautosave::TimeToPause(t, isItemChecked(kPause) != 0));
    out->SetPrefix(itemText(kPrefix));
    out->SetFolderPrefix(itemText(kFolderPrefix));
    out->SetFilesPerSubFolder(ztautosave::LimitFilesPerFolder(files));
    out->SetLongFileNames(longNames);

    // The target: an existing folder, or one that a single create call makes.
    const std::string folder = AbsoluteFolder(itemText(kFolder));
    if (!IsFolder(folder) && (::mkdir(folder.c_str(), 0777) != 0 || !IsFolder(folder))) {
        // Named, so that a mistyped or unusable path (one under a plain file, say) can be found.
        ErrorBox(zt::ui::loadString(kNoFolderText) + ": " + folder);
        return false;
    }
    // A folder that cannot take the files would only fail at the first record.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        // Adding files to a folder takes both write and search permission, so lacking either one
        // ends here.
        ErrorBox(std::string(kNotWritable) + ": " + folder);
        return false;
    }
    std::vector<ztautosave::ChannelSize> sizes;
    for (ZTChannel* c : CheckedChannels())
        sizes.push_back({c->GetTotalRecordCount(), c->GetSampleBits(), c->GetPreTriggerSamples(),
                         c->GetPostTriggerSamples()});
    const uint64_t required = ztautosave::RequiredSpace(sizes, out->GetRecords());
    // An amount the volume does not tell is no reason to refuse: the saves report their failures.
    const int64_t free = FreeSpaceProbe()(folder);
    // The sign is tested before the cast, since a negative amount turned unsigned would read as an
    // enormous one. A free amount exactly equal to the need is accepted.
    if (free >= 0 && uint64_t(free) < required) {
        ErrorBox(zt::ui::loadString(kNoSpaceText));
        return false;
    }
    return true;
}

void ZTDlgChannelAutosave::FillSettings(ZTAutoSaveSettings* out, const ChannelAutoSaveInfo& pageConst)
{
    auto& page = const_cast<ChannelAutoSaveInfo&>(pageConst);
    out->path = page.GetPath();
    out->prefix = page.GetPrefix();
    out->interSampleDelay = page.GetInterSampleDelay();
    out->records = page.GetRecords();
    std::vector<std::string> names;
    for (ZTChannel* c : CheckedChannels())
        names.push_back(c->GetName());
    // Channels are stored by name in one joined text, which LoadNode later matches against the
    // tree, so settings can be loaded in a session whose channels are different objects.
    out->channels = ztautosave::JoinNames(names);
}

bool ZTDlgChannelAutosave::Apply()
{
    // The page is read completely before the system's settings are touched, so a refused page
    // leaves them as they were. An existing node is updated in place; otherwise a new one is
    // handed to the system.
    ChannelAutoSaveInfo page;
    if (!ReadPage(&page))
        return false;
    ZTAutoSaveSettings settings;
    FillSettings(&settings, page);
    if (ZTCompositeSettingValue* node = m_system->GetAutoSaveSetup())
        ZTWriteAutoSaveNode(node, settings);
    else
        m_system->SetAutoSaveSetup(ZTMakeAutoSaveNode(settings));
    return true;
}

bool ZTDlgChannelAutosave::SaveSetup()
{
    zt::ui::UiServices* ui = zt::ui::uiServices();
    if (!ui)
        return false;
    zt::ui::FileDialogRequest request;
    request.save = true;
    request.filters = AsfFilters();
    request.defaultExtension = "Asf";
    request.initialFolder = AbsoluteFolder(ZTGetSystemServices().GetAutoSaveFolder());
    request.initialName = "ZentravAS.Asf";
    request.overwritePrompt = true;
    const std::vector<std::string> chosen = ui->fileDialog(request);
    // An empty answer means the operator cancelled, which ends without a message.
    if (chosen.empty())
        return false;
    ChannelAutoSaveInfo page;
    // The same checks as for a run apply here, so a page whose folder cannot be used is not
    // written to a file either.
    if (!ReadPage(&page))
        return false;
    ZTAutoSaveSettings settings;
    FillSettings(&settings, page);
    if (!ZTSaveAutoSaveFile(chosen.front(), settings)) {
        ErrorBox(kSaveFailed);
        return false;
    }
    return true;
}

bool ZTDlgChannelAutosave::LoadSetup()
{
    zt::ui::UiServices* ui = zt::ui::uiServices();
    if (!ui)
        return false;
    zt::ui::FileDialogRequest request;
    request.filters = AsfFilters();
    request.initialFolder = AbsoluteFolder(ZTGetSystemServices().GetAutoSaveFolder());
    request.initialName = "ZentravAS.asf";
    const std::vector<std::string> chosen = ui->fileDialog(request);
    if (chosen.empty())
        return false;
    std::unique_ptr<ZTCompositeSettingValue> node = ZTLoadAutoSaveFile(chosen.front());
    if (!node) {
        ErrorBox(kLoadFailed);
        return false;
    }
    // Loading changes only the page. The system's settings follow when Apply, Start or Evaluate
    // writes the page back.
    m_owner->EnableStartStop(LoadNode(node.get()) > 0);
    return true;
}

void ZTDlgChannelAutosave::Start()
{
    m_errorTold = false;
    // The buttons switch before the page is read. Both ways of not starting, a refused page and an
    // empty selection, fall through to SetButtonsIdle at the end, which undoes this.
    m_owner->SetButtonsRunning();
    setItemText(kStatus, {});
    ChannelAutoSaveInfo settings;
    if (ReadPage(&settings)) {
        const std::vector<ZTChannel*> list = CheckedChannels();
        // The serials must be in place before the first channel starts: OnProgress takes a message
        // from a channel outside this list as a reason to stop the capture.
        m_running.clear();
        for (ZTChannel* c : list)
            m_running.push_back(c->GetSerial());
        if (!list.empty()) {
            // The settings also become the system's.
            ZTAutoSaveSettings node;
            FillSettings(&node, settings);
            if (ZTCompositeSettingValue* n = m_system->GetAutoSaveSetup())
                ZTWriteAutoSaveNode(n, node);
            else
                m_system->SetAutoSaveSetup(ZTMakeAutoSaveNode(node));
            IDirectZentravControl* control = m_system->GetCard() ? m_system->GetCard()->GetControl() : nullptr;
            // A capture that is already running is used as it is. Otherwise one is started, and
            // the flag records that this page has to stop it.
            if (control && !control->IsContinuous()) {
                m_system->StartContinuous();
                m_startedContinuous = true;
            }
            for (ZTChannel* c : list)
                c->StartAutoSave(settings);
            EnableRunFields(false);
            setItemText(kStatus, ztautosave::ProgressLine(list.back()->GetName(), ChannelAutoSaveInfo::kStatusWaiting, 0));
            // The channels already have the settings with the prefix read above. The field now
            // moves on to the prefix of the next run, so two runs do not share their folders.
            NextFolderPrefix();
            UpdateFreeSpace();
            return;
        }
    }
    m_owner->SetButtonsIdle();
}

// Asks the channels of the run to stop but leaves m_running and the buttons alone. Those change in
// OnProgress as the messages of the channels arrive.
void ZTDlgChannelAutosave::Stop()
{
    long long ignored = 0;
    exchangeInt(kRecords, &ignored);
    for (ZTChannel* c : RunningChannels())
        c->StopAutoSave();
    UpdateFreeSpace();
    EnableRunFields(true);
    NextFolderPrefix();
}

std::vector<ZTChannel*> ZTDlgChannelAutosave::RunningChannels() const
{
    // A channel the system removed during the run is simply no longer found.
    std::vector<ZTChannel*> list;
    // Serials are kept instead of pointers, so a channel deleted in the middle of a run cannot
    // leave a dangling pointer behind.
    for (uint64_t serial : m_running)
        if (ZTChannel* c = m_system->FindChannelBySerial(serial))
            list.push_back(c);
    return list;
}

void ZTDlgChannelAutosave::OnTreeChanged()
{
    enableItem(kEvaluate, m_tree && m_tree->GetCheckedCount() > 0);
    UpdateRequiredSpace();
    UpdatePreview();
    // The old status and cycle time were obtained with a different set of channels and would
    // mislead next to the new one.
    setItemText(kStatus, {});
    setItemText(kCycleTime, {});
}

// Stops the auto-save of every channel in the system, not just those in m_running. The wait that
// follows during a benchmark applies to each channel in turn, so several slow writers add up to
// more than one limit.
void ZTDlgChannelAutosave::OnClose()
{
    for (int i = 0; i < m_system->GetChannelCount(); ++i)
        if (ZTChannel* c = m_system->GetChannelAt(i))
            c->StopAutoSave();
    // A worker may have taken a record just before the stop and still be writing it into the
    // benchmark folder: removed under it, the folder would come back with that file. The wait is
    // bounded; a write that outlasts it leaves its folder behind.
    if (!m_benchFolder.empty())
        for (int i = 0; i < m_system->GetChannelCount(); ++i)
            if (ZTChannel* c = m_system->GetChannelAt(i))
                c->WaitForAutoSaveWrite(kStopWriteWaitMs);
    m_running.clear();
    m_firstPass = false;
    m_benchStart = 0;
    // Serial 0 belongs to no channel, which leads OnProgress to its branch that stops a capture
    // started here, restores the trigger timeout and clears the status line.
    OnProgress(ChannelAutoSaveInfo::kStatusDone, 0, 0);
    RemoveBenchmarkFolder();
}

std::intptr_t ZTDlgChannelAutosave::onMessage(const zt::ui::Message& m)
{
    if (m.msg == ChannelAutoSaveInfo::kProgressMessage) {
        // The low 16 bits of wParam are the status, the next 16 the counter, and lParam is the
        // serial: 0x00030002 means status 2 and counter 3. The counter can therefore show at most
        // 65535.
        OnProgress(int(m.wParam & 0xFFFF), uint32_t((m.wParam >> 16) & 0xFFFF), uint64_t(m.lParam));
        return 0;
    }
    return zt::ui::Dialog::onMessage(m);
}

// Sorts a message in three steps: a channel that has vanished, then no channel or one outside the
// run, and last the status of a running channel. Only the last step may use the channel and its
// place in m_running.
void ZTDlgChannelAutosave::OnProgress(int status, uint32_t counter, uint64_t serial)
{
    ZTChannel* channel = serial ? m_system->FindChannelBySerial(serial) : nullptr;
    auto at = std::find(m_running.begin(), m_running.end(), serial);
    if (serial != 0 && !channel) {
        // The system removed the channel (a restore, a closing system): it leaves the run and the
        // others go on saving. Stopping the capture here would leave them waiting for a trigger
        // that never comes; its messages still queued say nothing about the run.
        if (at == m_running.end())
            return;
        m_running.erase(at);
        if (m_running.empty())
            EndRunWithoutChannels();
        return;
    }
    if (!channel || at == m_running.end()) {
        // Reached from OnClose and by messages of channels that are no longer part of the run. The
        // calls do nothing when there is nothing to put back, so several such messages in a row
        // have no further effect on the board.
        StopContinuousIfMine();
        RestoreTriggerTimeout();
        setItemText(kStatus, {});
        return;
    }
    switch (status) {
    case ChannelAutoSaveInfo::kStatusPausing:
    case ChannelAutoSaveInfo::kStatusWaiting:
    case ChannelAutoSaveInfo::kStatusSaving:
        setItemText(kStatus, ztautosave::ProgressLine(channel->GetName(), status, counter));
        return;
    case ChannelAutoSaveInfo::kStatusDone: {
        // Each channel reports its own end. With three channels the first two leave "..." on the
        // line, and the third goes on to finish the run.
        m_running.erase(at);
        if (!m_running.empty()) {
            setItemText(kStatus, "...");
            return;
        }
        if (m_firstPass) {
            // Unsigned subtraction gives the right time across a wrap of the tick counter:
            // 0x00000010 - 0xFFFFFFF1 = 0x1F, which is 31 ms.
            const uint32_t elapsed = zt::win::tickCount() - m_benchStart;
            DeleteBenchmarkFiles();
            // Has to be cleared before the second pass. Otherwise RunBenchmarkPass would save the
            // timeout again, by now the 0 set for the benchmark, and the operator's value would be
            // lost.
            m_firstPass = false;
            if (!RunBenchmarkPass(ztautosave::BenchmarkRecords(elapsed))) {
                m_benchStart = 0;
                RestoreTriggerTimeout();
                StopContinuousIfMine();
                m_owner->EnableStartStop(m_tree && m_tree->GetCheckedCount() > 0);
                EnableRunFields(true);
            }
            return;
        }
        if (m_benchStart != 0) {
            const uint32_t elapsed = zt::win::tickCount() - m_benchStart;
            // Read before DeleteBenchmarkFiles, which reloads the channel's settings and with them
            // the record count. The lower bound of 1 keeps the division below valid.
            const uint32_t records = std::max<uint32_t>(channel->GetAutoSaveInfo()->GetRecords(), 1);
            char text[32];
            // The clock ran until the last channel finished, so this is the time of one cycle over
            // all channels: 1050 ms for 7 records shows "150 ms". Fractions are dropped.
            std::snprintf(text, sizeof text, "%ld ms", long(elapsed / records));
            setItemText(kCycleTime, text);
            m_benchStart = 0;
            DeleteBenchmarkFiles();
            RestoreTriggerTimeout();
            StopContinuousIfMine();
            m_owner->EnableStartStop(true);
        } else {
            m_owner->SetButtonsIdle();
            StopContinuousIfMine();
        }
        EnableRunFields(true);
        setItemText(kStatus, "Done ...");
        return;
    }
    case ChannelAutoSaveInfo::kStatusError: {
        m_running.erase(at);
        m_owner->SetButtonsIdle();
        StopContinuousIfMine();
        EnableRunFields(true);
        // The file and the system's reason, on the line and once a run in a box: a line alone
        // goes unseen when the dialog is behind the displays.
        const std::string why = channel->GetAutoSaveInfo()->GetFailure();
        setItemText(kStatus, why.empty() ? std::string(" An error has occurred ...") : " An error has occurred: " + why);
        if (!m_errorTold) {
            // Set before the box opens, so an error of another channel that arrives while it is
            // showing does not open a second one.
            m_errorTold = true;
            zt::ui::messageBox("The auto-save of " + channel->GetName() + " stopped with an error:\n" +
                                   (why.empty() ? std::string("a record could not be written.") : why),
                               {}, zt::ui::BoxButtons::Ok, zt::ui::BoxIcon::Warning);
        }
        return;
    }
    default:
        return;
    }
}

// Ends a run or benchmark whose last remaining channel was removed from the system. No channel is
// left to report the end, so the cleanup of both cases is done here, and the steps that do not
// apply return at once.
void ZTDlgChannelAutosave::EndRunWithoutChannels()
{
    m_firstPass = false;
    m_benchStart = 0;
    DeleteBenchmarkFiles();
    RestoreTriggerTimeout();
    StopContinuousIfMine();
    m_owner->SetButtonsIdle();
    EnableRunFields(true);
    setItemText(kStatus, {});
}

void ZTDlgChannelAutosave::Evaluate()
{
    // Writing the page to the system first matters beyond the check: after a pass,
    // DeleteBenchmarkFiles reloads the channels from exactly these settings.
    if (!Apply())
        return;
    setItemText(kStatus, {});
    m_owner->EnableStartStop(false);
    long long ignored = 0;
    if (!exchangeInt(kRecords, &ignored)) {
        m_owner->EnableStartStop(m_tree && m_tree->GetCheckedCount() > 0);
        return;
    }
    // Tells RunBenchmarkPass to save the trigger timeout and start the capture, and tells
    // OnProgress to follow this pass with a longer one.
    m_firstPass = true;
    m_errorTold = false;
    if (RunBenchmarkPass(1)) {
        EnableRunFields(false);
        return;
    }
    m_firstPass = false;
    // A pass can fail after it has already changed the timeout and started the capture, for
    // instance when space is short, so both are undone here.
    RestoreTriggerTimeout();
    StopContinuousIfMine();
    m_owner->EnableStartStop(m_tree && m_tree->GetCheckedCount() > 0);
}

// Starts one timed pass with the given number of records per channel. Its end is reported through
// OnProgress. On false no channel was started, but the timeout and the capture may already have
// been changed, and putting them back is the caller's task.
bool ZTDlgChannelAutosave::RunBenchmarkPass(uint32_t records)
{
    ZTCard* card = m_system->GetCard();
    const std::vector<ZTChannel*> list = CheckedChannels();
    if (!card || list.empty())
        return false;
    m_running.clear();
    for (ZTChannel* c : list)
        m_running.push_back(c->GetSerial());
    if (m_firstPass) {
        // Saved in the first pass only; the second pass runs on with the timeout and capture set
        // up here.
        m_savedTimeout = card->GetTriggerTimeout();
        card->SetTriggerTimeout(0);
        IDirectZentravControl* control = card->GetControl();
        if (control && !control->IsContinuous()) {
            m_system->StartContinuous();
            m_startedContinuous = true;
        }
    }
    // Each pass writes into a folder of its own that nobody else can have prepared.
    RemoveBenchmarkFolder();
    std::optional<std::filesystem::path> root = zt::win::privateTempFolder();
    if (!root) {
        ErrorBox(zt::ui::loadString(kNoFolderText));
        m_running.clear();
        return false;
    }
    std::string pattern = (*root / "autosave-bench-XXXXXX").string();
    // mkdtemp replaces the six X characters in place and creates the folder for its owner alone,
    // which is why it gets the string's writable buffer.
    if (!::mkdtemp(pattern.data())) {
        ErrorBox(zt::ui::loadString(kNoFolderText));
        m_running.clear();
        return false;
    }
    m_benchFolder = pattern;

    const std::string page = itemText(kPrefix);
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", unsigned(zt::win::tickCount() & 0xFFFF));
    // Up to three characters of the page's prefix and four hex digits of the tick count: "Test" at
    // 0x1A2B gives "Tes1A2B". A shorter prefix is used whole.
    const std::string prefix = zt::win::sanitizeFileName(page.substr(0, 3) + hex);

    std::vector<ztautosave::ChannelSize> sizes;
    for (ZTChannel* c : list)
        sizes.push_back({c->GetTotalRecordCount(), c->GetSampleBits(), c->GetPreTriggerSamples(),
                         c->GetPostTriggerSamples()});
    const int64_t free = FreeSpaceProbe()(m_benchFolder.string());
    if (free >= 0 && uint64_t(free) < ztautosave::RequiredSpace(sizes, records)) {
        ErrorBox(zt::ui::loadString(kNoSpaceText));
        m_running.clear();
        // The folder already exists at this point, so refusing for lack of space has to remove it
        // again.
        RemoveBenchmarkFolder();
        return false;
    }
    // The page owns the settings of the pass, so they outlive this call. Those of the previous
    // pass are released here, after it has ended.
    m_benchSettings.clear();
    for (size_t i = 0; i < list.size(); ++i) {
        auto s = std::make_unique<ChannelAutoSaveInfo>(nullptr);
        s->SetRecords(records);
        s->SetPath(m_benchFolder.string() + "/");
        s->SetWindow(handle());
        s->SetPrefix(prefix);
        m_benchSettings.push_back(std::move(s));
    }
    // The clock starts before the first channel does, so starting the channels counts as part of
    // the cycle. Setting the lowest bit shifts the start by at most one tick.
    m_benchStart = zt::win::tickCount() | 1; // 0 means no benchmark
    for (size_t i = 0; i < list.size(); ++i)
        list[i]->StartAutoSave(*m_benchSettings[i]);
    setItemText(kStatus, ztautosave::ProgressLine(list.back()->GetName(), ChannelAutoSaveInfo::kStatusWaiting, 0));
    return true;
}

void ZTDlgChannelAutosave::DeleteBenchmarkFiles()
{
    RemoveBenchmarkFolder();
    // Besides removing the files, this gives the checked channels the system's settings again, in
    // place of the temporary path, prefix and record count.
    for (ZTChannel* c : CheckedChannels())
        c->GetAutoSaveInfo()->LoadSettings(m_system->GetAutoSaveSetup());
}

void ZTDlgChannelAutosave::RemoveBenchmarkFolder()
{
    if (m_benchFolder.empty())
        return;
    std::error_code ec;
    // The error_code overload does not throw on a file that cannot be deleted. That matters
    // because the destructor calls this method too, where an escaping exception would end the
    // program.
    std::filesystem::remove_all(m_benchFolder, ec); // symlinks inside are removed, never followed
    m_benchFolder.clear();
}

void ZTDlgChannelAutosave::RestoreTriggerTimeout()
{
    // The value -2 means that no timeout is saved, so the several places that end a benchmark can
    // all call this and only the first one writes to the card.
    if (m_savedTimeout == -2)
        return;
    if (ZTCard* card = m_system->GetCard())
        card->SetTriggerTimeout(m_savedTimeout);
    m_savedTimeout = -2;
}

void ZTDlgChannelAutosave::StopContinuousIfMine()
{
    if (!m_startedContinuous)
        return;
    // Cleared before the capture stops, so a nested or repeated call finds nothing left to do.
    m_startedContinuous = false;
    m_system->StopCapture();
    if (IZTSystemPropertyBar* bar = m_system->GetSystemPropertyBar())
        bar->UpdateDepthControls();
}

// If m_prefixTime is 1000 and the clock still says 1000, the next prefix is made from 1001; once
// the clock has reached 1005, it is made from 1005.
void ZTDlgChannelAutosave::NextFolderPrefix()
{
    // A run that ends within the second it started in must not leave the next one the same
    // folders: the time only moves forward.
    m_prefixTime = std::max(std::time(nullptr), m_prefixTime + 1);
    setItemText(kFolderPrefix, ztautosave::LocalTimeFolderPrefix(m_prefixTime));
}

void ZTDlgChannelAutosave::EnableRunFields(bool on)
{
    for (ControlId id : {kFolder, kFolderButton, kPrefix, kPause, kRecords, kRecordsSpin, kEvaluate})
        enableItem(id, on);
    // The picker follows the delay box as well as the run, so the end of a run does not enable it
    // while the delay is off.
    enableItem(kPicker, on && isItemChecked(kPause));
    if (on)
        enableItem(kEvaluate, m_tree && m_tree->GetCheckedCount() > 0);
}

void ZTDlgChannelAutosave::UpdateRequiredSpace()
{
    long long records = 0;
    try {
        // stoll throws on an empty field and on a number too large for it. Both count as 0 records
        // here, because this runs on each change while the operator is still typing.
        records = std::stoll(itemText(kRecords));
    } catch (const std::exception&) {
        records = 0;
    }
    std::vector<ztautosave::ChannelSize> sizes;
    for (ZTChannel* c : CheckedChannels())
        sizes.push_back({c->GetTotalRecordCount(), c->GetSampleBits(), c->GetPreTriggerSamples(),
                         c->GetPostTriggerSamples()});
    const uint64_t required = ztautosave::RequiredSpace(sizes, uint64_t(std::max(0LL, records)));
    // The cap keeps an amount above the signed range from turning negative in the cast.
    setItemText(kRequired, ztautosave::FormatBytes(int64_t(std::min<uint64_t>(required, INT64_MAX))));
}

void ZTDlgChannelAutosave::UpdateFreeSpace()
{
    // The text is made absolute first, so a relative folder is measured on the volume where
    // ReadPage would look for it.
    const std::string folder = AbsoluteFolder(itemText(kFolder));
    setItemText(kFree, ztautosave::FormatBytes(FreeSpaceProbe()(folder)));
}

void ZTDlgChannelAutosave::UpdatePreview()
{
    const std::vector<ZTChannel*> list = CheckedChannels();
    const std::string prefix = itemText(kPrefix);
    // A name needs both a channel and a prefix; with either missing the line is left blank instead
    // of showing half a name.
    if (list.empty() || prefix.empty()) {
        setItemText(kPreview, {});
        return;
    }
    // What the first file will be called, with the width the page's record count gives it.
    ChannelAutoSaveInfo preview(list.front());
    preview.SetPrefix(prefix);
    preview.SetFolderPrefix(itemText(kFolderPrefix));
    preview.SetLongFileNames(isItemChecked(kLongNames) != 0);
    long long records = 0;
    try {
        records = std::stoll(itemText(kRecords));
    } catch (const std::exception&) {
        records = 0;
    }
    // Clamped before the cast, since a negative or very large typed number would otherwise wrap to
    // an unrelated count and give the name a wrong width.
    preview.SetRecords(uint32_t(std::clamp<long long>(records, 0, ztautosave::kMaxLongRecords)));
    setItemText(kPreview, preview.GetRecordFileName());
}

void ZTDlgChannelAutosave::OnLongNames()
{
    const bool on = isItemChecked(kLongNames) != 0;
    for (ControlId id : {kFilesPerFolder, kFilesSpin, kFolderPrefix})
        enableItem(id, on);
    if (auto* s = dynamic_cast<zt::ui::UpDown*>(item(kRecordsSpin))) {
        // A new range must not rewrite what the field holds.
        const std::string typed = itemText(kRecords);
        s->setRange32(1, int(RecordsMaximum()));
        setItemText(kRecords, typed);
    }
    // The field keeps its text through the range change and is limited only now, so switching to
    // short names lowers a count that is too large and leaves a fitting one untouched.
    LimitRecordsField();
}

void ZTDlgChannelAutosave::LimitRecordsField()
{
    long long records = 0;
    try {
        records = std::stoll(itemText(kRecords));
        // The field is written back only when the limit changed the number.
        const long long limited = ztautosave::LimitRecords(records, isItemChecked(kLongNames) != 0);
        if (limited != records)
            setItemInt(kRecords, limited);
    } catch (const std::exception&) {
        // A non-numeric field is refused when the page is read.
    }
    // Runs for a non-numeric field as well, because the file name also depends on the count
    // through the width of its number.
    UpdatePreview();
}

void ZTDlgChannelAutosave::OnPause()
{
    auto* picker = dynamic_cast<zt::ui::TimePicker*>(item(kPicker));
    if (!picker)
        return;
    if (isItemChecked(kPause)) {
        picker->setHms(m_savedH, m_savedM, m_savedS);
        picker->setEnabled(true);
    } else {
        // The time must be remembered before the picker is set to zero, or ticking the box again
        // would bring back 00:00:00.
        m_savedH = picker->hours(), m_savedM = picker->minutes(), m_savedS = picker->seconds();
        picker->setHms(0, 0, 0);
        picker->setEnabled(false);
    }
}

void ZTDlgChannelAutosave::OnFolderButton()
{
    zt::ui::UiServices* ui = zt::ui::uiServices();
    if (!ui)
        return;
    if (std::optional<std::string> folder = ui->browseFolder("Select Directory", itemText(kFolder))) {
        setItemText(kFolder, *folder);
        // The field's own handler reacts when it loses focus, which choosing a folder in the
        // browser need not cause, so the free space is refreshed here.
        UpdateFreeSpace();
    }
}
