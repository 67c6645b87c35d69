/*
 * Starts the encoder inside a 0xFF delimiter, a byte UTF-8 never contains, so spaces and specials
 * do not split the value.
 */
#include "CFieldCodeText.h"

unsigned char CFieldCodeText::GetDelimeter() const { return 0xFF; }

CFieldCodeBase* CFieldCodeText::CreateObject() { return new CFieldCodeText; }
