/*
 * Embeds a Qt file dialog in the upper part of a template dialog and moves the template's own
 * controls below it. onInitDialog builds the embedded dialog from the stored title, filters,
 * folder and type, so these must be set before it runs. After that the embedded dialog leads: its
 * signals update the type, current file and paths, call the change hooks, and end the outer dialog
 * when it finishes. onOK only passes the request on to it.
 */
#include "ui/filedialog.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QTreeView>

#include <algorithm>

namespace zt::ui {

namespace {
// Paths are bytes in the file system's encoding, unlike the labels here, which are read as
// Latin-1; mixing the two would break names with other characters.
QString pathToQt(const std::string& s) { return QFile::decodeName(QByteArray(s.data(), static_cast<qsizetype>(s.size()))); }
std::string pathFromQt(const QString& s) { return QFile::encodeName(s).toStdString(); }
// Room the file dialog takes above the template, in pixels.
constexpr int kFilesWidth = 560;
constexpr int kFilesHeight = 340;
} // namespace

void fitFileDialogColumns(QFileDialog* dialog)
{
    auto* model = dialog ? dialog->findChild<QFileSystemModel*>() : nullptr;
    if (!model)
        return;
    // The sizes and types are known once the model's reader has gone through the folder.
    QObject::connect(model, &QFileSystemModel::directoryLoaded, dialog, [dialog] {
        // The view is looked up by its object name inside Qt's dialog; if it is not found, the
        // columns stay as they are. Column 0, the name, keeps its width.
        if (auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView")))
            for (int c = 1; c < list->header()->count(); ++c)
                list->resizeColumnToContents(c);
    });
}

ExtendedFileDialog::ExtendedFileDialog(Mode mode, std::uint32_t templateId, QWidget* parent)
    : Dialog(templateId, parent), mode_(mode)
{
}

ExtendedFileDialog::~ExtendedFileDialog() = default;

QString ExtendedFileDialog::filterText(const TypedFileFilter& f) const
{
    QStringList patterns;
    for (const std::string& p : f.patterns)
        patterns << QString::fromLatin1(p.c_str());
    // The description may name its patterns already ("ASCII file(*.asc)"); the file dialog reads
    // them from the parentheses at its end.
    const QString d = QString::fromLatin1(f.description.c_str());
    if (d.endsWith(QLatin1Char(')')))
        return d;
    // A description "Signal" with the patterns *.sig and *.dat becomes "Signal (*.sig *.dat)".
    return QStringLiteral("%1 (%2)").arg(d, patterns.join(QLatin1Char(' ')));
}

bool ExtendedFileDialog::onInitDialog()
{
    if (!title_.empty())
        setWindowTitle(QString::fromLatin1(title_.c_str()));
    files_ = new QFileDialog(this);
    // Without its window flags the dialog is laid out as a child widget instead of opening a
    // window of its own.
    files_->setWindowFlags(Qt::Widget);
    // A native dialog could not be embedded, and would have no Qt model or view for
    // fitFileDialogColumns to find.
    files_->setOption(QFileDialog::DontUseNativeDialog, true);
    files_->setOption(QFileDialog::ReadOnly, false);
    files_->setOption(QFileDialog::DontConfirmOverwrite, !overwritePrompt_);
    files_->setAcceptMode(mode_ == Mode::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (mode_ == Mode::Save)
        files_->setFileMode(QFileDialog::AnyFile);
    else
        files_->setFileMode(multiSelect_ ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    // Letter case never decides whether a file matches its type ("A.SIG" is a signal file).
    files_->setFilter(files_->filter() & ~QDir::CaseSensitive);
    // Kept parallel to filters_: the same index names a filter's text here and its type there.
    QStringList filters;
    for (const TypedFileFilter& f : filters_)
        filters << filterText(f);
    if (!filters.isEmpty())
        files_->setNameFilters(filters);
    if (!folder_.empty())
        files_->setDirectory(pathToQt(folder_));

    // The template's controls go below the file dialog.
    const QSize below = size();
    // A template of 400 by 120 pixels gives a dialog of 560 by 460: the wider of the two widths,
    // and both heights added.
    const int width = std::max(kFilesWidth, below.width());
    files_->setGeometry(0, 0, width, kFilesHeight);
    for (QWidget* w : controls())
        w->move(w->x(), w->y() + kFilesHeight);
    resize(width, kFilesHeight + below.height());
    files_->show();

    const auto at = std::find_if(filters_.begin(), filters_.end(), [this](const TypedFileFilter& f) { return f.typeId == typeId_; });
    // A stored type that no filter has falls back to the first filter.
    const int index = at == filters_.end() ? 0 : static_cast<int>(at - filters_.begin());
    if (!filters_.empty()) {
        // The filterSelected connection is not made yet, so useType is called directly and
        // onTypeChange does not run for the starting type.
        files_->selectNameFilter(filters[index]);
        useType(index);
    }

    fitFileDialogColumns(files_);

    connect(files_, &QFileDialog::filterSelected, this, [this, filters](const QString& text) {
        // The text is all the signal gives; two filters with equal text both resolve to the first.
        const int i = static_cast<int>(filters.indexOf(text));
        if (i < 0)
            return;
        useType(i);
        onTypeChange(typeId_);
    });
    connect(files_, &QFileDialog::currentChanged, this, [this](const QString& path) {
        current_ = pathFromQt(path);
        onSelectionChange(current_);
    });
    connect(files_, &QFileDialog::directoryEntered, this, [this](const QString& folder) {
        current_.clear();
        onFolderChange(pathFromQt(folder));
    });
    connect(files_, &QFileDialog::finished, this, [this](int result) {
        if (result != QDialog::Accepted) {
            endDialog(kIdCancel);
            return;
        }
        // Replaced only on acceptance, so a cancelled dialog leaves the earlier paths as they
        // were.
        paths_.clear();
        for (const QString& f : files_->selectedFiles())
            paths_.push_back(pathFromQt(f));
        endDialog(kIdOk);
    });
    return true;
}

void ExtendedFileDialog::useType(int index)
{
    if (index < 0 || index >= static_cast<int>(filters_.size()))
        return;
    // Type and suffix change together, so a name typed without an extension gets that of the
    // chosen type.
    const TypedFileFilter& f = filters_[static_cast<size_t>(index)];
    typeId_ = f.typeId;
    files_->setDefaultSuffix(QString::fromLatin1(f.extension.c_str()));
}

// Does not end the dialog itself: accept checks the typed name, and the finished signal then
// stores the paths and ends the outer dialog. If the name is refused, the dialog stays open.
void ExtendedFileDialog::onOK()
{
    // The file dialog's accept is not public; it is a slot, reached by name.
    if (files_)
        QMetaObject::invokeMethod(files_, "accept", Qt::DirectConnection);
}

} // namespace zt::ui
