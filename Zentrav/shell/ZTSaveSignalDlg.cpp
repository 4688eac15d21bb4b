/*
 * Runs the option panel below a save dialog and keeps the user's choices in members that the
 * getters return after OK. The constructor registers the resources, builds the list of file types
 * and binds the control events. onInitDialog then fills the two lists and replays a channel change
 * and a type change, so the panel starts in the same state a user's click would give it. Later
 * channel and type changes both end in UpdateMultipleRecordOptions, which works out the record and
 * second-file boxes from the type, the memory kind and the record count.
 */
#include "shell/ZTSaveSignalDlg.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>

#include <mutex>

#include "gdi/text.h"
#include "model/ZTCardServices.h"
#include "model/ZTChannel.h"
#include "model/ZTSystem.h"
#include "shell/ZTMainFrame.h"
#include "views/ZTViewServices.h"
#include "ui/application.h"
#include "ui/controls.h"
#include "uicore/message.h"
#include "uicore/uiservices.h"
#include "views/ZTDisplay.h"

namespace {

using zt::ui::ControlClass;
using zt::ui::ControlId;
using zt::ui::ControlTemplate;
namespace ws = zt::ui::ws;
namespace bs = zt::ui::bs;
namespace cs = zt::ui::cs;
namespace nc = zt::ui::nc;
using D = ZTSaveSignalDlg;

constexpr std::uint32_t kChild = ws::Visible | ws::Child;
constexpr std::uint32_t kTab = kChild | ws::TabStop;

constexpr zt::ui::StringId kStrSignalPattern{375}, kStrSignalFile{376}, kStrAsciiPattern{378}, kStrAsciiFile{379},
    kStrSaveTitle{380}, kStrFormatFirst{382}, kStrWfpPattern{391}, kStrWfpFile{392}, kStrSaveWfp{393},
    kStrSaveSig{394};

std::string Text(zt::ui::StringId id) { return zt::ui::loadString(id); }

// Drawn in code, so no image file is needed. QPixmap needs a running QGuiApplication, so the
// registration that calls this has to come after the application object exists.
QIcon SplitIcon()
{
    // A file cut in two: the split-file save.
    QPixmap pixmap(32, 32);
    // A new QPixmap has undefined contents; without the fill the area around the two sheets would
    // show garbage.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawRect(4, 3, 16, 12);
    p.drawRect(12, 17, 16, 12);
    p.setPen(QPen(Qt::red, 2));
    p.drawLine(2, 31, 30, 1);
    return QIcon(pixmap);
}

void RegisterTemplate()
{
    zt::ui::DialogTemplate t;
    t.id = D::IDD;
    t.dlu = QSize(330, 72);
    // Labels sit 2 units lower than the row they are given, so a label at y 5 lands at 7, nearer
    // the middle of the taller control beside it. The default id 0xFFFF marks text that no code
    // addresses; the split label gets a real id because onInitDialog may hide it.
    auto label = [](const char* text, int x, int y, int w, std::uint32_t id = 0xFFFF) {
        return ControlTemplate{ControlId{id}, ControlClass::Static, {}, text, QRect(x, y + 2, w, 8), kChild};
    };
    auto check = [](std::uint32_t id, const char* text, int x, int y, int w) {
        return ControlTemplate{ControlId{id}, ControlClass::CheckBox, {}, text, QRect(x, y, w, 10),
                               kTab | bs::AutoCheckBox};
    };
    // The channel list sorts its entries but the format list must not: its selection index is
    // stored directly as the ASCII format number, so the order of insertion is the meaning.
    t.controls = {
        label("Channel:", 7, 5, 40),
        ControlTemplate{ControlId{D::kChannel}, ControlClass::Combo, {}, {}, QRect(50, 5, 80, 80),
                        kTab | ws::VScroll | cs::CbsDropDownList | cs::CbsSort},
        ControlTemplate{ControlId{D::kAsciiFormat}, ControlClass::Combo, {}, {}, QRect(140, 5, 80, 80),
                        kTab | ws::VScroll | cs::CbsDropDownList},
        check(D::kTimeColumn, "Time Column", 230, 6, 70),
        check(D::kSplitRecords, "Split MulRec", 140, 22, 70),
        check(D::kSecondFile, "Save wfp file", 230, 22, 80),
        ControlTemplate{ControlId{D::kSplit}, ControlClass::Button, {}, "Split", QRect(7, 21, 30, 14),
                        kTab | bs::Icon, D::kSplitIcon},
        label("Split File Save", 40, 22, 60, D::kSplitLabel),
        label("Comment:", 7, 40, 40),
        ControlTemplate{ControlId{D::kComment}, ControlClass::Edit, {}, {}, QRect(50, 40, 270, 26), kTab},
    };
    zt::ui::registerDialogTemplate(std::move(t));
}

} // namespace

void ZTRegisterSignalFileStrings()
{
    // This flag is separate from the one in ZTRegisterSaveSignalResources, which calls here from
    // inside its own call_once. Sharing one flag would deadlock on that nested call.
    static std::once_flag once;
    std::call_once(once, [] {
        zt::ui::registerString(kStrSignalPattern, "*.sig");
        zt::ui::registerString(kStrSignalFile, "Zentrav signal file");
        zt::ui::registerString(zt::ui::StringId{377}, "Load channel");
        zt::ui::registerString(kStrAsciiPattern, "*.asc");
        zt::ui::registerString(kStrAsciiFile, "ASCII file");
        zt::ui::registerString(kStrSaveTitle, "Save Channel to File");
        // The five names take consecutive ids from kStrFormatFirst, 382 to 386, and onInitDialog
        // reads them back with the same sum. A sixth name needs both loops extended and must stay
        // below 391, the next id in use.
        const char* formats[] = {"Volts", "Raw", "Raw Hex", "Corrected", "Corrected Hex"};
        for (uint32_t i = 0; i < 5; ++i)
            zt::ui::registerString(zt::ui::StringId{kStrFormatFirst.value + i}, formats[i]);
        zt::ui::registerString(kStrWfpPattern, "*.wfp");
        zt::ui::registerString(kStrWfpFile, "Zentrav waveform parameters file");
        zt::ui::registerString(kStrSaveWfp, "Save wfp file");
        zt::ui::registerString(kStrSaveSig, "Save sig file");
    });
}

void ZTRegisterSaveSignalResources()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ZTRegisterSignalFileStrings();
        zt::ui::registerTemplateIcon(D::kSplitIcon, SplitIcon());
        RegisterTemplate();
    });
}

// ---- ZTSaveSignalDlg -----------------------------------------------------------------------------

ZTSaveSignalDlg::ZTSaveSignalDlg(const std::string& initialFolder, ZTSystem* system, bool deepMemory, bool decimated,
                                 QWidget* parent)
    : ExtendedFileDialog(Mode::Save, IDD, parent), m_system(system)
{
    // Has to run before the first Text call below, since the filter descriptions and the title are
    // loaded from the strings registered here.
    ZTRegisterSaveSignalResources();
    std::vector<zt::ui::TypedFileFilter> filters;
    // Joins description and pattern without a blank, giving for example "ASCII file(*.asc)". The
    // id travels with the entry, so the position in the list carries no meaning.
    auto filter = [](int id, zt::ui::StringId description, zt::ui::StringId pattern, const char* extension) {
        return zt::ui::TypedFileFilter{id, Text(description) + "(" + Text(pattern) + ")", {Text(pattern)}, extension};
    };
    // A channel that is both deep and decimated can only be saved as a signal file. With just one
    // of the two, ASCII is offered as well; with neither, the parameters file joins as the third
    // type.
    if (!(deepMemory && decimated))
        filters.push_back(filter(kTypeAscii, kStrAsciiFile, kStrAsciiPattern, "asc"));
    filters.push_back(filter(kTypeSignal, kStrSignalFile, kStrSignalPattern, "sig"));
    if (!deepMemory && !decimated)
        filters.push_back(filter(kTypeParameters, kStrWfpFile, kStrWfpPattern, "wfp"));
    setFilters(std::move(filters));
    // Valid for every list built above, because the signal type is the one entry added without a
    // condition.
    setInitialType(kTypeSignal);
    setTitle(Text(kStrSaveTitle));
    setInitialFolder(initialFolder);
    setOverwritePrompt(true);

    // Each handler copies its control's state into a member at once, so the getters do not depend
    // on the controls after the dialog has closed.
    onNotify(ControlId{kSplitRecords}, nc::BN_CLICKED, [this] { OnSplitRecords(); });
    onNotify(ControlId{kSecondFile}, nc::BN_CLICKED, [this] { OnSecondFile(); });
    onNotify(ControlId{kTimeColumn}, nc::BN_CLICKED, [this] { m_timeColumn = isItemChecked(ControlId{kTimeColumn}) != 0; });
    onNotify(ControlId{kAsciiFormat}, nc::CBN_SELCHANGE, [this] {
        if (auto* box = dynamic_cast<zt::ui::ComboBox*>(item(kAsciiFormat)))
            m_asciiFormat = box->getCurSel();
    });
    onNotify(ControlId{kChannel}, nc::CBN_SELCHANGE, [this] { OnChannelChange(); });
    onNotify(ControlId{kComment}, nc::EN_CHANGE, [this] { OnCommentChange(); });
    onNotify(ControlId{kSplit}, nc::BN_CLICKED, [this] { OnSplit(); });
}

ZTSaveSignalDlg::~ZTSaveSignalDlg() = default;

bool ZTSaveSignalDlg::onInitDialog()
{
    // The application font, without the label convention: typed text (a "<" in a comment) stays as typed.
    setFont(ZTQFontFromLogFont(ZTGetViewServices().GetAppLogFont()));
    m_channel = {};
    if (!ExtendedFileDialog::onInitDialog())
        return false;

    auto* formats = dynamic_cast<zt::ui::ComboBox*>(item(kAsciiFormat));
    auto* channels = dynamic_cast<zt::ui::ComboBox*>(item(kChannel));
    if (!formats || !channels)
        return false;
    // Emptied first so that a second initialisation does not list the formats twice.
    formats->resetContent();
    for (uint32_t i = 0; i < 5; ++i)
        formats->addString(Text(zt::ui::StringId{kStrFormatFirst.value + i}));
    formats->setCurSel(0);
    m_asciiFormat = 0;
    showItem(ControlId{kAsciiFormat}, false);

    showItem(ControlId{kTimeColumn}, false);
    // The box is ticked while still hidden, so the time column is already on when the user
    // switches to ASCII. The member is set with it because GetTimeColumn returns the member.
    checkItem(ControlId{kTimeColumn}, 1);
    m_timeColumn = true;
    checkItem(ControlId{kSplitRecords}, 0);

    // A zoom display saves its own channels only: no "All" and no deep-memory channel.
    bool zoom = false;
    if (auto* app = zt::ui::Application::instance())
        if (auto* frame = dynamic_cast<ZTMainFrame*>(app->mainFrame()))
            if (ZTDisplay* display = frame->GetActiveDisplay())
                zoom = display->IsZoomDisplay();
    m_channels = std::make_unique<ZTComboBoxList>(channels);
    if (m_system)
        m_system->FillChannelComboBox(m_channels.get(), !zoom, false, zoom, false);
    ZTLabelFont font;
    if (ZTGetCardServices().GetLabelFont(&font))
        m_channels->SetLabelFont(font);
    // Needs the filled list. It also loads the channel's comment into m_comment, which the type
    // change at the end of this method then displays.
    OnChannelChange();

    // Without a card there is nothing to split for. Later updates may still change the enabled
    // state of the button, but nothing in this class shows it again.
    if (!m_system || !m_system->GetCard()) {
        enableItem(ControlId{kSplit}, false);
        showItem(ControlId{kSplit}, false);
        showItem(ControlId{kSplitLabel}, false);
    }
    UpdateSplitButton();
    // The type in force at opening gets the same treatment as a change to it.
    onTypeChange(typeId());
    return true;
}

// Gives the channel whose properties stand for the current choice. For the "All" entry, code -1,
// that is the entry after it at index 1, so the list needs at least two entries; otherwise the
// result is null and callers must check it.
ZTChannel* ZTSaveSignalDlg::CheckChannel() const
{
    if (m_channel.IsChannel())
        return m_channel.channel;
    if (m_channel.code == -1 && m_channels && m_channels->GetCount() > 1)
        return m_channels->GetItemData(1).channel;
    return nullptr;
}

bool ZTSaveSignalDlg::IsDeep() const
{
    ZTChannel* c = CheckChannel();
    return c && c->IsDeepMemory();
}

bool ZTSaveSignalDlg::IsDecimatedChannel() const
{
    ZTChannel* c = CheckChannel();
    return c && c->IsDecimated();
}

// With no channel both tests are false and the button is greyed.
void ZTSaveSignalDlg::UpdateSplitButton() { enableItem(ControlId{kSplit}, IsDeep() || IsDecimatedChannel()); }

// Writes the box without touching m_comment. The flag makes OnCommentChange ignore the change
// notice this causes; otherwise showing "None" for ASCII would replace the user's comment, and
// switching back to a signal file would bring back "None".
void ZTSaveSignalDlg::ShowComment(const std::string& text)
{
    m_showingComment = true;
    setItemText(ControlId{kComment}, text);
    m_showingComment = false;
}

// Sets the controls that depend on the type alone, then leaves the record options to
// UpdateMultipleRecordOptions. The second-file flags must be set before that call, because it
// derives the tick from them. It also reads typeId() instead of the argument, so the two must
// already agree.
void ZTSaveSignalDlg::onTypeChange(int type)
{
    if (type == kTypeAscii) {
        showItem(ControlId{kTimeColumn}, true);
        showItem(ControlId{kAsciiFormat}, true);
        showItem(ControlId{kSecondFile}, false);
        enableItem(ControlId{kComment}, false);
        ShowComment("None");
        enableItem(ControlId{kSplit}, false);
    } else {
        showItem(ControlId{kTimeColumn}, false);
        showItem(ControlId{kAsciiFormat}, false);
        showItem(ControlId{kComment}, true);
        enableItem(ControlId{kComment}, true);
        ShowComment(m_comment);
        if (type == kTypeSignal) {
            setItemText(ControlId{kSecondFile}, Text(kStrSaveWfp));
            // A signal save starts without its second file, while a parameters save below starts
            // with it. Each change of type therefore drops an earlier choice in that box.
            m_saveParameters = false;
            m_onlyParameters = false;
            enableItem(ControlId{kSplit}, IsDeep());
        } else {
            setItemText(ControlId{kSecondFile}, Text(kStrSaveSig));
            enableItem(ControlId{kSplit}, false);
            m_saveParameters = true;
            m_onlyParameters = false;
        }
    }
    UpdateMultipleRecordOptions();
}

void ZTSaveSignalDlg::UpdateMultipleRecordOptions()
{
    const int type = typeId();
    const ControlId split{kSplitRecords};
    const ControlId second{kSecondFile};
    // A parameters file is not split by record, so that choice is cleared. The second box here
    // means "write the signal file too", which makes its tick the opposite of m_onlyParameters.
    if (type == kTypeParameters) {
        showItem(split, false);
        checkItem(second, m_onlyParameters ? 0 : 1);
        enableItem(second, true);
        showItem(second, true);
        m_splitRecords = false;
        return;
    }
    ZTChannel* c = CheckChannel();
    const bool deep = c && c->IsDeepMemory();
    // Splitting only makes sense with more than one record; a single-record channel or no channel
    // hides the box and clears the flag.
    if (c && c->GetTotalRecordCount() > 1) {
        showItem(split, true);
        if (!deep) {
            enableItem(split, true);
            checkItem(split, m_splitRecords ? 1 : 0);
            // One file per record and a second file exclude each other for a signal save, so the
            // second box is locked while splitting is on.
            if (type == kTypeSignal)
                enableItem(second, !m_splitRecords);
        } else if (type == kTypeSignal) {
            enableItem(split, true);
            checkItem(split, m_splitRecords ? 1 : 0);
            m_saveParameters = m_saveParameters && !m_splitRecords;
        } else {
            // Deep memory with several records goes to ASCII one record per file only: the box is
            // ticked and locked, and the flag follows it.
            enableItem(split, false);
            checkItem(split, 1);
            m_splitRecords = true;
        }
    } else {
        showItem(split, false);
        checkItem(split, 0);
        m_splitRecords = false;
    }
    // Neither deep memory nor ASCII has a second file, so both flags are cleared along with hiding
    // the box. A flag left set would still be reported by the getters.
    if (deep || type == kTypeAscii) {
        m_saveParameters = false;
        m_onlyParameters = false;
        showItem(second, false);
    } else {
        showItem(second, true);
        checkItem(second, (type == kTypeSignal ? m_saveParameters : !m_onlyParameters) ? 1 : 0);
    }
}

// Keeps the split and second-file choices exclusive when the user clicks. Unticking only unlocks
// the second box; it does not restore an earlier tick.
void ZTSaveSignalDlg::OnSplitRecords()
{
    const ControlId second{kSecondFile};
    if (isItemChecked(ControlId{kSplitRecords})) {
        m_splitRecords = true;
        checkItem(second, 0);
        enableItem(second, false);
        // The box now reads unchecked: the second file it stood for is off too.
        if (typeId() == kTypeSignal)
            m_saveParameters = false;
    } else {
        m_splitRecords = false;
        if (isItemVisibleTo(second))
            enableItem(second, true);
    }
}

// Turns one box into two flags, by type. For a signal save a tick sets m_saveParameters. For a
// parameters save that flag is always true, and a missing tick sets m_onlyParameters, so ticked
// gives true and false, unticked true and true.
void ZTSaveSignalDlg::OnSecondFile()
{
    const bool on = isItemChecked(ControlId{kSecondFile}) != 0;
    switch (typeId()) {
    case kTypeSignal:
        m_saveParameters = on;
        m_onlyParameters = false;
        break;
    case kTypeParameters:
        m_saveParameters = true;
        m_onlyParameters = !on;
        break;
    default:
        m_saveParameters = false;
        m_onlyParameters = true;
        break;
    }
}

void ZTSaveSignalDlg::OnChannelChange()
{
    // Stays -1 while there is no list, so the list pointer is used below only when it is set.
    const int selection = m_channels ? m_channels->GetCurSel() : -1;
    m_channel = selection >= 0 ? m_channels->GetItemData(selection) : ZTItemData{};
    // Cleared first so one channel's comment never carries over to the next. "All" keeps it empty,
    // as there is no single channel to read it from.
    m_comment.clear();
    const bool chosen = m_channel.IsChannel() || m_channel.code == -1;
    if (chosen && typeId() == kTypeSignal) {
        enableItem(ControlId{kComment}, true);
        if (m_channel.IsChannel())
            m_channel.channel->GetComment(&m_comment);
    } else {
        enableItem(ControlId{kComment}, false);
    }
    ShowComment(m_comment);
    UpdateMultipleRecordOptions();
}

void ZTSaveSignalDlg::OnCommentChange()
{
    if (m_showingComment)
        return;
    std::string text = itemText(ControlId{kComment});
    // A longer text is cut and written back, so the box and m_comment agree: 300 characters pasted
    // in leave the first 255 in both.
    if (text.size() > kMaxComment) {
        text.resize(kMaxComment);
        ShowComment(text);
    }
    m_comment = text;
}

// Hands over to the split-file save of the main window. The command is posted, not run here, so
// this dialog can end first, and it ends with Cancel so the caller does not also save the channel.
void ZTSaveSignalDlg::OnSplit()
{
    zt::ui::WindowHandle main = zt::ui::mainWindowHandle();
    // The application's main frame is preferred; the general main window handle is the fallback
    // when there is none.
    if (auto* app = zt::ui::Application::instance(); app && app->mainFrame())
        main = app->mainFrame()->handle();
    zt::ui::post(main, zt::ui::msg::Command, kSplitFileSaveCommand, 0);
    endDialog(zt::ui::kIdCancel);
}
