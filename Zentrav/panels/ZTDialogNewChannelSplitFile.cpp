/*
 * Sets up the playback pane in split mode, and supplies the default save folder and the prefix
 * "AA" that its first scan starts from.
 */
#include "panels/ZTDialogNewChannelMultiFileAb.h"

#include "model/ZTSystemServices.h"

ZTDialogNewChannelSplitFile::ZTDialogNewChannelSplitFile(QWidget* parent)
    : ZTDialogNewChannelMultiFileAb(true, kHelpContext, parent)
{
}

void ZTDialogNewChannelSplitFile::InitialFolderAndPrefix(std::string* folder, std::string* prefix) const
{
    *folder = ZTGetSystemServices().GetDefaultSavePath();
    *prefix = "AA";
}

ZTDialogNewPane* ZTMakeNewSplitFilePane(QWidget* parent) { return new ZTDialogNewChannelSplitFile(parent); }
