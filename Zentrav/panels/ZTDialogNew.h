#pragma once
// The modal "New" dialog: derives channels (math, extended math, sub, average, spectrum, AutoSave
// and SplitFile playback) and chooses the waveform measurements of a channel. Up to three tabs:
// "Channel" and "Analysis" each hold a channel-kind chooser (ZTDialogNewChannel: the offered kinds
// on the left, the selected kind's pane on the right), "Parameter" holds ZTDialogNewParameter.
// Which tabs and kinds appear is fixed by the code pair (channel kinds, pane set) of the caller.
//
// At most one New dialog exists in the process: ZTDialogNew::Open hands out the dialog, or null
// while another one exists; callers then return without a word. The reservation is released when
// the dialog is destroyed, on every path.
//
// A pane builds its channel through ZTDialogNewPane::AddNewChannel, the creation steps shared by
// every kind. OK answers Created, Refused (the New dialog stays open) or Nothing. After a pane has
// built a channel it asks to be closed; that ends the New dialog as accepted, so the Parameter
// tab's OK runs and its Cancel (which takes back the measurement choices) does not. Esc and
// Cancel in any pane end the dialog as cancelled. GUI thread only.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ui/dialog.h"
#include "ui/tabctrl.h"
#endif

#include <QPointer>

class IZTComboList;
class ZTChannel;
class ZTSystem;
class ZTDialogNew;
class ZTDialogNewChannel;
class ZTDialogNewParameter;
namespace zt::ui {
class ImageList;
class ListView;
class View;
} // namespace zt::ui
namespace zt::gdi {
class ImageList;
}

// The channel kinds a chooser offers, one bit each.
namespace ztnew {
inline constexpr std::uint32_t kMath = 1;
inline constexpr std::uint32_t kFFT = 2;
inline constexpr std::uint32_t kAutoSave = 4;
inline constexpr std::uint32_t kExtended = 8;
inline constexpr std::uint32_t kSub = 16;
inline constexpr std::uint32_t kSplitFile = 32;
inline constexpr std::uint32_t kAverage = 64;
// The kinds in list order.
inline constexpr std::array<std::uint32_t, 7> kListOrder{kMath, kFFT, kAutoSave, kSplitFile, kExtended, kSub, kAverage};
// A kind's image in the application's small image list (0 for no kind); the kind of an image.
int KindImage(std::uint32_t kind);
std::uint32_t KindOfImage(int image);

// Pane sets: which tabs the dialog has.
inline constexpr std::uint32_t kPanesChannel = 1;
inline constexpr std::uint32_t kPanesAutoSave = 2;
inline constexpr std::uint32_t kPanesParameter = 4;
inline constexpr std::uint32_t kPanesFFT = 8;
inline constexpr std::uint32_t kPanesExtended = 16;
inline constexpr std::uint32_t kPanesSplitFile = 64;

// Messages shared by the panes.
inline constexpr zt::ui::StringId kStrCannotCreate{33075};  // no data
inline constexpr zt::ui::StringId kStrCannotLoad{33056};    // no records, or the system refused
inline constexpr zt::ui::StringId kStrNoFreeNumber{33032};  // every number 2..63 in use
} // namespace ztnew

// What a pane's (or a tab's) OK did. Refused keeps the New dialog open.
enum class ZTNewResult { Created, Refused, Nothing };

// The shell's image lists the dialog shows: kinds (16 x 16, images 1..7 stand for the kinds) and
// the tree images of the Parameter tab. Either may be null (the rows then show no image).
struct ZTNewDialogImages {
    const zt::ui::ImageList* kinds = nullptr;
    const zt::gdi::ImageList* tree = nullptr;
};

// A tab of the New dialog: what the dialog's OK button and its Cancel ask of it.
class ZTNewDialogTab {
public:
    virtual ~ZTNewDialogTab() = default;
    virtual ZTNewResult RunOK() = 0;
    // Dialog-level cancel (called at most once per dialog).
    virtual void RunCancel() {}
};

// The base of every kind's pane: a child dialog inside the chooser.
class ZTDialogNewPane : public zt::ui::Dialog {
    Q_OBJECT
public:
    explicit ZTDialogNewPane(std::uint32_t templateId, QWidget* parent = nullptr);
    explicit ZTDialogNewPane(zt::ui::DialogTemplate tmpl, QWidget* parent = nullptr);
    ~ZTDialogNewPane() override;

    // Reads the controls and builds the kind's channel. Called by the chooser for the New dialog's
    // OK button and for Enter in the chooser, and by Enter inside the pane.
    virtual ZTNewResult CreateChannel() = 0;

    // Enter inside the pane builds the channel; Esc sends Cancel to the chooser.
    void onOK() override;
    void onCancel() override;

    // The system a new channel joins: the system of the program's active view, or null.
    static ZTSystem* ActiveSystem();
    // Makes the channel lists ("ZTChannelsComboBox") known to the pane templates.
    static void RegisterChannelLists();

protected:
    // The application's dialog font on this pane.
    void ApplyDialogFont();
    // F1: the request goes to the chooser carrying the pane's own context.
    void onHelp() override;

    // The creation steps shared by the panes, for a channel the pane has just constructed:
    // without data message 33075, the channel is dropped and the pane makes no close request;
    // otherwise the channel gets `number`, then joins `system` in `view` (kFirstDisplay: the first
    // full display) and is shown; without records or when the system refuses it, message 33056
    // and the channel is dropped. Either way after the number the pane asks to be closed. Created
    // when the channel joined the system, else Nothing (the OK button still ends the dialog).
    ZTNewResult AddNewChannel(ZTSystem* system, std::unique_ptr<ZTChannel> channel, int number, zt::ui::View* view);
    // A result number outside 2..63 (every number in use): message 33032, answer false. Panes ask
    // before they construct anything.
    static bool CheckResultNumber(int number);
    // Asks the chooser to close, which ends the New dialog as accepted.
    void RequestClose();
    // The channel of a list's selected row, or `keep` when that row is no channel; the number a
    // result list's selected row stands for, or -1 without a selection.
    static ZTChannel* SelectedChannel(const IZTComboList* list, ZTChannel* keep);
    static int SelectedNumber(const IZTComboList* list);
    ZTDialogNewChannel* Chooser() const;
};

// Makes the pane of one kind as a child of the chooser; the pane is created (from its template)
// by the chooser. Each pane's own source file defines its maker.
ZTDialogNewPane* ZTMakeNewMathPane(bool extended, QWidget* parent);
ZTDialogNewPane* ZTMakeNewFFTPane(QWidget* parent);
ZTDialogNewPane* ZTMakeNewAutoSavePane(QWidget* parent);
ZTDialogNewPane* ZTMakeNewSplitFilePane(QWidget* parent);
ZTDialogNewPane* ZTMakeNewSubPane(QWidget* parent);
ZTDialogNewPane* ZTMakeNewAvgPane(QWidget* parent);

// Replaces the maker of one kind (tests: a pane that refuses, one that builds an empty channel);
// an empty function restores the kind's own maker.
using ZTNewPaneMaker = std::function<ZTDialogNewPane*(QWidget* parent)>;
void ZTSetNewPaneMaker(std::uint32_t kind, ZTNewPaneMaker maker);

// The channel-kind chooser: list 1167 of the offered kinds and the selected kind's pane.
class ZTDialogNewChannel : public zt::ui::Dialog, public ZTNewDialogTab {
    Q_OBJECT
public:
    static constexpr std::uint32_t IDD = 345;
    static constexpr std::uint32_t kKindList = 1167;

    ZTDialogNewChannel(std::uint32_t kinds, ZTDialogNew* owner, const zt::ui::ImageList* images,
                       QWidget* parent = nullptr);
    ~ZTDialogNewChannel() override;

    // The kind selected first: 1 when offered; then 4 if offered, else 2; then 8 if offered,
    // else 16; then 64 if offered, else 32.
    static std::uint32_t FirstKind(std::uint32_t kinds);
    // Help context of the chooser for its selected kind.
    static std::uint32_t HelpContextOf(std::uint32_t kind);

    std::uint32_t Kinds() const { return kinds_; }
    std::uint32_t SelectedKind() const { return selected_; }
    // The pane of a kind (null when not offered) and the kind whose pane is shown (0 for none).
    ZTDialogNewPane* Pane(std::uint32_t kind) const;
    std::uint32_t ShownKind() const;
    // Shows the pane of `kind` (clamped to 1..64); nothing changes when that kind has no pane.
    void ShowPane(std::uint32_t kind);
    zt::ui::ListView* KindList() const { return list_; }

    // The OK button of the New dialog: the selected row's pane builds its channel.
    ZTNewResult RunOK() override;
    void onOK() override;
    void onCancel() override;
    // A pane built a channel: the chooser closes (its Cancel is queued), which ends the New
    // dialog as accepted.
    void RequestClose();
    // A help request: a context it carries is kept; without one (0) the selected kind's.
    void Help(std::uint32_t context);

protected:
    void bindControls() override;
    bool onInitDialog() override;
    void onHelp() override;

private:
    std::uint32_t SelectedRowKind() const;
    void OnKindClick();

    std::uint32_t kinds_;
    std::uint32_t selected_;
    ZTDialogNew* owner_;
    const zt::ui::ImageList* images_;
    zt::ui::ListView* list_ = nullptr;
    std::array<QPointer<ZTDialogNewPane>, 7> panes_{}; // by bit index
    bool closeRequested_ = false;
};

class ZTDialogNew : public zt::ui::Dialog {
    Q_OBJECT
public:
    static constexpr std::uint32_t IDD = 302;
    static constexpr std::uint32_t kTabWindowId = 0xE900;

    // The dialog for the code pair, or null while another New dialog exists.
    static std::unique_ptr<ZTDialogNew> Open(std::uint32_t channelKinds, std::uint32_t paneSet,
                                             const ZTNewDialogImages& images = {});
    // Whether a New dialog exists now.
    static bool IsOpen();
    ~ZTDialogNew() override;

    // The kinds each tab's chooser offers (0: no such tab) and whether a Parameter tab exists.
    static std::uint32_t ChannelTabKinds(std::uint32_t channelKinds, std::uint32_t paneSet);
    static std::uint32_t AnalysisTabKinds(std::uint32_t paneSet);
    static bool HasParameterTab(std::uint32_t paneSet) { return (paneSet & ztnew::kPanesParameter) != 0; }
    // Help context of the dialog for its code pair (0: the help finder).
    static std::uint32_t HelpContextOf(std::uint32_t channelKinds, std::uint32_t paneSet);

    std::uint32_t ChannelKinds() const { return channelKinds_; }
    std::uint32_t PaneSet() const { return paneSet_; }
    zt::ui::TabWindow* Tabs() const { return tabs_; }
    ZTDialogNewChannel* ChannelPane() const { return channelPane_; }
    ZTDialogNewChannel* AnalysisPane() const { return analysisPane_; }
    ZTDialogNewParameter* ParameterPane() const;

    // The OK button: the active tab's OK; Refused keeps the dialog open.
    void onOK() override;
    // Esc, Cancel: the Parameter tab's cancel on the first call only, then the dialog ends.
    void onCancel() override;
    // A pane built a channel: the dialog ends as accepted (the Parameter tab's OK runs).
    void PaneClosed();
    // A help request: a context it carries is kept; without one (0) the pane set's.
    void Help(std::uint32_t context);

protected:
    bool onInitDialog() override;
    void onHelp() override;

private:
    class Reservation;
    ZTDialogNew(std::uint32_t channelKinds, std::uint32_t paneSet, const ZTNewDialogImages& images,
                std::unique_ptr<Reservation> reservation);
    void End(int code);

    std::unique_ptr<Reservation> reservation_;
    bool cancelling_ = false;
    bool inOK_ = false;
    bool ended_ = false;
    std::uint32_t paneSet_;
    std::uint32_t channelKinds_;
    ZTNewDialogImages images_;
    zt::ui::TabWindow* tabs_ = nullptr;
    QPointer<ZTDialogNewChannel> channelPane_;
    QPointer<ZTDialogNewParameter> parameterPane_;
    QPointer<ZTDialogNewChannel> analysisPane_;
};

// Opens the dialog for the code pair and runs it modally; false when another New dialog exists
// or it could not be made.
bool ZTRunNewDialog(std::uint32_t channelKinds, std::uint32_t paneSet, const ZTNewDialogImages& images = {},
                    QWidget* parent = nullptr);

// The application's dialog font on a pane or page of the dialog.
void ZTApplyNewDialogFont(QWidget* w);

// Registers templates 302 and 345, the strings and the icons of the dialog. Idempotent.
void ZTRegisterNewDialog();
