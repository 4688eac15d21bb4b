#pragma once
// The "FFT" pane of the New dialog's chooser: a spectrum trace of a channel, added to an open
// spectrum view of the active system or to a new one. The pane keeps its own spectrum analysis
// object while it lives, only to clamp and round the point count, offset and averaging values it
// shows exactly as the trace's object will. GUI thread only.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <cstdint>
#include <vector>

#include "com/unknown.h"
#include "panels/ZTDialogNew.h"
#endif

// The analysis object's header cannot follow Qt's: the pane only names it here.
struct IFourvex;

class ZTAxView;
class ZTChannelsComboBox;

// The message when a new spectrum view would pass the system's limit of views.
inline constexpr const char* kZTMaxDisplaysText =
    "Sorry, you have reached the maximum \nnumber of allowed displays for this system \nand are not allowed to "
    "create any more.";

class ZTDialogNewChannelFFT : public ZTDialogNewPane {
    Q_OBJECT
public:
    static constexpr std::uint32_t IDD = 352;
    static constexpr std::uint32_t kHelpContext = 131424;
    static constexpr std::uint32_t kSource = 1172;
    static constexpr std::uint32_t kTarget = 1264;
    static constexpr std::uint32_t kPointsEdit = 1169;
    static constexpr std::uint32_t kPointsSpin = 1168;
    static constexpr std::uint32_t kOffsetEdit = 1518;
    static constexpr std::uint32_t kOffsetSpin = 1174;
    static constexpr std::uint32_t kFFTType = 1170;
    static constexpr std::uint32_t kWindowType = 1171;
    static constexpr std::uint32_t kCountEdit = 1392;
    static constexpr std::uint32_t kCountSpin = 1513;
    static constexpr std::uint32_t kRunningBox = 1365;

    explicit ZTDialogNewChannelFFT(QWidget* parent = nullptr);
    ~ZTDialogNewChannelFFT() override;

    std::int64_t PointCount() const { return points_; }
    std::int64_t Offset() const { return offset_; }
    std::int32_t AverageCount() const { return count_; }
    bool Running() const { return running_ != 0; }
    // The view of each row of the target list (null for "New").
    const std::vector<ZTAxView*>& Targets() const { return targets_; }
    // The pane's own analysis object (null without an active system or when it cannot be made).
    IFourvex* AnalysisObject() const { return fft_.get(); }

    ZTNewResult CreateChannel() override;

protected:
    void bindControls() override;
    bool onInitDialog() override;

private:
    // Hands the values to the analysis object and shows what it made of them.
    void Sync();

    std::int64_t points_ = 1024;
    std::int64_t offset_ = 0;
    std::int32_t running_ = 0;
    std::int32_t count_ = 1;
    ComPtr<IFourvex> fft_;
    std::vector<ZTAxView*> targets_;
    ZTChannelsComboBox* sources_ = nullptr;
};
