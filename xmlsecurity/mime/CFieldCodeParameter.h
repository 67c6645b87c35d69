// Coder of fields with parameters (Content-Type, Content-Disposition):
// folds after ";".
#pragma once
#include "CFieldCodeBase.h"

class CFieldCodeParameter : public CFieldCodeBase {
public:
    bool IsFoldingChar(char c) const override;
    static CFieldCodeBase* CreateObject();
};
