#pragma once
// The "Sub Channel" pane of the New dialog's chooser: a channel whose every record is the part of
// the source's record between a start and an end point. Each point is a reference (source start,
// trigger, source end), optionally the n-th rise, fall, edge, peak or trough counted from it, and
// an offset in samples. With both searches off the channel runs from trigger + 0 to trigger + 100
// samples. GUI thread only.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <cstdint>

#include "model/ZTSubRangeCondition.h"
#include "model/ZTSubRangeCount.h"
#include "panels/ZTDialogNew.h"
#endif

class ZTChannel;
class ZTChannelsComboBox;

class ZTDialogNewSubChannel : public ZTDialogNewPane {
    Q_OBJECT
public:
    static constexpr std::uint32_t IDD = 429;
    static constexpr std::uint32_t kSource = 1250;
    static constexpr std::uint32_t kResult = 1274;
    static constexpr std::uint32_t kHelpContext = 131501;

    // The controls of one group (start or end).
    struct Ids {
        std::uint32_t reference, check, count, countSpin, rise, fall, edge, peak, trough, offset, offsetSpin;
    };
    static constexpr Ids kStart{1288, 1255, 1251, 1252, 1257, 1259, 1276, 1262, 1256, 1289, 1290};
    static constexpr Ids kEnd{1293, 1272, 1253, 1254, 1267, 1269, 1277, 1270, 1265, 1291, 1292};

    explicit ZTDialogNewSubChannel(QWidget* parent = nullptr);
    ~ZTDialogNewSubChannel() override;

    const ZTSubRangeCondition& StartCondition() const { return groups_[0].condition; }
    const ZTSubRangeCondition& EndCondition() const { return groups_[1].condition; }

    ZTNewResult CreateChannel() override;

protected:
    void bindControls() override;
    bool onInitDialog() override;

private:
    struct Group {
        Ids ids;
        ZTSubRangeCondition condition;
        ZTSubRangeCountBounds bounds;
    };
    void EnableSearch(Group& g, bool on);
    void OnCheck(Group& g);
    void OnRadio(Group& g, int condition);
    void OnReference(Group& g);
    void OnCountEdit(Group& g);
    void OnOffsetEdit(Group& g);
    void OnCountSpin(Group& g, bool up);
    void OnOffsetSpin(Group& g, bool up);
    void OnSource();
    void OnResult();
    int CheckedCondition(const Group& g) const;

    Group groups_[2];
    int result_ = -1;
    ZTChannel* source_ = nullptr;
    ZTChannelsComboBox* sources_ = nullptr;
    ZTChannelsComboBox* results_ = nullptr;
};
