// The component model's headers come before Qt's, whose `slots` keyword they would meet.
#include "engine/ZTMathBuffer.h"

#include "panels/ZTDialogNewChannelMath.h"

#include <algorithm>
#include <string>

#include "model/ZTChannel.h"
#include "model/ZTSystem.h"
#include "panels/ZTChannelsComboBox.h"
#include "ui/tooltip.h"
#include "uicore/uiservices.h"

namespace {

using zt::ui::ControlClass;
using zt::ui::ControlId;
using zt::ui::ControlTemplate;
namespace ws = zt::ui::ws;
namespace bs = zt::ui::bs;
using Math = ZTDialogNewChannelMath;

constexpr std::uint32_t kChild = ws::Child | ws::Visible;
constexpr std::uint32_t kTab = kChild | ws::TabStop;
// CreateChannel replaces the %d by hand with the longest argument the operation takes, so a
// registered text without a %d is shown as it stands.
constexpr zt::ui::StringId kStrTruncated{33170};

// One button's row: the operation code given to the new channel, the tip's string id with the text
// to register when that id has none, and the icon id.
struct Operation {
    int opcode;
    zt::ui::StringId tip;
    const char* tipText;
    std::uint32_t icon;
};
// By button (1137, 1151, 1153, 1155): the plain column, then the extended one.
constexpr Operation kPlain[4] = {{1, zt::ui::StringId{453}, "Addition", 419},
                                 {2, zt::ui::StringId{455}, "Substraction", 420},
                                 {3, zt::ui::StringId{457}, "Multiplication", 421},
                                 {4, zt::ui::StringId{459}, "Devision", 422}};
// Opcode 6 comes before 5 here, so an opcode cannot be worked out from the button index and has to
// be read from the table.
constexpr Operation kExtended[4] = {{6, zt::ui::StringId{454}, "Integration", 423},
                                    {5, zt::ui::StringId{456}, "Derivative", 424},
                                    {7, zt::ui::StringId{458}, "Correlation", 428},
                                    {8, zt::ui::StringId{460}, "Convolution", 482}};

// Clamps the button into 0..3, so an index outside the table gives an end row: -1 gives row 0 and
// 7 gives row 3.
const Operation& Op(bool extended, int button)
{
    const int i = button < 0 ? 0 : button > 3 ? 3 : button;
    return (extended ? kExtended : kPlain)[i];
}

// The body runs once per process. Strings and the list class that are already registered stay as
// they are, so texts supplied earlier win over these.
void RegisterTemplate()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    for (const Operation* column : {kPlain, kExtended})
        for (int i = 0; i < 4; ++i)
            if (!zt::ui::findString(column[i].tip))
                zt::ui::registerString(column[i].tip, column[i].tipText);
    if (!zt::ui::findString(kStrTruncated))
        zt::ui::registerString(kStrTruncated, "Length of the argument channel will be truncated to %d samples");
    if (!zt::ui::isControlClassRegistered("ZTChannelsComboBox"))
        zt::ui::registerControlClass("ZTChannelsComboBox", [](const ControlTemplate&, QWidget* parent) -> QWidget* {
            return new ZTChannelsComboBox(parent);
        });

    // The four buttons are radio buttons that look like push buttons. Only the first carries
    // ws::Group, and the next ws::Group is on the "Operand 2" box, so the four form one group in
    // which checking one clears the others.
    const std::uint32_t button = kTab | bs::AutoRadioButton | bs::PushLike | bs::Icon;
    zt::ui::DialogTemplate t;
    t.id = Math::IDD;
    t.dlu = QSize(168, 140);
    t.kind = zt::ui::DialogKind::Child;
    t.controls = {
        ControlTemplate{ControlId{0xFFFF}, ControlClass::Group, {}, "Operand 1", QRect(4, 2, 160, 30), kChild},
        ControlTemplate{ControlId{Math::kOperand1}, ControlClass::Custom, "ZTChannelsComboBox", {},
                        QRect(12, 13, 144, 80), kTab},
        ControlTemplate{ControlId{Math::kButtons[0]}, ControlClass::Radio, {}, "+", QRect(24, 38, 24, 20),
                        button | ws::Group},
        ControlTemplate{ControlId{Math::kButtons[1]}, ControlClass::Radio, {}, "-", QRect(56, 38, 24, 20), button},
        ControlTemplate{ControlId{Math::kButtons[2]}, ControlClass::Radio, {}, "*", QRect(88, 38, 24, 20), button},
        ControlTemplate{ControlId{Math::kButtons[3]}, ControlClass::Radio, {}, "/", QRect(120, 38, 24, 20), button},
        ControlTemplate{ControlId{Math::kOperand2Group}, ControlClass::Group, {}, "Operand 2", QRect(4, 64, 160, 30),
                        kChild | ws::Group},
        ControlTemplate{ControlId{Math::kOperand2}, ControlClass::Custom, "ZTChannelsComboBox", {},
                        QRect(12, 75, 144, 80), kTab},
        ControlTemplate{ControlId{0xFFFF}, ControlClass::Group, {}, "Result", QRect(4, 100, 160, 30), kChild},
        ControlTemplate{ControlId{Math::kResult}, ControlClass::Custom, "ZTChannelsComboBox", {},
                        QRect(12, 111, 144, 80), kTab},
    };
    zt::ui::registerDialogTemplate(std::move(t));
}

} // namespace

ZTDialogNewPane* ZTMakeNewMathPane(bool extended, QWidget* parent) { return new ZTDialogNewChannelMath(extended, parent); }

int ZTDialogNewChannelMath::OpcodeOf(bool extended, int button) { return Op(extended, button).opcode; }
zt::ui::StringId ZTDialogNewChannelMath::TipOf(bool extended, int button) { return Op(extended, button).tip; }
std::uint32_t ZTDialogNewChannelMath::IconOf(bool extended, int button) { return Op(extended, button).icon; }

// The lambda registers the template before the base constructor receives its id. The starting
// opcode and single_ are those of button 0 in the chosen column, which onInitDialog checks.
ZTDialogNewChannelMath::ZTDialogNewChannelMath(bool extended, QWidget* parent)
    : ZTDialogNewPane([] {
          RegisterTemplate();
          return IDD;
      }(),
                      parent),
      opcode_(extended ? 6 : 1), extended_(extended), single_(extended)
{
    setHelpContext(extended ? kHelpExtended : kHelpPlain);
}

// Releases the handle while the members and the base part still exist.
ZTDialogNewChannelMath::~ZTDialogNewChannelMath() { releaseHandle(); }

void ZTDialogNewChannelMath::bindControls()
{
    list1_ = bind<ZTChannelsComboBox>(kOperand1);
    list2_ = bind<ZTChannelsComboBox>(kOperand2);
    results_ = bind<ZTChannelsComboBox>(kResult);
}

// Fills the lists and puts the pane in the state of button 0 before it hooks the notifications.
// single_ needs no change here: the constructor gave it the value that OnButton(0) would.
bool ZTDialogNewChannelMath::onInitDialog()
{
    ApplyDialogFont();
    if (ZTSystem* system = ActiveSystem()) {
        system->FillChannelComboBox(list1_, false, false, true, false);
        system->FillChannelComboBox(list2_, false, false, true, false);
        system->FillFreeChannelNumberComboBox(results_);
    }
    ShowOperand2(!extended_);
    for (int i = 0; i < 4; ++i)
        setItemIcon(ControlId{kButtons[i]}, zt::ui::findTemplateIcon(IconOf(extended_, i)));
    checkRadioButton(ControlId{kButtons[0]}, ControlId{kButtons[3]}, ControlId{kButtons[0]});
    operand1_ = nullptr;
    operand2_ = nullptr;
    opcode_ = extended_ ? 6 : 1;

    tips_ = std::make_unique<zt::ui::ToolTips>();
    for (int i = 0; i < 4; ++i)
        if (QWidget* b = item(kButtons[i]))
            tips_->addTool(b, TipOf(extended_, i));

    // Each lambda copies i, because it runs long after the loop variable is gone.
    for (int i = 0; i < 4; ++i)
        onNotify(ControlId{kButtons[i]}, zt::ui::nc::BN_CLICKED, [this, i] { OnButton(i); });
    onNotify(ControlId{kOperand1}, zt::ui::nc::CBN_SELCHANGE, [this] { OnOperand1(); });
    onNotify(ControlId{kOperand2}, zt::ui::nc::CBN_SELCHANGE, [this] { OnOperand2(); });
    onNotify(ControlId{kResult}, zt::ui::nc::CBN_SELCHANGE, [this] { OnResult(); });
    return true;
}

// The list and its group box change together. OnOperand2 asks whether the list is visible, so this
// call also decides whether a second channel is read.
void ZTDialogNewChannelMath::ShowOperand2(bool show)
{
    showItem(ControlId{kOperand2}, show);
    showItem(ControlId{kOperand2Group}, show);
}

// Keeps single_, the visible lists and the opcode in step. In the extended pane button 1 gives one
// operand and opcode 5, while button 2 gives two operands and opcode 7.
void ZTDialogNewChannelMath::OnButton(int button)
{
    // "+" and "-" take one channel in the extended pane; "*" and "/" always take two.
    single_ = button < 2 ? extended_ : false;
    ShowOperand2(!single_);
    opcode_ = OpcodeOf(extended_, button);
}

// A row that is not a channel leaves operand1_ as it was. A one-channel operation clears operand2_
// here, because OnOperand2 returns early once its list is hidden and would keep an earlier choice.
void ZTDialogNewChannelMath::OnOperand1()
{
    const ZTItemData data = list1_->GetItemData(list1_->GetCurSel());
    if (data.IsChannel())
        operand1_ = data.channel;
    if (single_)
        operand2_ = nullptr;
}

void ZTDialogNewChannelMath::OnOperand2()
{
    // A hidden list may still have a selection, which must not become an operand.
    if (!isItemVisibleTo(ControlId{kOperand2}))
        return;
    const ZTItemData data = list2_->GetItemData(list2_->GetCurSel());
    if (data.IsChannel())
        operand2_ = data.channel;
}

void ZTDialogNewChannelMath::OnResult()
{
    const int row = results_->GetCurSel();
    // -1 stands for no selection, and CreateChannel hands it to CheckResultNumber like a real
    // number.
    result_ = row >= 0 ? static_cast<int>(results_->GetItemData(row).code) : -1;
}

// Reads all three lists again, so a row that was preselected and never clicked counts too.
// OnOperand1 goes first because it drops the second operand of a one-channel operation. The result
// is Nothing without a system or a first channel, and Refused when the number check fails.
ZTNewResult ZTDialogNewChannelMath::CreateChannel()
{
    OnOperand1();
    OnOperand2();
    OnResult();
    ZTSystem* system = ActiveSystem();
    if (!system || !operand1_)
        return ZTNewResult::Nothing;
    if (!CheckResultNumber(result_))
        return ZTNewResult::Refused;

    // The shorter operand sets the length: 1000 and 800 samples give 800. With one operand its own
    // length counts.
    int64_t length = operand1_->GetSamplesPerRecord();
    if (operand2_)
        length = std::min(length, operand2_->GetSamplesPerRecord());
    const uint64_t limit = ZTMathBuffer::GetMaxSourceLength(opcode_);
    // The test for a positive length comes first, because the cast would turn a negative length
    // into a huge one. The box only informs; the channel is made either way.
    if (length > 0 && static_cast<uint64_t>(length) > limit) {
        std::string text = zt::ui::loadString(kStrTruncated);
        if (const std::size_t at = text.find("%d"); at != std::string::npos)
            text.replace(at, 2, std::to_string(limit));
        zt::ui::messageBox(text, {}, zt::ui::BoxButtons::Ok, zt::ui::BoxIcon::Warning);
    }
    // operand2_ is null for a one-channel operation. Ownership of the channel moves on to
    // AddNewChannel.
    auto channel = std::make_unique<ZTChannel>(operand1_, system, opcode_, operand2_);
    // The active full display, else the system's first one.
    zt::ui::View* view = ZTSystem::GetActiveView(ZTViewKind::Display);
    return AddNewChannel(system, std::move(channel), result_, view ? view : ZTSystem::kFirstDisplay);
}
