// One value of each general-name form a path check keeps; an empty byte
// string means that the form is absent. otherName, x400Address,
// ediPartyName and registeredID have no field.
#pragma once
#include "ByteString.h"

struct GENERAL_NAME {
    GENERAL_NAME();
    ~GENERAL_NAME();
    GENERAL_NAME(const GENERAL_NAME& other) = default;
    GENERAL_NAME& operator=(const GENERAL_NAME& other) = default;

    B514Q::ByteString bsURI;
    B514Q::ByteString bsRFC822Name;
    B514Q::ByteString bsDNSName;
    B514Q::ByteString bsDirectoryName;  // DN text
    B514Q::ByteString bsIPAddress;
};
