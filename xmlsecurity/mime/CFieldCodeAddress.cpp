/*
 * Adds a line break after each "," or ":" that stands outside quotes, comments and angle brackets,
 * if input follows it.
 */
#include "CFieldCodeAddress.h"

bool CFieldCodeAddress::IsFoldingChar(char c) const { return c == ',' || c == ':'; }

CFieldCodeBase* CFieldCodeAddress::CreateObject() { return new CFieldCodeAddress; }
