#pragma once
// File > Save Channel's dialog (template 369 below the file dialog): where to save, which channel
// (or all), the file type (ASCII, signal, waveform parameters), the ASCII number format and time
// column, whether a multiple-record channel goes one record per file, the second file of the
// other kind and the comment. It only collects the choices; ZTSystem::SaveChannel writes. Split
// leaves it for the split-file save of the main frame.
//
// Every file type keeps its id wherever it stands in the list (1 ASCII, 2 signal, 3 parameters),
// so a list without the ASCII entry never turns a signal save into an ASCII export.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <cstdint>
#include <memory>
#include <string>

#include "panels/ZTComboBoxList.h"
#include "ui/filedialog.h"
#endif

class ZTChannel;
class ZTSystem;
namespace zt::ui {
class ComboBox;
}

class ZTSaveSignalDlg : public zt::ui::ExtendedFileDialog {
    Q_OBJECT
public:
    static constexpr std::uint32_t IDD = 369;
    static constexpr std::uint32_t kChannel = 5007, kAsciiFormat = 1243, kTimeColumn = 1244, kSplitRecords = 1245,
                                   kSecondFile = 1365, kSplit = 1388, kSplitLabel = 1491, kComment = 1392;
    static constexpr std::uint32_t kSplitIcon = 477;
    static constexpr int kTypeAscii = 1, kTypeSignal = 2, kTypeParameters = 3;
    static constexpr std::uint32_t kSplitFileSaveCommand = 33125;
    static constexpr size_t kMaxComment = 255;

    // deepMemory and decimated describe the channel the save starts from and decide the types.
    ZTSaveSignalDlg(const std::string& initialFolder, ZTSystem* system, bool deepMemory, bool decimated,
                    QWidget* parent = nullptr);
    ~ZTSaveSignalDlg() override;

    // ---- after OK ----
    std::string GetPathName() const { return paths().empty() ? std::string() : paths().front(); }
    int GetTypeId() const { return typeId(); }
    // The chosen entry: a channel, or the code -1 for every channel; empty for none.
    ZTItemData GetChannel() const { return m_channel; }
    int GetAsciiFormat() const { return m_asciiFormat; }
    bool GetTimeColumn() const { return m_timeColumn; }
    bool GetSplitRecords() const { return m_splitRecords; }
    bool GetSaveParameters() const { return m_saveParameters; }
    bool GetOnlyParameters() const { return m_onlyParameters; }
    const std::string& GetComment() const { return m_comment; }

protected:
    bool onInitDialog() override;
    void onTypeChange(int typeId) override;

private:
    // The chosen channel, or for "All" the list's second entry; null for none.
    ZTChannel* CheckChannel() const;
    bool IsDeep() const;
    bool IsDecimatedChannel() const;
    void UpdateSplitButton();
    void UpdateMultipleRecordOptions();
    void OnChannelChange();
    void OnCommentChange();
    void OnSplitRecords();
    void OnSecondFile();
    void OnSplit();
    void ShowComment(const std::string& text);

    ZTSystem* m_system;
    bool m_splitRecords = false;
    int m_asciiFormat = 0;
    bool m_timeColumn = false;
    ZTItemData m_channel;
    bool m_saveParameters = false;
    bool m_onlyParameters = false;
    std::string m_comment;
    std::unique_ptr<ZTComboBoxList> m_channels;
    bool m_showingComment = false;
};

// Registers template 369, its icon and strings (once).
void ZTRegisterSaveSignalResources();
// The file-type strings the save and open dialogs share (once).
void ZTRegisterSignalFileStrings();
