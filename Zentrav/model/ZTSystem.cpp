/*
 * Runs one document: it keeps the channel list, ties the document to at most one card and redraws
 * its views from a background thread. That thread cycles through RequestViewBuffers,
 * WaitBuffersReady and RedrawViews, sharing the wait list with the GUI thread under m_waitListLock
 * and the view list under m_viewsMutex. AttachCard creates the quit event before it starts the
 * thread, and the destructor sets that event and joins the thread before it closes the handles.
 * Capture commands act on the card's control, and the state of their menu entries is computed from
 * its status.
 */
#include "model/ZTSystem.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "engine/IDirectVornBuffer.h"
#include "engine/IDirectZentravControl.h"
#include "model/ZTCard.h"
#include "model/ZTChannel.h"
#include "model/ZTComboList.h"
#include "model/SettingValue.h"
#include "model/ZTFileHelpers.h"
#include "com/apartment.h"
#include "uicore/message.h"
#include "uicore/uiservices.h"
#include "win/sinks.h"
#include "win/wait.h"

// ---- services ----------------------------------------------------------------------------------

namespace {

// Without a shell there is no window behind a system's or a channel's page.
class WindowlessSystemBar : public IZTSystemPropertyBar {
public:
    void UpdatePages() override {}
    void TogglePowerOnControl() override {}
};

class WindowlessChannelBar : public IZTChannelPropertyBar {
public:
    void UpdateColors() override {}
    void SetInvertCheck(uint8_t) override {}
    void RefreshInputPage() override {}
};

ZTSystemServices g_standardServices;
// Null selects g_standardServices. The pointer is not owned, so whoever installs services must
// keep them alive until they are replaced.
std::atomic<IZTSystemServices*> g_services{nullptr};

} // namespace

std::string IZTSystemServices::GetAutoSaveFolder() const { return ".\\Autosave"; }

void IZTSystemServices::RunAutoSaveDialog(ZTSystem*)
{
    zt::win::debugOutput("auto-save setup: no main window to open the dialog in");
}

void ZTSystem::SetAutoSaveSetup(std::unique_ptr<ZTCompositeSettingValue> node) { m_autoSaveSetup = std::move(node); }

int64_t ZTSystemServices::GetSampleMemoryBudget() const { return ZTGetCardServices().GetDeepMemoryBufferSize(); }

std::unique_ptr<IZTSystemPropertyBar> ZTSystemServices::AddSystemBar(ZTSystem*)
{
    return std::make_unique<WindowlessSystemBar>();
}

std::unique_ptr<IZTChannelPropertyBar> ZTSystemServices::CreateChannelBar(ZTChannel*)
{
    return std::make_unique<WindowlessChannelBar>();
}

IZTSystemServices& ZTGetSystemServices()
{
    // Loaded once, so that a replacement between the test and the use cannot yield a null
    // reference.
    IZTSystemServices* s = g_services.load();
    return s ? *s : g_standardServices;
}

void ZTSetSystemServices(IZTSystemServices* services) { g_services.store(services); }

ZTViewKind ZTGetViewKind(const zt::ui::View* view)
{
    if (!view)
        return ZTViewKind::Other;
    // Tested before the interface, so a preview that also implements IZTSystemView still counts as
    // a preview.
    if (view->isPrintPreview())
        return ZTViewKind::PrintPreview;
    const auto* v = dynamic_cast<const IZTSystemView*>(view);
    return v ? v->GetViewKind() : ZTViewKind::Other;
}

// ---- clipboard format ----------------------------------------------------------------------------

namespace {
std::mutex g_clipboardLock;
uint16_t g_sigFileFormat = 0;
// Stays at 1 after the first system of the process, because the format is chosen once and not
// given back.
int g_sigFileRegistrations = 0;
// Registered formats get identifiers from this value on, like the desktop's own registry.
constexpr uint16_t kFirstRegisteredFormat = 0xC000;
} // namespace

uint16_t ZTGetSigFileClipboardFormat()
{
    // The result is 0 until a first system has been constructed.
    std::lock_guard lock(g_clipboardLock);
    return g_sigFileFormat;
}

int ZTGetSigFileClipboardRegistrations()
{
    std::lock_guard lock(g_clipboardLock);
    return g_sigFileRegistrations;
}

// ---- life cycle ----------------------------------------------------------------------------------

ZTSystem::ZTSystem()
{
    {
        // The test and the assignment share one lock, so two systems built at the same time
        // register the format once.
        std::lock_guard lock(g_clipboardLock);
        if (g_sigFileFormat == 0) {
            // "Vorn Sig File": only the display's drop handler reads data in this format.
            g_sigFileFormat = kFirstRegisteredFormat;
            ++g_sigFileRegistrations;
        }
    }
    // Unnamed: only this process counts shown board traces, and a named object could be taken
    // over by another program.
    m_boardTraceGate = zt::win::Event::create(true, false);
    m_viewsMutex = zt::win::Mutex::create(false);
    m_redrawMutex = zt::win::Mutex::create(false);
    m_channelListMutex = zt::win::Mutex::create(false);
    m_gatherMutex = zt::win::Mutex::create(false);
    m_redrawDoneEvent = zt::win::Event::create(false, false);
    BuildCommandTable();
}

ZTSystem::~ZTSystem()
{
    // Quit comes first, so that the refresh thread leaves its waits and the join below can finish.
    SetQuitEvent();
    if (m_card)
        DetachCard();
    m_systemBar.reset();
    // Without the wait-list lock: the refresh thread takes it in every wait slice.
    JoinRefreshThread(zt::win::INFINITE);
    // The refresh thread waits on these handles, so they may be closed only after the join.
    m_quitEvent.close();
    m_redrawDoneEvent.close();
    m_boardTraceGate.close();
    m_viewsMutex.close();
    m_redrawMutex.close();
    m_gatherMutex.close();
    // The threads of all buffers stop before the first channel is deleted, so none of them still
    // runs while channels disappear one by one.
    for (ZTChannel* channel : m_channels)
        if (IDirectVornBuffer* buffer = channel->GetBuffer())
            buffer->StopThread();
    std::vector<ZTChannel*> channels;
    // The member list is empty from here on, so a lookup made during a channel's destruction
    // cannot find a neighbour that is already deleted.
    channels.swap(m_channels);
    // Derived channels go before their sources, so delete from the end of the list.
    for (auto it = channels.rbegin(); it != channels.rend(); ++it)
        delete *it;
    m_selectedChannel = nullptr;
    m_autoSaveSetup.reset();
    m_channelListMutex.close();
}

bool ZTSystem::onNewDocument()
{
    if (!Document::onNewDocument())
        return false;
    IZTSystemServices& services = ZTGetSystemServices();
    ZTCard* card = services.GetNextFreeCard();
    // Called with a null card too: the quit event and the refresh thread are needed by a document
    // without a board as well.
    AttachCard(card);
    if (card && card->GetControl())
        card->GetControl()->StartCaptureThread();
    m_systemBar = services.AddSystemBar(this);
    return m_systemBar != nullptr;
}

bool ZTSystem::onOpenDocument(const std::string& path)
{
    if (!onNewDocument())
        return false;
    int64_t pre = 0;
    int64_t post = 0;
    int32_t records = 0;
    // The probe has three outcomes: success, failure with a record count (readable but too large),
    // and failure without one (no usable signal file), which falls through to the message at the
    // end.
    if (!ProbeSignalFileHeader(path, &pre, &post, &records) && records >= 1) {
        // Readable but larger than the budget: the system stays empty, and the user learns why.
        zt::ui::messageBox(SignalFileTooLargeMessage(path, pre + post, records,
                                                     ZTGetSystemServices().GetSampleMemoryBudget()));
        return true;
    }
    if (records >= 1) {
        // Still owned here until AddChannel returns true. When AddChannel refuses, the channel is
        // not in the list, so the delete below is the only one.
        auto* channel = new ZTChannel(this, path, 0, records, pre, post);
        if (channel->GetRecordCount() >= 1 && AddChannel(channel, kFirstDisplay, true))
            return true;
        delete channel;
    }
    // An unreadable file or one that is no signal file fails the open: it must not look loaded.
    // The message names the file and why.
    zt::ui::messageBox(zt::ui::findString(kZTStrCannotLoadChannel).value_or("Cannot load channel.") + "\n" +
                       ZTSignalFileFaultText(path, ZTSignalFileLoadFault(path)));
    return false;
}

bool ZTSystem::AttachCard(ZTCard* card)
{
    m_card = card;
    // A separate atomic copy for the refresh thread, which reads the card while the GUI thread may
    // attach or detach one.
    m_refreshCard.store(card);
    if (card) {
        card->AttachSystem(this);
        setTitle(card->GetName());
    }
    // Attached again (Deep View re-attaches its board): the running thread keeps its quit event.
    if (!m_quitEvent.valid() || m_quitEvent.closed())
        m_quitEvent = zt::win::Event::create(true, false);
    {
        zt::win::CriticalSectionLock lock(m_waitListLock);
        // Entries gathered before this attachment must not hold up the first cycle after it;
        // RequestViewBuffers fills the list again.
        m_waitList.clear();
    }
    StartRefreshThread();
    return true;
}

void ZTSystem::DetachCard()
{
    // The card is told before the pointer is dropped. The refresh thread keeps running and reports
    // kInitialStatusWord from its next finished cycle on.
    if (m_card)
        m_card->AttachSystem(nullptr);
    m_card = nullptr;
    m_refreshCard.store(nullptr);
}

void ZTSystem::StartRefreshThread()
{
    // The lock covers both the test and the start, so two callers cannot start two threads. A
    // thread that has ended is replaced by a new one.
    std::lock_guard lock(m_refreshThreadLock);
    if (m_refreshThread.valid() && m_refreshThread.running())
        return;
    m_refreshThread = zt::win::Thread::start([this]() -> uint32_t { return RefreshThreadProc(this); },
                                             zt::win::ThreadPriority::BelowNormal);
}

// ---- refresh cycle ------------------------------------------------------------------------------

namespace {
// Upper bound of a single wait. Where quit is not among the awaited objects, as in the wait for
// all buffers, it is also how late a quit may be noticed.
constexpr uint32_t kSliceMs = 200;

// A zero timeout makes this a poll that never blocks.
bool IsSet(const zt::win::Event& e) { return zt::win::waitOne(e, 0).isObject(0); }

// Waits for the mutex in slices that watch quit; `tries` 0 means as long as needed.
bool TakeWatchingQuit(const zt::win::Mutex& mutex, const zt::win::Event& quit, int tries)
{
    // Quit is listed first, so index 1 means the mutex. On true the caller holds the mutex and
    // must release it; with tries 1 the call lasts at most one slice.
    for (int i = 0; tries == 0 || i < tries; ++i) {
        zt::win::WaitResult r = zt::win::waitAny({quit, mutex}, kSliceMs);
        if (r.isObject(1))
            return true;
        if (r.acquired() && r.index == 1) { // abandoned by a thread that ended: not usable
            mutex.release();
            return false;
        }
        // Either quit was set or the wait failed, for instance on a closed handle; trying again
        // would not help.
        if (!r.timedOut())
            return false;
    }
    return false;
}
} // namespace

uint32_t ZTSystem::RefreshThreadProc(ZTSystem* system)
{
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
        // Queued to the GUI thread: this thread never waits for the user.
        zt::ui::messageBox(zt::ui::findString(kZTStrOleInitFailed).value_or("OLE INIT FAILED.\nProgram will shut down."));
        CoUninitialize();
        return static_cast<uint32_t>(-1);
    }
    // One pass is one refresh cycle: ask the shown buffers for new data, wait until all are ready,
    // then redraw. Only WaitBuffersReady ends the loop, so a gather that gave up because of quit
    // is also caught there.
    for (;;) {
        system->RequestViewBuffers();
        if (!system->WaitBuffersReady())
            break;
        system->RedrawViews();
    }
    // Set once more at the end, so that a thread waiting for a finished redraw is not left hanging
    // after a quit.
    system->m_redrawDoneEvent.set();
    CoUninitialize();
    return 0;
}

void ZTSystem::RequestViewBuffers()
{
    const bool gui = zt::ui::isGuiThread();
    // The GUI thread gets one slice for each wait and then gives up, so the program stays
    // responsive; the refresh thread repeats its waits until it succeeds or quit is set.
    const int tries = gui ? 1 : 0;
    auto giveUp = [this, gui] {
        if (gui) {
            // An empty list tells JoinRefreshCycle that no cycle is under way. The refresh thread
            // leaves the list as it stands.
            zt::win::CriticalSectionLock lock(m_waitListLock);
            m_waitList.clear();
        }
    };
    // Lets one thread gather at a time. If the other one holds it for a whole slice, the refresh
    // thread goes on with the list already there.
    if (!zt::win::waitOne(m_gatherMutex, kSliceMs).isObject(0)) {
        giveUp();
        return;
    }
    // Raised once for each gather and before any buffer is listed, so all requests of one cycle
    // carry the same number.
    m_updateSequence.fetch_add(1);
    // The gate is an event nobody takes, so nothing has to be given back afterwards.
    bool open = false;
    // The refresh thread rests here while no board trace is shown; SetHardwareTraceShown opens the
    // gate with the first one.
    for (int i = 0; tries == 0 || i < tries; ++i) {
        zt::win::WaitResult r = zt::win::waitAny({m_quitEvent, m_boardTraceGate}, kSliceMs);
        if (r.isObject(1)) {
            open = true;
            break;
        }
        if (!r.timedOut())
            break;
    }
    if (!open) {
        giveUp();
        m_gatherMutex.release();
        return;
    }
    // The user-interface thread takes the wait-list lock before the views mutex (a Deep View
    // switch adds traces under it), so this side only tries the lock while it holds the views and
    // lets them go between tries. The buffers are listed under both: a channel removed meanwhile
    // cannot leave its buffer in the list.
    for (;;) {
        if (!TakeWatchingQuit(m_viewsMutex, m_quitEvent, tries)) {
            giveUp();
            m_gatherMutex.release();
            return;
        }
        if (gui) {
            m_waitListLock.enter(); // the refresh thread never waits for it holding the views
            break;
        }
        if (m_waitListLock.tryEnter())
            break;
        m_viewsMutex.release();
        // Waiting 1 ms on quit doubles as the pause that lets the GUI thread take the views mutex.
        if (!zt::win::waitOne(m_quitEvent, 1).timedOut()) {
            m_gatherMutex.release();
            return;
        }
    }
    m_waitList.clear();
    // Kept for JoinRefreshCycle, so that a buffer joining late asks for the same sequence as the
    // buffers listed here.
    m_waitListSequence = static_cast<int64_t>(m_updateSequence.load());
    // AddWaitBuffer enters the wait-list lock again on this thread, which a critical section
    // allows its owner. The cast needs no test because IsRefreshedView has already made it.
    for (zt::ui::View* view : views())
        if (view->isAlive() && IsRefreshedView(view))
            for (IDirectVornBuffer* b : dynamic_cast<IZTSystemView*>(view)->GetShownBuffers())
                AddWaitBuffer(b);
    m_waitListLock.leave();
    m_viewsMutex.release();
    m_gatherMutex.release();
}

bool ZTSystem::IsRefreshedView(zt::ui::View* view)
{
    // Previews and other kinds are left out, so they can never delay a cycle. RequestViewBuffers
    // relies on the cast test here before it uses the interface.
    switch (ZTGetViewKind(view)) {
    case ZTViewKind::Display:
    case ZTViewKind::DecDisplay:
    case ZTViewKind::AxView:
        return dynamic_cast<IZTSystemView*>(view) != nullptr;
    default:
        return false;
    }
}

bool ZTSystem::AddWaitBuffer(IDirectVornBuffer* buffer)
{
    zt::win::CriticalSectionLock lock(m_waitListLock);
    return ListWaitBuffer(buffer, static_cast<int64_t>(m_updateSequence.load()));
}

bool ZTSystem::ListWaitBuffer(IDirectVornBuffer* buffer, int64_t sequence)
{
    // The caller holds m_waitListLock. A buffer already listed is refused before Request is
    // called, so it is asked only once per cycle even when several views show it.
    if (!buffer)
        return false;
    for (const WaitEntry& e : m_waitList)
        if (e.buffer == buffer)
            return false;
    m_waitList.push_back({buffer, buffer->Request(sequence)});
    return true;
}

void ZTSystem::JoinRefreshCycle(IDirectVornBuffer* buffer)
{
    zt::win::CriticalSectionLock lock(m_waitListLock);
    // With an empty list there is no cycle to join, and the next gather will find the buffer
    // through its view. The counter rises only for a real addition and makes WaitBuffersReady wait
    // once more.
    if (!m_waitList.empty() && ListWaitBuffer(buffer, m_waitListSequence))
        ++m_waitListJoins;
}

bool ZTSystem::WaitBuffersReady()
{
    // Returns true when the views may be redrawn and false on quit. Each pass waits on a copy of
    // the list, so the lock is free during the wait and other threads can add or remove buffers.
    for (;;) {
        std::vector<zt::win::Handle> events;
        uint64_t joins = 0;
        {
            zt::win::CriticalSectionLock lock(m_waitListLock);
            for (const WaitEntry& e : m_waitList)
                events.push_back(e.ready);
            // Read under the same lock as the copy: a different value later means that some buffer
            // joined which the copy lacks.
            joins = m_waitListJoins;
        }
        // Stands for success when there is nothing to wait for, so an empty list still leads to a
        // redraw after the pause.
        zt::win::WaitResult r = zt::win::WaitResult::object(0);
        if (events.empty()) {
            zt::win::waitOne(m_quitEvent, kSliceMs); // nothing to wait for: no spinning
        } else {
            // The shared handles stay waitable while listed; a buffer that went away closed its
            // event, which fails the wait instead of hanging it.
            r = zt::win::waitAll(events, kSliceMs);
            std::this_thread::yield();
        }
        // The wait for all buffers does not include quit, so it is tested after every slice,
        // before a result can lead to another redraw.
        if (!m_quitEvent.valid() || IsSet(m_quitEvent))
            return false;
        if (r.acquired()) {
            {
                // A buffer that joined during the slice was not in it: the next slice waits for it.
                zt::win::CriticalSectionLock lock(m_waitListLock);
                if (m_waitListJoins != joins)
                    continue;
            }
            // The status is taken once per finished cycle and later combined with the live one in
            // GetAcquisitionStatus.
            ZTCard* card = m_refreshCard.load();
            m_statusWord.store(card ? static_cast<int32_t>(card->GetAcquisitionStatus()) : kInitialStatusWord);
            return true;
        }
        if (r.failedWait()) {
            zt::win::CriticalSectionLock lock(m_waitListLock);
            // A list that changed since the copy may hold no failing event any more: then the
            // next slice simply waits on the new list. Two buffers sharing one event also fail the
            // wait-all; the later entry goes so that the cycle cannot spin on it.
            const size_t before = m_waitList.size();
            std::erase_if(m_waitList, [](const WaitEntry& e) { return zt::win::waitOne(e.ready, 0).failedWait(); });
            if (m_waitList.size() == before) {
                // With events A, B, B the entry at index 2 matches index 1 and is erased. Stepping
                // i back makes the loop look at index 2 again, where the following entry now
                // stands.
                for (size_t i = 1; i < m_waitList.size(); ++i)
                    for (size_t j = 0; j < i; ++j)
                        if (m_waitList[i].ready == m_waitList[j].ready) {
                            m_waitList.erase(m_waitList.begin() + static_cast<std::ptrdiff_t>(i--));
                            break;
                        }
            }
        }
    }
}

void ZTSystem::RedrawViews()
{
    if (!TakeWatchingQuit(m_viewsMutex, m_quitEvent, 0))
        return;
    // Whoever holds this mutex keeps the views from being redrawn; after one slice this cycle's
    // redraw is dropped and the next cycle tries again.
    if (!zt::win::waitOne(m_redrawMutex, kSliceMs).isObject(0)) {
        m_viewsMutex.release();
        return;
    }
    bool stopped = false;
    std::vector<zt::ui::WindowHandle> targets;
    for (zt::ui::View* view : views()) {
        if (!view->isAlive())
            continue;
        // Views listed before the preview are still redrawn, those after it are not.
        if (view->isPrintPreview() || ZTGetViewKind(view) == ZTViewKind::PrintPreview)
            break;
        if (IsSet(m_quitEvent)) {
            stopped = true;
            break;
        }
        // Handles are collected instead of view pointers, because a view may be destroyed once the
        // mutex is released.
        targets.push_back(view->handle());
    }
    // Released before the wait for painting, so that the GUI thread can take the view list while
    // it handles the requests.
    m_viewsMutex.release();
    if (!stopped && !targets.empty()) {
        // Shared by every posted request: a view that is gone or cannot paint still counts down.
        struct Painted {
            zt::win::Event done = zt::win::Event::create(true, false);
            std::atomic<size_t> left;
        };
        auto painted = std::make_shared<Painted>();
        // Set to the full number before the first request is posted; otherwise an early paint
        // could bring the count to zero while requests are still missing.
        painted->left.store(targets.size());
        for (const zt::ui::WindowHandle& h : targets)
            zt::ui::requestRedraw(h, [painted] {
                // fetch_sub returns the value before the subtraction: with three targets the
                // callbacks see 3, 2 and 1, and the one that sees 1 is the last.
                if (painted->left.fetch_sub(1) == 1)
                    painted->done.set();
            });
        for (;;) {
            zt::win::WaitResult r = zt::win::waitAny({m_quitEvent, painted->done}, kSliceMs);
            if (r.isObject(1))
                break;
            // Quit or a failed wait ends the cycle without reporting a finished redraw; a mere
            // timeout keeps waiting for slow painting.
            if (!r.timedOut()) {
                stopped = true;
                break;
            }
        }
    }
    m_redrawMutex.release();
    if (!stopped)
        m_redrawDoneEvent.set();
}

bool ZTSystem::JoinRefreshThread(uint32_t timeoutMs)
{
    // Held during the whole join, so StartRefreshThread and IsRefreshThreadRunning block until the
    // thread has ended or the timeout has passed. Without a thread the answer is true.
    std::lock_guard lock(m_refreshThreadLock);
    if (!m_refreshThread.valid())
        return true;
    return m_refreshThread.join(timeoutMs);
}

bool ZTSystem::IsRefreshThreadRunning() const
{
    std::lock_guard lock(m_refreshThreadLock);
    return m_refreshThread.valid() && m_refreshThread.running();
}

void ZTSystem::lockViewList()
{
    // A closed mutex (the system is going) fails the wait; the refresh thread has ended by then.
    zt::win::waitOne(m_viewsMutex, zt::win::INFINITE);
}

// Each call must match an earlier lockViewList on the same thread, since a mutex belongs to the
// thread that took it.
void ZTSystem::unlockViewList() { m_viewsMutex.release(); }

void ZTSystem::SetQuitEvent()
{
    // The event exists only after the first AttachCard, while the destructor may run without one.
    if (m_quitEvent.valid())
        m_quitEvent.set();
}

// ---- channel list -------------------------------------------------------------------------------

bool ZTSystem::AddChannel(ZTChannel* channel, zt::ui::View* view, bool show)
{
    // On false the caller still owns the channel; on true it belongs to the list, and the
    // destructor or RemoveChannel deals with it.
    if (!channel || static_cast<int>(m_channels.size()) >= kMaxChannels)
        return false;
    // Adding a listed channel again succeeds without a second property bar or trace.
    if (std::find(m_channels.begin(), m_channels.end(), channel) != m_channels.end())
        return true;
    m_channels.push_back(channel);
    channel->SetSystem(this);

    zt::ui::View* target = nullptr;
    if (view == kFirstDisplay) {
        // Only the first view that is no DecDisplay counts: with DecDisplay, Display the second is
        // the target, but with AxView, Display there is none.
        for (zt::ui::View* v : views()) {
            const ZTViewKind kind = ZTGetViewKind(v);
            if (kind == ZTViewKind::DecDisplay)
                continue;
            if (kind == ZTViewKind::Display)
                target = v;
            break;
        }
    } else if (view != kNoView) {
        target = view;
    }

    IZTSystemServices& services = ZTGetSystemServices();
    std::unique_ptr<IZTChannelPropertyBar> bar = services.CreateChannelBar(channel);
    if (!bar) {
        // Takes off the channel pushed above, so that the caller may delete it without leaving a
        // dangling entry.
        m_channels.pop_back();
        return false;
    }
    channel->SetPropertyBar(std::move(bar));

    // Being listed without being shown is a success too.
    if (!target || !show)
        return true;
    if (auto* display = dynamic_cast<IZTSystemView*>(target))
        display->AddTrace(channel, true);
    if (!GetDecDisplay())
        updateAllViews(target, ZT_HINT_CHANNEL_ADDED, channel);
    services.SelectPropertyBarsForView(target);
    services.SetActiveView(target, true);
    return true;
}

void ZTSystem::RemoveChannel(ZTChannel* channel)
{
    zt::win::waitOne(m_channelListMutex, zt::win::INFINITE);
    const auto it = std::find(m_channels.begin(), m_channels.end(), channel);
    if (it != m_channels.end()) {
        // The views hear of the removal while the channel is still alive, so they can let go of
        // it; the bar and the watch follow, and the delete comes last.
        updateAllViews(nullptr, ZT_HINT_CHANNEL_REMOVED, channel);
        IZTSystemServices& services = ZTGetSystemServices();
        services.RemoveChannelBar(channel);
        services.RemoveWatchedChannel(channel);
        // A view's hint handler may have changed the list: look the channel up again.
        std::erase(m_channels, channel);
        // Cleared before the delete, so the selection cannot point at a destroyed channel.
        if (m_selectedChannel == channel)
            m_selectedChannel = nullptr;
        // A board channel that is no zoom only leaves the list and is not deleted here. Zooms and
        // channels without a card are destroyed.
        const bool boardChannel = channel->GetCard() && !channel->IsZoom();
        if (!boardChannel) {
            delete channel;
            UpdatePropertyBar();
        }
    }
    m_channelListMutex.release();
}

ZTChannel* ZTSystem::GetChannelAt(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_channels.size()))
        return nullptr;
    return m_channels[static_cast<size_t>(index)];
}

ZTChannel* ZTSystem::FindChannelBySerial(uint64_t serial) const
{
    for (ZTChannel* c : m_channels)
        if (c && c->GetSerial() == serial)
            return c;
    return nullptr;
}

int ZTSystem::GetDependentChannels(std::vector<ZTChannel*>* out, const ZTChannel* channel) const
{
    // Appends without clearing, and the result is the whole size of out, so pass an empty vector
    // to get the number of dependents.
    for (ZTChannel* c : m_channels)
        if (c->DependsOn(channel))
            out->push_back(c);
    return static_cast<int>(out->size());
}

ZTChannel* ZTSystem::FindChannel(const std::string& name) const
{
    // Compares the exact name and returns the first match in list order, so with equal names the
    // later channel is not found.
    for (ZTChannel* c : m_channels)
        if (c->GetName() == name)
            return c;
    return nullptr;
}

ZTChannel* ZTSystem::FindChannelByName(const std::string& name) const { return FindChannel(name); }

ZTChannel* ZTSystem::FindZoomChannel(int channelNumber, int zoomNumber) const
{
    for (ZTChannel* c : m_channels)
        if (c->GetBoardChannelNumber() == channelNumber && c->GetZoomNumber() == zoomNumber)
            return c;
    return nullptr;
}

namespace {
std::string ChannelNumberName(int n)
{
    char text[32];
    // Two digits at least: 7 gives "Ch 07" and 12 gives "Ch 12".
    std::snprintf(text, sizeof text, "Ch %02d", n);
    return text;
}
} // namespace

// Decided by name alone: a channel called "Ch 03" uses number 3, whatever board channel it shows.
bool ZTSystem::IsChannelNumberUsed(int n) const { return FindChannel(ChannelNumberName(n)) != nullptr; }

int ZTSystem::GetChannelIndex(const ZTChannel* channel) const
{
    const auto it = std::find(m_channels.begin(), m_channels.end(), channel);
    return it == m_channels.end() ? -1 : static_cast<int>(it - m_channels.begin());
}

bool ZTSystem::IsUsedAsSource(const ZTChannel* channel) const
{
    // Looks at the two direct sources of each channel only.
    return std::any_of(m_channels.begin(), m_channels.end(), [channel](const ZTChannel* c) {
        return c->GetSource1() == channel || c->GetSource2() == channel;
    });
}

void ZTSystem::SelectChannelNumber(IZTComboList* box, int n) const
{
    if (!box)
        return;
    // The list's names have two digits ("Ch 01"), so the item is looked up the same way.
    const std::string name = ChannelNumberName(n);
    // Without a matching item the box keeps its present selection.
    for (int i = 0; i < box->GetCount(); ++i)
        if (box->GetText(i) == name) {
            box->SetCurSel(i);
            return;
        }
}

// ---- queries ------------------------------------------------------------------------------------

void ZTSystem::GetCardName(std::string* out) const { *out = m_card ? m_card->GetName() : std::string("NoCard"); }

int ZTSystem::GetImageIndex() const { return m_card ? m_card->GetObjectKind() : 8; }

int ZTSystem::GetAcquisitionStatus() const
{
    if (!m_card)
        return 4;
    // A status bit shows when the card reports it now or when it was set, within the mask, at the
    // end of the last refresh cycle.
    return static_cast<int>(m_card->GetAcquisitionStatus() |
                            (static_cast<uint32_t>(m_statusWord.load()) & kStatusWordMask));
}

bool ZTSystem::IsCaptureRunning() const { return m_card && m_card->IsCaptureRunning(); }

void ZTSystem::UpdatePropertyBar()
{
    if (m_systemBar)
        m_systemBar->UpdatePages();
}

zt::ui::View* ZTSystem::GetDecDisplay() const
{
    for (zt::ui::View* v : views())
        if (ZTGetViewKind(v) == ZTViewKind::DecDisplay)
            return v;
    return nullptr;
}

bool ZTSystem::CanAddView(const ZTSystem* system)
{
    return !system || static_cast<int>(system->views().size()) < kMaxViews;
}

zt::ui::View* ZTSystem::GetActiveView(ZTViewKind kind)
{
    zt::ui::View* view = zt::ui::activeView();
    if (!view)
        return nullptr;
    // Other serves as a wildcard here and accepts the active view whatever its kind.
    if (kind != ZTViewKind::Other && ZTGetViewKind(view) != kind)
        return nullptr;
    return view;
}

void ZTSystem::TogglePowerOnControl()
{
    if (m_systemBar)
        m_systemBar->TogglePowerOnControl();
}

void ZTSystem::UpdateAllViews(ZTUpdateHint hint, ZTObject* object) { updateAllViews(nullptr, hint, object); }

void ZTSystem::SetHardwareTraceShown(bool shown)
{
    // Count and gate change under one lock; otherwise a show and a hide on two threads could leave
    // the gate closed with a trace still shown. Two shows and one hide leave a count of 1 and the
    // gate open, and a hide at 0 is ignored.
    std::lock_guard lock(m_boardTraceGateLock);
    int32_t count = m_shownBoardTraces.load();
    if (shown)
        ++count;
    else if (count > 0)
        --count;
    m_shownBoardTraces.store(count);
    if (count > 0)
        m_boardTraceGate.set();
    else
        m_boardTraceGate.reset();
}

// ---- wait list ----------------------------------------------------------------------------------

void ZTSystem::AddWaitBuffer(IDirectVornBuffer* buffer, const zt::win::Event& ready)
{
    zt::win::CriticalSectionLock lock(m_waitListLock);
    // Unlike the other overload this one does not call Request; the caller supplies the event to
    // wait on.
    for (const WaitEntry& e : m_waitList)
        if (e.buffer == buffer)
            return;
    m_waitList.push_back({buffer, ready});
}

void ZTSystem::ResetWaitHandles()
{
    zt::win::CriticalSectionLock lock(m_waitListLock);
    m_waitList.clear();
}

std::vector<zt::win::Handle> ZTSystem::GetWaitHandles()
{
    zt::win::CriticalSectionLock lock(m_waitListLock);
    std::vector<zt::win::Handle> handles;
    handles.reserve(m_waitList.size() + 1);
    // Quit stands at index 0, so the buffer of list entry n is found at index n + 1.
    handles.push_back(m_quitEvent);
    for (const WaitEntry& e : m_waitList)
        handles.push_back(e.ready);
    return handles;
}

void ZTSystem::RemoveBufferEvent(IDirectVornBuffer* buffer)
{
    if (!buffer)
        return;
    zt::win::CriticalSectionLock lock(m_waitListLock);
    const zt::win::Event& ready = buffer->GetReadyEvent();
    // An entry also goes when it merely shares the buffer's event, since the cycle would otherwise
    // keep waiting on that event.
    std::erase_if(m_waitList, [&](const WaitEntry& e) { return e.buffer == buffer || (ready.valid() && e.ready == ready); });
}

void ZTSystem::RemoveViewBufferEvents(zt::ui::View* view)
{
    if (ZTGetViewKind(view) != ZTViewKind::AxView)
        return;
    // Held over the whole loop, so a cycle sees either all of the view's buffers or none of those
    // removed here. RemoveBufferEvent enters it again on the same thread.
    zt::win::CriticalSectionLock lock(m_waitListLock);
    for (IDirectVornBuffer* buffer : dynamic_cast<IZTSystemView*>(view)->GetTraceBuffers())
        RemoveBufferEvent(buffer);
}

// ---- commands -----------------------------------------------------------------------------------

void ZTSystem::UpdatePrintCommand(zt::ui::CmdUI& ui) const
{
    // Without a board no capture can be disturbed, so printing stays enabled.
    if (!m_card || !m_card->GetControl()) {
        ui.enable(true);
        return;
    }
    const bool capturing = (m_card->GetControl()->GetStatus() & IDirectZentravControl::kStatusRunning) != 0;
    // Continuous mode blocks printing even between two captures, when the running bit may be
    // clear.
    ui.enable(!capturing && !m_card->GetControl()->IsContinuous());
}

// ---- capture commands ---------------------------------------------------------------------------

IDirectZentravControl* ZTSystem::CaptureControl() const { return m_card ? m_card->GetControl() : nullptr; }

// The commands that start something pass true and are dropped when the pump meets a quit. Stop,
// force and abort pass false, so they act without handling other messages first.
bool ZTSystem::PrepareCaptureCommand(bool pump)
{
    zt::ui::UiServices* ui = zt::ui::uiServices();
    if (!ui)
        return true;
    ui->focusMainWindow();
    // A quit seen by the pump stays requested, so the main loop still ends.
    return !pump || ui->pumpPendingMessages();
}

void ZTSystem::StartOneShot()
{
    if (!PrepareCaptureCommand(true))
        return;
    // Fetched after the pump, because a message handled there may have changed the card.
    IDirectZentravControl* control = CaptureControl();
    if (!control)
        return;
    // Both flags are set before StartCapture, so the capture begins with the mode chosen here.
    control->SetFirstApply(true);
    control->SetContinuous(false);
    m_card->StartCapture();
    UpdateAllViews(ZT_HINT_CAPTURE_STATE, nullptr);
}

void ZTSystem::StartContinuous()
{
    if (!PrepareCaptureCommand(true))
        return;
    if (IDirectZentravControl* control = CaptureControl()) {
        control->SetFirstApply(true);
        control->SetContinuous(true);
        m_card->StartCapture();
    }
    // The views are told even without a control, whereas StartOneShot returns before this step.
    UpdateAllViews(ZT_HINT_CAPTURE_STATE, nullptr);
}

void ZTSystem::StopCapture()
{
    PrepareCaptureCommand(false);
    IDirectZentravControl* control = CaptureControl();
    if (!control)
        return;
    // Between two continuous captures the thread has already re-armed the next one; the next
    // cycle would start it after Stop (and starting drops the force request, so a trigger that
    // never comes would keep it running). Stop withdraws it.
    control->StopContinuous();
    // A capture waiting for its trigger ends at once.
    control->RequestForceTrigger();
    UpdateAllViews(ZT_HINT_CAPTURE_STATE, nullptr);
}

void ZTSystem::ForceTrigger()
{
    PrepareCaptureCommand(false);
    if (IDirectZentravControl* control = CaptureControl())
        control->RequestForceTrigger();
}

void ZTSystem::AbortCapture()
{
    PrepareCaptureCommand(false);
    if (IDirectZentravControl* control = CaptureControl()) {
        // Continuous mode goes off before the abort, so the aborted capture is not followed by a
        // new one. StopCapture instead forces the trigger of the waiting capture.
        control->SetContinuous(false);
        control->RequestAbort();
    }
}

void ZTSystem::RequestTransfer()
{
    if (!PrepareCaptureCommand(true))
        return;
    if (CaptureControl())
        m_card->StartTransfer();
}

ZTCaptureCommandStates ZTGetCaptureCommandStates(bool hasCard, bool continuous, bool running, int32_t fetchesInProgress,
                                                 int32_t printPreviewCount)
{
    // Works on plain values only. Each state below is given as enabled, then checked; without a
    // card the default states are returned.
    ZTCaptureCommandStates s;
    if (!hasCard)
        return s;
    // During a one-shot, OneShot is checked, Stop is enabled but unchecked, and force and abort
    // are enabled. Between two continuous captures running may be false, yet Continuous stays
    // checked and Stop unchecked.
    s.oneShot = {printPreviewCount == 0, running && !continuous};
    s.continuous = {printPreviewCount == 0, continuous};
    s.stop = {true, !running && !continuous};
    s.forceTrigger = {continuous || running, false};
    // Fetches still in progress can be aborted even after the capture itself has ended.
    s.abort = {continuous || running || fetchesInProgress > 0, false};
    return s;
}

ZTCaptureCommandStates ZTSystem::CaptureCommandStates() const
{
    IDirectZentravControl* control = CaptureControl();
    // A system without a control is treated like one without a card.
    if (!control)
        return ZTGetCaptureCommandStates(false, false, false, 0, 0);
    return ZTGetCaptureCommandStates(true, control->IsContinuous(),
                                     (control->GetStatus() & IDirectZentravControl::kStatusRunning) != 0,
                                     control->GetFetchesInProgress(), m_printPreviewCount.load());
}

namespace {
void Apply(zt::ui::CmdUI& ui, ZTCaptureCommandStates::State s, bool checkable)
{
    ui.enable(s.enabled);
    // Force and abort are momentary commands, so their check mark is left untouched.
    if (checkable)
        ui.setCheck(s.checked ? 1 : 0);
}
} // namespace

void ZTSystem::OnUpdateOneShot(zt::ui::CmdUI& ui) const { Apply(ui, CaptureCommandStates().oneShot, true); }
void ZTSystem::OnUpdateContinuous(zt::ui::CmdUI& ui) const { Apply(ui, CaptureCommandStates().continuous, true); }
void ZTSystem::OnUpdateStop(zt::ui::CmdUI& ui) const { Apply(ui, CaptureCommandStates().stop, true); }
void ZTSystem::OnUpdateForceTrigger(zt::ui::CmdUI& ui) const { Apply(ui, CaptureCommandStates().forceTrigger, false); }
void ZTSystem::OnUpdateAbort(zt::ui::CmdUI& ui) const { Apply(ui, CaptureCommandStates().abort, false); }

void ZTSystem::ApplyCaptureMode()
{
    if (!CaptureControl())
        return;
    // Goes through the same commands as the user's, so a restored mode also focuses the main
    // window and informs the views.
    if (m_restoredCaptureMode)
        StartContinuous();
    else
        StopCapture();
}

void ZTSystem::AbortForSetupLoad()
{
    // Unlike AbortCapture this leaves the focus alone. The first-apply flag is set here just as
    // the start commands set it.
    if (IDirectZentravControl* control = CaptureControl()) {
        control->SetContinuous(false);
        control->RequestAbort();
        control->SetFirstApply(true);
    }
}

void ZTSystem::BuildCommandTable()
{
    // Called once, from the constructor. The handlers capture this, so the table must not be used
    // after the system is gone.
    on(ztcmd::OneShot, [this] { StartOneShot(); });
    on(ztcmd::Continuous, [this] { StartContinuous(); });
    on(ztcmd::StopCapture, [this] { StopCapture(); });
    on(ztcmd::ForceTrigger, [this] { ForceTrigger(); });
    on(ztcmd::AbortCapture, [this] { AbortCapture(); });
    on(ztcmd::RequestTransfer, [this] { RequestTransfer(); });
    onUpdate(ztcmd::OneShot, [this](zt::ui::CmdUI& ui) { OnUpdateOneShot(ui); });
    onUpdate(ztcmd::Continuous, [this](zt::ui::CmdUI& ui) { OnUpdateContinuous(ui); });
    onUpdate(ztcmd::StopCapture, [this](zt::ui::CmdUI& ui) { OnUpdateStop(ui); });
    onUpdate(ztcmd::ForceTrigger, [this](zt::ui::CmdUI& ui) { OnUpdateForceTrigger(ui); });
    onUpdate(ztcmd::AbortCapture, [this](zt::ui::CmdUI& ui) { OnUpdateAbort(ui); });
    onUpdate(ztcmd::RequestTransfer, [this](zt::ui::CmdUI& ui) { ui.enable(CaptureControl() != nullptr); });
    // A math channel needs an existing channel to work on, so an empty list disables the command.
    onUpdate(ztcmd::NewMathChannel, [this](zt::ui::CmdUI& ui) { ui.enable(!m_channels.empty()); });
    on(ztcmd::ChannelColor, [this] { ChooseSelectedChannelColor(); });
    on(ztcmd::DeleteSelectedChannel, [this] { DeleteSelectedChannel(); });
    on(ztcmd::AutoSaveSetup, [this] { ZTGetSystemServices().RunAutoSaveDialog(this); });
    // Enabled on purpose and empty: playing auto-saved records has no action.
    on(ztcmd::PlayAutoSaveRecords, [] {});
    for (zt::ui::CommandId id : {zt::ui::cmd::FilePrint, zt::ui::cmd::FilePrintSetup, zt::ui::cmd::FilePrintPreview})
        onUpdate(id, [this](zt::ui::CmdUI& ui) { UpdatePrintCommand(ui); });
    onUpdate(ztcmd::WindowNewDisplay, [this](zt::ui::CmdUI& ui) {
        // A further display needs room for another view, a card, no full-screen mode and no
        // DecDisplay in this system.
        ui.enable(CanAddView() && !ZTGetSystemServices().IsFullScreen() && m_card && !GetDecDisplay());
    });
    onUpdate(ztcmd::NewChannelDisplay, [](zt::ui::CmdUI& ui) { ui.enable(true); });
}
