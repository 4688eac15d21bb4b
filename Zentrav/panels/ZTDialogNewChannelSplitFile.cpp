#include "panels/ZTDialogNew.h"

// Stand-in until the SplitFile playback pane of the New dialog lands: it says so and creates
// nothing.
ZTDialogNewPane* ZTMakeNewSplitFilePane(QWidget* parent)
{
    return new ZTDialogNewStandInPane(108, "SplitFile playback cannot be started here yet.", parent);
}
