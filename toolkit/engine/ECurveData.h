// Generated constants of the curve records (see ECurveData.cpp): the square
// roots of b of the binary curves, as hexadecimal text.
#pragma once

extern const char* const kSqrtB_sect163k1;
extern const char* const kSqrtB_c2pnb163v1;
extern const char* const kSqrtB_sect233k1;
extern const char* const kSqrtB_sect233r1;
