// The certificate display text of QXTK_UNI_ViewCert: titles in brackets, one
// value a line, in code page 949. The renderers store their failure on the
// context under the export's name.
#pragma once
#include "ByteString.h"

struct QXTOOLKIT_CTX;

// Code of the family: a certificate of a kind the view does not know.
enum : unsigned int { QXTK_ERR_UNKNOWN_CERT_KIND = 7000 };

// An X.509 certificate as display text appended to *text: 0, or 1500 stored.
unsigned int showX509Cert(QXTOOLKIT_CTX* ctx, B514Q::ByteString& cert, B514Q::ByteString* text);
// WTLS certificates are not offered: 1013 stored.
unsigned int showWTLSCert(QXTOOLKIT_CTX* ctx, B514Q::ByteString& cert, B514Q::ByteString* text);
// Hex digits in groups of four separated by a blank, and after every `width`
// digits a line feed (none for a width of 0 or below); in may be out.
void StringConvert(B514Q::ByteString& in, B514Q::ByteString* out, int width);
