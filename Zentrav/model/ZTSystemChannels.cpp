// The operator's commands on a system's channel list (Load Channel, Save Channel, New math
// channel, Delete, Colour) and the channel lists the dialogs show.
#include "model/ZTSystem.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "engine/IDirectZentravBuffer.h"
#include "engine/IDirectZentravControl.h"
#include "engine/ZTQuaddleWaitDialog.h"
#include "model/ZTChannel.h"
#include "model/ZTComboList.h"
#include "model/ZTFileHelpers.h"
#include "uicore/uiservices.h"

namespace fs = std::filesystem;

namespace {

// String-table ids. Each one goes through Text or Text1 with an English fallback at the call site,
// so a message still appears when the lookup finds nothing. The saving text below is a plain
// number instead because the wait dialog takes it directly.
constexpr zt::ui::StringId kStrTooManyChannels{33032};
constexpr zt::ui::StringId kStrHardwareChannel{33033};
constexpr zt::ui::StringId kStrRemoveChannel{33034};
constexpr zt::ui::StringId kStrRemoveDependents{33035};
constexpr zt::ui::StringId kStrNotSignalFile{33044};
constexpr zt::ui::StringId kStrNoFolderEntries{33151};
constexpr uint32_t kStrSavingSplitRecords = 59405;

// Channels the adding commands leave room for below the system's limit (board and zoom channels).
constexpr int kAddLimit = 64;
// How long a split-record save waits for the board to fetch one record.
constexpr auto kRecordWait = std::chrono::seconds(5);
// The wait loop pumps messages once per slice, so the slice also bounds how long a cancel goes
// unnoticed: about 10 ms, not the full 5 s.
constexpr auto kRecordWaitSlice = std::chrono::milliseconds(10);

std::string Text(zt::ui::StringId id, const char* fallback) { return zt::ui::findString(id).value_or(fallback); }

// Replaces every "%1" with `arg`. The search resumes behind the inserted text, so an `arg` that
// itself contains "%1" is not expanded again and the loop ends.
std::string Text1(zt::ui::StringId id, const char* fallback, const std::string& arg)
{
    std::string text = Text(id, fallback);
    for (size_t at = text.find("%1"); at != std::string::npos; at = text.find("%1", at + arg.size()))
        text.replace(at, 2, arg);
    return text;
}

void TooManyChannels()
{
    zt::ui::messageBox(Text(kStrTooManyChannels, "You can't add any more channels  to the system."));
}

// One counter for the whole program, built on the first call. While it is empty, the split-record
// save asks GetFreeFolderEntryCount instead.
std::function<int32_t(const std::string&)>& FreeEntryCounter()
{
    static std::function<int32_t(const std::string&)> counter;
    return counter;
}

// The folder a chosen path lies in ("" for a bare name).
std::string FolderOf(const std::string& path) { return fs::path(path).parent_path().string(); }

// `path` with `number` between its file name's stem and its extension, so a dot in a folder name
// never splits it.
std::string NumberedPath(const std::string& path, long number, int digits)
{
    const fs::path p(path);
    char text[32];
    // `digits` is a minimum width: number 7 with 2 digits turns "wave.sig" into "wave07.sig",
    // while 123 keeps all three digits.
    std::snprintf(text, sizeof text, "%0*ld", digits, number);
    fs::path name = p.stem();
    name += text;
    name += p.extension();
    return (p.parent_path() / name).string();
}

} // namespace

// ---- dialogs: nobody to ask without a main window ------------------------------------------------

bool IZTSystemServices::RunSaveSignalDialog(const ZTSaveSignalRequest&, ZTSaveSignalChoice*) { return false; }

std::vector<std::string> IZTSystemServices::RunOpenSignalDialog(const std::string&) { return {}; }

bool IZTSystemServices::RunNewChannelDialog(uint32_t, uint32_t) { return false; }

// Turns the header probe into one of three answers. `part` is filled here when the whole file fits
// the budget; otherwise the partial-load dialog is handed it to fill.
ZTSignalFilePart ZTChooseSignalFilePart(const std::string& path, ZTPartialLoadSelection* part)
{
    IZTSystemServices& services = ZTGetSystemServices();
    int64_t pre = 0;
    int64_t post = 0;
    int32_t records = 0;
    if (ProbeSignalFileHeader(path, services.GetSampleMemoryBudget(), &pre, &post, &records)) {
        *part = {0, records, pre, post};
        return ZTSignalFilePart::Load;
    }
    // A failed probe has two meanings, told apart by the record count: below one there is nothing
    // to load, otherwise the file is readable but over the budget and the operator chooses a part.
    if (records < 1)
        return ZTSignalFilePart::NotSignalFile;
    return services.RunPartialLoad(records, pre, post, part) ? ZTSignalFilePart::Load : ZTSignalFilePart::Cancelled;
}

// ---- Save Channel ----------------------------------------------------------------------------------

void ZTSystem::SetFreeFolderEntryCounter(std::function<int32_t(const std::string&)> counter)
{
    FreeEntryCounter() = std::move(counter);
}

// Asks the dialog first, then builds a list of file and channel pairs, then writes them in one
// loop, so a single save and "All" share the same writing code.
void ZTSystem::SaveChannel(ZTChannel* channel)
{
    if (!channel)
        return;
    // The selection moves before the dialog opens and stays moved after Cancel. It is also the
    // channel saved when the dialog's answer names none.
    m_selectedChannel = channel;
    IZTSystemServices& services = ZTGetSystemServices();
    if (m_lastSaveFolder.empty())
        m_lastSaveFolder = services.GetDefaultSavePath();

    ZTSaveSignalRequest request;
    request.folder = m_lastSaveFolder;
    request.system = this;
    request.channel = channel;
    request.deepMemory = channel->IsDeepMemory();
    request.decimated = channel->IsDecimated();
    ZTSaveSignalChoice choice;
    if (!services.RunSaveSignalDialog(request, &choice))
        return;
    ZTChannel* target = choice.channel ? choice.channel : m_selectedChannel;
    m_lastSaveFolder = FolderOf(choice.path);

    std::vector<std::pair<std::string, ZTChannel*>> files;
    if (choice.all) {
        // Walks a copy of the list, so a call that changes m_channels cannot invalidate the
        // iteration.
        for (ZTChannel* c : std::vector<ZTChannel*>(m_channels)) {
            if (!c->IsActive() || !c->HasData())
                continue;
            // "All" comes with an empty comment unless the operator typed one: each channel then
            // keeps its own.
            if (!choice.comment.empty())
                c->SetComment(choice.comment);
            const std::string name = c->GetName();
            // Skips the three characters of "Ch ": "Ch 05" gives 5 and the file suffix "05". A
            // name of three characters or fewer gives 0.
            const long number = name.size() > 3 ? std::strtol(name.c_str() + 3, nullptr, 10) : 0;
            files.emplace_back(NumberedPath(choice.path, number, 2), c);
        }
    } else if (target) {
        files.emplace_back(choice.path, target);
    }

    const bool ascii = choice.type == ZTSaveSignalChoice::Type::Ascii;
    for (const auto& [file, c] : files) {
        // A single save takes the comment exactly as answered, so an empty one clears the old
        // text. It is set before the file is written.
        if (!choice.all)
            c->SetComment(choice.comment);
        // The cached record count is as fresh as the last look at the buffer.
        if (c->TryLockAndGetInfo())
            c->UnlockBuffer(ZTChannel::kLockShared);
        const int records = c->GetTotalRecordCount();
        // Splitting needs at least two records; a single record goes to the chosen path without a
        // number.
        if (!choice.splitRecords || records <= 1) {
            if (ascii)
                c->ExportAscii(file, choice.timeColumn ? ZTChannel::kAsciiTimeColumn : 1, choice.format);
            else
                c->SaveSignalFile(file, 0, choice.saveWfp, choice.wfpOnly);
        } else {
            SaveSplitRecords(c, file, choice, records);
        }
    }
}

// Returns true once the record is there, and false for both a cancel and the timeout. The caller
// tells these apart by asking the dialog again. The deadline uses the steady clock, so setting the
// system time cannot stretch or cut the wait.
bool ZTSystem::WaitForRecord(ZTChannel* channel, int record, const ZTQuaddleWaitDialog& dialog)
{
    const auto deadline = std::chrono::steady_clock::now() + kRecordWait;
    while (!channel->IsRecordFetched(record)) {
        // This loop blocks the calling thread, so without pumping, the dialog could not react to
        // the operator.
        ZTQuaddleWaitDialog::PumpMessages();
        if (!dialog.ShouldContinue() || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kRecordWaitSlice);
    }
    return true;
}

// Writes one numbered file per record by making each record current in turn, waiting for it and
// saving it. The channel's current record is put back afterwards, however the loop ends.
void ZTSystem::SaveSplitRecords(ZTChannel* channel, const std::string& path, const ZTSaveSignalChoice& choice,
                                int records)
{
    // Declared before the dialog that gets its address: locals are destroyed in reverse order, so
    // the flag outlives the dialog.
    int keepGoing = 1;
    ZTQuaddleWaitDialog dialog(&keepGoing, kStrSavingSplitRecords, -1);
    std::string folder = FolderOf(path);
    if (folder.empty())
        folder = ".";
    // Checked for the whole series before the first file is written, so a folder that is too full
    // gets none of them. Exactly `records` free entries are enough.
    const int32_t free = FreeEntryCounter() ? FreeEntryCounter()(folder) : GetFreeFolderEntryCount(folder);
    if (free < records) {
        dialog.Close();
        zt::ui::messageBox(Text(kStrNoFolderEntries,
                                "The selected destination does not have enough space \nfor the requested number of "
                                "files. \nAborting this Split Record Save.\nPlease use Split File save or choose "
                                "another destination."));
        return;
    }
    const int remembered = channel->GetCurrentRecord();
    // The width comes from the record count: 120 records give 3 digits, so the files run from 001
    // to 120 and sort by name in record order.
    const int digits = static_cast<int>(std::to_string(records).size());
    const bool ascii = choice.type == ZTSaveSignalChoice::Type::Ascii;
    for (int record = 0; record < records; ++record) {
        channel->SetCurrentRecord(record, 1);
        if (!WaitForRecord(channel, record, dialog)) {
            // If the dialog still wants to continue, the wait ended by timeout and the operator is
            // told why. A cancel ends without a message.
            if (dialog.ShouldContinue()) {
                char text[160];
                std::snprintf(text, sizeof text,
                              "Record %d did not arrive from the board in time.\nThe split record save of %s "
                              "stopped; the files already written are kept.",
                              record + 1, channel->GetName().c_str());
                zt::ui::messageBox(text);
            }
            break;
        }
        // Records count from 0 in the code but from 1 in file names and messages.
        const std::string file = NumberedPath(path, record + 1, digits);
        // The extra waveform-parameter file is requested with the first record only, so a series
        // gets one and not one per record.
        const bool ok = ascii ? channel->ExportAscii(file,
                                                     (choice.timeColumn ? ZTChannel::kAsciiTimeColumn : 1) |
                                                         ZTChannel::kAsciiCurrentRecord,
                                                     choice.format)
                              : channel->SaveSignalFile(file, 1, choice.saveWfp && record == 0, choice.wfpOnly);
        // The 64-bit product cannot overflow, which an int would do past some 21 million records.
        // Record index 2 of 8 gives 3 * 100 / 8 = 37 percent.
        dialog.SetProgress(static_cast<int>((int64_t{record} + 1) * 100 / records));
        ZTQuaddleWaitDialog::PumpMessages();
        // With parameters only, the first pass is the whole job. A failed write also ends the
        // series.
        if (!dialog.ShouldContinue() || choice.wfpOnly || !ok)
            break;
    }
    channel->SetCurrentRecord(remembered, 0);
    dialog.Close();
}

// ---- Load Channel ----------------------------------------------------------------------------------

void ZTSystem::LoadChannel(zt::ui::View* target)
{
    if (GetChannelCount() >= kAddLimit) {
        TooManyChannels();
        return;
    }
    IZTSystemServices& services = ZTGetSystemServices();
    if (m_lastSignalFolder.empty())
        m_lastSignalFolder = services.GetDefaultLoadPath();
    const std::vector<std::string> paths = services.RunOpenSignalDialog(m_lastSignalFolder);
    for (const std::string& path : paths) {
        // Checked again for each file because every load adds a channel: with 62 channels and
        // three files chosen, two load and the third is refused.
        if (GetChannelCount() >= kAddLimit) {
            TooManyChannels();
            return;
        }
        ZTPartialLoadSelection part;
        const ZTSignalFilePart answer = ZTChooseSignalFilePart(path, &part);
        if (answer == ZTSignalFilePart::NotSignalFile) {
            std::string message = Text(kStrNotSignalFile, "<%s> is not a Zentrav signal file.");
            // The path is inserted as plain text, not through a printf format, so a percent sign
            // in a file name does no harm.
            if (size_t at = message.find("%s"); at != std::string::npos)
                message.replace(at, 2, path);
            zt::ui::messageBox(message);
        }
        // A rejected or cancelled file is skipped and the remaining ones are still tried.
        if (answer != ZTSignalFilePart::Load)
            continue;
        auto* channel = new ZTChannel(this, path, part.firstRecord, part.recordCount, part.preTrigger, part.postTrigger);
        // A channel without records is never offered to the system. Until AddChannel accepts it,
        // the channel belongs to this function, which must delete it on failure. The failure also
        // ends the loop, but channels loaded earlier stay.
        if (channel->GetRecordCount() < 1 || !AddChannel(channel, target ? target : kFirstDisplay, true)) {
            delete channel;
            zt::ui::messageBox(Text(kZTStrCannotLoadChannel, "Cannot load channel."));
            return;
        }
    }
    if (!paths.empty())
        m_lastSignalFolder = FolderOf(paths.front());
    // Also reached after Cancel, since an empty path list just skips the loop.
    SetStatusWord(kInitialStatusWord);
}

// ---- New, Delete, Colour ---------------------------------------------------------------------------

void ZTSystem::NewMathChannel()
{
    if (GetChannelCount() >= kAddLimit) {
        TooManyChannels();
        return;
    }
    ZTGetSystemServices().RunNewChannelDialog(1, 1);
}

void ZTSystem::DeleteSelectedChannel()
{
    ZTChannel* channel = m_selectedChannel;
    if (!channel)
        return;
    // The card owns its channels, so they cannot be deleted from here.
    if (channel->GetCard()) {
        zt::ui::messageBox(Text(kStrHardwareChannel, "You can't delete hardware channel."), {}, zt::ui::BoxButtons::Ok,
                           zt::ui::BoxIcon::Warning);
        return;
    }
    std::vector<ZTChannel*> doomed;
    // A list of at most one entry is treated as having no dependents and gets the simple question;
    // a longer one warns that other channels go too.
    GetDependentChannels(&doomed, channel);
    const std::string name = channel->GetName();
    const std::string question =
        doomed.size() <= 1
            ? Text1(kStrRemoveChannel, "Remove %1  from the System ?", name)
            : Text1(kStrRemoveDependents,
                    "Some channels use the channel  %1 as the source.\nRemove all depended Channels from the System ?",
                    name);
    if (zt::ui::messageBox(question, {}, zt::ui::BoxButtons::YesNo, zt::ui::BoxIcon::Question) != zt::ui::IDYES)
        return;
    // Makes sure the selected channel itself is removed even when the dependency list comes back
    // empty.
    if (doomed.empty())
        doomed.push_back(channel);
    // The refresh thread must never wait on the ready event of a removed buffer: the wait list
    // holds only the quit event until the gather step rebuilds it from the views.
    zt::win::CriticalSectionLock lock(m_waitListLock);
    ResetWaitHandles();
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it)
        RemoveChannel(*it);
    // The lock is held until the function returns, so it covers the cleared wait list, the
    // removals and this request as one step.
    RequestViewBuffers();
}

void ZTSystem::ChooseSelectedChannelColor() { ChooseChannelColor(m_selectedChannel); }

// Without UI services nobody is asked, and the result is handled like Cancel.
void ZTSystem::ChooseChannelColor(ZTChannel* channel)
{
    if (!channel)
        return;
    std::optional<zt::ui::ColorRef> color;
    if (zt::ui::UiServices* ui = zt::ui::uiServices())
        color = ui->chooseColor(channel->GetColor());
    // Cancel keeps the colour, yet the views still hear of it.
    channel->SetColor(color.value_or(channel->GetColor()), true);
}

// Says whether the board's refresh cycle survives the loss of this channel. Without a board there
// is no cycle to protect. With one, the answer is no while no board trace is shown or the capture
// is continuous, whichever channel is meant.
bool ZTSystem::CanDeleteChannel(ZTChannel* channel)
{
    if (!m_card)
        return true;
    IDirectZentravControl* control = CaptureControl();
    if (GetShownBoardTraceCount() == 0 || (control && control->IsContinuous()))
        return false;
    if (!channel || !channel->IsBoardFed())
        return true;
    if (channel->GetCard())
        return false;
    // The refresh cycle waits on shown board data: another source of it must stay.
    std::vector<IDirectVornBuffer*> shown;
    // Gathers the buffers that living displays show; views of other kinds do not count.
    for (zt::ui::View* view : views())
        if (view->isAlive() && ZTGetViewKind(view) == ZTViewKind::Display)
            if (auto* display = dynamic_cast<IZTSystemView*>(view)) {
                std::vector<IDirectVornBuffer*> b = display->GetShownBuffers();
                shown.insert(shown.end(), b.begin(), b.end());
            }
    for (ZTChannel* other : m_channels) {
        // A channel that depends on the deleted one would go with it, so it cannot keep the cycle
        // fed. For example, a board-fed math channel may go while its source "Ch 01" is shown, but
        // not if it was the last board-fed trace on display.
        if (other == channel || !other->IsBoardFed() || other->DependsOn(channel) || !other->GetBuffer())
            continue;
        if (std::find(shown.begin(), shown.end(), other->GetBuffer()) != shown.end())
            return true;
    }
    return false;
}

// ---- channel lists ---------------------------------------------------------------------------------

void ZTSystem::FillChannelComboBox(IZTComboList* box, bool addAll, bool boardFedOnly, bool skipDeepMemory,
                                   bool cardChannelsOnly)
{
    if (!box)
        return;
    // Read before ResetContent, which drops the items and their data. With nothing selected, the
    // system's selected channel is the one to find again.
    const int selection = box->GetCurSel();
    const ZTItemData remembered =
        selection >= 0 ? box->GetItemData(selection) : ZTItemData::Channel(m_selectedChannel);
    box->ResetContent();
    const bool decDisplay = GetDecDisplay() != nullptr;
    bool deep = false;
    bool other = false;
    for (ZTChannel* c : m_channels) {
        if (!c->IsActive())
            continue;
        if (boardFedOnly && !c->IsBoardFed())
            continue;
        // Deep-memory board channels are left out only while the system has a decimated display.
        if (skipDeepMemory && decDisplay && c->GetCard() && c->IsDeepMemory())
            continue;
        if (cardChannelsOnly && !c->GetCard())
            continue;
        box->AddString(c->GetName(), ZTItemData::Channel(c));
        (c->IsDeepMemory() ? deep : other) = true;
    }
    // "All" is offered only when the listed channels are of one kind; deep-memory and other
    // channels together suppress it.
    if (addAll && !(deep && other))
        box->AddString("All", ZTItemData::Code(-1));
    // A sorting box may have put any item before the remembered one: look it up where it landed.
    int position = 0;
    // If the remembered item was filtered out, the position stays 0 and the first item is
    // selected.
    for (int i = 0; i < box->GetCount(); ++i)
        if (box->GetItemData(i) == remembered && (remembered.IsChannel() || remembered.code == -1)) {
            position = i;
            break;
        }
    box->SetCurSel(position);
}

// Offers the unused numbers from 2 upwards; 1 is never listed. With 2 and 3 taken, the first entry
// is "Ch 04". The number travels as item data, so the text need not be parsed.
void ZTSystem::FillFreeChannelNumberComboBox(IZTComboList* box) const
{
    if (!box)
        return;
    box->ResetContent();
    for (int n = 2; n <= ZTChannel::kMaxChannelNumber; ++n)
        if (!IsChannelNumberUsed(n)) {
            char text[16];
            std::snprintf(text, sizeof text, "Ch %02d", n);
            box->AddString(text, ZTItemData::Code(n));
        }
    box->SetCurSel(0);
}
