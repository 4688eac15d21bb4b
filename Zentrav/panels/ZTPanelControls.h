#pragma once
// The control classes that the program's dialog templates name: "ZTSmartButton", "ZTSmartEdit",
// "CLabel" and "CHyperLink". Once registered, a template entry of one of these classes makes that
// class and Dialog::bind<T>(id) returns it; before, such a template fails to create. Registering
// again changes nothing. GUI thread only.
#include "panels/ZTLinkControls.h"
#include "panels/ZTSmartControls.h"

void ZTRegisterPanelControls();
