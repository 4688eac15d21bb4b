// The data-object headers come before any Qt header: Qt's keyword macros break them.
#include "com/bstr.h"
#include "com/unknown.h"
#include "vornbuffer.h"
#include "vornglobal.h"

#include "panels/ZTDialogNewChannelMultiFileAb.h"

#include <cstdio>
#include <mutex>

#include <QFile>
#include <QTreeWidgetItem>

#include "model/ChannelAutoSaveInfo.h"
#include "model/ZTChannel.h"
#include "model/ZTMultiFileChannel.h"
#include "model/ZTSystem.h"
#include "panels/ZTComboBoxList.h"
#include "panels/ZTPanelControls.h"
#include "ui/controls.h"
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
using P = ZTDialogNewChannelMultiFileAb;

constexpr std::uint32_t kChild = ws::Visible | ws::Child;
constexpr std::uint32_t kTab = kChild | ws::TabStop;

constexpr zt::ui::StringId kStrSourceColumn{32948};
constexpr zt::ui::StringId kStrDestColumn{32949};
constexpr zt::ui::StringId kStrRecordsColumn{32950};
constexpr zt::ui::StringId kStrNoMultiFileSet{124};
constexpr zt::ui::StringId kStrProceedSplitLoad{57610};

// Gives the registered text of the id, or the fallback when there is none.
std::string Text(zt::ui::StringId id, const char* fallback) { return zt::ui::findString(id).value_or(fallback); }

void RegisterTemplate()
{
    // Both kinds of playback pane share this template, so it is registered once however many panes
    // are built.
    static std::once_flag once;
    std::call_once(once, [] {
        ZTRegisterPanelControls();
        zt::ui::DialogTemplate t;
        t.id = kZTPlaybackPaneTemplate;
        t.kind = zt::ui::DialogKind::Child;
        t.dlu = QSize(168, 135);
        // The last control, kDestCombo, lacks ws::Visible: it is created hidden and serves as the
        // store of free channel numbers behind destList_.
        t.controls = {
            ControlTemplate{ControlId{0xFFFF}, ControlClass::Static, {}, "&Directory", QRect(4, 4, 80, 8), kChild},
            ControlTemplate{ControlId{P::kFolderEdit}, ControlClass::Edit, {}, {}, QRect(4, 14, 138, 12),
                            kTab | ws::Border},
            ControlTemplate{ControlId{P::kBrowseButton}, ControlClass::Button, {}, "...", QRect(146, 14, 18, 12), kTab},
            ControlTemplate{ControlId{0xFFFF}, ControlClass::Static, {}, "File &Prefix", QRect(4, 32, 44, 8), kChild},
            ControlTemplate{ControlId{P::kPrefixEdit}, ControlClass::Edit, {}, {}, QRect(50, 30, 50, 12),
                            kTab | ws::Border},
            ControlTemplate{ControlId{P::kSearchButton}, ControlClass::Button, {}, "&Search", QRect(114, 29, 50, 14),
                            kTab},
            ControlTemplate{ControlId{P::kSetList}, ControlClass::ListView, {}, {}, QRect(4, 48, 160, 83),
                            kTab | ws::Border | cs::LvsReport | cs::LvsSingleSel},
            ControlTemplate{ControlId{P::kDestCombo}, ControlClass::Combo, {}, {}, QRect(4, 48, 60, 80),
                            ws::Child | cs::CbsDropDownList},
        };
        zt::ui::registerDialogTemplate(std::move(t));
    });
}

// The edits hold file names: the local 8-bit encoding on the model's side.
std::string EditPath(const zt::ui::Edit* edit) { return QFile::encodeName(edit->text()).toStdString(); }

} // namespace

// splitMode sets the separator here, and later decides which sets Scan lists and whether
// MakeChannel asks before loading.
ZTDialogNewChannelMultiFileAb::ZTDialogNewChannelMultiFileAb(bool splitMode, std::uint32_t helpContext,
                                                             QWidget* parent)
    : ZTDialogNewPane(kZTPlaybackPaneTemplate, parent), splitMode_(splitMode), separator_(splitMode ? '_' : '.')
{
    RegisterTemplate();
    setHelpContext(helpContext);
}

ZTDialogNewChannelMultiFileAb::~ZTDialogNewChannelMultiFileAb() = default;

void ZTDialogNewChannelMultiFileAb::bindControls()
{
    list_ = bind<zt::ui::ListView>(kSetList);
    destCombo_ = bind<zt::ui::ComboBox>(kDestCombo);
    folderEdit_ = bind<zt::ui::Edit>(kFolderEdit);
    prefixEdit_ = bind<zt::ui::Edit>(kPrefixEdit);
}

// The starting folder and prefix go into the edits before their notifications are hooked.
// destList_ has to be filled before the closing Scan, because AddRow takes each row's channel
// number from it.
bool ZTDialogNewChannelMultiFileAb::onInitDialog()
{
    ApplyDialogFont();
    InitialFolderAndPrefix(&folder_, &prefix_);
    WriteEdits();
    list_->insertColumn(0, {Text(kStrSourceColumn, "Source Channel"), 90});
    list_->insertColumn(1, {Text(kStrDestColumn, "Dest Channel"), 80});
    list_->insertColumn(2, {Text(kStrRecordsColumn, "# of Records"), 80});
    list_->setCheckBoxes(true);
    // The tip is the path of the row's first file. The bounds test matters while AddRow runs, when
    // the list already has a row whose set is not yet in sets_.
    list_->setInfoTip([this](int row) {
        return row >= 0 && static_cast<std::size_t>(row) < sets_.size() ? sets_[static_cast<std::size_t>(row)].firstFile
                                                                         : std::string();
    });
    destList_ = std::make_unique<ZTComboBoxList>(destCombo_);
    if (ZTSystem* system = ActiveSystem())
        system->FillFreeChannelNumberComboBox(destList_.get());

    for (std::uint32_t id : {kFolderEdit, kPrefixEdit}) {
        // Typing makes the rows out of date, so they go at once, while the new scan waits until
        // the edit loses the focus. Text written by WriteEdits does not count as typing.
        onNotify(ControlId{id}, nc::EN_CHANGE, [this] {
            if (!writingEdits_)
                ClearRows();
        });
        onNotify(ControlId{id}, nc::EN_KILLFOCUS, [this] { OnEditLeft(); });
    }
    // Search scans even when neither edit has changed, so files that have appeared on disk since
    // the last scan show up.
    on(zt::ui::CommandId{kSearchButton}, [this] {
        ReadEdits();
        Scan();
    });
    on(zt::ui::CommandId{kBrowseButton}, [this] { OnBrowse(); });
    Scan();
    return true;
}

// The flag has to span both setText calls, as each may raise EN_CHANGE and so clear the rows.
void ZTDialogNewChannelMultiFileAb::WriteEdits()
{
    writingEdits_ = true;
    folderEdit_->setText(QFile::decodeName(QByteArray::fromStdString(folder_)));
    prefixEdit_->setText(QFile::decodeName(QByteArray::fromStdString(prefix_)));
    writingEdits_ = false;
}

bool ZTDialogNewChannelMultiFileAb::ReadEdits()
{
    const std::string folder = EditPath(folderEdit_), prefix = EditPath(prefixEdit_);
    // The comparison must come before the assignments below, or no change would ever be seen and
    // OnEditLeft would not scan.
    const bool changed = folder != folder_ || prefix != prefix_;
    folder_ = folder;
    prefix_ = prefix;
    return changed;
}

void ZTDialogNewChannelMultiFileAb::OnEditLeft()
{
    if (ReadEdits())
        Scan();
}

void ZTDialogNewChannelMultiFileAb::OnBrowse()
{
    zt::ui::UiServices* ui = zt::ui::uiServices();
    // Without UI services the result is the same as a cancelled choice: folder, edits and rows
    // stay as they are.
    const std::optional<std::string> chosen = ui ? ui->browseFolder("Select Directory", folder_) : std::nullopt;
    if (!chosen)
        return;
    // WriteEdits copies from folder_, so the member is set first. The rows of the old folder then
    // go, and Search lists the new one.
    folder_ = *chosen;
    WriteEdits();
    ClearRows();
}

// The rows and sets_ are emptied together, because a row number is also the index into sets_.
void ZTDialogNewChannelMultiFileAb::ClearRows()
{
    sets_.clear();
    if (list_)
        list_->deleteAllItems();
}

// The AutoSave pane lists auto-save sets first and split-file sets after them; the SplitFile pane
// lists only the latter. The old rows go first, so a second scan does not append to them.
void ZTDialogNewChannelMultiFileAb::Scan()
{
    zt::ui::WaitCursor wait;
    ClearRows();
    if (!splitMode_)
        for (const ZTPlaybackSet& set :
             ZTScanAutoSaveSets(folder_, prefix_, ZTAutoSaveIndexDigits(ChannelAutoSaveInfo::kMaxRecords)))
            AddRow(set);
    for (const ZTPlaybackSet& set : ZTScanSplitFileSets(folder_, prefix_))
        AddRow(set);
}

// The list row, the index in sets_ and the index of the free number are one and the same: row 2
// shows the third free number. A row past the last free number gets none, and CreateChannel passes
// over it.
void ZTDialogNewChannelMultiFileAb::AddRow(const ZTPlaybackSet& set)
{
    const int row = list_->insertItem(list_->topLevelItemCount(), std::string());
    // Names on disk are bytes in the local encoding, not model text.
    if (QTreeWidgetItem* item = list_->topLevelItem(row))
        item->setText(0, QFile::decodeName(QByteArray::fromStdString(set.name)));
    if (destList_ && row < destList_->GetCount()) {
        list_->setItemText(row, 1, destList_->GetText(row));
        list_->setItemData64(row, destList_->GetItemData(row).code);
    }
    list_->setItemText(row, 2, std::to_string(set.files));
    list_->setCheck(row, true);
    sets_.push_back(set);
}

// The caller owns the channel returned. Null means that a box has told the reason or that the
// operator declined the load, so the caller adds no message of its own.
ZTChannel* ZTDialogNewChannelMultiFileAb::MakeChannel(ZTSystem* system, const ZTPlaybackSet& set)
{
    if (set.kind == ZTPlaybackSet::Kind::AutoSave)
        return new ZTChannel83DosFlat(system, set.firstFile, set.mask, set.folder);

    // The set may have changed since the scan: look again before loading.
    ZTChannelLongNameTree probe(set.folder);
    std::string first;
    probe.GetFileName(&first, 0, true);
    if (first.empty()) {
        zt::ui::messageBox(Text(kStrNoMultiFileSet, "This folder does not contain a Multi File record set.\n"
                                                    "Maybe you should select one of it's subfolders."));
        return nullptr;
    }
    // Only the SplitFile pane loads the first file to learn its sample count and then asks. A
    // split-file set listed in the AutoSave pane loads without the question.
    if (splitMode_) {
        IGlobal* global = ZTGetViewServices().GetGlobalObject();
        ComPtr<IVornBuffer> buffer;
        std::int64_t size = 0;
        const auto name = zt::com::bstrFromPath(first);
        // The tests run from left to right, each one guarding the next: the global object and the
        // converted name must exist before LoadBuffer, and the buffer before get_Size.
        if (!global || !name || FAILED(global->LoadBuffer(name->get(), buffer.put())) || !buffer ||
            FAILED(buffer->get_Size(&size))) {
            zt::ui::messageBox(ztnew::kStrCannotLoad);
            return nullptr;
        }
        // The buffer was needed only for its size, so this reference is given up before the
        // question and the real load.
        buffer = nullptr;
        char question[256];
        // The format may come from the string table, so a registered text must keep two %d in this
        // order: file count, then samples per file. Text beyond 255 characters is cut off.
        std::snprintf(question, sizeof question,
                      Text(kStrProceedSplitLoad, "This set of SplitFiles contains:  \n\n%d\tFiles \n"
                                                 "%d\tSamples per file \n\nProceed with load?")
                          .c_str(),
                      probe.GetFileCount(), static_cast<int>(size));
        if (zt::ui::messageBox(question, {}, zt::ui::BoxButtons::YesNo, zt::ui::BoxIcon::Question) != zt::ui::IDYES)
            return nullptr;
    }
    return new ZTChannelLongNameTree(system, set.folder, first);
}

// Each checked row is handled by itself, so one that fails does not stop those after it. The edits
// are read only to bring folder_ and prefix_ up to date; the rows carry their own folder.
ZTNewResult ZTDialogNewChannelMultiFileAb::CreateChannel()
{
    ReadEdits();
    ZTSystem* system = ActiveSystem();
    if (!system)
        return ZTNewResult::Nothing;
    int created = 0;
    bool toldFull = false;
    for (int row = 0; row < static_cast<int>(sets_.size()); ++row) {
        if (!list_->getCheck(row))
            continue;
        // With three free numbers, rows 0 to 2 pass and checked rows from 3 on are skipped.
        // toldFull limits the box to one for the whole run.
        if (!destList_ || row >= destList_->GetCount()) {
            // No free number is left for this set.
            if (!toldFull)
                zt::ui::messageBox(ztnew::kStrNoFreeNumber);
            toldFull = true;
            continue;
        }
        ZTChannel* channel = MakeChannel(system, sets_[static_cast<std::size_t>(row)]);
        if (!channel)
            continue;
        const int number = static_cast<int>(destList_->GetItemData(row).code);
        // The tests stop at the first failure, so a channel without data or records never asks for
        // a number. The channel is deleted here even after a false AddChannel, which therefore
        // must not keep the pointer in that case; after success it is left to the system.
        if (!channel->HasData() || channel->GetRecordCount() == 0 || !channel->SetNumber(number) ||
            !system->AddChannel(channel, ZTSystem::kFirstDisplay, true)) {
            delete channel;
            zt::ui::messageBox(ztnew::kStrCannotLoad);
            continue;
        }
        ++created;
    }
    return created > 0 ? ZTNewResult::Created : ZTNewResult::Nothing;
}
