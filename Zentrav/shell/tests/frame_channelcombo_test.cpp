// The channel chooser filled by a simulated board's trigger and with plain code rows: each row
// shows the text it was added with, in insertion order, as the drop-down draws it, and keeps its
// item data (a channel, or a code that is never taken for a channel).
#include "frame_fixture.h"

#include <QAbstractItemView>
#include <QPainter>

#include <cstdio>
#include <string>
#include <vector>

#include "model/ZTChannel.h"
#include "model/ZTTrigger.h"
#include "panels/ZTChannelsComboBox.h"

using namespace frametest;

namespace {

TEST(ChannelsComboBox, RowsShowTheirStoredTextsInInsertionOrder)
{
    FrameFixture fx;
    fx.Boards({"Alpha"});
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ZTCard* card = fx.cards[0].get();
    ZTTrigger* trigger = card->GetTrigger(0);
    ASSERT_NE(trigger, nullptr);

    QWidget host;
    auto* combo = new ZTChannelsComboBox(&host);
    combo->setGeometry(10, 10, 160, 22);
    host.resize(200, 60);
    host.show();
    trigger->FillSourceComboBox(combo);
    const int filled = combo->GetCount();
    ASSERT_GE(filled, 2);
    std::vector<std::string> expected;
    for (int i = 0; i < filled; ++i)
        expected.push_back(combo->GetText(i));
    EXPECT_EQ(expected.back(), "Disable");
    EXPECT_EQ(combo->GetItemData(filled - 1), ZTItemData::Code(0));
    for (int i = 0; i < filled; ++i) {
        const ZTItemData d = combo->GetItemData(i);
        if (d.IsChannel()) {
            EXPECT_EQ(d.channel->GetName(), expected[static_cast<size_t>(i)]);
        } else if (expected[static_cast<size_t>(i)] == "External") {
            EXPECT_EQ(d, ZTItemData::Code(-1));
        }
    }
    // Codes 2..63 with their own texts, after the trigger's rows, never reordered.
    for (int code = 2; code <= 63; ++code) {
        char text[16];
        std::snprintf(text, sizeof text, "Ch %02d", code);
        EXPECT_EQ(combo->AddString(text, ZTItemData::Code(code)), filled + code - 2);
        expected.push_back(text);
    }
    ASSERT_EQ(combo->GetCount(), static_cast<int>(expected.size()));
    EXPECT_EQ(combo->GetItemData(filled + 61), ZTItemData::Code(63));
    EXPECT_FALSE(combo->GetItemData(filled).IsChannel());

    // The drop-down's rows: 12 pixels high, each the reference rendering of its stored text.
    combo->showPopup();
    ProcessAll();
    QAbstractItemView* view = combo->view();
    ASSERT_TRUE(view->isVisible());
    const QImage drawn = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPalette pal = view->palette();
    int compared = 0;
    for (int row = 0; row < combo->GetCount(); ++row) {
        const QRect r = view->visualRect(view->model()->index(row, 0));
        if (!drawn.rect().contains(r))
            continue;
        EXPECT_EQ(r.height(), ZTChannelsComboBox::kItemHeight) << row;
        const bool selected = row == combo->GetCurSel();
        QImage reference(r.size(), QImage::Format_RGB32);
        reference.fill(pal.color(selected ? QPalette::Highlight : QPalette::Base));
        QPainter p(&reference);
        p.setFont(view->font());
        p.setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));
        p.drawText(QRect(QPoint(0, 0), r.size()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QString::fromLatin1(expected[static_cast<size_t>(row)]));
        p.end();
        EXPECT_EQ(drawn.copy(r), reference) << "row " << row << " " << expected[static_cast<size_t>(row)];
        ++compared;
    }
    EXPECT_GE(compared, 5);
    combo->hidePopup();

    combo->ResetContent();
    EXPECT_EQ(combo->GetCount(), 0);
    EXPECT_EQ(combo->GetItemData(0), ZTItemData{});
}

} // namespace
