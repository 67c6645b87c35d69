// Distinguished names as text and the rules by which names are compared.
//
// DN text is one line of key=value pairs in code page 949: the last RDN of the
// DER sequence first, RDNs joined by "," and the pairs of a multi-valued RDN
// by "+", lower-case short keys ("cn", "ou", "o", "c", ...), a type without a
// key as its OID text ("2 5 4 65"), no escaping and no blanks added. All
// operations are static, keep no state and report failures by their int code
// alone (no error-info entry).
#pragma once
#include "ByteString.h"

class RRDNSequence;

class UDNSettings {
public:
    UDNSettings();
    virtual ~UDNSettings();

    // ---- text conversion ----------------------------------------------------

    // text := the DN text of name (empty for the null DN). 0, or the code of
    // the first value that cannot be shown: 1 RDN, 2 pair, 3 type, 5 value TLV,
    // 6 TeletexString, 8 PrintableString, 10 UniversalString, 12/14 UTF8String,
    // 15/17/18 BMPString, 19 IA5String, 21 other type, 22 a value holding a zero
    // byte (refused rather than cut short). On failure text keeps the pairs
    // written before the failing one. No length limit.
    static int RDN2Str(RRDNSequence* name, B514Q::ByteString* text);
    // name := the name of the DN text (the first pair of the text becomes the
    // last RDN). utf8 non-zero: directory-string values become UTF8String;
    // zero: PrintableString when possible. 0 (an empty text gives the null
    // DN); 1 text over 256 bytes; 2 keyword over 49 bytes; 3 malformed text (a
    // keyword that is neither known nor OID text, or a value running into the
    // next "=" without a separator); 4-12 a value refused by its string type;
    // 13/14 adding failed; 15 no "=" in the text; 16 a zero byte in the text.
    // The name stays empty on every failure.
    static int Str2RDN(B514Q::ByteString& text, RRDNSequence* name, int utf8);
    // The same, der := the DER of the name. 0, 1 conversion failed (der
    // untouched), 2 encoding failed.
    static int Str2RDN(B514Q::ByteString& text, B514Q::ByteString* der, int utf8);
    // out := the DN text rewritten for a directory search: UTF-8, pairs
    // joined by ",", values escaped as RFC 4514 requires (the specials of
    // InsertBackslash, a leading "#"). Numeric keywords are written with dots.
    // 0; 1 empty text; 2 keyword over 15 bytes; 3 escaped value over 256
    // bytes; 4 keyword that is no attribute type (letters, digits and "-", or
    // a numeric OID); 5 a zero byte in the text; 6 a value running into the
    // next "=" without ",". out is written only on success.
    static int DN2SearchDN(B514Q::ByteString& text, B514Q::ByteString* out);
    // Copies count bytes from src to dst with a backslash before each of
    // , + " < > ; and backslash. dst needs room for 2 * count bytes; no
    // terminating zero is written.
    static void InsertBackslash(const char* src, int count, char* dst);
    // out := value escaped for an LDAP search filter (RFC 4515: * ( ) \ and
    // the zero byte as \2a \28 \29 \5c \00). 0, or 1 for a null out.
    static int EscapeLDAPFilter(B514Q::ByteString& value, B514Q::ByteString* out);
    // out := text percent-encoded for a URL: every byte except A-Z a-z 0-9 - . _ ~
    // as %XX. 0, or 1 for a null out.
    static int EscapeURL(B514Q::ByteString& text, B514Q::ByteString* out);

    // ---- comparison ---------------------------------------------------------

    // Two names, RDN by RDN in any order, each RDN of the second name matched
    // at most once; RDNs must be single-valued; values of the same attribute
    // type and the same string type compare equal after blank runs are
    // collapsed (PrintableString without regard to case). 0 equal; 1 RDN
    // counts differ; 16 an RDN without counterpart; 2-5 and 7-10 a malformed
    // RDN of the first or second name, 12-15 a value that cannot be read.
    static int CompareByRDN(RRDNSequence* first, RRDNSequence* second);
    // The comparison for trust decisions (issuer and subject chaining, CRL
    // issuers, signer and recipient matching): same RDN count, RDNs pairwise
    // in order, the attributes of each RDN matched one to one, string values
    // compared as Unicode text without regard to ASCII case and with
    // insignificant blanks removed, other values byte for byte (RFC 5280
    // section 7.1). Codes as CompareByRDN (3 and 8: an RDN without attribute).
    static int CompareNameStrict(RRDNSequence* first, RRDNSequence* second);
    // Whether name lies in the subtree: the RDNs of the subtree are the
    // leading RDNs of the name, in order, each equal under CompareNameStrict's
    // rules (RFC 5280 section 4.2.1.10). 0 included; 1 the name has fewer
    // RDNs; 16 an RDN differs; 2-5 a malformed subtree RDN, 7-10 a malformed
    // name RDN, 12-15 an unreadable value.
    static int IncludeSubRDN(RRDNSequence* name, RRDNSequence* subtree);
    // Two DN texts: 0 when byte-equal or when both hold the same pairs (order,
    // blank runs and the case of PrintableString-only values ignored; each
    // pair of one text matched at most once). 1 not equal, an empty text, or
    // texts without "=" that differ; 2 keyword over 49 bytes; 3/4 a keyword
    // without class in the first/second text; 5 a text that cannot be
    // compared (zero byte, malformed, more than 20 pairs in the first text, a
    // value over 256 bytes).
    static int CompareByName(B514Q::ByteString& first, B514Q::ByteString& second);
    // out := the value TLV of the first attribute of type oid ("2 5 4 3");
    // 0 also when there is none (out untouched); 1-4 a malformed or
    // multi-valued RDN met before it.
    static int GetAttributeValue(const char* oid, RRDNSequence* name, B514Q::ByteString* out);
    // value (a TLV of the universal string type tag) := its text in code page
    // 949 (PrintableString lower-cased). 0, or a code with value unchanged.
    static int GetValue(unsigned char tag, B514Q::ByteString* value);
    // Upper-cases text in place when it is made of PrintableString characters only.
    static void StringConversion(B514Q::ByteString& text);
    // Collapses blank runs to one space and drops the first and last blank;
    // with keepAroundSeparators false also blanks after "=" and before ",".
    // A text over 254 bytes after collapsing, or holding a zero byte, is left
    // unchanged.
    static void RemoveSpace(bool keepAroundSeparators, B514Q::ByteString* text);
};
