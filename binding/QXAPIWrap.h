// The binding layer's exported function API. A handle made by QX_Initalize
// selects a back end (0 the toolkit library, 1 the GPKI library) loaded
// from a directory at run time; every other function takes the handle first
// and answers 1008 when it is null. The forwarded operations are declared
// from binding_table.py.
#pragma once
#include "BindingTypes.h"

extern "C" {
int QX_Initalize(void** phHandle, int nType, char* pszDir);
void QX_Finish(void* hHandle);
int QX_GetErrInfo(void* hHandle, int nSize, char* pszBuf);
int QX_GetErrInfo2(void* hHandle, int nSize, char* pszBuf);
int QX_GetVersion(void* hHandle, int nSize, char* pszBuf);

#include "QXAPIWrap_decl.inc"
}
