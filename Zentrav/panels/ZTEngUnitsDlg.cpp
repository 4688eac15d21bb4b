/*
 * Runs a small modal dialog that edits a copy of a channel's unit factor and unit text.
 * ZTRunEngUnitsDialog builds it from the channel, runs it and hands the two results back on OK.
 * Inside, the factor goes round between text and number: FormatFactor fills the edit, and
 * ReadFactor parses it with ParseFactor and writes the normalised text back. The unit text is read
 * once, in onOK, which trims, shortens or replaces it before it is stored.
 */
#include "panels/ZTEngUnitsDlg.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "gdi/text.h"
#include "model/ZTChannel.h"
#include "panels/ZTPropertyPage.h"
#include "uicore/uiservices.h"
#include "views/ZTViewServices.h"

namespace {

using zt::ui::ControlClass;
using zt::ui::ControlId;
using zt::ui::ControlTemplate;
namespace ws = zt::ui::ws;

constexpr zt::ui::StringId kStrDefaultUnit{33108};
constexpr zt::ui::StringId kStrUnitTooLong{33109};
constexpr std::uint32_t kChild = ws::Child | ws::Visible;

// Model text shown in an edit: '<' and '>' as the micro and plus-minus signs.
QString ToEditText(const std::string& text) { return zt::gdi::labelText(std::string_view(text)); }

// Edit text back to model text; characters outside Latin-1 become '?'.
std::string FromEditText(const QString& text)
{
    // Both signs are Latin-1 characters themselves, so they must be replaced before toLatin1,
    // which would otherwise keep them as the raw bytes B5 and B1. A '<' typed by the operator ends
    // up as the same code as a micro sign.
    QString model = text;
    model.replace(QChar(0x00B5), QLatin1Char('<'));
    model.replace(QChar(0x00B1), QLatin1Char('>'));
    const QByteArray bytes = model.toLatin1();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::string Trim(const std::string& s)
{
    // b and e bound the half-open range that is kept. For blank text they meet, and substr returns
    // an empty string. The casts are needed because isspace is undefined for negative values,
    // which a plain char above 127 can have.
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

} // namespace

void ZTRegisterEngUnitsDlg()
{
    // Each constructor call comes through here, so the flag keeps the strings and the template
    // from being registered again. It is a plain bool without a lock, which relies on the GUI
    // thread rule.
    static bool done = false;
    if (done)
        return;
    done = true;
    zt::ui::registerString(kStrDefaultUnit, "Un");
    // The %s is not expanded by a printf call: onOK searches for these two characters and puts the
    // shortened unit in their place, so a changed text should keep the marker.
    zt::ui::registerString(kStrUnitTooLong, "The unit string specified is too long.\nIt will be truncated to %s.");
    zt::ui::DialogTemplate t;
    t.id = ZTEngUnitsDlg::IDD;
    t.caption = "Engineering units";
    t.dlu = QSize(136, 58);
    t.controls = {
        ControlTemplate{ControlId{0xFFFF}, ControlClass::Static, {}, "1 V ==>", QRect(4, 23, 28, 8),
                        kChild | zt::ui::cs::SsRight},
        ControlTemplate{ControlId{0xFFFF}, ControlClass::Static, {}, "Factor", QRect(38, 8, 40, 8), kChild},
        ControlTemplate{ControlId{ZTEngUnitsDlg::kFactorId}, ControlClass::Edit, {}, {}, QRect(38, 20, 52, 12),
                        kChild | ws::TabStop | ws::Border},
        ControlTemplate{ControlId{0xFFFF}, ControlClass::Static, {}, "Units", QRect(96, 8, 30, 8), kChild},
        ControlTemplate{ControlId{ZTEngUnitsDlg::kUnitsId}, ControlClass::Edit, {}, {}, QRect(96, 20, 34, 12),
                        kChild | ws::TabStop | ws::Border},
        ControlTemplate{ControlId{zt::ui::kIdOk}, ControlClass::Button, {}, "OK", QRect(20, 39, 44, 14),
                        kChild | ws::TabStop | zt::ui::bs::DefPushButton},
        ControlTemplate{ControlId{zt::ui::kIdCancel}, ControlClass::Button, {}, "Cancel", QRect(74, 39, 44, 14),
                        kChild | ws::TabStop},
    };
    zt::ui::registerDialogTemplate(std::move(t));
}

ZTEngUnitsDlg::ZTEngUnitsDlg(double factor, const std::string& units)
    : zt::ui::Dialog(IDD), factor_(factor), units_(units), givenFactor_(factor), givenUnits_(units)
{
    ZTRegisterEngUnitsDlg();
}

ZTEngUnitsDlg::~ZTEngUnitsDlg() { releaseHandle(); }

std::string ZTEngUnitsDlg::FormatFactor(double factor)
{
    // The range test also keeps the fixed form short: 1000 gives "1000.0000", while 2500 gives
    // "2.500e+03" and 0.0005 gives "5.000e-04". ReadFactor parses this same text again, so the
    // stored factor has the digits shown: 1.23456 appears as "1.2346" and is read back as 1.2346.
    char text[64];
    if (factor >= 0.001 && factor <= 1000.0)
        std::snprintf(text, sizeof text, "%.4f", factor);
    else
        std::snprintf(text, sizeof text, "%.3e", factor);
    return text;
}

double ZTEngUnitsDlg::ParseFactor(const std::string& text)
{
    // strtod stops at the first character that is not part of a number, so "2.5 V" gives 2.5 and
    // "abc" gives 0, which becomes 1. "-2" gives 2, and "1e999" overflows to infinity and also
    // becomes 1.
    const double value = std::fabs(std::strtod(text.c_str(), nullptr));
    return (value == 0.0 || !std::isfinite(value)) ? 1.0 : value;
}

bool ZTEngUnitsDlg::onInitDialog()
{
    const zt::gdi::LOGFONT lf = ZTGetViewServices().GetAppLogFont();
    if (!lf.faceName().empty())
        setFont(ZTPropertyPage::QtFont(lf));
    setItemText(ControlId{kFactorId}, FormatFactor(factor_));
    if (auto* units = qobject_cast<QLineEdit*>(item(kUnitsId)))
        units->setText(ToEditText(units_));
    onNotify(ControlId{kFactorId}, zt::ui::nc::EN_KILLFOCUS, [this] { ReadFactor(); });
    return true;
}

void ZTEngUnitsDlg::ReadFactor()
{
    // Writing the text back shows the operator what was understood: "-5" turns into "5.0000" and
    // "abc" into "1.0000".
    factor_ = ParseFactor(itemText(ControlId{kFactorId}));
    setItemText(ControlId{kFactorId}, FormatFactor(factor_));
}

void ZTEngUnitsDlg::onOK()
{
    auto* edit = qobject_cast<QLineEdit*>(item(kUnitsId));
    std::string units = Trim(edit ? FromEditText(edit->text()) : std::string());
    // The length is tested after trimming, so blanks around the unit do not count towards the
    // limit. The text is cut before the message is built, because the message quotes the shortened
    // unit; the dialog then goes on to close with it.
    if (units.size() > kMaxUnitLength) {
        units.resize(kMaxUnitLength);
        std::string text = zt::ui::loadString(kStrUnitTooLong);
        if (const std::size_t at = text.find("%s"); at != std::string::npos)
            text.replace(at, 2, units);
        zt::ui::messageBox(text, {}, zt::ui::BoxButtons::Ok, zt::ui::BoxIcon::Information);
    }
    // Blank input arrives here empty after Trim and becomes the default unit, so OK does not store
    // an empty text as long as that string is registered.
    if (units.empty())
        units = zt::ui::loadString(kStrDefaultUnit);
    units_ = units;
    ReadFactor();
    zt::ui::Dialog::onOK();
}

void ZTEngUnitsDlg::onCancel()
{
    factor_ = givenFactor_;
    units_ = givenUnits_;
    zt::ui::Dialog::onCancel();
}

void ZTRunEngUnitsDialog(ZTChannel* channel)
{
    if (!channel)
        return;
    ZTEngUnitsDlg dlg(channel->GetUnitFactor(), channel->GetUnits());
    // Cancel leaves factor and units as they were, whatever the dialog read back meanwhile.
    if (dlg.doModal() != zt::ui::kIdOk)
        return;
    channel->SetUnitFactor(dlg.GetFactor());
    channel->SetUnits(dlg.GetUnitText());
}
