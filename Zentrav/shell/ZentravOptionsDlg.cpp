/*
 * Builds the Preferences dialog from a template made in code and moves the settings between its
 * controls and two owners, ZTApplication and ZTAppServices. onInitDialog copies the stored values
 * into the controls, and onOK writes them back, so edits and browsed folders stay in the controls
 * until then. The template is registered once and its control order matters, because each spin
 * attaches to the edit placed just before it. The size field takes typed text, which
 * CommitBufferSize brings into the spin's range both when the field loses the focus and at the
 * start of onOK.
 */
#include "shell/ZentravOptionsDlg.h"

#include <algorithm>
#include <mutex>

#include "model/ZTFileHelpers.h"
#include "model/engunits.h"
#include "shell/ZTAppServices.h"
#include "shell/ZTApplication.h"
#include "shell/ZTShellDialogs.h"
#include "ui/controls.h"
#include "uicore/uiservices.h"


// The slider's range uses the dialog's limit while the setting belongs to the application; the
// build stops if the two drift apart.
static_assert(ZentravOptionsDlg::kMaxPlayBackDelay == ZTApplication::kMaxPlayBackDelayMs);
namespace {

using zt::ui::ControlClass;
using zt::ui::ControlId;
using zt::ui::ControlTemplate;
namespace ws = zt::ui::ws;
namespace bs = zt::ui::bs;
namespace cs = zt::ui::cs;
namespace nc = zt::ui::nc;
using D = ZentravOptionsDlg;

constexpr std::uint32_t kChild = ws::Visible | ws::Child;
constexpr std::uint32_t kTab = kChild | ws::TabStop;
// Shared by labels and group boxes, which are never looked up by id.
constexpr std::uint32_t kNoId = 0xFFFF;
// The spin attaches to the control before it in the template and shows its position there.
constexpr std::uint32_t kAutoBuddy = 0x10;
// Without a tab stop, the Tab key goes from edit to edit and passes over the spins.
constexpr std::uint32_t kSpinStyle = kChild | kAutoBuddy | cs::UdsSetBuddyInt | cs::UdsAlignRight | cs::UdsArrowKeys;

// Browse titles (strings 33126, 33125, 33129, 33128).
constexpr const char kTitleLoad[] = "Load signal files directory";
constexpr const char kTitleSave[] = "Save signal files directory";
constexpr const char kTitleAutoSave[] = "AutoSave configuration files directory";
constexpr const char kTitleUser[] = "Configuration files directory";
// Decimation methods (strings 33103, 33104).
constexpr const char kMinMax[] = "Min/Max";
constexpr const char kSkipSamples[] = "Skip Samples";

constexpr const char kFoldersNotTaken[] =
    "The following folders could not be created; the previous folders stay in use:";

ControlTemplate Label(const char* text, int x, int y, int w, int h = 8, std::uint32_t style = 0)
{
    return ControlTemplate{ControlId{kNoId}, ControlClass::Static, {}, text, QRect(x, y, w, h), kChild | style};
}
ControlTemplate Group(const char* text, int x, int y, int w, int h)
{
    return ControlTemplate{ControlId{kNoId}, ControlClass::Group, {}, text, QRect(x, y, w, h), kChild};
}
ControlTemplate Check(std::uint32_t id, const char* text, int x, int y, int w, std::uint32_t style = 0)
{
    return ControlTemplate{ControlId{id}, ControlClass::CheckBox, {}, text, QRect(x, y, w, 10),
                           kTab | bs::AutoCheckBox | style};
}
// Radios have no tab stop of their own. The first of each set is given ws::Group and ws::TabStop,
// so Tab enters the set once and the arrow keys move within it.
ControlTemplate Radio(std::uint32_t id, const char* text, int x, int y, int w, std::uint32_t style = 0)
{
    return ControlTemplate{ControlId{id}, ControlClass::Radio, {}, text, QRect(x, y, w, 10),
                           kChild | bs::AutoRadioButton | style};
}
ControlTemplate EditBox(std::uint32_t id, int x, int y, int w, std::uint32_t style = 0)
{
    return ControlTemplate{ControlId{id}, ControlClass::Edit, {}, {}, QRect(x, y, w, 12), kTab | style};
}
ControlTemplate Spin(std::uint32_t id, int x, int y)
{
    return ControlTemplate{ControlId{id}, ControlClass::UpDown, {}, {}, QRect(x, y, 10, 12), kSpinStyle};
}
ControlTemplate Button(std::uint32_t id, const char* text, int x, int y, int w, std::uint32_t style = 0, int h = 14)
{
    return ControlTemplate{ControlId{id}, ControlClass::Button, {}, text, QRect(x, y, w, h), kTab | style};
}

// Positions and sizes are in dialog units. The order of the push_back calls is the order of the
// controls in the dialog, so a control put between an edit and its spin would become the one the
// spin writes to.
void RegisterTemplate()
{
    zt::ui::DialogTemplate t;
    t.id = D::IDD;
    t.caption = "Preferences";
    t.dlu = QSize(299, 278);
    std::vector<ControlTemplate>& c = t.controls;

    c.push_back(Group("Default directories", 7, 4, 285, 66));
    const struct {
        const char* text;
        std::uint32_t edit, button;
    } folders[] = {{"Load signals from:", D::kLoadPath, D::kBrowseLoad},
                   {"Save signals to:", D::kSavePath, D::kBrowseSave},
                   {"Autosave configuration", D::kAutoSavePath, D::kBrowseAutoSave},
                   {"User configuration", D::kUserPath, D::kBrowseUser}};
    // The rows start at 15, 28, 41 and 54. The last edit, 12 units high, ends at 66, inside the
    // group box that ends at 70.
    int y = 15;
    for (const auto& f : folders) {
        c.push_back(Label(f.text, 14, y + 2, 82));
        c.push_back(EditBox(f.edit, 98, y, 166, ws::Group));
        c.push_back(Button(f.button, "...", 267, y, 18, 0, 12));
        y += 13;
    }

    c.push_back(Group("Miscellaneous", 7, 72, 285, 46));
    c.push_back(Check(D::kSmartTab, "Smart tabs", 14, 83, 120, ws::Group));
    c.push_back(Check(D::kShowToolTip, "Show tool tips", 150, 83, 130));
    c.push_back(Check(D::kAutoRestore, "Restore last configuration on start-up", 14, 94, 270));
    c.push_back(Check(D::kRestoreFromDeep, "Restore last configuration when leaving Decimation mode", 14, 105, 270));

    c.push_back(Group("Default Trace Alignment", 7, 120, 141, 46));
    // onInitDialog hands checkRadioButton the range from kByStart to kSmart, so the id of a
    // further choice has to lie within it.
    c.push_back(Radio(D::kByStart, "by Start", 14, 131, 120, ws::Group | ws::TabStop));
    c.push_back(Radio(D::kByTrigger, "by Trigger", 14, 142, 120));
    c.push_back(Radio(D::kSmart, "Smart", 14, 153, 120));

    c.push_back(Group("Default action on stop acquisition:", 152, 120, 140, 46));
    c.push_back(Check(D::kNoDialog, "Do not display Abort dialog", 158, 131, 130, ws::Group));
    // Starts a group of its own, which separates the two radios from the check box above them.
    c.push_back(Radio(D::kAlwaysWait, "Always wait", 168, 142, 110, ws::Group | ws::TabStop));
    c.push_back(Radio(D::kAlwaysAbort, "Always abort", 168, 153, 110));

    c.push_back(Group("MulRec Player speed", 7, 168, 110, 38));
    c.push_back(ControlTemplate{ControlId{D::kPlayBackDelay}, ControlClass::Slider, {}, {}, QRect(12, 178, 100, 14),
                                kTab | ws::Group | cs::TbsNoTicks});
    c.push_back(Label("Fast", 14, 194, 30));
    c.push_back(Label("Slow", 80, 194, 30, 8, cs::SsRight));

    c.push_back(Group("Deep View", 121, 168, 171, 38));
    c.push_back(Label("DM Buffer Max. Size, MS", 128, 180, 100));
    c.push_back(EditBox(D::kBufferSize, 232, 178, 27, ws::Group));
    // Follows the size edit directly, as the automatic buddy requires. This edit is not read-only,
    // unlike the precision fields, so its text can differ from the spin until CommitBufferSize
    // runs.
    c.push_back(Spin(D::kBufferSpin, 260, 178));
    c.push_back(Label("Default decimation method", 128, 194, 100));
    c.push_back(ControlTemplate{ControlId{D::kDecimMethod}, ControlClass::Combo, {}, {}, QRect(232, 192, 56, 40),
                                kTab | cs::CbsDropDownList});

    c.push_back(Group("Display precision", 7, 208, 285, 44));
    const struct {
        const char* text;
        std::uint32_t edit, spin;
        // The columns are 93 units apart: the label takes 64, the edit starts at 65 and the spin
        // at 82 with a width of 10, so an entry ends at 92, one unit before the next.
        int x, y;
    } precisions[] = {{"Marker Horizontal", D::kMarkerHorizontal, D::kMarkerHorizontalSpin, 11, 219},
                      {"Marker Vertical", D::kMarkerVertical, D::kMarkerVerticalSpin, 104, 219},
                      {"Waveform Parameter", D::kParameter, D::kParameterSpin, 197, 219},
                      {"FFT Frequency", D::kFftFrequency, D::kFftFrequencySpin, 11, 235},
                      {"FFT Power", D::kFftPower, D::kFftPowerSpin, 104, 235}};
    for (const auto& p : precisions) {
        c.push_back(Label(p.text, p.x, p.y + 2, 64));
        // Read-only, so the number changes through the spin alone and stays within the range
        // SetSpin gives it.
        c.push_back(EditBox(p.edit, p.x + 65, p.y, 16, ws::Group | cs::EsReadOnly));
        c.push_back(Spin(p.spin, p.x + 82, p.y));
    }

    // Labelled Apply but carrying the OK id, so it runs onOK, which stores the settings and ends
    // the dialog.
    c.push_back(Button(zt::ui::kIdOk, "Apply", 182, 258, 52, bs::DefPushButton | ws::Group));
    c.push_back(Button(zt::ui::kIdCancel, "Cancel", 240, 258, 52));
    zt::ui::registerDialogTemplate(std::move(t));
}

} // namespace

void ZTRegisterOptionsResources()
{
    // The function may be called repeatedly, as the constructor does for each dialog; the template
    // is still registered a single time.
    static std::once_flag once;
    std::call_once(once, [] { RegisterTemplate(); });
}

ZentravOptionsDlg::ZentravOptionsDlg(ZTApplication& app, QWidget* parent) : zt::ui::Dialog(IDD, parent), m_app(app)
{
    ZTRegisterOptionsResources();
    setHelpContext(kHelpContext);
    // Pairs each browse button with the edit it fills. The handlers copy the id and the title
    // pointer, which stays valid after this table is gone because the titles are constants of
    // static lifetime.
    const struct {
        std::uint32_t button, edit;
        const char* title;
    } browse[] = {{kBrowseLoad, kLoadPath, kTitleLoad},
                  {kBrowseSave, kSavePath, kTitleSave},
                  {kBrowseAutoSave, kAutoSavePath, kTitleAutoSave},
                  {kBrowseUser, kUserPath, kTitleUser}};
    for (const auto& b : browse)
        onNotify(ControlId{b.button}, nc::BN_CLICKED, [this, edit = b.edit, title = b.title] { OnBrowse(edit, title); });
    onNotify(ControlId{kNoDialog}, nc::BN_CLICKED, [this] { OnNoDialogClicked(); });
    onNotify(ControlId{kBufferSize}, nc::EN_KILLFOCUS, [this] { CommitBufferSize(); });
}

// Gives 0 when the id names no spin, which a caller cannot tell from a real position of 0.
int ZentravOptionsDlg::SpinPos(std::uint32_t spin) const
{
    const auto* s = dynamic_cast<const zt::ui::UpDown*>(item(spin));
    return s ? s->getPos() : 0;
}

// The range goes in before the position, so that the position is set against the new limits and
// not the spin's earlier ones.
void ZentravOptionsDlg::SetSpin(std::uint32_t spin, int low, int high, int pos)
{
    if (auto* s = dynamic_cast<zt::ui::UpDown*>(item(spin))) {
        s->setRange32(low, high);
        s->setPos(pos);
    }
}

bool ZentravOptionsDlg::onInitDialog()
{
    ZTApplyAppFont(*this);
    // Folder paths and numbers are read back as typed: under the label convention an edit gives
    // back the text code set, and '<' and '>' in a path would show as other signs.
    for (QWidget* w : controls())
        if (qobject_cast<zt::ui::Edit*>(w))
            zt::ui::setLabelFont(w, false);
    ZTAppServices& services = m_app.Services();

    setItemText(ControlId{kLoadPath}, m_app.GetDefaultLoadPath());
    setItemText(ControlId{kSavePath}, m_app.GetDefaultSavePath());
    setItemText(ControlId{kAutoSavePath}, m_app.GetAutoSavePath());
    setItemText(ControlId{kUserPath}, m_app.GetUserConfigPath());

    checkItem(ControlId{kSmartTab}, m_app.GetSmartTab() ? 1 : 0);
    checkItem(ControlId{kShowToolTip}, m_app.GetShowToolTip() ? 1 : 0);
    checkItem(ControlId{kAutoRestore}, m_app.GetAutoRestore() ? 1 : 0);
    checkItem(ControlId{kRestoreFromDeep}, m_app.GetRestoreFromDeep() ? 1 : 0);

    // 1 selects Start, 2 selects Smart and any other value selects Trigger. onOK writes 1, 2 or 0
    // back, so a stored 5 shows as Trigger and is saved as 0.
    const int32_t alignment = m_app.GetDefaultTraceAlignment();
    checkRadioButton(ControlId{kByStart}, ControlId{kSmart},
                     ControlId{alignment == 1 ? kByStart : alignment == 2 ? kSmart : kByTrigger});

    checkItem(ControlId{kNoDialog}, services.GetNoDialog() ? 1 : 0);
    checkRadioButton(ControlId{kAlwaysWait}, ControlId{kAlwaysAbort},
                     ControlId{services.GetAlwaysAbort() ? kAlwaysAbort : kAlwaysWait});
    // Called directly to bring the two radios in line with the box as just loaded, without waiting
    // for a click.
    OnNoDialogClicked();

    if (auto* slider = dynamic_cast<zt::ui::Slider*>(item(kPlayBackDelay))) {
        slider->setRange32(kMinPlayBackDelay, kMaxPlayBackDelay);
        // The limit is applied while the value is still unsigned; a very large stored delay would
        // otherwise turn negative in the cast to int.
        slider->setPos(static_cast<int>(std::min<uint32_t>(m_app.GetPlayBackDelay(), kMaxPlayBackDelay)));
    }

    if (auto* methods = dynamic_cast<zt::ui::ComboBox*>(item(kDecimMethod))) {
        // The list position is the stored setting: 0 for Min/Max and 1 for Skip Samples. Changing
        // the order of these calls would change the meaning of saved values.
        methods->resetContent();
        methods->addString(kMinMax);
        methods->addString(kSkipSamples);
        methods->setCurSel(m_app.GetDefaultDecimMethod());
    }

    const int64_t lower = services.GetDMLowerBound();
    const int64_t upper = services.GetDMUpperBound();
    // The dialog works in whole units, so bytes below one unit are dropped here; onOK shifts the
    // other way.
    const auto units = [](int64_t bytes) { return static_cast<int>(bytes >> kBufferUnitShift); };
    // With no room between the bounds there is nothing to choose: the field shows the upper bound
    // and is disabled. CommitBufferSize and onOK both test for that and leave the stored size
    // alone.
    if (lower < upper) {
        SetSpin(kBufferSpin, units(lower), units(upper), units(services.GetDMBufferSize()));
    } else {
        enableItem(ControlId{kBufferSize}, false);
        enableItem(ControlId{kBufferSpin}, false);
        setItemInt(ControlId{kBufferSize}, units(upper));
    }

    // The marker names cross over: the horizontal field shows the V precision and the vertical
    // field the H precision. The FFT fields below do not cross, with frequency on H and power on
    // V.
    SetSpin(kMarkerHorizontalSpin, 0, kMaxPrecision, m_app.GetCursorVPrecision());
    SetSpin(kMarkerVerticalSpin, 0, kMaxPrecision, m_app.GetCursorHPrecision());
    SetSpin(kFftFrequencySpin, 0, kMaxPrecision, m_app.GetFftHPrecision());
    SetSpin(kFftPowerSpin, 0, kMaxPrecision, m_app.GetFftVPrecision());
    SetSpin(kParameterSpin, 0, kMaxPrecision, m_app.GetParameterPrecision());
    return true;
}

void ZentravOptionsDlg::OnBrowse(std::uint32_t edit, const char* title)
{
    zt::ui::UiServices* ui = zt::ui::uiServices();
    if (!ui)
        return;
    // The field's present text is passed along as the current folder. When no folder comes back
    // the field keeps its text.
    if (const std::optional<std::string> folder = ui->browseFolder(title, itemText(ControlId{edit})))
        setItemText(ControlId{edit}, *folder);
}

void ZentravOptionsDlg::OnNoDialogClicked()
{
    // The radios keep their checks while disabled, for the next time the box is checked.
    const bool on = isItemChecked(ControlId{kNoDialog}) != 0;
    // The radios can be chosen only while the Abort dialog is turned off, since that is when a
    // fixed answer is needed.
    enableItem(ControlId{kAlwaysWait}, on);
    enableItem(ControlId{kAlwaysAbort}, on);
}

void ZentravOptionsDlg::CommitBufferSize()
{
    auto* spin = dynamic_cast<zt::ui::UpDown*>(item(kBufferSpin));
    if (!spin || !isItemEnabled(ControlId{kBufferSize}))
        return;
    // The typed number is limited as a 64-bit value before the cast to int, so an oversized entry
    // cannot wrap. With limits of 16 and 512, typing 9000 gives 512 and typing 5 gives 16. The two
    // limits are sorted first because std::clamp needs the lower one first.
    const int64_t typed = ParseInt64(itemText(ControlId{kBufferSize}));
    const int64_t low = std::min(spin->lower(), spin->upper());
    const int64_t high = std::max(spin->lower(), spin->upper());
    spin->setPos(static_cast<int>(std::clamp(typed, low, high)));
    // Written explicitly because the spin may already be at that position: with the spin at 512
    // and 9000 typed, the position does not change but the text has to.
    setItemInt(ControlId{kBufferSize}, spin->getPos());
}

void ZentravOptionsDlg::onOK()
{
    // Apply pressed with Enter in the size field: the field has not been left yet.
    CommitBufferSize();
    ZTAppServices& services = m_app.Services();

    std::vector<std::string> notTaken;
    // Tries to create the folder and stores the setting only on success. CreateFolderTree works on
    // a copy, so the setting receives the text exactly as it was typed. The setter comes in as a
    // member pointer, which lets the four folders share this code.
    const auto folder = [&](std::uint32_t edit, auto set) {
        const std::string text = itemText(ControlId{edit});
        std::string path = text;
        if (CreateFolderTree(path))
            (m_app.*set)(text);
        else
            notTaken.push_back(text);
    };
    // The folders are independent: a failure is noted in notTaken and the remaining ones are still
    // tried.
    folder(kLoadPath, &ZTApplication::SetDefaultLoadPath);
    folder(kSavePath, &ZTApplication::SetDefaultSavePath);
    folder(kAutoSavePath, &ZTApplication::SetAutoSavePath);
    folder(kUserPath, &ZTApplication::SetUserConfigPath);

    m_app.SetSmartTab(isItemChecked(ControlId{kSmartTab}) != 0);
    m_app.SetShowToolTip(isItemChecked(ControlId{kShowToolTip}) != 0);
    m_app.SetAutoRestore(isItemChecked(ControlId{kAutoRestore}) != 0);
    m_app.SetRestoreFromDeep(isItemChecked(ControlId{kRestoreFromDeep}) != 0);

    m_app.SetDefaultTraceAlignment(isItemChecked(ControlId{kByStart}) ? 1 : isItemChecked(ControlId{kSmart}) ? 2 : 0);

    services.SetNoDialog(isItemChecked(ControlId{kNoDialog}) != 0);
    // Saved even while the radios are disabled. They keep their checks, so the choice survives
    // with the box unchecked.
    services.SetAlwaysAbort(isItemChecked(ControlId{kAlwaysWait}) == 0);

    if (const auto* slider = dynamic_cast<const zt::ui::Slider*>(item(kPlayBackDelay)))
        m_app.SetPlayBackDelay(static_cast<uint32_t>(slider->getPos()));
    if (const auto* methods = dynamic_cast<const zt::ui::ComboBox*>(item(kDecimMethod)))
        m_app.SetDefaultDecimMethod(methods->getCurSel());

    // A disabled field means a fixed size, which is not written back. The position is widened
    // before the shift, because the byte count can exceed an int: 4096 shifted by 20 bits, for
    // example, is 4294967296.
    if (isItemEnabled(ControlId{kBufferSize}))
        services.SetDMBufferSize(static_cast<int64_t>(SpinPos(kBufferSpin)) << kBufferUnitShift);

    // The vertical field goes first, matching the H and V pairing used when the fields were
    // loaded.
    m_app.SetCursorPrecision(SpinPos(kMarkerVerticalSpin), SpinPos(kMarkerHorizontalSpin));
    m_app.SetFftPrecision(SpinPos(kFftFrequencySpin), SpinPos(kFftPowerSpin));
    m_app.SetParameterPrecision(SpinPos(kParameterSpin));

    // A folder that could not be made is not used: the operator is told which before the close.
    if (!notTaken.empty()) {
        // By now the other settings are stored, and the dialog still closes after the message; the
        // rejected folders are listed one to a line.
        std::string text = kFoldersNotTaken;
        for (const std::string& f : notTaken)
            text += "\n" + f;
        zt::ui::messageBox(text, {}, zt::ui::BoxButtons::Ok, zt::ui::BoxIcon::Warning);
    }
    zt::ui::Dialog::onOK();
}
