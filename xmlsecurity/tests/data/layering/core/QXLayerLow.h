// A lower room's header that includes a header of a room above it: the
// layering check must refuse it.
#pragma once
#include "QXLayerHigh.h"
