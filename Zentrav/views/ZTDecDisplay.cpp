#include "views/ZTDecDisplay.h"

ZTDecDisplay::ZTDecDisplay(QWidget* parent) : ZTDisplay(parent) { setObjectName("ZTDecDisplay"); }

ZTDecDisplay::~ZTDecDisplay() { markDead(); }
