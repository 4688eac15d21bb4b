/*
 * Gives the boards and their capture threads what they need from the program: memory figures,
 * deep-memory limits, the driver lock, capture pacing and a way to the GUI. InitBoards probes the
 * data-object library, opens the boards into cards_ and then derives the deep-memory bounds from
 * them; FreeBoards undoes the opening and also runs from the destructor. Capture threads read the
 * board list, so it may change only while none of them runs. Abort dialogs and state changes are
 * queued for the GUI thread, with guards for tasks that outlive what they refer to.
 */
#include "shell/ZTAppServices.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <sys/resource.h>
#include <unistd.h>

#include "com/create.h"
#include "drevik_loader.h"
#include "gdi/text.h"
#include "model/ZTCard.h"
#include "uicore/message.h"
#include "vornbuffer.h"
#include "vornids.h"
#include "win/clock.h"
#include "win/sinks.h"
// Qt's keyword macros break the buffer headers above: Qt comes after them.
#include "views/ZTAbortDialogWindow.h"
#include "views/ZTZoomDMBDialog.h"
#include "ui/application.h"
#include "ui/mainframe.h"
#include "uicore/uiservices.h"

// ---- memory provider -------------------------------------------------------------------------

int64_t ZTSystemMemoryProvider::TotalPhysicalBytes()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long size = ::sysconf(_SC_PAGESIZE);
    // sysconf returns -1 on failure. The largest value then stands for "no limit", so the std::min
    // in SetDeepMemoryBounds ignores it.
    if (pages <= 0 || size <= 0)
        return std::numeric_limits<int64_t>::max();
    // Widened before the multiplication, so that the product is formed in 64 bits even where long
    // is shorter.
    return static_cast<int64_t>(pages) * size;
}

int64_t ZTSystemMemoryProvider::AvailableVirtualBytes()
{
    rlimit limit{};
    // The figure is the process's soft address-space limit. The last test keeps a limit above the
    // int64_t range from turning negative in the cast below.
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur > static_cast<rlim_t>(std::numeric_limits<int64_t>::max()))
        return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(limit.rlim_cur);
}

int64_t ZTSystemMemoryProvider::PageSize()
{
    const long size = ::sysconf(_SC_PAGESIZE);
    // AdjustWorkingSet multiplies by this value, so a failed query must not yield -1 or 0.
    return size > 0 ? size : 4096;
}

// ---- board names -----------------------------------------------------------------------------

void ZTNumberDuplicateNames(std::vector<std::string>& names)
{
    if (names.size() < 2)
        return;
    // Each pass settles one name against those after it. "A", "B", "A" becomes "A-1", "B", "A-2".
    // Later passes see the new names: "A", "A-2", "A" first becomes "A-1", "A-2", "A-2", and the
    // second pass then makes the last two "A-2-1" and "A-2-2".
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        const std::string base = names[i];
        int suffix = 2;
        bool renamed = false;
        for (size_t k = i + 1; k < names.size(); ++k) {
            if (names[k] != base)
                continue;
            names[k] = base + "-" + std::to_string(suffix++);
            renamed = true;
        }
        // The first holder gets its suffix only once a duplicate was found, so a unique name stays
        // as it is.
        if (renamed)
            names[i] = base + "-1";
    }
}

// ---- services --------------------------------------------------------------------------------

ZTAppServices::ZTAppServices(IZTMemoryProvider* memory, std::function<bool()> probe) : probe_(std::move(probe))
{
    // A provider passed in stays the caller's and must live as long as it is used here; only the
    // default one is owned.
    if (!memory) {
        ownMemory_ = std::make_unique<ZTSystemMemoryProvider>();
        memory = ownMemory_.get();
    }
    memory_ = memory;
    std::string error;
    driverMutex_ = zt::win::NamedMutex::open(kZTDriverAccessMutexName, &error);
    // Not fatal: the program starts without the lock, and LockDriverAccess then returns false on
    // each call.
    if (!driverMutex_)
        zt::win::debugOutput("driver-access lock unavailable: " + error + "\n");
}

ZTAppServices::~ZTAppServices() { FreeBoards(); }

void ZTAppServices::ApplyCommandLine(const ZTCommandLineInfo& info)
{
    abortDelayMs_ = info.abort_delay;
    perfMeas_ = info.perfmeas;
    hwTimeout_ = info.hwtimeout;
    precision_ = info.precision;
    // A negative timeout becomes 0. Cast directly, -1 would turn into 4294967295.
    driverTimeoutMs_ = static_cast<uint32_t>(std::max<int32_t>(info.drvtimeout, 0));
    // The option can only switch this off; without it the current value stays.
    if (info.altsync)
        rearmInThread_ = false;
}

namespace {

std::string DriverErrorText(int32_t status)
{
    char text[260] = {};
    if (DrevikApi().GetErrorText(status, text, sizeof text) < 0)
        return kZTTextUnknownError;
    // The length is bounded by the buffer, so a text that fills all 260 bytes without a terminator
    // is not read past its end.
    return std::string(text, strnlen(text, sizeof text));
}

std::string UnusableBoardText(const ZTCard& card)
{
    switch (card.GetUnusableReason()) {
    case ZTCard::Unusable::ControlFailed:
        return DriverErrorText(card.GetControlStatus());
    case ZTCard::Unusable::DigitalSkipped:
        return kZTTextDigitalSkipped;
    default:
        return kZTTextNotEnoughMemory;
    }
}

} // namespace

// Returns true if at least one board was kept; otherwise startupError_ tells why. Handles belong
// to this class and not to ZTCard, so each opened handle is closed here or later in FreeBoards.
bool ZTAppServices::OpenBoards(const ZTCommandLineInfo& info)
{
    const DrevikFunctions& api = DrevikApi();
    startupError_.clear();
    int32_t count = api.GetSystemCount();
    if (count <= 0) {
        switch (count) {
        case DREVIK_ERR_SERVICE: startupError_ = kZTTextNoResourceService; break;
        case DREVIK_ERR_NO_SYSTEM: startupError_ = kZTTextNoSystem; break;
        case DREVIK_ERR_MEMORY: startupError_ = kZTTextDriverMemory; break;
        default: startupError_ = DriverErrorText(count);
        }
        return false;
    }
    // A given card index asks for that one board, so a single attempt is enough.
    if (info.cardindex != 0)
        count = 1;

    // Shared by all constructor calls through its address, so it has to live outside the loop.
    int16_t boardNumber = 0;
    bool anyConstructed = false;
    std::vector<uint32_t> skipped;
    for (int32_t attempt = 0; attempt < count; ++attempt) {
        uint32_t handle = 0;
        if (api.OpenSystem(&handle, 0, 0, 0, static_cast<uint16_t>(info.cardindex)) < 0)
            continue;
        anyConstructed = true;
        std::unique_ptr<ZTCard> card;
        try {
            card = std::make_unique<ZTCard>(&boardNumber, info, handle);
        } catch (const std::exception&) {
            char text[128];
            std::snprintf(text, sizeof text, kZTTextDriverVersion, 4, 50);
            startupError_ = text;
            // A board that is not kept must not hold its driver system: another instance would
            // find every system in use.
            api.CloseSystem(handle);
            // Ends the whole walk, but boards kept so far stay, and with them the start still
            // succeeds.
            break;
        }
        if (!card->IsUsable()) {
            // This board cannot be used, but the next one may be: go on with it, and keep the
            // first reason so that a start with no board left says why.
            if (startupError_.empty())
                startupError_ = UnusableBoardText(*card);
            card.reset();
            // Held until the walk is over: closed now, it would be the next free system again.
            skipped.push_back(handle);
            continue;
        }
        // The slot is the board's index in cards_, which GetCard and RearmCapture rely on. It is
        // set before the push, while size() is still that index.
        card->SetCardSlot(static_cast<int32_t>(cards_.size()));
        cards_.push_back(card.release());
    }
    for (const uint32_t handle : skipped)
        api.CloseSystem(handle);
    // Not one OpenSystem call succeeded although the driver reported systems.
    if (!anyConstructed)
        startupError_ = kZTTextAllInUse;
    // With a board kept the start counts as good, so reasons left by skipped boards are dropped.
    if (!cards_.empty())
        startupError_.clear();

    if (cards_.size() > 1) {
        std::vector<std::string> names;
        for (ZTCard* card : cards_)
            names.push_back(card->GetName());
        ZTNumberDuplicateNames(names);
        for (size_t i = 0; i < cards_.size(); ++i)
            cards_[i]->SetName(names[i]);
    }
    return !cards_.empty();
}

bool ZTAppServices::ProbeDataObjectLibrary()
{
    ComPtr<IVornBuffer> buffer;
    // Creating one object proves that the library loads and its class is there; the object is let
    // go on return.
    return SUCCEEDED(CoCreateInstance(CLSID_VornBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffer,
                                      buffer.putVoid())) &&
           buffer;
}

bool ZTAppServices::InitBoards(const ZTCommandLineInfo& info)
{
    if (!(probe_ ? probe_() : ProbeDataObjectLibrary())) {
        startupError_ = kZTTextComponentsMissing;
        return false;
    }
    const bool opened = OpenBoards(info);
    // Has to follow OpenBoards, because the bounds come from the memory and channel counts of the
    // opened cards.
    SetDeepMemoryBounds();
    return opened;
}

void ZTAppServices::FreeBoards()
{
    const DrevikFunctions& api = DrevikApi();
    // Every capture thread ends first: a running one reads the whole board list for its pause.
    for (ZTCard* card : cards_)
        if (IDirectZentravControl* control = card->GetControl())
            control->StopCaptureThread();
    for (ZTCard* card : cards_) {
        // The handle is read from the card, so the system is closed before the card is deleted.
        api.CloseSystem(card->GetHandle());
        delete card;
    }
    cards_.clear();
    nextFreeCard_ = 0;
}

ZTCard* ZTAppServices::GetCard(int slot) const
{
    return slot >= 0 && slot < GetCardCount() ? cards_[static_cast<size_t>(slot)] : nullptr;
}

// Hands out cards without a system in slot order. The cursor moves past every card it looks at, so
// a card is not offered again until FreeBoards resets it.
ZTCard* ZTAppServices::GetNextFreeCard()
{
    while (nextFreeCard_ < GetCardCount()) {
        ZTCard* card = cards_[static_cast<size_t>(nextFreeCard_++)];
        if (!card)
            return nullptr;
        if (!card->GetSystem())
            return card;
    }
    return nullptr;
}

ZTCard* ZTAppServices::GetCardOfSystem(IZTSystemLink* system) const
{
    // No system given means the first board, if there is one.
    if (!system)
        return cards_.empty() ? nullptr : cards_.front();
    for (ZTCard* card : cards_)
        if (card->GetSystem() == system)
            return card;
    return nullptr;
}

int ZTAppServices::RearmCapture(int slot)
{
    if (ZTCard* card = GetCard(slot))
        if (IDirectZentravControl* control = card->GetControl())
            control->RearmContinuousCapture();
    return 0;
}

// ---- deep memory -----------------------------------------------------------------------------

void ZTAppServices::SetDMBufferSize(int64_t bytes)
{
    // The upper bound is applied last and so wins if the two bounds ever cross.
    const int64_t size = std::min(dmUpper_, std::max(bytes, dmLower_));
    // An unchanged size returns early, which spares the controls a needless reconfiguration.
    if (dmSize_.exchange(size) == size)
        return;
    // Each control commits its configuration again before its next capture.
    for (ZTCard* card : cards_)
        if (IDirectZentravControl* control = card->GetControl())
            control->RequestReconfigure();
}

void ZTAppServices::RaiseDMBufferLowerBound(int64_t bytes)
{
    dmLower_ = std::max(dmLower_, bytes);
    SetDMBufferSize(dmSize_.load());
}

void ZTAppServices::SetDeepMemoryBounds()
{
    int64_t channels = 0;
    for (ZTCard* card : cards_) {
        IDirectZentravControl* control = card->GetControl();
        const int64_t memory = control ? control->GetMemorySize() : 0;
        // A board whose memory, times four, fits under the upper bound raises the lower bound to
        // that product. Only the larger boards add their channels to the division below.
        if (memory <= dmUpper_ / 4)
            RaiseDMBufferLowerBound(memory * 4);
        else
            channels += card->GetChannelCount();
    }
    if (channels > 0) {
        // Leaves 20971520 bytes aside and counts at most 1073741824. Without an address-space
        // limit, two channels give 1073741824 / (2 * 2) = 268435456 as the highest upper bound.
        const int64_t available = std::min<int64_t>(memory_->AvailableVirtualBytes() - 20971520, 1073741824);
        dmUpper_ = std::min(dmUpper_, available / (2 * channels));
        dmUpper_ = std::min(dmUpper_, memory_->TotalPhysicalBytes() / 4);
        if (dmUpper_ < dmLower_)
            RaiseDMBufferLowerBound(dmUpper_);
    }
    // Runs after the upper bound is settled, since the working set is sized from it.
    AdjustWorkingSet();
    if (workingSet_.load() < dmLower_) {
        dmUpper_ = workingSet_.load();
        RaiseDMBufferLowerBound(dmUpper_);
    }
    SetDMBufferSize(dmSize_.load());
}

void ZTAppServices::AdjustWorkingSet()
{
    const uint64_t page = static_cast<uint64_t>(memory_->PageSize());
    const uint64_t wanted = static_cast<uint32_t>(dmUpper_) + 10 * page;
    uint64_t result = 0;
    if (memory_->HasWorkingSetCalls()) {
        uint64_t minimum = 0, maximum = 0;
        memory_->GetWorkingSetSize(&minimum, &maximum);
        const uint64_t newMaximum = std::max(maximum, wanted);
        uint64_t readMinimum = 0, readMaximum = 0;
        const bool set = memory_->SetWorkingSetSize(minimum, newMaximum);
        const bool read = memory_->GetWorkingSetSize(&readMinimum, &readMaximum);
        // The ten pages added to the request are taken off again, so the result is what remains
        // for the buffer. With 4096-byte pages that is 40960 bytes.
        result = set && read ? readMaximum - 10 * page : newMaximum;
    } else {
        // Without working-set calls the lower bound itself is the result, so the comparison in
        // SetDeepMemoryBounds changes nothing while that bound fits in an int32_t.
        result = static_cast<uint32_t>(dmLower_);
    }
    workingSet_.store(static_cast<int32_t>(std::min<uint64_t>(result, std::numeric_limits<int32_t>::max())));
}

// ---- label font ------------------------------------------------------------------------------

bool ZTAppServices::CreateAppFont()
{
    if (!zt::gdi::isFontInstalled(zt::gdi::kLabelFace))
        return false;
    zt::gdi::LOGFONT lf;
    lf.lfHeight = 15;
    lf.lfWeight = 400;
    lf.lfCharSet = zt::gdi::ANSI_CHARSET;
    lf.setFaceName(zt::gdi::kLabelFace);
    auto font = std::make_unique<zt::gdi::Font>();
    if (!font->CreateFontIndirect(lf))
        return false;
    // Replaced only after the new font was created, so a failure keeps the earlier one.
    appFont_ = std::move(font);
    return true;
}

bool ZTAppServices::GetAppLogFont(zt::gdi::LOGFONT* out) const
{
    return appFont_ && out && appFont_->GetLogFont(out);
}

bool ZTAppServices::GetLabelFont(ZTLabelFont* font) const
{
    zt::gdi::LOGFONT lf;
    if (!font || !GetAppLogFont(&lf))
        return false;
    font->face = lf.faceName();
    font->height = lf.lfHeight;
    font->weight = lf.lfWeight;
    return true;
}

// ---- driver lock and capture pacing ----------------------------------------------------------

bool ZTAppServices::LockDriverAccess()
{
    // False means no lock: the mutex could not be opened, or it was not acquired within the
    // timeout. Call UnlockDriverAccess only after true.
    return driverMutex_ && driverMutex_.wait(driverTimeoutMs_).acquired();
}

void ZTAppServices::UnlockDriverAccess()
{
    if (driverMutex_)
        driverMutex_.release();
}

uint32_t ZTAppServices::GetContinuousCaptureDelay()
{
    uint32_t n = 0;
    for (ZTCard* card : cards_)
        if (IDirectZentravControl* control = card->GetControl(); control && control->IsContinuous())
            ++n;
    if (n <= 1)
        return 0;
    // The pause grows with the number of boards capturing continuously: none for one board, 80 for
    // two, 150 for three, 200 for four.
    return n == 2 ? 80 : 50 * n;
}

void ZTAppServices::PostRearmCapture(uint32_t slot)
{
    // If the message cannot be posted, the board is rearmed directly on the calling thread, so the
    // request is not lost.
    if (!zt::ui::post(zt::ui::mainWindowHandle(), kZTMsgRearmCapture, slot))
        RearmCapture(static_cast<int>(slot));
}

void ZTAppServices::ToggleSuperRes(ZTCard* card)
{
    if (superRes_.toggle)
        superRes_.toggle(card);
    else
        IZTCardServices::ToggleSuperRes(card);
}

void ZTAppServices::SetSuperResFactor(ZTCard* card, uint32_t factor, bool selectInCombo)
{
    if (superRes_.setFactor)
        superRes_.setFactor(card, factor, selectInCombo);
    else
        IZTCardServices::SetSuperResFactor(card, factor, selectInCombo);
}

void ZTAppServices::FillSuperResCombo(ZTCard* card)
{
    // Unlike the two methods above, this one has no base fallback: without a handler nothing
    // happens.
    if (superRes_.fill)
        superRes_.fill(card);
}

int ZTAppServices::RunDecimationInfoDialog(bool entering, int64_t recordSize, int64_t limit, bool* showAgain)
{
    zt::ui::Application* app = zt::ui::Application::instance();
    CDecimationInfoDlg dialog(entering, recordSize, limit, app ? app->mainFrame() : nullptr);
    const int result = dialog.doModal();
    // Written whichever way the dialog was closed, not only on OK.
    if (showAgain)
        *showAgain = dialog.GetShowAgain();
    return result;
}

intptr_t ZTAppServices::SendMainWindowMessage(uint32_t message, IZTSystemLink* system)
{
    return zt::ui::send(zt::ui::mainWindowHandle(), message, 0, reinterpret_cast<intptr_t>(system)).value_or(0);
}

// Callable from a capture thread: it only queues the dialog. True means queued, not shown; false
// means there is no main window.
bool ZTAppServices::PostShowAbortDialog(IDirectZentravControl& control, uint32_t generation)
{
    if (!zt::ui::mainWindowHandle().isAlive())
        return false;
    {
        std::lock_guard lk(showMutex_);
        // Counts the queued shows per control. Two posts make 2; the first task lowers it to 1 and
        // the second removes the entry.
        ++pendingShows_[&control];
    }
    zt::ui::postTask([this, alive = std::weak_ptr<int>(alive_), c = &control, generation] {
        // Tested first, because everything after it uses members of this object.
        if (alive.expired())
            return;
        {
            std::lock_guard lk(showMutex_);
            // The pointer serves only as a key until the entry is found. ForgetControl removes the
            // entry, so a task left over from a control that went never dereferences it.
            auto it = pendingShows_.find(c);
            if (it == pendingShows_.end())
                return; // the control went
            if (--it->second == 0)
                pendingShows_.erase(it);
        }
        auto* parent = dynamic_cast<QWidget*>(zt::ui::mainWindowHandle().resolve());
        if (!parent) {
            // The main window went meanwhile: the operation runs on unasked.
            ZTAbortDialog& model = c->GetAbortDialog();
            c->OnAbortDialogClosed(false, model.GetOptions(), model.GetAlwaysAbort(), generation);
            return;
        }
        ZTAbortDialogWindow::Show(*c, generation, parent);
    });
    return true;
}

// Has to run before the control is destroyed, so that shows still queued for it find no entry.
// Windows are touched only on the GUI thread.
void ZTAppServices::ForgetControl(IDirectZentravControl& control)
{
    {
        std::lock_guard lk(showMutex_);
        pendingShows_.erase(&control);
    }
    if (zt::ui::isGuiThread())
        ZTAbortDialogWindow::DestroyAllFor(control);
}

void ZTAppServices::PostDriverMessage(const std::string& text)
{
    // The driver's text alone in a box; from the capture thread the box is queued to the GUI
    // thread and the thread goes on at once.
    zt::win::debugOutput(text + "\n");
    zt::ui::messageBox(text);
}

void ZTAppServices::PostCaptureStateChanged()
{
    // Many changes in a row share one queued task: while the flag is set, further calls return at
    // once.
    if (captureStatePending_->exchange(true))
        return;
    // The idle pass refreshes every bar that shows a capture state (the state panes, the tool
    // bar's capture buttons).
    zt::ui::postTask([pending = captureStatePending_] {
        // Cleared before the update is requested, so a change that comes in meanwhile queues a new
        // task and is not lost. The task holds its own copy of the pointer to the flag and does
        // not use this object.
        pending->store(false);
        if (auto* app = zt::ui::Application::instance())
            app->requestIdleUpdate();
    });
}

void ZTAppServices::DebugOutput(std::string_view text) { zt::win::debugOutput(text); }

void ZTAppServices::Sleep(uint32_t ms) { zt::win::sleep(ms); }
