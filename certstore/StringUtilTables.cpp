// The toolkit's generated code page 949 tables (toolkit/util, made from the C
// library's iconv converter), compiled into the certificate manager, which
// does not link the toolkit, as the tables of ConvertUTF8.
#include "StringUtil.h"

#define UUnicode ConvertUTF8
#include "UUnicodeTables.inc"
#undef UUnicode
