/*
 * Runs the save, open and partial-load dialogs modally and copies what the user chose into plain
 * values after OK, so that callers handle results and not dialog objects.
 */
#include "shell/ZTSignalFileDialogs.h"

#include "shell/ZTPartialLoadDlg.h"
#include "shell/ZTSaveSignalDlg.h"
#include "shell/ZTSigOpenDialog.h"

bool ZTRunSaveSignalDialog(const ZTSaveSignalRequest& request, ZTSaveSignalChoice* choice, QWidget* parent)
{
    // Without a place for the result the dialog is not shown; on cancel or an empty path *choice
    // stays untouched.
    if (!choice)
        return false;
    ZTSaveSignalDlg dialog(request.folder, request.system, request.deepMemory, request.decimated, parent);
    if (dialog.doModal() != zt::ui::kIdOk || dialog.GetPathName().empty())
        return false;
    choice->path = dialog.GetPathName();
    switch (dialog.GetTypeId()) {
    case ZTSaveSignalDlg::kTypeAscii: choice->type = ZTSaveSignalChoice::Type::Ascii; break;
    case ZTSaveSignalDlg::kTypeParameters: choice->type = ZTSaveSignalChoice::Type::Parameters; break;
    // Any other type id counts as a signal file.
    default: choice->type = ZTSaveSignalChoice::Type::Signal; break;
    }
    const ZTItemData chosen = dialog.GetChannel();
    choice->channel = chosen.channel;
    // Code -1 means all only for an item that is not a channel.
    choice->all = !chosen.IsChannel() && chosen.code == -1;
    choice->format = static_cast<short>(dialog.GetAsciiFormat());
    choice->timeColumn = dialog.GetTimeColumn();
    choice->splitRecords = dialog.GetSplitRecords();
    choice->saveWfp = dialog.GetSaveParameters();
    choice->wfpOnly = dialog.GetOnlyParameters();
    choice->comment = dialog.GetComment();
    return true;
}

std::vector<std::string> ZTRunOpenSignalDialog(const std::string& folder, QWidget* parent)
{
    ZTSigOpenDialog dialog(folder, parent);
    // Cancelling gives an empty list.
    if (dialog.doModal() != zt::ui::kIdOk)
        return {};
    return dialog.paths();
}

bool ZTRunPartialLoadDialog(int32_t records, int64_t preTrigger, int64_t postTrigger, int64_t bufferBytes,
                            ZTPartialLoadSelection* selection, QWidget* parent)
{
    if (!selection)
        return false;
    ZTPartialLoadDlg dialog(records, preTrigger, postTrigger, bufferBytes, parent);
    if (dialog.doModal() != zt::ui::kIdOk)
        return false;
    int64_t start = 0, end = 0;
    int first = 1, count = 0;
    // The dialog counts records from 1 and the selection from 0: first 3 with count 2 is stored as
    // 2 and 2.
    dialog.GetSelection(&start, &end, &first, &count);
    *selection = {first - 1, count, start, end};
    return true;
}
