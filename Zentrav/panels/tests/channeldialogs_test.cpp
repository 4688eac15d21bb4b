// The engineering-units dialog and the trace format dialog, run modally and driven by control id:
// the factor's formats and reading, the unit text's cut and default, Cancel after an edit, the
// micro sign at the Qt boundary; the format buttons, Apply and Cancel, and the preview's drawing.
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "gdi/types.h"
#include "panels/ZTEngUnitsDlg.h"
#include "panels/ZTTraceFormatDlg.h"
#include "ui/controls.h"
#include "uicore/recording_ui.h"

namespace {

using zt::ui::RecordedCall;

// Five rounds, because handling one posted event can post another, such as the repaint after a
// focus change; a single pass could return with that follow-up still queued.
void ProcessAll()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Runs the dialog modally; `act` works on it once it is shown and must end it.
int RunModal(zt::ui::Dialog& dlg, const std::function<void()>& act)
{
    // The zero timer has to be queued before doModal blocks, since it fires only once the dialog's
    // own event loop runs. The captured references stay valid because this frame waits inside
    // doModal until `act` has ended the dialog.
    QTimer::singleShot(0, [&] {
        ProcessAll();
        act();
    });
    return dlg.doModal();
}

// Gives null when the control is not a line edit; callers dereference the result at once, so pass
// only the ids of edit fields.
QLineEdit* EditOf(zt::ui::Dialog& dlg, std::uint32_t id) { return qobject_cast<QLineEdit*>(dlg.item(id)); }

// Returns void because ASSERT_NE needs a void function. A failed assertion leaves only this
// helper, not the test that called it.
void Click(zt::ui::Dialog& dlg, std::uint32_t id)
{
    auto* button = qobject_cast<QAbstractButton*>(dlg.item(id));
    ASSERT_NE(button, nullptr) << id;
    QTest::mouseClick(button, Qt::LeftButton);
}

// Types into the factor edit and takes the focus away, as moving to another control does.
void TypeFactor(ZTEngUnitsDlg& dlg, const QString& text)
{
    // The factor edit must own the focus first; otherwise moving to the unit edit below would be
    // no focus loss for it and the typed text would not be taken in.
    QLineEdit* factor = EditOf(dlg, ZTEngUnitsDlg::kFactorId);
    factor->setFocus();
    factor->setText(text);
    EditOf(dlg, ZTEngUnitsDlg::kUnitsId)->setFocus();
    // Lets whatever the focus change posted run before the caller reads the fields.
    ProcessAll();
}

TEST(EngUnitsDlg, FactorShowsInFixedOrExponentForm)
{
    // The rows sit on both sides of the two limits: 0.001 and 1000 themselves still show with four
    // decimals, while 0.0005 and 1000.5 go to exponent form with three. At 1000.5 the half is lost
    // from the display, which reads 1.000e+03.
    const struct {
        double factor;
        const char* shown;
    } cases[] = {{0.0005, "5.000e-04"}, {0.001, "0.0010"}, {2.5, "2.5000"}, {1000.0, "1000.0000"}, {1000.5, "1.000e+03"}};
    for (const auto& c : cases) {
        ZTEngUnitsDlg dlg(c.factor, "V");
        std::string shown;
        RunModal(dlg, [&] {
            // The text is copied out while the dialog is still open; the comparison follows after
            // it has ended.
            shown = EditOf(dlg, ZTEngUnitsDlg::kFactorId)->text().toStdString();
            dlg.endDialog(zt::ui::kIdCancel);
        });
        EXPECT_EQ(shown, c.shown) << c.factor;
    }
}

TEST(EngUnitsDlg, TypedFactorIsReadAsItsSizeAndNoNumberIsOne)
{
    zt::ui::RecordingUiServices ui;
    // A sign is dropped, so -3 becomes 3. Whatever gives no usable size becomes 1: empty text,
    // zero, words, infinity, nan, and 1e999, which is too large for a double. 2e-4 shows that
    // exponent input is accepted and comes back in the display form.
    const struct {
        const char* typed;
        double factor;
        const char* shown;
    } cases[] = {{"-3", 3.0, "3.0000"}, {"", 1.0, "1.0000"},   {"0", 1.0, "1.0000"},  {"volts", 1.0, "1.0000"},
                 {"inf", 1.0, "1.0000"}, {"nan", 1.0, "1.0000"}, {"1e999", 1.0, "1.0000"}, {"2e-4", 2e-4, "2.000e-04"}};
    for (const auto& c : cases) {
        // Starts from 5, a value no row expects, so a result of 1 cannot be the starting factor
        // left over.
        ZTEngUnitsDlg dlg(5.0, "mV");
        std::string shownAfterFocus;
        const int code = RunModal(dlg, [&] {
            TypeFactor(dlg, QString::fromLatin1(c.typed));
            // Read before OK is clicked, which proves that the focus loss alone already rewrites
            // the field.
            shownAfterFocus = EditOf(dlg, ZTEngUnitsDlg::kFactorId)->text().toStdString();
            Click(dlg, zt::ui::kIdOk);
        });
        EXPECT_EQ(code, zt::ui::kIdOk) << c.typed;
        EXPECT_EQ(shownAfterFocus, c.shown) << c.typed;
        EXPECT_DOUBLE_EQ(dlg.GetFactor(), c.factor) << c.typed;
        EXPECT_EQ(dlg.GetUnitText(), "mV") << c.typed;
    }
    // The recorder lives across all the rows, so one check covers them: a bad factor is replaced
    // without a message.
    EXPECT_TRUE(ui.callsOf(RecordedCall::Kind::MessageBox).empty());
}

TEST(EngUnitsDlg, UnitTextIsTrimmedCutToFourOrDefaulted)
{
    // Trimming comes before the length check: "  mA  " is six characters as typed, yet it passes
    // as "mA" without a message. Text of blanks only trims to nothing and gets the same default as
    // an empty field. "Volts" is really too long, and the message quotes the text already cut.
    const struct {
        const char* typed;
        const char* units;
        const char* message; // empty: no box
    } cases[] = {
        {"Volts", "Volt", "The unit string specified is too long.\nIt will be truncated to Volt."},
        {"  mA  ", "mA", ""},
        {"   ", "Un", ""},
        {"", "Un", ""},
    };
    for (const auto& c : cases) {
        // A fresh recorder for each row, so the count of boxes below belongs to that row alone.
        zt::ui::RecordingUiServices ui;
        ZTEngUnitsDlg dlg(2.0, "V");
        RunModal(dlg, [&] {
            EditOf(dlg, ZTEngUnitsDlg::kUnitsId)->setText(QString::fromLatin1(c.typed));
            Click(dlg, zt::ui::kIdOk);
        });
        EXPECT_EQ(dlg.GetUnitText(), c.units) << c.typed;
        const auto boxes = ui.callsOf(RecordedCall::Kind::MessageBox);
        if (*c.message) {
            // Must stop the test on a wrong count, because the next lines index the first box.
            ASSERT_EQ(boxes.size(), 1u) << c.typed;
            EXPECT_EQ(boxes[0].text, c.message);
            EXPECT_EQ(boxes[0].icon, zt::ui::BoxIcon::Information);
        } else {
            EXPECT_TRUE(boxes.empty()) << c.typed;
        }
    }
}

TEST(EngUnitsDlg, CancelAfterAnEditKeepsWhatTheDialogWasMadeWith)
{
    ZTEngUnitsDlg dlg(2.5, "<V");
    const int code = RunModal(dlg, [&] {
        // The 7 goes through a complete focus loss, so the dialog has already read it when Cancel
        // comes. Cancel must discard values that were taken in, not merely text still standing in
        // a field.
        TypeFactor(dlg, "7");
        EditOf(dlg, ZTEngUnitsDlg::kUnitsId)->setText("A");
        // Reaching Cancel takes the focus from the factor edit first.
        EditOf(dlg, ZTEngUnitsDlg::kFactorId)->setFocus();
        TypeFactor(dlg, "9");
        Click(dlg, zt::ui::kIdCancel);
    });
    EXPECT_EQ(code, zt::ui::kIdCancel);
    // Neither 7 nor 9 may show here, and "A" may not show in the unit text.
    EXPECT_DOUBLE_EQ(dlg.GetFactor(), 2.5);
    EXPECT_EQ(dlg.GetUnitText(), "<V");
}

TEST(EngUnitsDlg, MicroSignCrossesAsTheLabelFontsCode)
{
    ZTEngUnitsDlg dlg(1.0, "<V");
    QString shown;
    RunModal(dlg, [&] {
        shown = EditOf(dlg, ZTEngUnitsDlg::kUnitsId)->text();
        // The literal is split before the A because a hex escape takes every hex digit that
        // follows: "\xB5A" would be read as one oversized escape.
        EditOf(dlg, ZTEngUnitsDlg::kUnitsId)->setText(QString::fromUtf8("\xC2\xB5" "A\xC2\xB1"));
        Click(dlg, zt::ui::kIdOk);
    });
    EXPECT_EQ(shown, QString::fromUtf8("\xC2\xB5V"));
    // Both signs come back as one character each, micro as "<" and plus-minus as ">". The limit of
    // four counts these characters: the entry is five bytes in UTF-8 but three characters here, so
    // nothing is cut.
    EXPECT_EQ(dlg.GetUnitText(), "<A>");
}

TEST(EngUnitsDlg, TemplateAndHelp)
{
    zt::ui::RecordingUiServices ui;
    ZTEngUnitsDlg dlg(1.0, "V");
    RunModal(dlg, [&] {
        EXPECT_EQ(dlg.windowTitle(), "Engineering units");
        EXPECT_EQ(dlg.helpContext(), 131516u);
        dlg.endDialog(zt::ui::kIdCancel);
    });
}

// ---- format dialog ------------------------------------------------------------------------------

struct FormatCase {
    int style, width;
};

TEST(TraceFormatDlg, OutOfRangeValuesOpenOnSolidAndWidthOne)
{
    ZTTraceFormatDlg dlg;
    // Five style buttons make 0 to 4 the valid styles, so 7 has no button; width 0 lies below the
    // smallest width.
    dlg.penStyle = 7;
    dlg.penWidth = 0;
    RunModal(dlg, [&] {
        // Checks both groups in full: the first button is on and the other four are off, so a bad
        // value never leaves a group without a choice.
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(dlg.isItemChecked(zt::ui::ControlId{ZTTraceFormatDlg::kStyleButtons[i]}), i == 0 ? 1 : 0) << i;
            EXPECT_EQ(dlg.isItemChecked(zt::ui::ControlId{ZTTraceFormatDlg::kWidthButtons[i]}), i == 0 ? 1 : 0) << i;
        }
        EXPECT_EQ(dlg.windowTitle(), "Format trace");
        EXPECT_EQ(dlg.helpContext(), 131476u);
        dlg.endDialog(zt::ui::kIdCancel);
    });
}

TEST(TraceFormatDlg, ButtonsChooseStyleAndWidthApplyKeepsCancelReports)
{
    // Runs the same clicks under both answers, because the stored values must come out equal and
    // only the return code may differ.
    for (const int answer : {zt::ui::kIdOk, zt::ui::kIdCancel}) {
        ZTTraceFormatDlg dlg;
        dlg.penStyle = 0;
        dlg.penWidth = 1;
        const int code = RunModal(dlg, [&] {
            Click(dlg, 1149); // dot
            Click(dlg, 1157); // width 3
            EXPECT_EQ(dlg.isItemChecked(zt::ui::ControlId{1149}), 1);
            // The buttons of a group exclude each other, so the choices made above must leave
            // these two off.
            EXPECT_EQ(dlg.isItemChecked(zt::ui::ControlId{1139}), 0);
            EXPECT_EQ(dlg.isItemChecked(zt::ui::ControlId{1157}), 1);
            EXPECT_EQ(dlg.isItemChecked(zt::ui::ControlId{1156}), 0);
            Click(dlg, answer == zt::ui::kIdOk ? zt::ui::kIdOk : zt::ui::kIdCancel);
        });
        EXPECT_EQ(code, answer);
        // The choice is written to the public fields even when the dialog is cancelled. A caller
        // has to look at the return code before using them.
        EXPECT_EQ(dlg.penStyle, 2);
        EXPECT_EQ(dlg.penWidth, 3);
    }
}

// Pixels of the preview's middle row, between the edges, in the pen colour.
int PenPixelsOnMiddleRow(const QImage& image, QRgb pen)
{
    int n = 0;
    const int y = image.height() / 2;
    // Leaves out three columns at each side so the sunken edge is not counted. At a width of 100
    // it visits x = 3 to 96, which is 94 columns, the same figure as the test's span of width - 6.
    for (int x = 3; x < image.width() - 3; ++x)
        if (image.pixel(x, y) == pen)
            ++n;
    return n;
}

TEST(TraceFormatDlg, PreviewShowsEdgeBackgroundAndTheLineAsTheTraceDraws)
{
    ZTTraceFormatDlg dlg;
    dlg.backgroundColor = zt::gdi::RGB(0, 0, 0);
    dlg.penColor = zt::gdi::RGB(255, 255, 0);
    dlg.penStyle = 1; // dash
    dlg.penWidth = 1;
    QImage thin, thick;
    RunModal(dlg, [&] {
        QWidget* preview = dlg.item(ZTTraceFormatDlg::kPreviewId);
        // The image is taken while the dialog lives and outlasts it. RGB32 makes every pixel
        // opaque, so it compares directly with qRgb values.
        thin = preview->grab().toImage().convertToFormat(QImage::Format_RGB32);
        Click(dlg, 1157);
        // Lets the preview take in the new width before the second image is grabbed.
        ProcessAll();
        thick = preview->grab().toImage().convertToFormat(QImage::Format_RGB32);
        dlg.endDialog(zt::ui::kIdCancel);
    });
    ASSERT_FALSE(thin.isNull());
    const QRgb pen = qRgb(255, 255, 0);
    const QRgb black = qRgb(0, 0, 0);
    // The sunken edge: darker top-left than the bottom-right, neither the background.
    EXPECT_NE(thin.pixel(0, 0), black);
    EXPECT_NE(thin.pixel(0, 0), thin.pixel(thin.width() - 1, thin.height() - 1));
    EXPECT_EQ(thin.pixel(5, 3), black);
    EXPECT_EQ(thin.pixel(thin.width() / 2, 3), black);
    const int span = thin.width() - 6;
    // Dashed at width 1: gaps on the line; solid at width 3.
    const int dashed = PenPixelsOnMiddleRow(thin, pen);
    // With a width of 100 the span is 94: the dashed line must colour more than 23 and fewer than
    // 90 of those columns, the solid one at least 92. The style is still dash for the second
    // image; the width alone closes the gaps.
    EXPECT_GT(dashed, span / 4);
    EXPECT_LT(dashed, span - 4);
    EXPECT_GE(PenPixelsOnMiddleRow(thick, pen), span - 2);
    // Width 3 covers the rows next to the middle; width 1 does not.
    EXPECT_EQ(thick.pixel(thick.width() / 2, thick.height() / 2 - 1), pen);
    EXPECT_NE(thin.pixel(thin.width() / 2, thin.height() / 2 - 2), pen);
}

} // namespace
