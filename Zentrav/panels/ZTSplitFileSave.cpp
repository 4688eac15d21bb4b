/*
 * Runs the dialog that saves a recording as a set of files, and starts the save itself. Handlers
 * go through Run, which reads the controls into the presenter (Pull), lets it take one step and
 * shows the result (Push); the counts, the preview and the warnings are worked out in the
 * presenter. The channel list behind the combo box tells SelectChannel which record to check and
 * Save what to write. Save turns the presenter's fields into a parameter block, and ZTSaveSplitSet
 * hands a copy of it to each channel it saves.
 */
#include "panels/ZTSplitFileSave.h"

#include <QWidget>

#include <ctime>
#include <mutex>

#include "engine/IDirectZentravControl.h"
#include "model/ZTCard.h"
#include "model/ZTChannel.h"
#include "model/ZTSystem.h"
#include "ui/controls.h"
#include "ui/dlgtemplate.h"
#include "uicore/uiservices.h"
#include "win/files.h"

namespace {

using zt::ui::ControlClass;
using zt::ui::ControlId;
using zt::ui::ControlTemplate;
namespace ws = zt::ui::ws;
namespace bs = zt::ui::bs;
namespace cs = zt::ui::cs;
namespace nc = zt::ui::nc;
using D = ZTSplitFileSave;

constexpr zt::ui::StringId kStrSaveFailed{33077};
constexpr std::uint32_t kChild = ws::Visible | ws::Child;
constexpr std::uint32_t kTab = kChild | ws::TabStop;

void RegisterTemplate()
{
    // Every dialog's constructor comes through here; the flag lets only the first one register the
    // template.
    static std::once_flag once;
    std::call_once(once, [] {
        zt::ui::DialogTemplate t;
        t.id = D::IDD;
        t.caption = "Split File Save";
        // The rectangles below share the units of this size. The button row ends at 266 + 14 = 280
        // of 286, so another row needs a greater height as well.
        t.dlu = QSize(300, 286);
        auto label = [](const char* text, int x, int y, int w) {
            // Labels share one id, so they cannot be addressed singly; texts that change at run
            // time need an id of their own. The 2 added to y centres an 8-high label on a 12-high
            // edit: at y 37 the label covers 39 to 47 and the edit 37 to 49.
            return ControlTemplate{ControlId{0xFFFF}, ControlClass::Static, {}, text, QRect(x, y + 2, w, 8), kChild};
        };
        auto edit = [](std::uint32_t id, int x, int y, int w, std::uint32_t style = 0) {
            return ControlTemplate{ControlId{id}, ControlClass::Edit, {}, {}, QRect(x, y, w, 12), kTab | style};
        };
        auto check = [](std::uint32_t id, const char* text, int x, int y, int w) {
            return ControlTemplate{ControlId{id}, ControlClass::CheckBox, {}, text, QRect(x, y, w, 10),
                                   kTab | bs::AutoCheckBox};
        };
        // Spins have no tab stop. The arrow keys reach them through the edit that onInitDialog
        // makes their buddy.
        auto spin = [](std::uint32_t id, int x, int y) {
            return ControlTemplate{ControlId{id}, ControlClass::UpDown, {}, {}, QRect(x, y, 10, 12),
                                   kChild | cs::UdsAlignRight | cs::UdsArrowKeys};
        };
        t.controls = {
            label("Save Files in Folder:", 7, 7, 100),
            edit(D::kFolder, 7, 19, 258),
            ControlTemplate{ControlId{D::kBrowse}, ControlClass::Button, {}, "...", QRect(270, 19, 23, 12), kTab},
            label("File Size in Samples:", 7, 37, 100),
            edit(D::kFileSize, 120, 37, 70, cs::EsNumber),
            spin(D::kFileSizeSpin, 190, 37),
            label("Number of Files per Folder:", 7, 53, 110),
            edit(D::kPerFolder, 120, 53, 70),
            spin(D::kPerFolderSpin, 190, 53),
            label("Files to be Created:", 7, 69, 100),
            edit(D::kFiles, 120, 69, 70, cs::EsReadOnly),
            label("File Prefix:", 7, 85, 100),
            edit(D::kFilePrefix, 120, 85, 173),
            label("Directory Prefix:", 7, 101, 100),
            edit(D::kDirectoryPrefix, 120, 101, 173),
            label("Channel:", 7, 117, 100),
            ControlTemplate{ControlId{D::kChannel}, ControlClass::Combo, {}, {}, QRect(120, 117, 173, 80),
                            kTab | ws::VScroll | cs::CbsDropDownList},
            check(D::kAppendChannel, "Append Channel Number to Directory Prefix", 7, 135, 286),
            ControlTemplate{ControlId{D::kCommentGroup}, ControlClass::Group, {}, "Comment (max XXX chars):",
                            QRect(7, 149, 286, 80), kChild},
            check(D::kCustom, "Custom", 14, 161, 50),
            edit(D::kCustomText, 66, 160, 220),
            check(D::kSequential, "Include Sequential File Number", 14, 176, 150),
            check(D::kIncludeDirectory, "Include Directory Prefix", 14, 189, 130),
            check(D::kIncludeFilePrefix, "Include File Prefix", 150, 189, 130),
            label("Sample:", 14, 205, 40),
            edit(D::kPreview, 56, 205, 230, cs::EsReadOnly),
            ControlTemplate{ControlId{D::kMultipleRecords}, ControlClass::Static, {},
                            "This is a MulRec capture and will be saved one record per file.",
                            QRect(7, 233, 286, 8), kChild},
            ControlTemplate{ControlId{D::kLowSpace}, ControlClass::Static, {},
                            "There may not be enough free space to save all files on the selected drive.",
                            QRect(7, 243, 286, 8), kChild},
            ControlTemplate{ControlId{D::kTooBig}, ControlClass::Static, {},
                            "The record size is too big for split file save. Use normal save option.",
                            QRect(7, 253, 286, 8), kChild},
            ControlTemplate{ControlId{D::kSave}, ControlClass::Button, {}, "Save", QRect(180, 266, 55, 14), kTab},
            ControlTemplate{ControlId{zt::ui::kIdCancel}, ControlClass::Button, {}, "Cancel",
                            QRect(238, 266, 55, 14), kTab},
        };
        zt::ui::registerDialogTemplate(std::move(t));
    });
}

// Gives the local time as text without spaces or colons, so that it can be part of a file or
// folder name. tm_year counts from 1900 and tm_mon from 0: the values 100 and 0 print as 2000-01.
std::string LocalTimeText()
{
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char text[64];
    std::snprintf(text, sizeof text, "%.4d-%.2d-%.2d_%.2d-%.2d-%.2d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

} // namespace

// Collects what the presenter needs to check a channel. Without a card or its control only the all
// flag and the record count are filled in, and the other fields keep their defaults.
ZTSplitChannelInfo ZTSplitChannelInfoOf(ZTChannel& channel, bool all)
{
    ZTSplitChannelInfo info;
    info.all = all;
    info.recordCount = channel.GetTotalRecordCount();
    ZTCard* card = channel.GetCard();
    IDirectZentravControl* control = card ? card->GetControl() : nullptr;
    if (!card || !control)
        return info;
    info.multipleRecords = card->IsMultipleRecordMode();
    // Raw samples, as the writers count them: what the committed capture holds before and after
    // the trigger, whatever SuperRes shows.
    const ZTBoardConfig& active = control->GetActiveConfig();
    // The sum is the length of one record: 1024 samples before the trigger and 4096 after it give
    // 5120.
    info.recordSize = active.GetPostTriggerSize() + control->GetCommonPreTrigger();
    // A reported width of 0 is raised to 1, so that sizes multiplied by it do not collapse to 0.
    info.bytesPerSample = static_cast<int32_t>(std::max<uint32_t>(active.GetBytesPerSample(), 1));
    return info;
}

ZTSplitSaveOutcome ZTSaveSplitSet(ZTSystem& system, ZTChannel* selected, const ZTSplitFileSaveParam& param)
{
    auto saveOne = [&](ZTChannel& channel) {
        // SaveSplitFiles gets a pointer and reports a cancel through the block, so each channel
        // works on a fresh copy; one channel's changes do not reach the next or the caller. A
        // false return counts as Failed before the cancel flag is looked at.
        ZTSplitFileSaveParam copy = param;
        if (!channel.SaveSplitFiles(&copy))
            return ZTSplitSaveOutcome::Failed;
        return copy.cancelled ? ZTSplitSaveOutcome::Cancelled : ZTSplitSaveOutcome::Saved;
    };
    // A channel named by the caller is saved as it is, without the tests the loop below makes.
    if (selected)
        return saveOne(*selected);
    // Only board channels have a record on the board; derived and zoom channels would have no
    // data to write or rewrite their board channel's folder.
    for (int i = 0; i < system.GetChannelCount(); ++i) {
        ZTChannel* channel = system.GetChannelAt(i);
        if (!channel || channel->GetKind() != ZTChannel::kKindHardware || !channel->IsActive() || !channel->HasData())
            continue;
        // The first channel that fails or is cancelled ends the set. If the second of three is
        // cancelled, the first has already been saved and the third is not tried.
        const ZTSplitSaveOutcome outcome = saveOne(*channel);
        if (outcome != ZTSplitSaveOutcome::Saved)
            return outcome;
    }
    // This is also the result when no channel passes the tests and nothing was written.
    return ZTSplitSaveOutcome::Saved;
}

ZTSplitFileSave::ZTSplitFileSave(ZTSystem* system, std::string defaultFolder, QWidget* parent, ZTSplitVolume volume)
    : zt::ui::Dialog(IDD, parent), m_system(system), m_defaultFolder(std::move(defaultFolder)),
      m_presenter(std::move(volume))
{
    // The base has been given only the id so far; the template must be registered before the
    // dialog is created from it.
    RegisterTemplate();
}

// Wraps one presenter step. Without the Pull, the Push afterwards would put the presenter's older
// text over what was just typed. A focus of 0 leaves the focus where it is; another id moves it to
// that control once the new values are shown.
template <class Step>
void ZTSplitFileSave::Run(Step&& step, std::uint32_t focus)
{
    Pull();
    step();
    Push();
    if (focus != 0)
        if (QWidget* w = item(focus))
            w->setFocus();
}

bool ZTSplitFileSave::onInitDialog()
{
    // Typed text reaches the counts only at the next event; the preview follows every edit.
    m_presenter.Open(m_defaultFolder, LocalTimeText());
    // Push without a Pull: the new controls are still empty, and reading them would wipe out the
    // values Open has just set.
    Push();
    // Replaces the template's caption, so the limit shown follows the presenter's constant.
    setItemText(ControlId{kCommentGroup},
                "Comment (max " + std::to_string(ZTSplitFileSavePresenter::kCommentLimit) + " chars):");
    if (auto* box = dynamic_cast<zt::ui::ComboBox*>(item(kChannel))) {
        if (m_system)
            m_system->FillChannelComboBox(&m_channels, true, true, false, true);
        // Entries are added in the order of m_channels, so an index in the box is also an index in
        // the list. SelectChannel relies on this, and sorting or skipping entries here would break
        // it.
        box->resetContent();
        for (const ZTMemoryComboList::Item& it : m_channels.items)
            box->addString(it.text);
        box->setCurSel(m_channels.GetCurSel() >= 0 ? m_channels.GetCurSel() : 0);
    }
    for (std::uint32_t id : {kFileSizeSpin, kPerFolderSpin})
        if (auto* spin = dynamic_cast<zt::ui::UpDown*>(item(id)))
            spin->setBuddy(item(id == kFileSizeSpin ? kFileSize : kPerFolder));

    // The two count fields are worked out when they lose the focus, not on each key, so a
    // half-typed number is not judged.
    onNotify(ControlId{kFileSize}, nc::EN_KILLFOCUS, [this] { Run([this] { m_presenter.UpdateCounts(); }); });
    onNotify(ControlId{kPerFolder}, nc::EN_KILLFOCUS, [this] { Run([this] { m_presenter.PerFolderLostFocus(); }); });
    onNotifyEx(ControlId{kFileSizeSpin}, nc::UDN_DELTAPOS, [this](zt::ui::Notify& n) {
        // Only the sign of delta matters: -1 and -5 both make one step. The focus goes to the
        // edit, so leaving it later runs the lost-focus handler as after typing.
        Run([&] { m_presenter.SpinFileSize(n.delta < 0); }, kFileSize);
        n.result = 1; // the edit holds the value, not the spin's position
    });
    onNotifyEx(ControlId{kPerFolderSpin}, nc::UDN_DELTAPOS, [this](zt::ui::Notify& n) {
        Run([&] { m_presenter.SpinPerFolder(n.delta < 0); }, kPerFolder);
        n.result = 1;
    });
    onNotify(ControlId{kChannel}, nc::CBN_SELCHANGE, [this] { SelectChannel(); });
    for (std::uint32_t id : {kFilePrefix, kDirectoryPrefix, kCustomText})
        onNotify(ControlId{id}, nc::EN_CHANGE, [this] {
            // Push itself changes these edits. Without the flag, a change in the middle of Push
            // would start another Run, whose Pull would read controls not yet written and
            // overwrite the presenter's new values with old ones.
            if (!m_pushing)
                Run([this] { m_presenter.UpdatePreview(); });
        });
    // Comes last because it needs the filled combo box; it makes the first check of the chosen
    // channel and sets the state of the Save button.
    SelectChannel();
    return true;
}

void ZTSplitFileSave::SelectChannel()
{
    auto* box = dynamic_cast<zt::ui::ComboBox*>(item(kChannel));
    const int index = box ? box->getCurSel() : -1;
    // Save takes the channel from the list, not from the box, so the list's selection has to
    // follow every change.
    m_channels.SetCurSel(index);
    const ZTItemData data = m_channels.GetItemData(index);
    ZTChannel* channel = data.channel;
    // An entry that is no channel and has code -1 stands for all channels; Save makes the same
    // test on the code.
    const bool all = !data.IsChannel() && data.code == -1;
    if (all) // the first real channel stands in for every channel in the checks
        for (const ZTMemoryComboList::Item& it : m_channels.items)
            if (it.data.IsChannel()) {
                channel = it.data.channel;
                break;
            }
    // With no channel to check, only saving is switched off. The Pull comes first so that the Push
    // leaves typed text as it is.
    if (!channel) {
        Pull();
        m_presenter.saveEnabled = false;
        Push();
        return;
    }
    Run([&] { m_presenter.SelectChannel(ZTSplitChannelInfoOf(*channel, all)); }, kChannel);
}

bool ZTSplitFileSave::onCommand(std::uint32_t id)
{
    switch (id) {
    case kBrowse: {
        zt::ui::UiServices* ui = zt::ui::uiServices();
        // A missing UI service and a folder dialog closed without a choice end alike: chosen is
        // empty and the folder stays.
        const auto chosen = ui ? ui->browseFolder("Split File Save Directory", itemText(ControlId{kFolder}))
                               : std::nullopt;
        if (chosen) {
            // The folder has to be in the control before Run, because Run's Pull takes it from
            // there; setting only the presenter's field would be undone.
            setItemText(ControlId{kFolder}, *chosen);
            Run([this] { m_presenter.UpdateCounts(); });
        }
        return true;
    }
    // These are automatic check boxes, so Pull already reads the new tick. The Push that follows
    // also enables or disables the custom text for kCustom.
    case kCustom:
    case kSequential:
    case kIncludeDirectory:
    case kIncludeFilePrefix:
        Run([this] { m_presenter.UpdatePreview(); });
        return true;
    case kSave:
        Save();
        return true;
    default:
        return zt::ui::Dialog::onCommand(id);
    }
}

void ZTSplitFileSave::Save()
{
    // Brings the counts up to date with the controls before the space question and the parameters
    // are made from them.
    Run([this] { m_presenter.UpdateCounts(); });
    // An empty question means there is nothing to ask. Any answer but Yes returns with the dialog
    // still open, so the settings can be changed.
    const std::string question = m_presenter.SpaceQuestion();
    if (!question.empty() && zt::ui::messageBox(question, std::string(), zt::ui::BoxButtons::YesNo,
                                                zt::ui::BoxIcon::Question) != zt::ui::IDYES)
        return;
    const ZTSplitFileSaveParam param = m_presenter.MakeParam();
    ZTItemData data = m_channels.GetItemData(m_channels.GetCurSel());
    ZTSplitSaveOutcome outcome = ZTSplitSaveOutcome::Failed;
    // Clears what an earlier write may have left, so that a reason shown below belongs to this
    // save.
    zt::win::clearFileWriteFailure();
    // A null channel makes ZTSaveSplitSet go through the whole system. Without a system, or with
    // an entry of another kind, nothing is tried and the outcome stays Failed.
    if (m_system && (data.IsChannel() || data.code == -1))
        outcome = ZTSaveSplitSet(*m_system, data.channel, param);
    // The dialog ends whatever the outcome. Only a failure is then reported; a cancelled save ends
    // without a message.
    endDialog(zt::ui::kIdOk);
    // The file whose write failed and the system's reason, when a write was what failed.
    const std::optional<zt::win::FileWriteFailure> failure = zt::win::lastFileWriteFailure();
    if (outcome == ZTSplitSaveOutcome::Failed)
        zt::ui::messageBox(zt::ui::findString(kStrSaveFailed).value_or("Fail to save signal file") +
                           (failure ? "\n" + failure->text() : std::string()));
}

// Copies the controls into the presenter as raw text, leaving it to the presenter to make numbers
// of them. The preview is not read, since it is output only.
void ZTSplitFileSave::Pull()
{
    ZTSplitFileSavePresenter& p = m_presenter;
    p.folder = itemText(ControlId{kFolder});
    p.fileSize = itemText(ControlId{kFileSize});
    p.perFolder = itemText(ControlId{kPerFolder});
    p.files = itemText(ControlId{kFiles});
    p.filePrefix = itemText(ControlId{kFilePrefix});
    p.directoryPrefix = itemText(ControlId{kDirectoryPrefix});
    p.customText = itemText(ControlId{kCustomText});
    // Only the state 1 counts as ticked; any other value reads as false.
    p.appendChannel = isItemChecked(ControlId{kAppendChannel}) == 1;
    p.includeDirectory = isItemChecked(ControlId{kIncludeDirectory}) == 1;
    p.includeSequential = isItemChecked(ControlId{kSequential}) == 1;
    p.custom = isItemChecked(ControlId{kCustom}) == 1;
    p.includeFilePrefix = isItemChecked(ControlId{kIncludeFilePrefix}) == 1;
}

void ZTSplitFileSave::Push()
{
    const ZTSplitFileSavePresenter& p = m_presenter;
    m_pushing = true;
    // Writes a text only when it differs. While the operator types a prefix, Pull has just read
    // the same text, so the edit is left alone and its cursor does not jump.
    auto put = [this](std::uint32_t id, const std::string& text) {
        if (itemText(ControlId{id}) != text)
            setItemText(ControlId{id}, text);
    };
    put(kFolder, p.folder);
    put(kFileSize, p.fileSize);
    put(kPerFolder, p.perFolder);
    put(kFiles, p.files);
    put(kFilePrefix, p.filePrefix);
    put(kDirectoryPrefix, p.directoryPrefix);
    put(kCustomText, p.customText);
    put(kPreview, p.preview);
    // This is the one check box written back. The others go from control to presenter only, so a
    // step that changed one of them would not show and the next Pull would undo it.
    checkItem(ControlId{kAppendChannel}, p.appendChannel ? 1 : 0);
    enableItem(ControlId{kAppendChannel}, p.appendChannelEnabled);
    enableItem(ControlId{kFileSize}, p.fileSizeEnabled);
    // The spin follows its edit, so a locked file size cannot be stepped either.
    enableItem(ControlId{kFileSizeSpin}, p.fileSizeEnabled);
    enableItem(ControlId{kCustomText}, p.custom);
    showItem(ControlId{kMultipleRecords}, p.showMultipleRecords);
    showItem(ControlId{kLowSpace}, p.showLowSpace);
    showItem(ControlId{kTooBig}, p.showTooBig);
    enableItem(ControlId{kSave}, p.saveEnabled);
    // Cleared only after the last write, so that changes caused by any of the writes above are
    // still ignored.
    m_pushing = false;
}
