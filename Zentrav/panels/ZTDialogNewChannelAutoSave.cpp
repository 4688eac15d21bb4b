#include "panels/ZTDialogNewChannelMultiFileAb.h"

#include "model/ChannelAutoSaveInfo.h"

ZTDialogNewChannelAutoSave::ZTDialogNewChannelAutoSave(QWidget* parent)
    : ZTDialogNewChannelMultiFileAb(false, kHelpContext, parent)
{
}

void ZTDialogNewChannelAutoSave::InitialFolderAndPrefix(std::string* folder, std::string* prefix) const
{
    // The auto-save defaults without a settings node: the application's auto-save folder and "AS".
    ChannelAutoSaveInfo defaults;
    defaults.LoadSettings(nullptr);
    *folder = defaults.GetPath();
    *prefix = defaults.GetPrefix();
}

ZTDialogNewPane* ZTMakeNewAutoSavePane(QWidget* parent) { return new ZTDialogNewChannelAutoSave(parent); }
