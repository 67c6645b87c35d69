// SEQUENCE OF records: see ListOf.h.
#pragma once
#include "ListOf.h"
