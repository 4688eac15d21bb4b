/*
 * Runs a modal dialog whose tabs derive a channel or choose measurements, and reports whether it
 * ended accepted or cancelled. ZTRunNewDialog opens it under a process-wide reservation, and
 * onInitDialog turns the caller's two codes into tabs, where a chooser makes a pane for each kind
 * it offers. A pane passes its finished channel to AddNewChannel, which gives it to the system and
 * queues a close that travels through the chooser's onCancel to PaneClosed. The flags
 * closeRequested_, inOK_, cancelling_ and ended_ keep that queued close, the OK button and Cancel
 * apart.
 */
#include "panels/ZTDialogNew.h"

#include <algorithm>
#include <bit>
#include <map>

#include "model/ZTChannel.h"
#include "model/ZTComboList.h"
#include "model/ZTSystem.h"
#include "panels/ZTChannelsComboBox.h"
#include "panels/ZTDialogNewIcons.h"
#include "panels/ZTDialogNewParameter.h"
#include "panels/ZTPropertyPage.h"
#include "ui/imagelist.h"
#include "uicore/document.h"
#include "uicore/message.h"
#include "uicore/uiservices.h"
#include "views/ZTViewServices.h"

namespace {

using zt::ui::ControlClass;
using zt::ui::ControlId;
using zt::ui::ControlTemplate;
namespace ws = zt::ui::ws;
namespace cs = zt::ui::cs;

constexpr std::uint32_t kChild = ws::Child | ws::Visible;
// In bytes. The longest built-in name, "SplitFile playback", has 18, so the limit only bites on a
// longer text registered under the same string id.
constexpr std::size_t kMaxKindName = 24;

constexpr zt::ui::StringId kStrTabChannel{432};
constexpr zt::ui::StringId kStrTabParameter{433};
constexpr zt::ui::StringId kStrTabAnalysis{431};
constexpr std::uint32_t kIconTabChannel = 307;
constexpr std::uint32_t kIconTabParameter = 297;
constexpr std::uint32_t kIconTabAnalysis = 401;

// Kind names in bit order (1, 2, 4 ... 64), with their string ids.
struct KindInfo {
    std::uint32_t kind;
    zt::ui::StringId name;
    const char* text;
    int image;
    std::uint32_t help;
};
// Image numbers must stay unique, because the chooser finds a row's kind again from its image.
// They are not the bit position plus one throughout: SplitFile has image 7 and Average image 6.
constexpr KindInfo kKinds[] = {
    {ztnew::kMath, zt::ui::StringId{32918}, "Math channel", 1, 131418},
    {ztnew::kFFT, zt::ui::StringId{32917}, "FFT", 2, 131424},
    {ztnew::kAutoSave, zt::ui::StringId{32916}, "AutoSave playback", 3, 131180},
    {ztnew::kExtended, zt::ui::StringId{32919}, "Extended math", 4, 131187},
    {ztnew::kSub, zt::ui::StringId{32920}, "Sub Channel", 5, 131501},
    {ztnew::kSplitFile, zt::ui::StringId{32909}, "SplitFile playback", 7, 131185},
    {ztnew::kAverage, zt::ui::StringId{32921}, "Average channel", 6, 131507},
};

const KindInfo* FindKind(std::uint32_t kind)
{
    for (const KindInfo& k : kKinds)
        if (k.kind == kind)
            return &k;
    return nullptr;
}

// Position of a single kind bit in the chooser's pane table; -1 for anything else.
int BitIndex(std::uint32_t kind)
{
    // Zero, combined kinds and bits above 64 are turned away, so the answer always fits the
    // seven-entry pane table. For example 32 gives 5 and 64 gives 6, while 3 gives -1.
    if (kind == 0 || !std::has_single_bit(kind) || kind > ztnew::kAverage)
        return -1;
    return std::countr_zero(kind);
}

std::map<std::uint32_t, ZTNewPaneMaker>& PaneMakers()
{
    // Being local to the function, the map is built on first use, so a maker can be set even while
    // other static objects are still being initialised.
    static std::map<std::uint32_t, ZTNewPaneMaker> makers;
    return makers;
}

ZTDialogNewPane* MakePane(std::uint32_t kind, QWidget* parent)
{
    // A replacement maker wins over the built-in one. The lookup uses find, so asking for a kind
    // without a replacement adds no empty entry.
    if (auto it = PaneMakers().find(kind); it != PaneMakers().end() && it->second)
        return it->second(parent);
    switch (kind) {
    case ztnew::kMath: return ZTMakeNewMathPane(false, parent);
    case ztnew::kExtended: return ZTMakeNewMathPane(true, parent);
    case ztnew::kFFT: return ZTMakeNewFFTPane(parent);
    case ztnew::kAutoSave: return ZTMakeNewAutoSavePane(parent);
    case ztnew::kSplitFile: return ZTMakeNewSplitFilePane(parent);
    case ztnew::kSub: return ZTMakeNewSubPane(parent);
    case ztnew::kAverage: return ZTMakeNewAvgPane(parent);
    default: return nullptr;
    }
}

void RegisterStringOnce(zt::ui::StringId id, const char* text)
{
    // A text already registered under the id is kept, so strings supplied earlier take precedence
    // over the built-in English ones.
    if (!zt::ui::findString(id))
        zt::ui::registerString(id, text);
}

} // namespace

void ZTApplyNewDialogFont(QWidget* w)
{
    // Without a face name in the application's font the widget keeps the font it has.
    const zt::gdi::LOGFONT lf = ZTGetViewServices().GetAppLogFont();
    if (!lf.faceName().empty())
        w->setFont(ZTPropertyPage::QtFont(lf));
}

// ---- kinds ----

int ztnew::KindImage(std::uint32_t kind)
{
    const KindInfo* k = FindKind(kind);
    return k ? k->image : 0;
}

std::uint32_t ztnew::KindOfImage(int image)
{
    // Linear search over seven entries. Image 0 belongs to no kind and gives 0, which callers
    // treat as "no kind".
    for (const KindInfo& k : kKinds)
        if (k.image == image)
            return k.kind;
    return 0;
}

void ZTRegisterNewDialog()
{
    static bool done = false;
    if (done)
        return;
    // Set before the work starts, so a nested call during registration returns at once instead of
    // registering everything twice.
    done = true;
    for (const KindInfo& k : kKinds)
        RegisterStringOnce(k.name, k.text);
    RegisterStringOnce(kStrTabChannel, "Channel");
    RegisterStringOnce(kStrTabParameter, "Parameter");
    RegisterStringOnce(kStrTabAnalysis, "Analysis");
    RegisterStringOnce(ztnew::kStrCannotCreate,
                       "Cannot create channel.\nSystem has run out of virtual memory or an empty channel was defined.");
    RegisterStringOnce(ztnew::kStrCannotLoad, "Cannot load channel.");
    RegisterStringOnce(ztnew::kStrNoFreeNumber, "You can't add any more channels  to the system.");
    ZTRegisterNewDialogIcons();

    zt::ui::DialogTemplate t;
    t.id = ZTDialogNew::IDD;
    t.caption = "New";
    t.dlu = QSize(300, 202);
    t.controls = {
        ControlTemplate{ControlId{zt::ui::kIdOk}, ControlClass::Button, {}, "OK", QRect(188, 183, 50, 14),
                        kChild | ws::TabStop | zt::ui::bs::DefPushButton},
        ControlTemplate{ControlId{zt::ui::kIdCancel}, ControlClass::Button, {}, "Cancel", QRect(244, 183, 50, 14),
                        kChild | ws::TabStop},
    };
    zt::ui::registerDialogTemplate(std::move(t));

    zt::ui::DialogTemplate c;
    c.id = ZTDialogNewChannel::IDD;
    // In dialog units. ZTDialogNewChannel::onInitDialog repeats 274 x 151 to work out the pane
    // area, so the two places must change together.
    c.dlu = QSize(274, 151);
    c.kind = zt::ui::DialogKind::Child;
    c.controls = {
        ControlTemplate{ControlId{ZTDialogNewChannel::kKindList}, ControlClass::ListView, {}, {}, QRect(5, 5, 96, 140),
                        kChild | ws::TabStop | ws::Border | cs::LvsList | cs::LvsSingleSel},
    };
    zt::ui::registerDialogTemplate(std::move(c));
}

void ZTSetNewPaneMaker(std::uint32_t kind, ZTNewPaneMaker maker)
{
    // Panes are made while a chooser initialises, so a change here affects choosers opened later
    // and leaves existing panes alone.
    if (maker)
        PaneMakers()[kind] = std::move(maker);
    else
        PaneMakers().erase(kind);
}

// ---- pane base ----

ZTDialogNewPane::ZTDialogNewPane(std::uint32_t templateId, QWidget* parent) : zt::ui::Dialog(templateId, parent)
{
    ZTRegisterNewDialog();
}

ZTDialogNewPane::ZTDialogNewPane(zt::ui::DialogTemplate tmpl, QWidget* parent)
    : zt::ui::Dialog(std::move(tmpl), parent)
{
    ZTRegisterNewDialog();
}

ZTDialogNewPane::~ZTDialogNewPane() { releaseHandle(); }

// The result is dropped here: when a channel was built, AddNewChannel has already queued the
// close. A pane that refuses simply stays open.
void ZTDialogNewPane::onOK() { CreateChannel(); }

void ZTDialogNewPane::onCancel()
{
    // Called directly, not queued. With no close request pending, the chooser takes it as a real
    // cancel and passes it to the New dialog.
    if (ZTDialogNewChannel* chooser = Chooser())
        chooser->onCancel();
}

void ZTDialogNewPane::onHelp()
{
    if (ZTDialogNewChannel* chooser = Chooser())
        chooser->Help(helpContext());
    else
        zt::ui::Dialog::onHelp();
}

// Works only while the chooser is the pane's direct parent. A pane made under another parent gets
// null, and its cancel and close requests then do nothing.
ZTDialogNewChannel* ZTDialogNewPane::Chooser() const { return dynamic_cast<ZTDialogNewChannel*>(parentWidget()); }

ZTSystem* ZTDialogNewPane::ActiveSystem()
{
    zt::ui::View* view = ZTSystem::GetActiveView();
    return view ? dynamic_cast<ZTSystem*>(view->document()) : nullptr;
}

void ZTDialogNewPane::ApplyDialogFont() { ZTApplyNewDialogFont(this); }

void ZTDialogNewPane::RequestClose()
{
    if (ZTDialogNewChannel* chooser = Chooser())
        chooser->RequestClose();
}

ZTChannel* ZTDialogNewPane::SelectedChannel(const IZTComboList* list, ZTChannel* keep)
{
    if (!list)
        return keep;
    // A row that stands for something other than a channel leaves the caller's previous choice in
    // force, as a missing list does.
    const ZTItemData data = list->GetItemData(list->GetCurSel());
    return data.IsChannel() ? data.channel : keep;
}

int ZTDialogNewPane::SelectedNumber(const IZTComboList* list)
{
    const int row = list ? list->GetCurSel() : -1;
    return row >= 0 ? static_cast<int>(list->GetItemData(row).code) : -1;
}

void ZTDialogNewPane::RegisterChannelLists()
{
    // Must have run before a pane whose template names this class is created. The check makes
    // repeated calls from several panes harmless.
    if (!zt::ui::isControlClassRegistered("ZTChannelsComboBox"))
        zt::ui::registerControlClass("ZTChannelsComboBox", [](const ControlTemplate&, QWidget* parent) -> QWidget* {
            return new ZTChannelsComboBox(parent);
        });
}

bool ZTDialogNewPane::CheckResultNumber(int number)
{
    // The -1 that SelectedNumber gives for an empty selection fails here too, so a pane can pass
    // its answer straight in.
    if (number >= 2 && number <= 63)
        return true;
    zt::ui::messageBox(ztnew::kStrNoFreeNumber);
    return false;
}

ZTNewResult ZTDialogNewPane::AddNewChannel(ZTSystem* system, std::unique_ptr<ZTChannel> channel, int number,
                                           zt::ui::View* view)
{
    if (!system || !channel)
        return ZTNewResult::Nothing;
    // This exit comes before the close request. After Enter inside the pane the dialog therefore
    // stays open for another try, whereas the OK button still ends it, because only Refused holds
    // it.
    if (!channel->HasData()) {
        zt::ui::messageBox(ztnew::kStrCannotCreate, zt::ui::BoxButtons::Ok, zt::ui::BoxIcon::Warning);
        return ZTNewResult::Nothing;
    }
    // The number is set before the channel joins, so the system already sees it under its final
    // number.
    channel->SetNumber(number);
    ZTNewResult result = ZTNewResult::Nothing;
    // AddChannel gets a plain pointer while the unique_ptr still owns the channel, so a refusal
    // leaves it to be freed here. A channel without records is never offered to the system.
    if (channel->GetRecordCount() != 0 && system->AddChannel(channel.get(), view, true)) {
        channel.release(); // the system owns it now
        result = ZTNewResult::Created;
    } else {
        // Freed before the message box, so the rejected channel does not stay in memory while the
        // operator reads the text.
        channel.reset();
        zt::ui::messageBox(ztnew::kStrCannotLoad);
    }
    // Asked for after success and failure alike. The close is only queued, so the result still
    // reaches the caller first.
    RequestClose();
    return result;
}

// ---- chooser ----

ZTDialogNewChannel::ZTDialogNewChannel(std::uint32_t kinds, ZTDialogNew* owner, const zt::ui::ImageList* images,
                                       QWidget* parent)
    : zt::ui::Dialog(IDD, parent), kinds_(kinds), selected_(FirstKind(kinds)), owner_(owner), images_(images)
{
    ZTRegisterNewDialog();
}

ZTDialogNewChannel::~ZTDialogNewChannel() { releaseHandle(); }

// The order of the tests decides, and it differs from the list order: with FFT and AutoSave both
// offered (2 | 4 = 6) AutoSave is selected although FFT stands above it. The Analysis tab's pair 2
// | 8 = 10 gives FFT. No known bit gives 0.
std::uint32_t ZTDialogNewChannel::FirstKind(std::uint32_t kinds)
{
    using namespace ztnew;
    if (kinds & kMath)
        return kMath;
    if (kinds & kAutoSave)
        return kAutoSave;
    if (kinds & kFFT)
        return kFFT;
    if (kinds & kExtended)
        return kExtended;
    if (kinds & kSub)
        return kSub;
    if (kinds & kAverage)
        return kAverage;
    if (kinds & kSplitFile)
        return kSplitFile;
    return 0;
}

std::uint32_t ZTDialogNewChannel::HelpContextOf(std::uint32_t kind)
{
    const KindInfo* k = FindKind(kind);
    return k ? k->help : 0;
}

void ZTDialogNewChannel::bindControls() { list_ = bind<zt::ui::ListView>(kKindList); }

bool ZTDialogNewChannel::onInitDialog()
{
    ZTApplyNewDialogFont(this);
    list_->setImageList(images_);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);

    const QRect listRect = list_->geometry();
    const int right = mapDialogRect(QRect(0, 0, 274, 151)).width() - 1;
    // The panes fill the space right of the list. QRect::right() is the last column inside the
    // list, so + 1 steps past it and + 4 leaves the gap. With a list at x = 10, 200 pixels wide,
    // and a dialog 548 wide, the area starts at 214 and is 547 - 214 = 333 wide.
    const QRect area(listRect.right() + 1 + 4, listRect.top(), right - (listRect.right() + 1 + 4), listRect.height());

    for (std::uint32_t kind : ztnew::kListOrder) {
        if (!(kinds_ & kind))
            continue;
        const KindInfo* info = FindKind(kind);
        std::string name = zt::ui::loadString(info->name);
        if (name.size() > kMaxKindName)
            name.resize(kMaxKindName);
        // The image number is passed a second time as the row's data; SelectedRowKind reads it
        // back to learn the kind, so it must remain the image number.
        const int row = list_->insertItem(list_->itemCount(), name, info->image, info->image);
        if (kind == selected_)
            list_->setItemState(row, zt::ui::lvis::Selected | zt::ui::lvis::Focused,
                                zt::ui::lvis::Selected | zt::ui::lvis::Focused);
        ZTDialogNewPane* pane = MakePane(kind, this);
        // The row stays in the list without a pane. Clicking it changes nothing, and RunOK answers
        // Nothing for it.
        if (!pane)
            continue;
        // Kinds from kListOrder are single bits up to 64, so BitIndex cannot be -1 here.
        panes_[static_cast<std::size_t>(BitIndex(kind))] = pane;
        if (!pane->isCreated() && !pane->create())
            return false;
        // Turns the pane from a window of its own into a widget embedded in the chooser. Changing
        // the flags keeps the parent, on which Chooser() relies.
        pane->setWindowFlags(Qt::Widget);
        pane->setGeometry(area);
        pane->hide();
    }
    onNotify(ControlId{kKindList}, zt::ui::nc::NM_CLICK, [this] { OnKindClick(); });
    ShowPane(selected_);
    return true;
}

ZTDialogNewPane* ZTDialogNewChannel::Pane(std::uint32_t kind) const
{
    const int i = BitIndex(kind);
    return i < 0 ? nullptr : panes_[static_cast<std::size_t>(i)].data();
}

std::uint32_t ZTDialogNewChannel::ShownKind() const
{
    // isVisibleTo ignores whether the chooser itself is on screen, so the answer also holds while
    // its tab is in the background. The bit is rebuilt from the index, for example 5 gives 32.
    for (std::size_t i = 0; i < panes_.size(); ++i)
        if (panes_[i] && panes_[i]->isVisibleTo(this))
            return 1u << i;
    return 0;
}

void ZTDialogNewChannel::ShowPane(std::uint32_t kind)
{
    // Only the range is corrected: 0 becomes 1 and 100 becomes 64, but a combined value such as 3
    // passes and then finds no pane.
    kind = std::clamp<std::uint32_t>(kind, 1, ztnew::kAverage);
    ZTDialogNewPane* pane = Pane(kind);
    // Leaves before anything is hidden, so the pane shown until now stays when the requested one
    // is missing.
    if (!pane || !pane->isCreated())
        return;
    for (const auto& p : panes_)
        if (p && p != pane)
            p->hide();
    pane->show();
}

std::uint32_t ZTDialogNewChannel::SelectedRowKind() const
{
    if (!list_)
        return 0;
    const int row = list_->selectedRow();
    if (row < 0)
        return 0;
    // Each row's image names its kind.
    return ztnew::KindOfImage(static_cast<int>(list_->itemData(row)));
}

void ZTDialogNewChannel::OnKindClick()
{
    const std::uint32_t kind = SelectedRowKind();
    if (kind != 0)
        ShowPane(kind);
}

ZTNewResult ZTDialogNewChannel::RunOK()
{
    const std::uint32_t kind = SelectedRowKind();
    ZTDialogNewPane* pane = kind ? Pane(kind) : nullptr;
    // Without a selected row or a pane the answer is Nothing, which lets the New dialog end; only
    // a pane itself can refuse.
    return pane ? pane->CreateChannel() : ZTNewResult::Nothing;
}

void ZTDialogNewChannel::onOK() { RunOK(); }

void ZTDialogNewChannel::onCancel()
{
    // Two meanings arrive here. A cancel queued by RequestClose means that a pane has finished and
    // ends the dialog as accepted; otherwise the operator cancelled. The flag is cleared so that
    // one request accounts for one cancel.
    if (closeRequested_) {
        closeRequested_ = false;
        if (owner_)
            owner_->PaneClosed();
        return;
    }
    if (owner_)
        owner_->onCancel();
}

// Queued because the pane's CreateChannel is usually still running when it asks, and ending the
// dialog should wait until that call has returned.
void ZTDialogNewChannel::RequestClose()
{
    // As a closed child dialog does: its Cancel runs once the current message is done.
    closeRequested_ = true;
    zt::ui::post(handle(), zt::ui::msg::Command, zt::ui::makeCommandWParam(zt::ui::kIdCancel, 0), 0);
}

void ZTDialogNewChannel::onHelp() { Help(0); }

void ZTDialogNewChannel::Help(std::uint32_t context)
{
    if (zt::ui::UiServices* s = zt::ui::uiServices())
        s->showHelp(context ? context : HelpContextOf(selected_));
}

// ---- the New dialog ----

class ZTDialogNew::Reservation {
public:
    // The only way to get a reservation, so the count is 0 or 1. The constructor is private, which
    // rules out std::make_unique here. The counter is not atomic and relies on all callers being
    // on the GUI thread.
    static std::unique_ptr<Reservation> Take()
    {
        if (count_ != 0)
            return nullptr;
        return std::unique_ptr<Reservation>(new Reservation);
    }
    static bool Held() { return count_ != 0; }
    ~Reservation() { --count_; }
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;

private:
    Reservation() { ++count_; }
    static inline int count_ = 0;
};

std::unique_ptr<ZTDialogNew> ZTDialogNew::Open(std::uint32_t channelKinds, std::uint32_t paneSet,
                                               const ZTNewDialogImages& images)
{
    // Taken before the dialog is constructed. If construction throws, the unique_ptr gives the
    // reservation back.
    std::unique_ptr<Reservation> reservation = Reservation::Take();
    if (!reservation)
        return nullptr;
    return std::unique_ptr<ZTDialogNew>(new ZTDialogNew(channelKinds, paneSet, images, std::move(reservation)));
}

bool ZTDialogNew::IsOpen() { return Reservation::Held(); }

ZTDialogNewParameter* ZTDialogNew::ParameterPane() const { return parameterPane_.data(); }

ZTDialogNew::ZTDialogNew(std::uint32_t channelKinds, std::uint32_t paneSet, const ZTNewDialogImages& images,
                         std::unique_ptr<Reservation> reservation)
    : zt::ui::Dialog(IDD), reservation_(std::move(reservation)), paneSet_(paneSet), channelKinds_(channelKinds),
      images_(images)
{
    ZTRegisterNewDialog();
}

// As child widgets the panes would otherwise go in the base destructor, after the members and so
// after the reservation. Deleting them by hand reverses that, and they also hold a plain pointer
// to this dialog. A QPointer whose pane is already gone yields null, and deleting null does
// nothing.
ZTDialogNew::~ZTDialogNew()
{
    releaseHandle();
    // The panes go before the reservation is given back.
    delete channelPane_.data();
    delete analysisPane_.data();
    delete parameterPane_.data();
}

std::uint32_t ZTDialogNew::ChannelTabKinds(std::uint32_t channelKinds, std::uint32_t paneSet)
{
    // The first match wins. Pane set 7 with channel kinds 1 gives 1 | 4 = 5, math and AutoSave in
    // one chooser. Pane set 65 gives 32 alone, because SplitFile is tested before the plain
    // channel bit, and pane set 4 gives 0, no tab.
    if ((paneSet & 3) == 3)
        return channelKinds | ztnew::kAutoSave;
    if (paneSet & ztnew::kPanesAutoSave)
        return ztnew::kAutoSave;
    if (paneSet & ztnew::kPanesSplitFile)
        return ztnew::kSplitFile;
    if (paneSet & ztnew::kPanesChannel)
        return channelKinds;
    return 0;
}

std::uint32_t ZTDialogNew::AnalysisTabKinds(std::uint32_t paneSet)
{
    // 24 is kPanesFFT | kPanesExtended. Pane-set bits and kind bits are different numberings: pane
    // bit 8 stands for FFT, whose kind is 2, while kind 8 is extended math.
    if ((paneSet & 24) == 24)
        return ztnew::kFFT | ztnew::kExtended;
    if (paneSet & ztnew::kPanesFFT)
        return ztnew::kFFT;
    if (paneSet & ztnew::kPanesExtended)
        return ztnew::kExtended;
    return 0;
}

std::uint32_t ZTDialogNew::HelpContextOf(std::uint32_t channelKinds, std::uint32_t paneSet)
{
    // Matches the whole pane set, not single bits, so a dialog with several groups, such as set 7,
    // has no context of its own and gives 0.
    switch (paneSet) {
    case 1:
        if (channelKinds == ztnew::kSub)
            return 131501;
        if (channelKinds == ztnew::kAverage)
            return 131507;
        return 131418;
    case 2: return 131180;
    case 4: return 131186;
    case 8: return 131424;
    case 16: return 131187;
    case 64: return 131185;
    default: return 0;
    }
}

bool ZTDialogNew::onInitDialog()
{
    ZTApplyNewDialogFont(this);
    tabs_ = new zt::ui::TabWindow(false, this);
    zt::ui::setControlId(tabs_, ControlId{kTabWindowId});
    tabs_->setGeometry(mapDialogRect(QRect(2, 2, 288, 175)));

    // Tabs are added in the order Channel, Parameter, Analysis. A pane whose addTab fails is
    // already held by its member pointer, so the destructor still deletes it.
    if (const std::uint32_t kinds = ChannelTabKinds(channelKinds_, paneSet_)) {
        channelPane_ = new ZTDialogNewChannel(kinds, this, images_.kinds);
        if (tabs_->addTab(channelPane_, zt::ui::loadString(kStrTabChannel), zt::ui::findTemplateIcon(kIconTabChannel)) < 0)
            return false;
    }
    if (HasParameterTab(paneSet_)) {
        parameterPane_ = new ZTDialogNewParameter(this, images_.tree);
        if (tabs_->addTab(parameterPane_, zt::ui::loadString(kStrTabParameter),
                          zt::ui::findTemplateIcon(kIconTabParameter)) < 0)
            return false;
    }
    if (const std::uint32_t kinds = AnalysisTabKinds(paneSet_)) {
        analysisPane_ = new ZTDialogNewChannel(kinds, this, images_.kinds);
        if (tabs_->addTab(analysisPane_, zt::ui::loadString(kStrTabAnalysis),
                          zt::ui::findTemplateIcon(kIconTabAnalysis)) < 0)
            return false;
    }
    // A pane set without known bits yields no tabs, and then there is no first tab to activate.
    if (tabs_->tabCount() > 0)
        tabs_->activateTab(0);
    tabs_->show();
    return true;
}

void ZTDialogNew::End(int code)
{
    // The first ending decides the code; a later cancel or queued close cannot change it.
    if (ended_)
        return;
    ended_ = true;
    endDialog(code);
}

void ZTDialogNew::onOK()
{
    if (ended_)
        return;
    ZTNewResult result = ZTNewResult::Nothing;
    // Marks that the tab's OK is running, so a pane's close request handled meanwhile is left to
    // this function, which ends the dialog itself once it knows the result.
    inOK_ = true;
    // Only the tab in front is asked, and the cast finds the tab interface whichever page class it
    // is. No active page counts as Nothing.
    if (auto* tab = dynamic_cast<ZTNewDialogTab*>(tabs_ ? tabs_->activePage() : nullptr))
        result = tab->RunOK();
    inOK_ = false;
    // Created and Nothing both end the dialog as accepted; after Refused it can still be used,
    // since ended_ is not set.
    if (result == ZTNewResult::Refused)
        return;
    End(zt::ui::kIdOk);
}

void ZTDialogNew::onCancel()
{
    if (ended_)
        return;
    // Set before RunCancel, so a cancel arriving from inside it skips this block and ends the
    // dialog. The outer call's End then does nothing.
    if (!cancelling_) {
        cancelling_ = true;
        if (parameterPane_)
            parameterPane_->RunCancel();
    }
    End(zt::ui::kIdCancel);
}

void ZTDialogNew::PaneClosed()
{
    // With the OK button the dialog ends through its own OK.
    if (ended_ || inOK_)
        return;
    // The result is ignored: the channel has already been dealt with, so a refusal here cannot
    // hold the dialog open.
    if (parameterPane_)
        parameterPane_->RunOK();
    End(zt::ui::kIdOk);
}

void ZTDialogNew::onHelp() { Help(0); }

void ZTDialogNew::Help(std::uint32_t context)
{
    if (zt::ui::UiServices* s = zt::ui::uiServices())
        s->showHelp(context ? context : HelpContextOf(channelKinds_, paneSet_));
}

bool ZTRunNewDialog(std::uint32_t channelKinds, std::uint32_t paneSet, const ZTNewDialogImages& images, QWidget* parent)
{
    std::unique_ptr<ZTDialogNew> dialog = ZTDialogNew::Open(channelKinds, paneSet, images);
    if (!dialog)
        return false;
    // In Qt, setParent without flags would turn the dialog into an embedded child; passing the
    // current flags keeps it a window of its own.
    if (parent)
        dialog->setParent(parent, dialog->windowFlags());
    // Cancelling also gives false, so the caller cannot tell it from a dialog that was never
    // opened. True means accepted, not that a channel was created. The dialog and its reservation
    // go when this function returns.
    return dialog->doModal() == zt::ui::kIdOk;
}
