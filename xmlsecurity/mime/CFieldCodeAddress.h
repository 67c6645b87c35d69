// Coder of address fields (From, To, Cc, ...): folds after "," and ":".
#pragma once
#include "CFieldCodeBase.h"

class CFieldCodeAddress : public CFieldCodeBase {
public:
    bool IsFoldingChar(char c) const override;
    static CFieldCodeBase* CreateObject();
};
