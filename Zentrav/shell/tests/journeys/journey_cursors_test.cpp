// Journey 3: the two cursors dragged onto the square's rising edges, and the waveform measurements
// of channel 1 checked in the New dialog's Parameter tab and read in the watch bar.
// The data-object headers come before any Qt header: Qt's keyword macros break them.
#include "panels/ZTDialogNewParameter1.h"

#include "journey_fixture.h"

#include <QListWidget>
#include <QTest>
#include <QTreeWidgetItemIterator>

#include <cmath>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "model/ZTChannel.h"
#include "model/ZTGraphicCursor.h"
#include "model/ZTSystem.h"
#include "model/ZTTrace.h"
#include "panels/ZTDialogNew.h"
#include "panels/ZTDialogNewParameter.h"
#include "shell/ZTWatchBar.h"
#include "ui/controls.h"
#include "views/ZTChildFrm.h"
#include "views/ZTDisplay.h"
#include "views/ZTStatusBar.h"

namespace {

using journeys::Journey;
namespace sim = journeys::sim;

// A read-out "<number> <prefix><unit>" in the unit's base (the label font's '<' is the micro
// sign); NaN when the text starts otherwise.
double ValueOf(const std::string& text)
{
    static const std::regex form(R"(^\s*(-?[0-9.]+)\s*([pnum<kMG]?)\S*)");
    std::smatch m;
    if (!std::regex_search(text, m, form))
        return std::nan("");
    static const std::map<std::string, double> scale = {{"", 1},     {"p", 1e-12}, {"n", 1e-9}, {"u", 1e-6},
                                                        {"<", 1e-6}, {"m", 1e-3},  {"k", 1e3},  {"M", 1e6},
                                                        {"G", 1e9}};
    return std::stod(m[1].str()) * scale.at(m[2].str());
}

class Cursors : public Journey {};

TEST_F(Cursors, CursorsOnTwoRisingEdgesAndTheWatchBarsMeasurements)
{
    ZTDisplay* display = ActiveDisplay();
    ZTChannel* ch1 = Channel(1);
    ASSERT_TRUE(display && ch1);
    ZTTrace* trace = display->FindTrace(ch1);
    auto* frame = dynamic_cast<ZTChildFrm*>(display->frame());
    ASSERT_TRUE(trace && frame);
    ZTStatusBar* status = frame->GetStatusBar();

    // Both cursors from the tool bar; a still picture to aim at: Stop, then One Shot. The capture
    // that Stop ends while it waits for its trigger is forced, its edges anywhere on the plot; the
    // single shot that follows is triggered on the rising edge, and nothing replaces it.
    ToolBar(ztdispcmd::Cursor1);
    ToolBar(ztdispcmd::Cursor2);
    ToolBar(ztcmd::StopCapture);
    ASSERT_NO_FATAL_FAILURE(OneShot(true));

    // The rising edges the operator sees: where the square crosses the middle of its levels with
    // the low level just left of the crossing.
    const QImage image = journeys::PlotImage(display);
    const QRgb colour = journeys::RgbOf(ch1->GetColor());
    const int x0 = display->GetPlotOrigin().x();
    const int x1 = x0 + display->GetPlotWidthPx() - 1;
    const int lowRow = journeys::RowOfValue(display, trace, -sim::kSquareAmplitude);
    std::vector<int> rising;
    for (int x : journeys::Crossings(image, journeys::RowOfValue(display, trace, 0.25), colour, x0 + 4, x1 - 4))
        if (journeys::DrawnNear(image, x - 3, lowRow, colour, 2))
            rising.push_back(x);
    // The first rising edge right of the middle and the next one.
    const int middle = (x0 + x1) / 2;
    size_t first = 0;
    while (first < rising.size() && rising[first] < middle - 2)
        ++first;
    ASSERT_LT(first + 1, rising.size()) << ::testing::PrintToString(rising);

    // Each cursor dragged by its line, half-way down the plot, onto its edge.
    QWidget* plot = MouseWidget(display);
    const int y = display->GetPlotOrigin().y() + display->GetPlotHeightPx() / 2;
    const int targets[2] = {rising[first], rising[first + 1]};
    for (int c = 0; c < 2; ++c) {
        const int from = journeys::ColumnOfTime(display, display->GetGraphicCursor(c)->GetTime());
        Drag(plot, QPoint(from, y), QPoint(targets[c], y));
        EXPECT_NEAR(journeys::ColumnOfTime(display, display->GetGraphicCursor(c)->GetTime()), targets[c], 1)
            << "cursor " << c + 1;
    }
    Frame().updateCmdUI();
    journeys::ProcessEvents();

    // The read-outs: each cursor's time, and their difference: the square's period within one
    // sample period, its reciprocal the square's frequency.
    const double samplePeriod = 1 / sim::kRate;
    const double period = 1 / sim::kSquareFrequency;
    const double t1 = ValueOf(status->GetCursorText(0));
    const double t2 = ValueOf(status->GetCursorText(1));
    const double dt = ValueOf(status->GetCursorText(2));
    // The times are read to a tenth of a microsecond at this time base: half of that is rounding.
    EXPECT_NEAR(t1, 0.0, samplePeriod + 0.05e-6) << status->GetCursorText(0);
    EXPECT_NEAR(t2, period, samplePeriod + 0.05e-6) << status->GetCursorText(1);
    EXPECT_NEAR(dt, period, samplePeriod) << status->GetCursorText(2);
    EXPECT_NEAR(1 / dt, sim::kSquareFrequency, sim::kSquareFrequency * samplePeriod / period * 1.01)
        << status->GetCursorText(2);

    // The measurement dialog: channel 1 in the Parameter tab's tree, five measurements checked
    // with the keyboard, OK.
    const std::vector<std::string> wanted = {"Frequency", "Period", "Amplitude", "RiseTime", "PosDuty"};
    modals_.Expect<ZTDialogNew>([&](ZTDialogNew& d) {
        ZTDialogNewParameter* tab = d.ParameterPane();
        ASSERT_NE(tab, nullptr);
        zt::ui::TreeCtrl* tree = tab->Tree();
        QTreeWidgetItem* row = nullptr;
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if (tree->itemText(*it) == "Ch 01")
                row = *it;
        ASSERT_NE(row, nullptr);
        tree->scrollToItem(row);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(row).center());
        journeys::ProcessEvents();
        auto* list = qobject_cast<zt::ui::CheckListBox*>(tab->OneChannel()->item(ZTDialogNewParameter1::kList));
        ASSERT_TRUE(list && list->isVisible());
        for (const std::string& name : wanted) {
            const QList<QListWidgetItem*> items = list->findItems(QString::fromStdString(name), Qt::MatchExactly);
            ASSERT_EQ(items.size(), 1) << name;
            list->scrollToItem(items[0]);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(items[0]).center());
            if (items[0]->checkState() != Qt::Checked)
                QTest::keyClick(list->viewport(), Qt::Key_Space);
            EXPECT_EQ(items[0]->checkState(), Qt::Checked) << name;
        }
        QTest::mouseClick(d.item(zt::ui::kIdOk), Qt::LeftButton);
    });
    Menu(ztframe::WaveformParameters);
    ASSERT_TRUE(modals_.AllAnswered());

    // The watch bar's rows under "Ch 01": each measurement within 1 % of the board's signal.
    // The square's edges jump between two samples: from 10 % to 90 % is 0.8 of a sample period.
    ASSERT_NO_FATAL_FAILURE(OneShot(true));
    ZTWatchWnd* watch = Frame().GetWatchBar()->GetTree();
    const std::map<std::string, double> expected = {{"Frequency", sim::kSquareFrequency},
                                                    {"Period", period},
                                                    {"Amplitude", 2 * sim::kSquareAmplitude},
                                                    {"RiseTime", 0.8 * samplePeriod},
                                                    {"PosDuty", 100 * sim::kSquareDuty}};
    std::map<std::string, std::string> shown;
    const bool read = journeys::PumpUntil([&] {
        shown.clear();
        for (QTreeWidgetItemIterator it(watch); *it; ++it)
            if ((*it)->parent() && watch->itemText((*it)->parent()) == "Ch 01")
                shown[watch->itemText(*it)] = watch->ValueText(*it);
        for (const auto& [name, value] : expected)
            if (!(std::abs(ValueOf(shown[name]) - value) <= 0.01 * value))
                return false;
        return true;
    });
    for (const auto& [name, value] : expected)
        EXPECT_NEAR(ValueOf(shown[name]), value, 0.01 * value) << name << ": \"" << shown[name] << "\"";
    EXPECT_TRUE(read);
    Grab("cursors-and-measurements");
}

} // namespace
