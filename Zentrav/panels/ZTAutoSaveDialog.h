#pragma once
// The auto-save dialog: a check-box tree of the shown channels of the active system, one page
// with the settings, the progress line and the benchmark, and a row of buttons. It starts and
// stops auto-save on the chosen channels, keeps its settings in the system's "AutoSave" node and
// loads and saves them as auto-save setup files (".asf").
//
// Threads: GUI thread only. The channels' controllers post their progress (WM_APP + 1, lParam the
// channel's serial) to the page's window handle; posts that arrive after the page is gone are
// dropped by the message layer.
#ifndef Q_MOC_RUN
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gdi/imagelist.h"
#include "ui/dialog.h"
#include "ui/tabctrl.h"
#endif

class ChannelAutoSaveInfo;
class ZTChannel;
class ZTCompositeSettingValue;
class ZTSystem;
class ZTAutoSaveDialog;
struct ZTAutoSaveSettings;

// The channel tree: state image 1 unchecked, 2 checked; a click on the state image toggles it and
// sends WM_APP + 2 to the dialog. Selection never changes.
class ZTAutoSaveTreeCtrl : public zt::ui::TreeCtrl {
public:
    static constexpr std::uint32_t kCheckMessage = 0x8002; // WM_APP + 2
    static constexpr const char* kClassName = "ZTAutoSaveTreeCtrl";
    explicit ZTAutoSaveTreeCtrl(QWidget* parent = nullptr);
    void SetChecked(Item item, bool on);
    bool IsChecked(Item item) const { return itemStateImage(item) == 2; }
    int GetCheckedCount() const { return m_checked; }
    void UncheckAll();
    std::vector<Item> Items() const;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    int m_checked = 0;
};

class ZTDlgChannelAutosave : public zt::ui::Dialog {
public:
    static constexpr std::uint32_t IDD = 344;
    ZTDlgChannelAutosave(ZTAutoSaveDialog* owner, ZTSystem* system, ZTAutoSaveTreeCtrl* tree, QWidget* parent);
    ~ZTDlgChannelAutosave() override;

    // Loads a settings node (null: the defaults) into the page; the number of "Channels" names
    // that checked an item.
    int LoadNode(const ZTCompositeSettingValue* node);
    // Reads the page into `out` with the folder and space checks; false (after its message) when
    // a field or the target is not usable.
    bool ReadPage(ChannelAutoSaveInfo* out);
    // The checked channels of the system, bottom-most checked item first.
    std::vector<ZTChannel*> CheckedChannels() const;
    // Apply: the page into the system's node; false when the page could not be read.
    bool Apply();
    bool SaveSetup();
    bool LoadSetup();
    void Start();
    void Stop();
    void Evaluate();
    // The tree changed: Evaluate, required space and preview follow; status texts cleared.
    void OnTreeChanged();
    // Close: every channel of the system stops; the page forgets the run.
    void OnClose();

    std::intptr_t onMessage(const zt::ui::Message& m) override;
    void onOK() override {}
    void onCancel() override {}

    // The progress handler (WM_APP + 1).
    void OnProgress(int status, uint32_t counter, uint64_t serial);
    // Where the free space of a folder comes from (GetFreeDiskSpace unless replaced; null puts it
    // back): tests stand a small volume in.
    static void SetFreeSpaceProbe(std::function<int64_t(const std::string&)> probe);
    bool IsBenchmarkRunning() const { return m_benchStart != 0 || m_firstPass; }
    const std::filesystem::path& BenchmarkFolder() const { return m_benchFolder; }

protected:
    bool onInitDialog() override;

private:
    void UpdateRequiredSpace();
    void UpdateFreeSpace();
    void UpdatePreview();
    void OnLongNames();
    void OnPause();
    void OnFolderButton();
    void LimitRecordsField();
    void EnableRunFields(bool on);
    void NextFolderPrefix();
    void StopContinuousIfMine();
    // The last running channel was removed from the system: the run ends as if stopped.
    void EndRunWithoutChannels();
    void RestoreTriggerTimeout();
    bool RunBenchmarkPass(uint32_t records);
    void DeleteBenchmarkFiles();
    void RemoveBenchmarkFolder();
    void FillSettings(ZTAutoSaveSettings* out, const ChannelAutoSaveInfo& page);
    std::vector<ZTChannel*> RunningChannels() const;
    int64_t RecordsMaximum() const;

    ZTAutoSaveDialog* m_owner;
    ZTSystem* m_system;
    ZTAutoSaveTreeCtrl* m_tree;
    std::vector<uint64_t> m_running;   // serials of the running channels
    uint32_t m_benchStart = 0;         // tick count; 0 when no second pass runs
    int m_savedTimeout = -2;           // the board's trigger time-out saved by the benchmark
    bool m_startedContinuous = false;
    bool m_firstPass = false;
    bool m_errorTold = false;          // this run's error has been shown in a box
    std::time_t m_prefixTime = 0;      // the time the folder prefix shows
    int m_savedH = 0, m_savedM = 0, m_savedS = 0;
    std::filesystem::path m_benchFolder; // this pass's private folder
    std::vector<std::unique_ptr<ChannelAutoSaveInfo>> m_benchSettings;
};

class ZTAutoSaveDialog : public zt::ui::Dialog {
public:
    static constexpr std::uint32_t IDD = 342;
    explicit ZTAutoSaveDialog(ZTSystem* system, QWidget* parent = nullptr);
    ~ZTAutoSaveDialog() override;

    ZTDlgChannelAutosave* Page() const { return m_page; }
    ZTAutoSaveTreeCtrl* Tree() const { return m_tree; }
    void SetButtonsIdle();
    void SetButtonsRunning();
    // Start and Stop together.
    void EnableStartStop(bool on);

    bool onCommand(std::uint32_t id) override;
    std::intptr_t onMessage(const zt::ui::Message& m) override;
    void onCancel() override;

    // The templates, bitmaps, tool-tip text and classes of the dialog (once).
    static void RegisterResources();

protected:
    void bindControls() override;
    bool onInitDialog() override;

private:
    ZTSystem* m_system;
    ZTAutoSaveTreeCtrl* m_tree = nullptr;
    ZTDlgChannelAutosave* m_page = nullptr;
    zt::ui::TabWindow* m_tab = nullptr;
    zt::gdi::ImageList m_states;
};
