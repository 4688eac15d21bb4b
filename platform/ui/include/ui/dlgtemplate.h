#pragma once
// Dialog templates as data: what a page or dialog holds, addressed by control id.
//
// Sizes are in dialog units (DLU) of the template's font. A DLU rectangle becomes pixels as the
// dialog manager maps it: x * bx / 4 and y * by / 8 (rounded as MulDiv rounds), where bx is half
// (plus one, rounded down) of the average width of "A".."Z" "a".."z" and by is the font's text
// height. Controls keep the template's order, which is also the tab order.
#include "uicore/ids.h"

#include <QIcon>
#include <QImage>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace zt::ui {

// Window styles the templates carry (the values the resources use).
namespace ws {
inline constexpr std::uint32_t TabStop = 0x00010000;
inline constexpr std::uint32_t Group = 0x00020000;
inline constexpr std::uint32_t Disabled = 0x08000000;
inline constexpr std::uint32_t Visible = 0x10000000;
inline constexpr std::uint32_t Child = 0x40000000;
inline constexpr std::uint32_t Popup = 0x80000000;
inline constexpr std::uint32_t Border = 0x00800000;
inline constexpr std::uint32_t Caption = 0x00C00000;
inline constexpr std::uint32_t VScroll = 0x00200000;
inline constexpr std::uint32_t HScroll = 0x00100000;
} // namespace ws

// Button styles (the low nibble is the kind).
namespace bs {
inline constexpr std::uint32_t PushButton = 0x0;
inline constexpr std::uint32_t DefPushButton = 0x1;
inline constexpr std::uint32_t CheckBox = 0x2;
inline constexpr std::uint32_t AutoCheckBox = 0x3;
inline constexpr std::uint32_t RadioButton = 0x4;
inline constexpr std::uint32_t ThreeState = 0x5;
inline constexpr std::uint32_t AutoThreeState = 0x6;
inline constexpr std::uint32_t GroupBox = 0x7;
inline constexpr std::uint32_t AutoRadioButton = 0x9;
inline constexpr std::uint32_t TypeMask = 0xF;
inline constexpr std::uint32_t Icon = 0x40;
inline constexpr std::uint32_t PushLike = 0x1000;
} // namespace bs

// Other control styles the pages name.
namespace cs {
inline constexpr std::uint32_t EsReadOnly = 0x0800;     // edit
inline constexpr std::uint32_t EsNumber = 0x2000;       // edit: digits only
inline constexpr std::uint32_t CbsSimple = 0x1;         // combo whose list is always shown
inline constexpr std::uint32_t CbsDropDown = 0x2;       // combo with an edit
inline constexpr std::uint32_t CbsDropDownList = 0x3;   // combo without an edit
inline constexpr std::uint32_t CbsSort = 0x100;
inline constexpr std::uint32_t LbsSort = 0x2;           // list box
inline constexpr std::uint32_t LvsReport = 0x1;         // list view kinds
inline constexpr std::uint32_t LvsList = 0x3;
inline constexpr std::uint32_t LvsSingleSel = 0x4;
inline constexpr std::uint32_t LvsSortAscending = 0x10;
inline constexpr std::uint32_t LvsOwnerDrawFixed = 0x400;
inline constexpr std::uint32_t LvsNoColumnHeader = 0x4000;
inline constexpr std::uint32_t TvsHasButtons = 0x1;
inline constexpr std::uint32_t TvsCheckBoxes = 0x100;
inline constexpr std::uint32_t TcsBottom = 0x2;         // tabs under the pages
inline constexpr std::uint32_t TcsFixedWidth = 0x400;
inline constexpr std::uint32_t TcsOwnerDrawFixed = 0x2000;
inline constexpr std::uint32_t UdsWrap = 0x1;           // up-down
inline constexpr std::uint32_t UdsSetBuddyInt = 0x2;
inline constexpr std::uint32_t UdsAlignRight = 0x4;
inline constexpr std::uint32_t UdsArrowKeys = 0x20;
inline constexpr std::uint32_t UdsHorz = 0x40;
inline constexpr std::uint32_t TbsVert = 0x2;           // slider
inline constexpr std::uint32_t TbsAutoTicks = 0x1;
inline constexpr std::uint32_t TbsNoTicks = 0x10;
inline constexpr std::uint32_t SsCenter = 0x1;          // static
inline constexpr std::uint32_t SsRight = 0x2;
inline constexpr std::uint32_t SsIcon = 0x3;
inline constexpr std::uint32_t SsNotify = 0x100;        // static: reports clicks
inline constexpr std::uint32_t SsCenterImage = 0x200;   // static: text centred vertically
inline constexpr std::uint32_t SsSunken = 0x1000;
} // namespace cs

// The classes a template names. Custom classes are looked up by name in the class registry.
enum class ControlClass {
    Button,      // push button (bs::PushButton / DefPushButton)
    CheckBox,
    Radio,
    Group,
    Static,
    Edit,
    Combo,
    ListBox,
    CheckList,
    ListView,
    Tree,
    Tab,
    UpDown,
    Slider,
    Progress,
    Custom,
};
const char* controlClassName(ControlClass c);

struct ControlTemplate {
    ControlId id;
    ControlClass cls = ControlClass::Static;
    std::string customClass; // for ControlClass::Custom: the registered name
    std::string text;        // 8-bit
    QRect dlu;               // x, y, width, height in dialog units
    std::uint32_t style = ws::Visible | ws::Child;
    std::uint32_t iconId = 0; // image for bs::Icon buttons and ss::Icon statics
};

struct DialogFont {
    std::string face = "MS Sans Serif"; // resolved through the drawing layer (unknown faces fall back)
    int pointSize = 8;
};

enum class DialogKind { Popup, Child, Borderless };

struct DialogTemplate {
    std::uint32_t id = 0;
    std::string caption;
    QSize dlu; // width, height in dialog units
    DialogFont font;
    DialogKind kind = DialogKind::Popup;
    std::vector<ControlTemplate> controls;
};

// Template store, filled by the program's resources. Registering an id again replaces it.
void registerDialogTemplate(DialogTemplate t);
std::optional<DialogTemplate> findDialogTemplate(std::uint32_t id);
// The ids of the templates registered so far, ascending.
std::vector<std::uint32_t> registeredDialogTemplates();

// Dialog base units of a font, measured through the drawing layer on the screen.
struct BaseUnits {
    int x = 0;
    int y = 0;
    bool operator==(const BaseUnits&) const = default;
};
BaseUnits measureBaseUnits(const DialogFont& font);
// (a * b + c / 2) / c with the sign rules of the platform's MulDiv; -1 when c is 0.
int mulDiv(int a, int b, int c);
// A DLU rectangle in pixels under the given base units.
QRect mapDialogRect(const QRect& dlu, BaseUnits units);
QSize mapDialogSize(const QSize& dlu, BaseUnits units);

// Icons the templates name by id (filled by the program's resources); a null icon when unknown.
void registerTemplateIcon(std::uint32_t id, QIcon icon);
QIcon findTemplateIcon(std::uint32_t id);
// Bitmaps by resource id (filled by the program's resources); a null image when unknown.
void registerBitmap(std::uint32_t id, QImage image);
QImage findBitmap(std::uint32_t id);

// Custom control classes: a factory makes the widget for a template entry. Registering a name
// again replaces it; names compare without regard to case.
using ControlFactory = std::function<QWidget*(const ControlTemplate& t, QWidget* parent)>;
void registerControlClass(const std::string& name, ControlFactory factory);
bool isControlClassRegistered(const std::string& name);
ControlFactory findControlClass(const std::string& name);

} // namespace zt::ui
