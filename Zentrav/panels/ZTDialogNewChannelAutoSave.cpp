#include "panels/ZTDialogNew.h"

// Stand-in until the AutoSave playback pane of the New dialog lands: it says so and creates
// nothing.
ZTDialogNewPane* ZTMakeNewAutoSavePane(QWidget* parent)
{
    return new ZTDialogNewStandInPane(108, "AutoSave playback cannot be started here yet.", parent);
}
