#pragma once
// The playback panes of the New dialog's chooser: "AutoSave playback" lists the auto-save record
// sets of a folder (and of its immediate sub-folders) and replays each checked one as a flat
// short-name channel; "SplitFile playback" lists the split-file sets among the folder's
// sub-folders and replays each as a long-name tree channel, after the operator confirmed its size.
//
// Each row keeps what the scan found (kind, folder, channel, first file, mask) and the k-th row the
// k-th free channel number of the active system; OK never re-reads a row's text. Rows beyond the
// free numbers are not created (one "too many channels" box). A set that no longer loads is
// reported and skipped; the other rows are still created. The pane never closes the New dialog
// itself. GUI thread only.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/ZTPlaybackScan.h"
#include "panels/ZTDialogNew.h"
#endif

class ZTChannel;
class ZTComboBoxList;
class ZTSystem;

namespace zt::ui {
class Edit;
class ListView;
class ComboBox;
} // namespace zt::ui

inline constexpr std::uint32_t kZTPlaybackPaneTemplate = 108;

class ZTDialogNewChannelMultiFileAb : public ZTDialogNewPane {
    Q_OBJECT
public:
    // Control ids of the template.
    static constexpr std::uint32_t kDestCombo = 1032;
    static constexpr std::uint32_t kSetList = 1037;
    static constexpr std::uint32_t kPrefixEdit = 1193;
    static constexpr std::uint32_t kBrowseButton = 1195;
    static constexpr std::uint32_t kFolderEdit = 1196;
    static constexpr std::uint32_t kSearchButton = 1213;

    ~ZTDialogNewChannelMultiFileAb() override;

    // Lists the sets of the folder with the prefix (wait cursor for its duration).
    void Scan();
    // Creates the channels of the checked rows in the active system: Created when at least one
    // joined it. Never asks to close the New dialog.
    ZTNewResult CreateChannel() override;

    const std::string& GetFolder() const { return folder_; }
    const std::string& GetPrefix() const { return prefix_; }
    bool IsSplitMode() const { return splitMode_; }
    char GetSeparator() const { return separator_; }
    // What the scan found, one entry per row.
    const std::vector<ZTPlaybackSet>& GetSets() const { return sets_; }
    zt::ui::ListView* GetList() const { return list_; }

protected:
    ZTDialogNewChannelMultiFileAb(bool splitMode, std::uint32_t helpContext, QWidget* parent);
    bool onInitDialog() override;
    void bindControls() override;
    // The folder and prefix the pane starts with.
    virtual void InitialFolderAndPrefix(std::string* folder, std::string* prefix) const = 0;

private:
    void ClearRows();
    void AddRow(const ZTPlaybackSet& set);
    // Reads both edits; true when either value changed.
    bool ReadEdits();
    void WriteEdits();
    void OnEditLeft();
    void OnBrowse();
    // The channel of one row, or null (after telling why) when the set cannot be replayed.
    ZTChannel* MakeChannel(ZTSystem* system, const ZTPlaybackSet& set);

    bool splitMode_;
    char separator_;
    std::string folder_;
    std::string prefix_;
    std::string channelLabel_ = "Ch ";
    std::vector<ZTPlaybackSet> sets_;
    zt::ui::ListView* list_ = nullptr;
    zt::ui::ComboBox* destCombo_ = nullptr;
    zt::ui::Edit* folderEdit_ = nullptr;
    zt::ui::Edit* prefixEdit_ = nullptr;
    std::unique_ptr<ZTComboBoxList> destList_;
    bool writingEdits_ = false;
};

// "AutoSave playback": starts on the auto-save folder and prefix "AS".
class ZTDialogNewChannelAutoSave : public ZTDialogNewChannelMultiFileAb {
    Q_OBJECT
public:
    static constexpr std::uint32_t kHelpContext = 131180;
    explicit ZTDialogNewChannelAutoSave(QWidget* parent = nullptr);

protected:
    void InitialFolderAndPrefix(std::string* folder, std::string* prefix) const override;
};

// "SplitFile playback": starts on the default save folder and prefix "AA".
class ZTDialogNewChannelSplitFile : public ZTDialogNewChannelMultiFileAb {
    Q_OBJECT
public:
    static constexpr std::uint32_t kHelpContext = 131185;
    explicit ZTDialogNewChannelSplitFile(QWidget* parent = nullptr);

protected:
    void InitialFolderAndPrefix(std::string* folder, std::string* prefix) const override;
};
