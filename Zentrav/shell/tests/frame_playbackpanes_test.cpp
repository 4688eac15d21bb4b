// The "AutoSave playback" and "SplitFile playback" panes of the New dialog on a system of the
// simulated board, over record sets written into a private folder: the rows they list, the
// channels OK creates (numbers, rows beyond the free numbers, sets that no longer load, the
// split-file question), and how the edits, "&Search" and "..." refresh the list.
// The data-object headers come before any Qt header: Qt's keyword macros break them.
#include "../../model/tests/signal_file.h"
#include "vornglobal.h"

#include "frame_fixture.h"

#include <QTest>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "model/ZTChannel.h"
#include "model/ZTMultiFileChannel.h"
#include "panels/ZTDialogNew.h"
#include "panels/ZTDialogNewChannelMultiFileAb.h"
#include "testkit/testkit.h"
#include "ui/controls.h"
#include "uitest/captions.h"
#include "views/ZTViewServices.h"

using zt::ui::RecordedCall;
using namespace frametest;
namespace fs = std::filesystem;
using Pane = ZTDialogNewChannelMultiFileAb;

namespace {

// The application's global data object, as the program hands it to the panes.
class GlobalViews : public IZTViewServices {
public:
    GlobalViews()
    {
        CoCreateInstance(CLSID_Global, nullptr, CLSCTX_INPROC_SERVER, IID_IGlobal, global.putVoid());
        ZTSetViewServices(this);
    }
    ~GlobalViews() override { ZTSetViewServices(nullptr); }
    IGlobal* GetGlobalObject() const override { return global.get(); }
    zt::com::ComPtr<IGlobal> global;
};

struct PaneFixture {
    GlobalViews views;
    FrameFixture fx;
    zt::testkit::TempDir dir{"playback"};
    ZTSystem* system = nullptr;

    PaneFixture()
    {
        EXPECT_NE(views.global.get(), nullptr);
        fx.Boards({"Main"});
        if (::testing::Test::HasFatalFailure())
            return;
        system = fx.NewSystem(Kind::Display, fx.cards[0].get());
    }
    ~PaneFixture()
    {
        fx.ReleaseViews<ZTDisplay>();
    }

    // An auto-save set: files AS<index><channel>.sig for indexes 0 .. files-1.
    void AutoSaveSet(const fs::path& folder, int channel, int files)
    {
        fs::create_directories(folder);
        char name[32];
        for (int i = 0; i < files; ++i) {
            std::snprintf(name, sizeof name, "AS%04d%02d.sig", i, channel);
            WriteSignalFile((folder / name).string());
        }
    }
    // A split-file set in the sub-folder `name`: <stem>-1.sig .. <stem>-files.sig.
    void SplitSet(const std::string& name, const std::string& stem, int files)
    {
        const fs::path leaf = dir / name / "Folder.00001";
        fs::create_directories(leaf);
        for (int i = 1; i <= files; ++i)
            WriteSignalFile((leaf / (stem + "-" + std::to_string(i) + ".sig")).string());
    }

    std::unique_ptr<ZTDialogNew> Show(std::uint32_t panes)
    {
        auto d = ZTDialogNew::Open(1, panes);
        EXPECT_TRUE(d && d->create()) << (d ? d->createError() : "refused");
        if (d) {
            d->show();
            ProcessAll();
        }
        return d;
    }
    static Pane* PaneOf(ZTDialogNew* d, std::uint32_t kind)
    {
        return d && d->ChannelPane() ? dynamic_cast<Pane*>(d->ChannelPane()->Pane(kind)) : nullptr;
    }
    // Types into an edit of the pane and leaves it, as the operator does.
    static void Type(Pane* pane, std::uint32_t id, const std::string& text)
    {
        auto* edit = qobject_cast<QLineEdit*>(pane->item(id));
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QFile::decodeName(QByteArray::fromStdString(text)));
    }
    static void Search(Pane* pane, const std::string& folder)
    {
        Type(pane, Pane::kFolderEdit, folder);
        auto* search = qobject_cast<QAbstractButton*>(pane->item(Pane::kSearchButton));
        ASSERT_NE(search, nullptr);
        QTest::mouseClick(search, Qt::LeftButton);
    }
    static std::vector<std::string> Rows(Pane* pane)
    {
        std::vector<std::string> out;
        zt::ui::ListView* list = pane->GetList();
        for (int r = 0; list && r < list->topLevelItemCount(); ++r)
            out.push_back(list->topLevelItem(r)->text(0).toStdString() + " | " + list->itemText(r, 2));
        return out;
    }
    // The channels the system holds, by number.
    std::set<int> Numbers() const
    {
        std::set<int> out;
        for (int i = 0; i < system->GetChannelCount(); ++i)
            out.insert(system->GetChannelAt(i)->GetNumber());
        return out;
    }
    std::vector<RecordedCall> Boxes() const { return fx.Boxes(); }
};

} // namespace

TEST(PlaybackPanes, AutoSaveListsItsSetsAndCreatesTheCheckedRowsWithTheFreeNumbers)
{
    PaneFixture f;
    ASSERT_NE(f.system, nullptr);
    // Channels 00..64 in the folder (more sets than free numbers), one set in a sub-folder, a
    // lone file and a set of another prefix.
    for (int c = 0; c <= 64; ++c)
        f.AutoSaveSet(f.dir.path(), c, 2);
    f.AutoSaveSet(f.dir / "later", 7, 3);
    WriteSignalFile((f.dir / "AS000065.sig").string());
    f.AutoSaveSet(f.dir / "other", 1, 0);
    WriteSignalFile((f.dir / "other" / "BB000001.sig").string());
    WriteSignalFile((f.dir / "other" / "BB000101.sig").string());

    auto d = f.Show(ztnew::kPanesAutoSave);
    Pane* pane = PaneFixture::PaneOf(d.get(), ztnew::kAutoSave);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->GetPrefix(), "AS");
    EXPECT_EQ(pane->GetSeparator(), '.');
    EXPECT_EQ(pane->helpContext(), 131180u);
    PaneFixture::Search(pane, f.dir.path().string());
    const std::string base = f.dir.path().string() + "/";
    std::vector<std::string> rows = PaneFixture::Rows(pane);
    ASSERT_EQ(rows.size(), 66u);
    EXPECT_EQ(rows[1], base + "Ch 01 | 2");
    EXPECT_EQ(rows[64], base + "Ch 64 | 2");
    EXPECT_EQ(rows[65], base + "later/Ch 07 | 3");
    // Every row's folder and channel shows whole in the source column.
    EXPECT_TRUE(zt::uitest::ClippedCells(pane->GetList()).empty())
        << ::testing::PrintToString(zt::uitest::ClippedCells(pane->GetList()));

    // Three checked rows take the first three free numbers; a checked row beyond the free
    // numbers is reported once and not created; a set whose files went is reported and skipped.
    zt::ui::ListView* list = pane->GetList();
    auto* dest = qobject_cast<zt::ui::ComboBox*>(pane->item(Pane::kDestCombo));
    ASSERT_TRUE(list && dest);
    ASSERT_LT(dest->count(), 65);
    std::vector<int> free;
    for (int i = 0; i < 3; ++i)
        free.push_back(static_cast<int>(dest->getItemData(i)));
    EXPECT_EQ(list->itemText(0, 1), dest->getLBText(0));
    EXPECT_EQ(list->itemText(dest->count(), 1), "");
    for (int r = 0; r < list->topLevelItemCount(); ++r)
        list->setCheck(r, r <= 3 || r >= 64);
    fs::remove(f.dir / "AS000003.sig");
    fs::remove(f.dir / "AS000103.sig");
    const std::set<int> before = f.Numbers();
    const int count = f.system->GetChannelCount();
    EXPECT_EQ(pane->CreateChannel(), ZTNewResult::Created);
    ProcessAll();
    ASSERT_EQ(f.system->GetChannelCount(), count + 3);
    for (int i = 0; i < 3; ++i) {
        auto* made = dynamic_cast<ZTChannel83DosFlat*>(f.system->GetChannelAt(count + i));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->GetNumber(), free[static_cast<std::size_t>(i)]);
        EXPECT_EQ(made->GetFileCount(), 2);
        EXPECT_TRUE(made->HasData());
        EXPECT_EQ(before.count(made->GetNumber()), 0u);
    }
    const std::vector<RecordedCall> boxes = f.Boxes();
    int cannotLoad = 0, full = 0;
    for (const RecordedCall& b : boxes) {
        cannotLoad += b.text == "Cannot load channel." ? 1 : 0;
        full += b.text.find("can't add any more channels") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(cannotLoad, 1);
    EXPECT_EQ(full, 1);
    // The pane asks nothing of the New dialog: it stays open.
    EXPECT_TRUE(d->isVisible());
}

TEST(PlaybackPanes, SplitFileAsksBeforeEachSetAndSkipsSetsThatAreGone)
{
    PaneFixture f;
    ASSERT_NE(f.system, nullptr);
    f.SplitSet("Run 1", "AA_CH01", 3);
    f.SplitSet("Run 2", "AA_CH01", 2);
    f.SplitSet("Run 3 of 2026-12-14 23.40.07", "AA_CH02", 2);
    f.SplitSet("Theirs", "BB_CH01", 2);

    auto d = f.Show(ztnew::kPanesSplitFile);
    Pane* pane = PaneFixture::PaneOf(d.get(), ztnew::kSplitFile);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->GetPrefix(), "AA");
    EXPECT_EQ(pane->GetSeparator(), '_');
    EXPECT_EQ(pane->helpContext(), 131185u);
    PaneFixture::Search(pane, f.dir.path().string());
    EXPECT_EQ(PaneFixture::Rows(pane),
              (std::vector<std::string>{"Run 1 | 3", "Run 2 | 2", "Run 3 of 2026-12-14 23.40.07 | 2"}));
    EXPECT_TRUE(zt::uitest::ClippedCells(pane->GetList()).empty())
        << ::testing::PrintToString(zt::uitest::ClippedCells(pane->GetList()));

    // "Run 2" loses its files; "Run 3 ..." is declined.
    fs::remove_all(f.dir / "Run 2" / "Folder.00001");
    f.fx.ui.answerBox(zt::ui::IDYES);
    f.fx.ui.answerBox(zt::ui::IDNO);
    const int count = f.system->GetChannelCount();
    EXPECT_EQ(pane->CreateChannel(), ZTNewResult::Created);
    EXPECT_TRUE(f.fx.ui.scriptDone());
    ASSERT_EQ(f.system->GetChannelCount(), count + 1);
    auto* made = dynamic_cast<ZTChannelLongNameTree*>(f.system->GetChannelAt(count));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetFileCount(), 3);
    std::vector<std::string> texts;
    for (const RecordedCall& b : f.Boxes())
        texts.push_back(b.text);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "This set of SplitFiles contains:  \n\n3\tFiles \n100\tSamples per file \n\nProceed with load?");
    EXPECT_EQ(texts[1].rfind("This folder does not contain a Multi File record set.", 0), 0u);
    EXPECT_EQ(texts[2].rfind("This set of SplitFiles contains:  \n\n2\tFiles", 0), 0u);
}

TEST(PlaybackPanes, EditsSearchAndBrowseRefreshTheList)
{
    PaneFixture f;
    ASSERT_NE(f.system, nullptr);
    f.AutoSaveSet(f.dir.path(), 1, 2);
    auto d = f.Show(ztnew::kPanesAutoSave);
    Pane* pane = PaneFixture::PaneOf(d.get(), ztnew::kAutoSave);
    ASSERT_NE(pane, nullptr);
    PaneFixture::Search(pane, f.dir.path().string());
    ASSERT_EQ(PaneFixture::Rows(pane).size(), 1u);

    // Editing the prefix clears the list; leaving the edit rescans with the new prefix.
    PaneFixture::Type(pane, Pane::kPrefixEdit, "BB");
    EXPECT_TRUE(PaneFixture::Rows(pane).empty());
    pane->item(Pane::kFolderEdit)->setFocus();
    ProcessAll();
    EXPECT_EQ(pane->GetPrefix(), "BB");
    EXPECT_TRUE(PaneFixture::Rows(pane).empty());
    PaneFixture::Type(pane, Pane::kPrefixEdit, "as");
    pane->item(Pane::kFolderEdit)->setFocus();
    ProcessAll();
    EXPECT_EQ(PaneFixture::Rows(pane).size(), 1u);

    // "..." takes the folder the operator chose, rewrites the edit and clears the list.
    const std::string chosen = (f.dir / "elsewhere").string();
    f.fx.ui.answerFolder(chosen);
    QTest::mouseClick(qobject_cast<QAbstractButton*>(pane->item(Pane::kBrowseButton)), Qt::LeftButton);
    const auto browse = f.fx.ui.callsOf(RecordedCall::Kind::BrowseFolder);
    ASSERT_EQ(browse.size(), 1u);
    EXPECT_EQ(browse[0].text, "Select Directory");
    EXPECT_EQ(pane->GetFolder(), chosen);
    EXPECT_EQ(pane->itemText(zt::ui::ControlId{Pane::kFolderEdit}), chosen);
    EXPECT_TRUE(PaneFixture::Rows(pane).empty());
    // A cancelled browse changes nothing.
    f.fx.ui.answerFolder(std::nullopt);
    QTest::mouseClick(qobject_cast<QAbstractButton*>(pane->item(Pane::kBrowseButton)), Qt::LeftButton);
    EXPECT_EQ(pane->GetFolder(), chosen);
}
