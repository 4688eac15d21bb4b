#pragma once
// Everything other deliverables import from the data-object library: identifiers, enumerations,
// interfaces and the conversions between positions, indexes and values.
#include "vornbase.h"
#include "vornbuffer.h"
#include "vornconv.h"
#include "vornenums.h"
#include "vorngraphic.h"
#include "vornids.h"
#include "vornitems.h"
#include "vornmeasurecopy.h"
#include "vornpicture.h"
#include "vornranges.h"
