// Journey 12: every text readable. The program as it starts on a fresh machine, with the board's
// real values in its pages: no caption of a page, a dialog template or a bar's tab is cut by its
// box, no caption shows its mnemonic's '&' as text, no edit is narrower than its value, and a wider
// bar gives its pages the room.
#include "journey_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

#include "gdi/dc.h"
#include "gdi/objects.h"
#include "panels/ZTAdvTrigConf.h"
#include "panels/ZTAutoSaveDialog.h"
#include "panels/ZTChannelDisplayPrprtDlg.h"
#include "panels/ZTChannelParametersPrprtDlg.h"
#include "panels/ZTDialogNew.h"
#include "panels/ZTDialogNewAvgChannel.h"
#include "panels/ZTDialogNewChannelFFT.h"
#include "panels/ZTDialogNewChannelMath.h"
#include "panels/ZTDialogNewChannelMultiFileAb.h"
#include "panels/ZTDialogNewParameter.h"
#include "panels/ZTDialogNewSubChannel.h"
#include "panels/ZTEngUnitsDlg.h"
#include "panels/ZTFFTTracePrprtDlg.h"
#include "panels/ZTDisplayPages.h"
#include "panels/ZTMainTabCtrl.h"
#include "panels/ZTSplitFileSave.h"
#include "panels/ZTSubChannelPrprtPage.h"
#include "panels/ZTSystemPages.h"
#include "panels/ZTSystemPrprtBar.h"
#include "panels/ZTTraceFormatDlg.h"
#include "panels/ZTTraceStylesPrprtDlg.h"
#include "panels/ZTVertAvgDlg.h"
#include "shell/CIEDlg.h"
#include "shell/ZTPartialLoadDlg.h"
#include "shell/ZTRestoreDialogs.h"
#include "shell/ZTSaveSignalDlg.h"
#include "shell/ZTShellDialogs.h"
#include "shell/ZTSigOpenDialog.h"
#include "shell/ZentravOptionsDlg.h"
#include "uitest/captions.h"
#include "views/ZTAbortDialogWindow.h"
#include "views/ZTPreviewView.h"
#include "views/ZTViewServices.h"
#include "views/ZTZoomDMBDialog.h"

namespace {

using journeys::Journey;
using journeys::PumpUntil;

class Readable : public Journey {
protected:
    // The cut captions of a window, each line prefixed with where it is.
    static void Collect(const QWidget* root, const std::string& where, std::vector<std::string>* cut)
    {
        for (const std::string& line : zt::uitest::ClippedCaptions(root))
            cut->push_back(where + ": " + line);
        for (const std::string& line : zt::uitest::AmpersandsShownAsText(root))
            cut->push_back(where + ": '&' as text in " + line);
    }

    // Templates register when their dialog is first made: every dialog the program can show is
    // made once (not created), so that all of them are in the store, not only those a fresh start
    // has opened.
    static void RegisterEveryTemplate()
    {
        ZTRegisterAbortDialogResources();
        ZTRegisterDeepViewResources();
        ZTRegisterPrintTraceResources();
        ZTRegisterRestoreDialogResources();
        ZTRegisterSigOpenResources();
        ZTRegisterPartialLoadResources();
        ZTRegisterOptionsResources();
        ZTRegisterShellResources();
        ZTRegisterSaveSignalResources();
        ZTRegisterSubChannelPage();
        ZTRegisterNewDialog();
        ZTRegisterChannelDisplayPages();
        ZTRegisterEngUnitsDlg();
        ZTRegisterChannelInputPage();
        ZTRegisterTraceStylesPage();
        ZTRegisterTraceFormatDlg();
        ZTAutoSaveDialog::RegisterResources();
        CIEDlg cie;
        ZTAdvTrigConf trigger(nullptr);
        ZTSplitFileSave split(nullptr, {});
        ZTVertAvgDlg average(nullptr);
        ZTFFTTracePrprtDlg spectrumTrace(nullptr);
        ZTFFTViewGeneralPrprtDlg spectrumView(nullptr);
        ZTDialogNewAvgChannel newAverage;
        ZTDialogNewChannelFFT newSpectrum;
        ZTDialogNewChannelMath newMath(false);
        ZTDialogNewSubChannel newSub;
        ZTDialogNewChannelAutoSave autoSave;
        ZTDialogNewChannelSplitFile splitFile;
        ZTDialogNewParameter parameter(nullptr, nullptr);
    }
};

TEST_F(Readable, EveryPageTemplateAndTabShowsItsCaptionsWhole)
{
    std::vector<std::string> cut;
    // The bars' pages, each shown in turn as the operator brings it up.
    std::vector<zt::ui::Dialog*> pages;
    for (zt::ui::Dialog* page : Frame().findChildren<zt::ui::Dialog*>())
        if (page->isCreated() && page->isChildDialog() == !page->isWindow())
            pages.push_back(page);
    ASSERT_GE(pages.size(), 5u);
    for (zt::ui::Dialog* page : pages) {
        ShowPage(page);
        Collect(page, page->metaObject()->className(), &cut);
    }

    // Every template the program has, built as it stands in the templates' own font.
    RegisterEveryTemplate();
    const std::vector<std::uint32_t> ids = zt::ui::registeredDialogTemplates();
    ASSERT_GE(ids.size(), 42u);
    for (std::uint32_t id : ids) {
        zt::ui::Dialog bare(*zt::ui::findDialogTemplate(id));
        if (bare.dialogTemplate().kind == zt::ui::DialogKind::Child)
            bare.setWindowFlags(Qt::Widget);
        ASSERT_TRUE(bare.create()) << id << ": " << bare.createError();
        Collect(&bare, "template " + std::to_string(id), &cut);
    }

    // The bars' object tabs hold their icon and their caption in bold (as the selected tab draws it).
    zt::gdi::LOGFONT bold = ZTGetViewServices().GetAppLogFont();
    bold.lfWeight = 700;
    const zt::gdi::Font font(bold);
    for (ZTMainTabCtrl* tabs : Frame().findChildren<ZTMainTabCtrl*>())
        for (int i = 0; i < tabs->getItemCount(); ++i) {
            std::string text = tabs->itemText(i);
            text.resize(std::min(text.size(), ZTMainTabCtrl::kDrawnTextLimit));
            zt::gdi::Dc dc;
            ASSERT_TRUE(dc.CreateIC());
            dc.SelectObject(&font);
            const int need = ZTMainTabCtrl::kTextIndent + dc.GetTextExtent(text).cx;
            dc.DeleteDC();
            if (tabs->itemRect(i).width() < need)
                cut.push_back("tab \"" + text + "\": needs " + std::to_string(need) + ", has " +
                              std::to_string(tabs->itemRect(i).width()));
        }
    EXPECT_TRUE(cut.empty()) << ::testing::PrintToString(cut);
    Grab("readable");
}

TEST_F(Readable, EveryPaneOfTheNewDialogLiesWholeInIt)
{
    const std::vector<std::string> cut = NewDialogPanesCut();
    EXPECT_TRUE(cut.empty()) << ::testing::PrintToString(cut);
}

TEST_F(Readable, AWiderBarWidensItsPages)
{
    auto* bar = Frame().findChild<ZTSystemsPrprtBar*>();
    ASSERT_NE(bar, nullptr);
    ZTSystemPrprtBar* system = bar->GetSystemBar(0);
    ASSERT_NE(system, nullptr);
    zt::ui::Dialog* page = system->GetDepthPage();
    ASSERT_NE(page, nullptr);
    ShowPage(page);
    ASSERT_TRUE(bar->area() == Qt::LeftDockWidgetArea || bar->area() == Qt::RightDockWidgetArea);
    const int before = page->width();
    const int barBefore = bar->width();
    Frame().resizeDocks({bar}, {barBefore + 80}, Qt::Horizontal);
    ASSERT_TRUE(PumpUntil([&] { return bar->width() >= barBefore + 60; }));
    ASSERT_TRUE(PumpUntil([&] { return page->width() >= before + bar->width() - barBefore; }));
    EXPECT_EQ(page->width() - before, bar->width() - barBefore);
    // The page's controls that reach its right edge take the room; nothing else moves.
    EXPECT_TRUE(zt::uitest::ClippedCaptions(page).empty());
    // Narrower again, the page goes back to the width it needs.
    Frame().resizeDocks({bar}, {barBefore}, Qt::Horizontal);
    ASSERT_TRUE(PumpUntil([&] { return page->width() == before; }));
}

} // namespace
