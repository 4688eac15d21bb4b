#pragma once
// A file dialog extended by a template of the program's own: a non-native QFileDialog fills the
// top of the dialog and the template's controls sit below it, addressed by control id like those
// of every other Dialog.
//
// Each filter carries a stable type id, so handlers never depend on where a type stands in the
// list. The dialog forwards the file dialog's type, selection and folder changes to virtual
// handlers and, after OK, gives the chosen full paths (8-bit, the local encoding of file names)
// and the chosen type id. It never reads or changes the process's current folder.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include "ui/dialog.h"
#include <cstdint>
#include <string>
#include <vector>
#endif

class QFileDialog;

namespace zt::ui {

// The detail list of a non-native file dialog: its size, type and date columns take the width
// their texts need each time a folder has been read; the name column keeps its own.
void fitFileDialogColumns(QFileDialog* dialog);

struct TypedFileFilter {
    int typeId = 0;
    std::string description;              // "ASCII file(*.asc)"; shown as given
    std::vector<std::string> patterns;    // "*.asc"; matched without regard to letter case
    std::string extension;                // given to a typed name without one ("asc"); empty: none
};

class ExtendedFileDialog : public Dialog {
    Q_OBJECT
public:
    enum class Mode { Open, Save };
    // The template (below the file dialog) is looked up when the dialog is created.
    ExtendedFileDialog(Mode mode, std::uint32_t templateId, QWidget* parent = nullptr);
    ~ExtendedFileDialog() override;

    // ---- settings, before the dialog is created ----
    void setTitle(std::string title) { title_ = std::move(title); }
    void setFilters(std::vector<TypedFileFilter> filters) { filters_ = std::move(filters); }
    void setInitialType(int typeId) { typeId_ = typeId; }
    // The folder the dialog starts in; empty leaves the file dialog's own choice.
    void setInitialFolder(std::string folder) { folder_ = std::move(folder); }
    void setMultiSelect(bool on) { multiSelect_ = on; }
    void setOverwritePrompt(bool on) { overwritePrompt_ = on; }

    // ---- state ----
    QFileDialog* fileDialog() const { return files_; }
    // The type selected now (the initial one until the user picks another).
    int typeId() const { return typeId_; }
    // The file the list highlights now, full path; empty for none.
    std::string currentPath() const { return current_; }
    // After OK: the chosen files, full paths of any length.
    const std::vector<std::string>& paths() const { return paths_; }

    // Enter anywhere in the dialog accepts through the file dialog (its checks and prompts).
    void onOK() override;

protected:
    // The file dialog's set-up; subclasses run it first in their own onInitDialog.
    bool onInitDialog() override;
    virtual void onTypeChange(int) {}
    virtual void onSelectionChange(const std::string&) {}
    virtual void onFolderChange(const std::string&) {}

private:
    void useType(int index);
    QString filterText(const TypedFileFilter& f) const;

    Mode mode_;
    std::string title_;
    std::vector<TypedFileFilter> filters_;
    int typeId_ = 0;
    std::string folder_;
    bool multiSelect_ = false;
    bool overwritePrompt_ = false;
    QFileDialog* files_ = nullptr;
    std::string current_;
    std::vector<std::string> paths_;
};

} // namespace zt::ui
