#include "panels/ZTDialogNew.h"

// Stand-in until the spectrum pane of the New dialog lands: it says so and creates nothing.
ZTDialogNewPane* ZTMakeNewFFTPane(QWidget* parent)
{
    return new ZTDialogNewStandInPane(352, "FFT channels cannot be created here yet.", parent);
}
