#include "panels/ZTDialogNew.h"

// Stand-in until the average pane of the New dialog lands: it says so and creates nothing.
ZTDialogNewPane* ZTMakeNewAvgPane(QWidget* parent)
{
    return new ZTDialogNewStandInPane(435, "Average channels cannot be created here yet.", parent);
}
