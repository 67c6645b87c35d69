// CertListDefault: the list behind the selection window until the list's own
// exported interface is linked in: the disk and memory loaders of the
// certificate list, the mount table of CUtil and the toolkit's PKCS#12 import
// through one binding handle, with the list API's signatures and codes.
#pragma once
#include "CertListCalls.h"

class CertListDefault {
public:
    static const CertListCalls& Table();
};
