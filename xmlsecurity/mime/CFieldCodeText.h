// Coder of free-text fields (Subject, Comments, Content-Description): the
// whole value is one segment.
#pragma once
#include "CFieldCodeBase.h"

class CFieldCodeText : public CFieldCodeBase {
public:
    unsigned char GetDelimeter() const override;
    static CFieldCodeBase* CreateObject();
};
