/*
 * Pairs each class's ZT_DECLARE_DYNCREATE with its implementation, naming its direct base.
 */
#include "model/ZTObject.h"

ZT_IMPLEMENT_DYNCREATE(ZTObject, CObject)
ZT_IMPLEMENT_DYNCREATE(ZTParameter, ZTObject)
