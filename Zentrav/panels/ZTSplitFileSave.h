#pragma once
// The Split File Save dialog (454): writes the undecimated deep-memory record of one board channel,
// or of every board channel of a system, as a set of numbered signal files. Its rules live in
// ZTSplitFileSavePresenter; the dialog copies its controls in before an event and the results
// out after it. The save runs on the GUI thread while the dialog is open.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <cstdint>
#include <string>
#include <vector>

#include "model/ZTComboList.h"
#include "panels/ZTSplitFileSavePresenter.h"
#include "ui/dialog.h"
#endif

class ZTChannel;
class ZTSystem;

// How a save of the set ended.
enum class ZTSplitSaveOutcome { Saved, Failed, Cancelled };
// One channel (`selected`), or every active board channel with data when `selected` is null, each
// with a fresh copy of `param`. Stops at the first failure or cancel.
ZTSplitSaveOutcome ZTSaveSplitSet(ZTSystem& system, ZTChannel* selected, const ZTSplitFileSaveParam& param);
// What the counts take from a channel: its board's record mode, raw record size and sample width.
ZTSplitChannelInfo ZTSplitChannelInfoOf(ZTChannel& channel, bool all);

class ZTSplitFileSave : public zt::ui::Dialog {
    Q_OBJECT
public:
    static constexpr std::uint32_t IDD = 454;
    static constexpr std::uint32_t kFolder = 1392, kBrowse = 1388, kFileSize = 1393, kFileSizeSpin = 1445,
                                   kPerFolder = 1394, kPerFolderSpin = 1446, kFiles = 1397, kFilePrefix = 1395,
                                   kDirectoryPrefix = 1396, kChannel = 5007, kAppendChannel = 1365,
                                   kCommentGroup = 1496, kCustom = 1459, kCustomText = 1458, kSequential = 1457,
                                   kIncludeDirectory = 1456, kIncludeFilePrefix = 1463, kPreview = 1465,
                                   kMultipleRecords = 1534, kLowSpace = 1246, kTooBig = 1247, kSave = 12321;

    // `system` is the active system; `defaultFolder` the program's default save folder.
    ZTSplitFileSave(ZTSystem* system, std::string defaultFolder, QWidget* parent = nullptr,
                    ZTSplitVolume volume = ZTSplitVolume::Local());

    ZTSplitFileSavePresenter& Presenter() { return m_presenter; }
    bool onCommand(std::uint32_t id) override;
    // Enter closes nothing: only Save and Cancel end the dialog.
    void onOK() override {}

protected:
    bool onInitDialog() override;

private:
    void Pull();
    void Push();
    void SelectChannel();
    void Save();
    // Runs a presenter step between a pull and a push, then gives the focus back to `focus`.
    template <class Step>
    void Run(Step&& step, std::uint32_t focus = 0);

    ZTSystem* m_system;
    std::string m_defaultFolder;
    ZTSplitFileSavePresenter m_presenter;
    ZTMemoryComboList m_channels;
    bool m_pushing = false;
};
