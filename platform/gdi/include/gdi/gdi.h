#pragma once
// The whole drawing layer.
#include "gdi/dc.h"
#include "gdi/imagelist.h"
#include "gdi/objects.h"
#include "gdi/testprinter.h"
#include "gdi/text.h"
#include "gdi/types.h"
