// tagREQUESTORIGIN: the record handed to the certificate manager's dialog in
// its otherwise unread fifth argument, naming the origin that asks for the
// selection. The dialog reads it only when nSize equals the record's size.
#pragma once
#include <cstddef>

struct tagREQUESTORIGIN {
    int nSize;
    char szOrigin[256];
};

static_assert(sizeof(tagREQUESTORIGIN) == 260, "tagREQUESTORIGIN layout");
static_assert(offsetof(tagREQUESTORIGIN, szOrigin) == 4, "tagREQUESTORIGIN layout");
