#pragma once
// "Preferences" (template 402): the application's folders and options of the "Common" settings
// node and the start-up restore flag. The dialog keeps nothing of its own: it reads the application
// when it opens and writes every option back on "Apply"; "Cancel" writes nothing. The options reach
// the registry with the rest of the configuration when the main frame closes.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <cstdint>
#include <string>
#include <vector>

#include "ui/dialog.h"
#endif

class ZTApplication;

class ZentravOptionsDlg : public zt::ui::Dialog {
    Q_OBJECT
public:
    static constexpr std::uint32_t IDD = 402;
    static constexpr std::uint32_t kHelpContext = 98511;

    // Folders: edits and their browse buttons.
    static constexpr std::uint32_t kLoadPath = 1220, kSavePath = 1221, kAutoSavePath = 1224, kUserPath = 1225;
    static constexpr std::uint32_t kBrowseLoad = 1222, kBrowseSave = 1223, kBrowseAutoSave = 1226,
                                   kBrowseUser = 1227;
    // Miscellaneous.
    static constexpr std::uint32_t kSmartTab = 1047, kShowToolTip = 1050, kAutoRestore = 1461,
                                   kRestoreFromDeep = 1462;
    // Default trace alignment.
    static constexpr std::uint32_t kByStart = 1028, kByTrigger = 1029, kSmart = 1030;
    // Stop acquisition.
    static constexpr std::uint32_t kNoDialog = 1005, kAlwaysWait = 1138, kAlwaysAbort = 1146;
    // Player speed, deep view.
    static constexpr std::uint32_t kPlayBackDelay = 1318, kBufferSpin = 1305, kBufferSize = 1306,
                                   kDecimMethod = 1436;
    // Display precision: edits and their spins.
    static constexpr std::uint32_t kFftPower = 1392, kFftFrequency = 1393, kMarkerHorizontal = 1394,
                                   kMarkerVertical = 1395, kParameter = 1396;
    static constexpr std::uint32_t kFftPowerSpin = 1539, kFftFrequencySpin = 1540, kMarkerHorizontalSpin = 1541,
                                   kMarkerVerticalSpin = 1542, kParameterSpin = 1543;

    static constexpr int kMinPlayBackDelay = 200;
    static constexpr int kMaxPlayBackDelay = 2000;
    static constexpr int kMaxPrecision = 9;
    // The buffer size is shown in units of 2^22 bytes.
    static constexpr int kBufferUnitShift = 22;

    explicit ZentravOptionsDlg(ZTApplication& app, QWidget* parent = nullptr);

    void onOK() override;

protected:
    bool onInitDialog() override;

private:
    void OnBrowse(std::uint32_t edit, const char* title);
    void OnNoDialogClicked();
    // The typed buffer size, clamped to the spin's range, becomes the spin's position and text.
    void CommitBufferSize();
    int SpinPos(std::uint32_t spin) const;
    void SetSpin(std::uint32_t spin, int low, int high, int pos);

    ZTApplication& m_app;
};

// Registers template 402 (once).
void ZTRegisterOptionsResources();
