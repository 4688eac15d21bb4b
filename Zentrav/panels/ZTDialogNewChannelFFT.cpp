// The data-object headers come before any Qt header: Qt's keyword macros break them.
#include "engine/IDirectZentravBuffer.h"
#include "engine/ZTFFTBuffer.h"
#include "model/ZTChannel.h"
#include "model/ZTSystem.h"
#include "model/ZTSystemServices.h"
#include "views/ZTAxView.h"

#include "panels/ZTDialogNewChannelFFT.h"

#include <algorithm>
#include <string>

#include "model/engunits.h"
#include "panels/ZTChannelsComboBox.h"
#include "panels/ZTFFTPaneSteps.h"
#include "ui/controls.h"
#include "uicore/document.h"
#include "uicore/uiservices.h"

namespace {

using zt::ui::ControlClass;
using zt::ui::ControlId;
using zt::ui::ControlTemplate;
namespace ws = zt::ui::ws;
namespace bs = zt::ui::bs;
namespace cs = zt::ui::cs;
namespace nc = zt::ui::nc;
using F = ZTDialogNewChannelFFT;

constexpr std::uint32_t kChild = ws::Child | ws::Visible;
constexpr std::uint32_t kTab = kChild | ws::TabStop;
constexpr int kExactBlackman = 5;

void RegisterTemplate()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    if (!zt::ui::isControlClassRegistered("ZTChannelsComboBox"))
        zt::ui::registerControlClass("ZTChannelsComboBox", [](const ControlTemplate&, QWidget* parent) -> QWidget* {
            return new ZTChannelsComboBox(parent);
        });
    auto label = [](const char* text, int y) {
        return ControlTemplate{ControlId{0xFFFF}, ControlClass::Static, {}, text, QRect(4, y + 2, 50, 8), kChild};
    };
    auto edit = [](std::uint32_t id, int y, bool readOnly) {
        return ControlTemplate{ControlId{id}, ControlClass::Edit, {}, {}, QRect(56, y, 60, 12),
                               kTab | ws::Border | (readOnly ? cs::EsReadOnly : 0u)};
    };
    auto spin = [](std::uint32_t id, int y) {
        return ControlTemplate{ControlId{id}, ControlClass::UpDown, {}, {}, QRect(116, y, 9, 12), kChild};
    };
    auto list = [](std::uint32_t id, int y) {
        return ControlTemplate{ControlId{id}, ControlClass::Combo, {}, {}, QRect(56, y, 108, 80),
                               kTab | ws::VScroll | cs::CbsDropDownList};
    };
    zt::ui::DialogTemplate t;
    t.id = F::IDD;
    t.dlu = QSize(168, 140);
    t.kind = zt::ui::DialogKind::Child;
    t.controls = {
        ControlTemplate{ControlId{0xFFFF}, ControlClass::Group, {}, "Source", QRect(2, 2, 80, 30), kChild},
        ControlTemplate{ControlId{F::kSource}, ControlClass::Custom, "ZTChannelsComboBox", {}, QRect(6, 14, 72, 80),
                        kTab | ws::Group},
        ControlTemplate{ControlId{0xFFFF}, ControlClass::Group, {}, "Target Window", QRect(86, 2, 80, 30), kChild},
        ControlTemplate{ControlId{F::kTarget}, ControlClass::Combo, {}, {}, QRect(90, 14, 72, 80),
                        kTab | ws::VScroll | cs::CbsDropDownList},
        label("Num. Points:", 38),
        edit(F::kPointsEdit, 38, true),
        spin(F::kPointsSpin, 38),
        label("Start offset:", 54),
        edit(F::kOffsetEdit, 54, false),
        spin(F::kOffsetSpin, 54),
        label("FFT Type:", 70),
        list(F::kFFTType, 70),
        label("Window Type:", 86),
        list(F::kWindowType, 86),
        label("Count:", 102),
        edit(F::kCountEdit, 102, true),
        spin(F::kCountSpin, 102),
        ControlTemplate{ControlId{F::kRunningBox}, ControlClass::CheckBox, {}, "Running", QRect(56, 118, 60, 10),
                        kTab | bs::AutoCheckBox},
    };
    zt::ui::registerDialogTemplate(std::move(t));
}

zt::ui::ComboBox* Combo(const zt::ui::Dialog& d, std::uint32_t id)
{
    return qobject_cast<zt::ui::ComboBox*>(d.item(ControlId{id}));
}

} // namespace

ZTDialogNewPane* ZTMakeNewFFTPane(QWidget* parent) { return new ZTDialogNewChannelFFT(parent); }

ZTDialogNewChannelFFT::ZTDialogNewChannelFFT(QWidget* parent)
    : ZTDialogNewPane(
          [] {
              RegisterTemplate();
              return IDD;
          }(),
          parent)
{
    setHelpContext(kHelpContext);
}

// The analysis object goes with the pane.
ZTDialogNewChannelFFT::~ZTDialogNewChannelFFT() { releaseHandle(); }

void ZTDialogNewChannelFFT::bindControls() { sources_ = bind<ZTChannelsComboBox>(kSource); }

bool ZTDialogNewChannelFFT::onInitDialog()
{
    ApplyDialogFont();
    if (zt::ui::ComboBox* types = Combo(*this, kFFTType))
        for (const char* row : {"Full Scale (dBfs)", "1 milliwatt (dBm)", "1 Volt (dBV)"})
            types->addString(row);
    if (zt::ui::ComboBox* windows = Combo(*this, kWindowType))
        for (const char* row :
             {"Rect", "Barlett", "Hann", "Welch", "Hamming", "ExactBlackman", "BlackmanHarris", "Flattop"})
            windows->addString(row);
    onNotifyEx(ControlId{kPointsSpin}, nc::UDN_DELTAPOS, [this](zt::ui::Notify& n) {
        n.result = 1;
        if (!fft_)
            return;
        points_ = ZTStepFFTPoints(points_, n.delta < 0); // a negative delta is the upward arrow
        Sync();
    });
    onNotifyEx(ControlId{kOffsetSpin}, nc::UDN_DELTAPOS, [this](zt::ui::Notify& n) {
        n.result = 1;
        if (!fft_)
            return;
        offset_ = std::max<std::int64_t>(offset_ - n.delta, 0);
        Sync();
    });
    onNotifyEx(ControlId{kCountSpin}, nc::UDN_DELTAPOS, [this](zt::ui::Notify& n) {
        n.result = 1;
        if (!fft_)
            return;
        count_ += n.delta < 0 ? 1 : -1;
        Sync();
    });
    onNotify(ControlId{kRunningBox}, nc::BN_CLICKED, [this] {
        running_ = isItemChecked(ControlId{kRunningBox}) == 1 ? 1 : 0;
        Sync();
    });

    ZTSystem* system = ActiveSystem();
    if (!system)
        return true;
    fft_ = ZTFFTBuffer::CreateSpectrumObject();
    system->FillChannelComboBox(sources_, false, false, true, false);
    if (sources_->GetCount() > 0)
        sources_->SetCurSel(0);

    auto* preselected = dynamic_cast<ZTAxView*>(ZTSystem::GetActiveView(ZTViewKind::AxView));
    zt::ui::ComboBox* targets = Combo(*this, kTarget);
    int selection = 0;
    if (targets) {
        if (system->CanAddView()) {
            targets->addString("New");
            targets_.push_back(nullptr);
        }
        for (zt::ui::View* v : system->views())
            if (auto* spectrum = dynamic_cast<ZTAxView*>(v)) {
                if (spectrum == preselected)
                    selection = static_cast<int>(targets_.size());
                targets->addString(v->frame() ? v->frame()->frameTitle() : std::string());
                targets_.push_back(spectrum);
            }
        targets->setCurSel(targets_.empty() ? -1 : selection);
    }
    if (zt::ui::ComboBox* types = Combo(*this, kFFTType))
        types->setCurSel(0);
    if (zt::ui::ComboBox* windows = Combo(*this, kWindowType))
        windows->setCurSel(kExactBlackman);
    Sync();
    return true;
}

void ZTDialogNewChannelFFT::Sync()
{
    if (!fft_)
        return;
    fft_->put_AverageRunning(running_);
    fft_->put_Size(points_);
    fft_->put_Offset(offset_);
    fft_->put_AverageCount(count_);
    fft_->get_Size(&points_);
    fft_->get_AverageCount(&count_);
    fft_->get_AverageRunning(&running_);
    fft_->get_Offset(&offset_);
    // The whole 64-bit values: deep records reach offsets and sizes past 32 bits.
    setItemText(ControlId{kCountEdit}, std::to_string(count_));
    setItemText(ControlId{kPointsEdit}, std::to_string(points_));
    setItemText(ControlId{kOffsetEdit}, std::to_string(offset_));
    enableItem(ControlId{kRunningBox}, count_ > 1);
    checkItem(ControlId{kRunningBox}, running_ != 0 && count_ > 1 ? 1 : 0);
}

ZTNewResult ZTDialogNewChannelFFT::CreateChannel()
{
    const zt::ui::ComboBox* windows = Combo(*this, kWindowType);
    const zt::ui::ComboBox* types = Combo(*this, kFFTType);
    const int windowRow = windows ? windows->getCurSel() : 0;
    const int typeRow = types ? types->getCurSel() : 0;
    const int32_t windowType = windowRow >= 1 && windowRow <= 7 ? windowRow : 0;
    const int32_t fftType = typeRow >= 1 && typeRow <= 4 ? typeRow : 0;
    const int row = sources_ ? sources_->GetCurSel() : -1;
    if (row < 0)
        return ZTNewResult::Refused;
    // Typed offsets are taken whole; the trace's analysis object applies its own limits.
    const std::int64_t offset = ParseInt64(itemText(ControlId{kOffsetEdit}));
    ZTChannel* source = sources_->GetItemData(row).channel;
    auto* buffer = source ? dynamic_cast<IDirectZentravBuffer*>(source->GetBuffer()) : nullptr;
    ZTSystem* system = ActiveSystem();
    if (!source || !buffer || !system)
        return ZTNewResult::Refused;

    const zt::ui::ComboBox* targets = Combo(*this, kTarget);
    const int targetRow = targets ? targets->getCurSel() : -1;
    ZTAxView* view = targetRow >= 0 && targetRow < static_cast<int>(targets_.size()) ? targets_[targetRow] : nullptr;
    if (!view) {
        if (!system->CanAddView()) {
            zt::ui::messageBox(kZTMaxDisplaysText);
            RequestClose();
            return ZTNewResult::Nothing;
        }
        view = dynamic_cast<ZTAxView*>(ZTGetSystemServices().NewSpectrumViewFor(system));
        if (!view) {
            RequestClose();
            return ZTNewResult::Nothing;
        }
    }
    if (!view->AddTrace(buffer, windowType, fftType, points_, offset, count_, running_))
        return ZTNewResult::Refused; // the view has said why
    RequestClose();
    return ZTNewResult::Created;
}
