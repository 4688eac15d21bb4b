#pragma once
// "Advanced triggering setup": every trigger engine of a board with a source as one row of a list
// (slope image, source, level, range, coupling, impedance). The operator adds, removes and edits
// rows; OK writes row i into engine i and disables the engines without a row; Cancel, Esc or
// closing writes nothing. Until OK the rows are value records beside the list rows, so nothing
// reaches the board and nothing needs freeing by hand.
//
// A row's channel that the card does not have counts as a disabled row; it is never looked at.
// The dialog runs modally on the GUI thread only.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <cstdint>
#include <string>
#include <vector>

#include "panels/ZTAdvTrigRules.h"
#include "ui/dialog.h"
#endif

class ZTCard;

namespace zt::ui {
class ComboBox;
class ImageList;
class ListView;
class UpDown;
}

namespace advtrig {
inline constexpr std::uint32_t kTemplate = 414;
inline constexpr std::uint32_t kHelpContext = 0x20078;
inline constexpr std::uint32_t kRemove = 1532;
inline constexpr std::uint32_t kAdd = 1531;
inline constexpr std::uint32_t kCoupling = 1366;
inline constexpr std::uint32_t kRange = 1365;
inline constexpr std::uint32_t kImpedance = 1367;
inline constexpr std::uint32_t kList = 1038;
inline constexpr std::uint32_t kSource = 1533;
inline constexpr std::uint32_t kSlopeRising = 1145;
inline constexpr std::uint32_t kSlopeFalling = 1141;
inline constexpr std::uint32_t kLevelText = 1236;
inline constexpr std::uint32_t kZero = 1233;
inline constexpr std::uint32_t kSpin = 1063;
// Row images in the application's small image list.
inline constexpr int kImageRising = 0;
inline constexpr int kImageFalling = 1;
inline constexpr int kImageDisabled = 2;
} // namespace advtrig

class ZTAdvTrigConf : public zt::ui::Dialog {
    Q_OBJECT
public:
    explicit ZTAdvTrigConf(ZTCard* card, QWidget* parent = nullptr);
    ~ZTAdvTrigConf() override;

    // The application's small image list, whose images 0, 1 and 2 mark a rising, a falling and a
    // disabled row. The shell hands it over once it has made it (null: rows without images).
    static void SetRowImages(const zt::ui::ImageList* images);

    // The rows as they stand.
    const std::vector<ZTEngineRow>& GetRows() const { return m_rows; }
    const ZTSourceRules& GetRules() const { return m_rules; }

    void onOK() override;
    void onCancel() override;

protected:
    void bindControls() override;
    bool onInitDialog() override;

private:
    int Selected() const;
    void SelectRow(int r);
    bool Unipolar() const;
    int32_t Caps() const;
    void BuildRows();
    void AppendRow(const ZTEngineRow& row, const std::string& source, const std::string& level);
    void ShowRow(int r, const std::string& source, const std::string& level);
    void ShowDisabledRow(int r);
    std::string SourceText(int32_t source) const;
    void FillCombo(const std::vector<ZTSourceEntry>& entries, int32_t select);
    void FillFirstEngineSources();
    void RefillRowSources();
    void ShowExternalBoxes(int32_t source, const ZTEngineRow& values);
    void EnableRowControls(int32_t source);
    void SetLevelText(const std::string& text);

    void OnRowClick();
    void OnSourceChosen();
    void OnSlope(int32_t slope);
    void OnDoubleClick();
    void OnRange();
    void OnCoupling();
    void OnImpedance();
    void OnZero();
    void OnSpin(zt::ui::Notify& n);
    void OnAdd();
    void OnRemove();

    ZTCard* m_card;
    bool m_advancedType = false;
    bool m_type1 = false;
    int m_externalCount = 1;
    int m_enginesPerChannel = 1;
    ZTSourceRules m_rules;
    std::vector<ZTEngineRow> m_rows;

    zt::ui::ListView* m_list = nullptr;
    zt::ui::ComboBox* m_combo = nullptr;
    zt::ui::UpDown* m_spin = nullptr;
};
