#pragma once
// The pictures of the New dialog: its tab icons (307 "Channel", 297 "Parameter", 401 "Analysis"),
// the math operation buttons (419-422 plain, 423, 424, 428, 482 extended) and the sub pane's
// feature radios (393 rise, 392 fall, 431 edge). Each is registered as a template icon unless the
// program already supplied one under that id. Idempotent; needs the GUI application.
void ZTRegisterNewDialogIcons();
