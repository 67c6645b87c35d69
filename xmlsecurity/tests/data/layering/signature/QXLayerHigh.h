// A header of the upper room, which may include the lower one.
#pragma once
#include "QXLayerLow.h"
