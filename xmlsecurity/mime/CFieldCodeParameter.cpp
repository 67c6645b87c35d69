/*
 * Adds a line break after each ";" outside quotes, if input follows it.
 */
#include "CFieldCodeParameter.h"

bool CFieldCodeParameter::IsFoldingChar(char c) const { return c == ';'; }

CFieldCodeBase* CFieldCodeParameter::CreateObject() { return new CFieldCodeParameter; }
