// The file dialog with a template below it: filters with type ids, the forwarded notifications,
// the results, letter case of patterns and the untouched current folder.
#include "uitest.h"

#include "testkit/testkit.h"
#include "ui/filedialog.h"
#include "uitest/captions.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QHeaderView>
#include <QListView>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace zt::ui::test {
namespace {

constexpr std::uint32_t kTemplate = 9100;
constexpr std::uint32_t kNote = 9101;
constexpr std::uint32_t kOption = 9102;

void RegisterBelowTemplate()
{
    DialogTemplate t;
    t.id = kTemplate;
    t.dlu = QSize(200, 30);
    t.controls = {
        ControlTemplate{ControlId{kNote}, ControlClass::Edit, {}, "note", QRect(5, 5, 100, 12), ws::Visible | ws::Child},
        ControlTemplate{ControlId{kOption}, ControlClass::CheckBox, {}, "Option", QRect(110, 5, 60, 10),
                        ws::Visible | ws::Child | bs::AutoCheckBox},
    };
    registerDialogTemplate(std::move(t));
}

class Recording : public ExtendedFileDialog {
public:
    using ExtendedFileDialog::ExtendedFileDialog;
    std::vector<std::string> events;

protected:
    void onTypeChange(int id) override { events.push_back("type " + std::to_string(id)); }
    void onSelectionChange(const std::string& path) override { events.push_back("select " + path); }
    void onFolderChange(const std::string& folder) override { events.push_back("folder " + folder); }
};

// Runs `act` on the dialog once it is up; a dialog the action left open is cancelled.
void WhenUp(Recording& dialog, std::function<void(Recording&)> act)
{
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, act, &dialog] {
        if (QApplication::activeModalWidget() != &dialog)
            return;
        poll->stop();
        poll->deleteLater();
        act(dialog);
        if (dialog.isVisible())
            dialog.endDialog(kIdCancel);
    });
    poll->start();
}

bool PumpUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < end) {
        processAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

std::vector<TypedFileFilter> Filters()
{
    return {{1, "ASCII file(*.asc)", {"*.asc"}, "asc"},
            {2, "Zentrav signal file(*.sig)", {"*.sig"}, "sig"},
            {3, "Zentrav waveform parameters file(*.wfp)", {"*.wfp"}, "wfp"}};
}

TEST(ExtendedFileDialog, SaveWithTheChosenTypeAndTheTemplateBelow)
{
    Application app;
    RegisterBelowTemplate();
    zt::testkit::TempDir dir;
    const QString cwd = QDir::currentPath();
    Recording dialog(ExtendedFileDialog::Mode::Save, kTemplate);
    dialog.setFilters(Filters());
    dialog.setInitialType(2);
    dialog.setInitialFolder(dir.path().string());
    dialog.setTitle("Save it");
    bool ran = false;
    WhenUp(dialog, [&](Recording& d) {
        ran = true;
        EXPECT_EQ(d.windowTitle().toStdString(), "Save it");
        EXPECT_EQ(d.typeId(), 2);
        // The template's controls sit below the file dialog and answer by id.
        QWidget* note = d.item(kNote);
        ASSERT_NE(note, nullptr);
        EXPECT_GE(note->y(), d.fileDialog()->geometry().bottom());
        EXPECT_EQ(d.itemText(ControlId{kNote}), "note");
        EXPECT_EQ(QDir(d.fileDialog()->directory()).absolutePath().toStdString(), dir.path().string());
        // The operator picks the ASCII type in the file dialog's type list and types a bare name.
        auto* types = d.fileDialog()->findChild<QComboBox*>("fileTypeCombo");
        ASSERT_NE(types, nullptr);
        ASSERT_EQ(types->count(), 3);
        EXPECT_EQ(types->currentIndex(), 1);
        types->setCurrentIndex(0);
        emit types->activated(0);
        emit types->textActivated(types->itemText(0));
        EXPECT_EQ(d.typeId(), 1);
        auto* name = d.fileDialog()->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText("run1");
        d.onOK(); // Enter
    });
    EXPECT_EQ(dialog.doModal(), int(kIdOk));
    EXPECT_TRUE(ran);
    EXPECT_EQ(dialog.events, std::vector<std::string>{"type 1"});
    EXPECT_EQ(dialog.typeId(), 1);
    EXPECT_EQ(dialog.paths(), std::vector<std::string>{(dir / "run1.asc").string()});
    EXPECT_EQ(QDir::currentPath(), cwd);
}

TEST(ExtendedFileDialog, OpenSeveralFilesOfAnyLetterCaseAndForwardTheHighlight)
{
    Application app;
    RegisterBelowTemplate();
    zt::testkit::TempDir dir;
    // A long name: paths are never cut to a fixed buffer.
    const std::string longName = std::string(200, 'n') + ".sig";
    for (const std::string name : {"A.SIG", "b.sig", "c.txt", longName.c_str()})
        std::ofstream(dir / name) << "x";
    const QString cwd = QDir::currentPath();
    Recording dialog(ExtendedFileDialog::Mode::Open, kTemplate);
    dialog.setFilters({{1, "Zentrav signal file(*.sig)", {"*.sig"}, {}}});
    dialog.setInitialFolder(dir.path().string());
    dialog.setMultiSelect(true);
    std::vector<std::string> listed;
    WhenUp(dialog, [&](Recording& d) {
        auto* model = d.fileDialog()->findChild<QFileSystemModel*>();
        ASSERT_NE(model, nullptr);
        const QString folder = QString::fromStdString(dir.path().string());
        ASSERT_TRUE(PumpUntil([&] { return model->rowCount(model->index(folder)) >= 3; }));
        const QModelIndex root = model->index(folder);
        for (int i = 0; i < model->rowCount(root); ++i)
            listed.push_back(model->fileName(model->index(i, 0, root)).toStdString());
        // The highlight moves to b.sig.
        auto* list = d.fileDialog()->findChild<QListView*>("listView");
        ASSERT_NE(list, nullptr);
        list->selectionModel()->setCurrentIndex(model->index(QString::fromStdString((dir / "b.sig").string())),
                                                QItemSelectionModel::NoUpdate);
        auto* name = d.fileDialog()->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText(QStringLiteral("\"A.SIG\" \"%1\"").arg(QString::fromStdString(longName)));
        d.onOK();
    });
    EXPECT_EQ(dialog.doModal(), int(kIdOk));
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"A.SIG", "b.sig", longName}));
    ASSERT_FALSE(dialog.events.empty());
    EXPECT_EQ(dialog.events.front(), "select " + (dir / "b.sig").string());
    EXPECT_EQ(dialog.paths(), (std::vector<std::string>{(dir / "A.SIG").string(), (dir / longName).string()}));
    EXPECT_EQ(QDir::currentPath(), cwd);
}

// A folder whose detail list has long sizes, a long type and a folder row.
void FillForDetails(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder / "captures of the night");
    std::ofstream(folder / "run.sig") << std::string(32768, 'x');
    std::ofstream(folder / "tiny.sig") << "x";
    // Sparse: a size of many digits without the bytes.
    std::ofstream(folder / "deep.sig").close();
    std::filesystem::resize_file(folder / "deep.sig", 123456789012);
}

// The file dialog goes to `next` (filled as above); once its reader has listed the folder, every
// text of the detail list shows whole and the name column kept its width.
void ExpectDetailsWhole(QFileDialog* files, const std::filesystem::path& next)
{
    auto* model = files->findChild<QFileSystemModel*>();
    auto* list = files->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_TRUE(model && list);
    ASSERT_TRUE(list->isVisible());
    const int nameWidth = list->header()->sectionSize(0);
    QStringList loaded;
    QObject::connect(model, &QFileSystemModel::directoryLoaded, [&](const QString& p) { loaded << p; });
    const QString folder = QString::fromStdString(next.string());
    files->setDirectory(folder);
    ASSERT_TRUE(PumpUntil([&] { return loaded.contains(folder); }));
    processAll();
    ASSERT_EQ(model->rowCount(list->rootIndex()), 4);
    const QModelIndex deep = model->index(folder + QStringLiteral("/deep.sig"));
    ASSERT_FALSE(model->index(deep.row(), 1, deep.parent()).data().toString().isEmpty());
    EXPECT_TRUE(zt::uitest::ClippedCells(list).empty()) << ::testing::PrintToString(zt::uitest::ClippedCells(list));
    EXPECT_EQ(list->header()->sectionSize(0), nameWidth);
}

// The detail list's size, type and date columns show every text whole, in the folder it opens
// with and in each folder it goes to; the name column keeps its own width.
TEST(ExtendedFileDialog, DetailColumnsFitTheirTextsInEveryFolder)
{
    Application app;
    RegisterBelowTemplate();
    zt::testkit::TempDir dir;
    FillForDetails(dir.path());
    FillForDetails(dir / "next");
    Recording dialog(ExtendedFileDialog::Mode::Open, kTemplate);
    dialog.setFilters({{1, "Zentrav signal file(*.sig)", {"*.sig"}, {}}});
    dialog.setInitialFolder(dir.path().string());
    WhenUp(dialog, [&](Recording& d) { ExpectDetailsWhole(d.fileDialog(), dir / "next"); });
    EXPECT_EQ(dialog.doModal(), int(kIdCancel));
}

// The program's plain file and folder dialogs take the same fit.
TEST(FileDialogColumns, PlainFileDialogsFitTheirDetailColumnsToo)
{
    Application app;
    zt::testkit::TempDir dir;
    FillForDetails(dir.path());
    FillForDetails(dir / "next");
    QFileDialog files(nullptr, QStringLiteral("Load"), QString::fromStdString(dir.path().string()));
    files.setOption(QFileDialog::DontUseNativeDialog, true);
    fitFileDialogColumns(&files);
    files.setViewMode(QFileDialog::Detail);
    files.show();
    processAll();
    ExpectDetailsWhole(&files, dir / "next");
}

TEST(ExtendedFileDialog, CancelReturnsNothing)
{
    Application app;
    RegisterBelowTemplate();
    Recording dialog(ExtendedFileDialog::Mode::Open, kTemplate);
    dialog.setFilters(Filters());
    WhenUp(dialog, [](Recording& d) { QMetaObject::invokeMethod(d.fileDialog(), "reject"); });
    EXPECT_EQ(dialog.doModal(), int(kIdCancel));
    EXPECT_TRUE(dialog.paths().empty());
}

} // namespace
} // namespace zt::ui::test
