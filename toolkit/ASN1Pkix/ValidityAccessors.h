// The text accessors Validity and OptionalValidity share, declared once for
// both: each bound read as UTCTime or GeneralizedTime text, and set from a
// time_t or from text in either form. Each record defines them its own way
// (OptionalValidity also marks the bound present).
#pragma once

#define QX_VALIDITY_TEXT_ACCESSORS                                \
    B514Q::ByteString& getNotBeforeUTCTime();                     \
    B514Q::ByteString& getNotAfterUTCTime();                      \
    B514Q::ByteString& getNotBeforeGeneralizedTime();             \
    B514Q::ByteString& getNotAfterGeneralizedTime();              \
    int setNotBeforeUTCTime(long t);                              \
    int setNotAfterUTCTime(long t);                               \
    int setNotBeforeGeneralizedTime(long t);                      \
    int setNotAfterGeneralizedTime(long t);                       \
    int setNotBeforeUTCTime(B514Q::ByteString& text);             \
    int setNotAfterUTCTime(B514Q::ByteString& text);              \
    int setNotBeforeGeneralizedTime(B514Q::ByteString& text);     \
    int setNotAfterGeneralizedTime(B514Q::ByteString& text)
