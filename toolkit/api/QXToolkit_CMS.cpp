// The message exports: SignedData (one step, adding a signer, two steps
// with an outside signature, unsigned attributes), EnvelopedData for one or
// several recipients, signed-and-enveloped data in the CMS and PKCS#7
// forms, EncryptedData under the session key, the opening of each with the
// signer and recipient records they leave in the context, and the file
// forms that are not offered.
//
// Contents (to sign, to encrypt, decrypted) and messages that may carry
// them are logged by label and length only; certificates as hex dumps;
// keys never.
#include "QXToolkit_CMS.h"
#include "QXToolkit_CertVerify.h"

#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "PEncryptedData.h"
#include "PEncryptedDataProcess.h"
#include "PEnvelopedData.h"
#include "PEnvelopedDataProcess.h"
#include "PPCaPubs.h"
#include "PPlainText.h"
#include "PSignedAndEnvelopedData.h"
#include "PSignedAndEnvelopedDataProcess.h"
#include "PSignedData.h"
#include "PSignedDataProcess.h"
#include "QXToolkit.h"
#include "QXToolkitContext.h"
#include "QXToolkitMessages.h"
#include "QXToolkit_Crypt.h"
#include "QXToolkit_Log.h"
#include "QXToolkit_PubKey.h"
#include "ObjectIdentifiers.h"

using B514Q::ByteString;

namespace qxtk {

namespace {

// makeSignedData and makeEnvData compare their func argument with this text to know that they are
// building the two layers of one message. It must stay equal to the name that
// QXTK_CMS_MakeSignedAndEnvData gives its ApiCall. If the two differed, the inner message would
// follow the ContentInfo and detached bits, and the envelope would be typed as plain data, which
// openEnvelope refuses when it expects a SignedData.
const char kSignAndEnvFunc[] = "QXTK_CMS_MakeSignedAndEnvData";
// The mode makeEnvData encrypts with, and the one keepSessionKey puts in place of a mode 0. The
// exports outside this namespace write the same value as a literal 4, so a change here has to be
// made there too.
const int kModeCBC = 4;
const char kRule[] = "===================================================";  // 51

// Option bits of the API.
enum : int {
    // The exports below test these bits as plain literals (0x01, 0x02, 0x04, 0x08, 0x40, 0x80,
    // 0x200), so a value changed here must be changed there as well. Bits combine by OR: 0x280 is
    // kOptCertOnly together with kOptNoKeyUsage.
    kOptPkcs7 = 0x01,
    kOptContentInfo = 0x02,
    kOptDetached = 0x04,
    kOptCaPubs = 0x08,
    kOptKeyId = 0x20,
    kOptSessionKey = 0x40,
    kOptCertOnly = 0x80,
    kOptNoKeyUsage = 0x200,
};

// Tells whether the context holds a key that makeEnvData can encrypt under for kOptSessionKey. The
// IV object has to exist but may be empty; the key object must exist and hold bytes. The null
// tests come before isEmpty, which dereferences the key.
bool sessionReady(const QXTOOLKIT_CTX* ctx) {
    return ctx->nSymAlg != 0 && ctx->nSymMode != 0 && ctx->pSessionKey && ctx->pSessionIv &&
           !ctx->pSessionKey->isEmpty();
}

void examBanner(QXTOOLKIT_CTX* ctx, const char* func, const char* title) {
    Log(ctx, "EXAM", __FILE__, __LINE__, func, "%s", kRule);
    Log(ctx, "EXAM", __FILE__, __LINE__, func, "%s", title);
    Log(ctx, "EXAM", __FILE__, __LINE__, func, "%s", kRule);
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
long long daysFromCivil(long long y, long long m, long long d) {
    // January and February count as months 11 and 12 of the year before, so a leap day is the last
    // day of its year and needs no special case. For 1970-01-01 this gives y = 1969, era 4, yoe
    // 369, doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    // C++ division truncates towards zero, so negative years are shifted by 399 first to get the
    // floor: year -1 belongs to era -1, not 0. That keeps yoe within 0 to 399.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    // Day of the year counted from 1 March. The fraction 153/5 reproduces the run of 31- and
    // 30-day months: 1 March gives 2 / 5 + 0 = 0, and 1 April gives 155 / 5 + 0 = 31.
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // A 400-year era has 146097 days, and 719468 is the distance from 0000-03-01 to 1970-01-01,
    // which moves the zero point to the Unix epoch.
    return era * 146097 + doe - 719468;
}

// The machine's standard offset east of UTC in seconds, taken once.
long localOffset() {
    // A function-local static is initialised once even when several threads arrive together, so
    // tzset runs a single time from here and a later change of the TZ variable does not alter the
    // value. timezone counts seconds west of UTC, hence the minus: nine hours east gives timezone
    // = -32400 and an offset of 32400. Daylight saving is not part of timezone.
    static const long offset = [] {
        tzset();
        return -static_cast<long>(timezone);
    }();
    return offset;
}

// Lower-case hex of the bytes.
std::string toHex(const ByteString& b) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(static_cast<size_t>(b.getLength()) * 2);
    const unsigned char* p = b.getBuffer();
    // Each byte gives exactly two digits with leading zeros kept, so the bytes 01 a2 become
    // "01a2". An empty input gives an empty text. The size checks in QXTK_CMS_GetEnvDataRecipInfo
    // rely on the length of this text.
    for (long i = 0; i < b.getLength(); ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 0x0f];
    }
    return s;
}

// Local-time text "YYYYMMDDhhmmss" of a second count; empty for 0.
std::string localTimeText(long t) {
    // Zero stands for a message without a signing time and must not turn into a date in 1970. In a
    // zone nine hours east of UTC, 86400 gives "19700102090000". A failed conversion also ends in
    // an empty text, so callers see one form for having no time.
    if (t == 0) return std::string();
    time_t tt = static_cast<time_t>(t);
    struct tm tmv;
    if (!localtime_r(&tt, &tmv)) return std::string();
    char buf[32];
    if (strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tmv) == 0) return std::string();
    return buf;
}

// The encoded list, or the code 1002 stored.
unsigned int encodeList(QXTOOLKIT_CTX* ctx, const char* func, int line, PPlainText& list, ByteString* out) {
    ByteString& der = list.toASN1Object();
    // toASN1Object hands back the encoding itself, so success or failure has to be read from the
    // list's error code afterwards. The line number comes from the caller, so a stored failure
    // points at the list that could not be encoded and not at this helper.
    if (list.getErrorCode() != 0) return fail(ctx, func, line, QXTK_ERR_NO_MEMORY, "", chainOf(list));
    *out = der;
    return QXTK_OK;
}

// The session key of a decrypted message, stored in the context.
unsigned int keepSessionKey(QXTOOLKIT_CTX* ctx, const char* func, int alg, int mode, ByteString& key,
                            ByteString& iv) {
    // A mode of 0 is stored as CBC, because the context's readiness tests take nSymMode 0 to mean
    // that no mode is set. An empty IV is passed as a null pointer with length 0. Once the key is
    // stored, a later call with option 0x40, or QXTK_CMS_MakeEncryptedData, can encrypt under it.
    return setSessionKeyAndIV(ctx, func, alg, mode == 0 ? kModeCBC : mode, key.getBuffer(),
                              static_cast<int>(key.getLength()), iv.isEmpty() ? nullptr : iv.getBuffer(),
                              static_cast<int>(iv.getLength()));
}

// The message-level steps of opening an EnvelopedData with the own
// certificate and key: recipient search and key decryption, an optional
// content-type check, content decryption. Codes as the exports name them.
unsigned int openEnvelope(QXTOOLKIT_CTX* ctx, const char* func, PEnvelopedDataProcess& proc, ByteString& cert,
                          ByteString& key, ByteString& message, bool needSigned, ByteString* content) {
    // The own certificate and key go in before parsing, because the parser looks for the recipient
    // entry that matches them and decrypts the content key with them.
    if (proc.setRecipientIdentifier(cert, key) != 0)
        return fail(ctx, func, __LINE__, QXTK_ERR_BAD_CERT, kMsgBadCertificate, chainOf(proc));
    // The parser's codes are kept apart so that the caller learns what to correct: 0x100a means
    // the message is not addressed to this certificate, 0x100b that certificate and key do not fit
    // together, 0x100c that the private key cannot be used. Any other nonzero code is reported as
    // a malformed envelope.
    const int rc = proc.parseEnvelopedData(message);
    if (rc == 0x100a) return fail(ctx, func, __LINE__, QXTK_ERR_CMS_NOT_RECIPIENT, kMsgCmsNotRecipient);
    if (rc == 0x100b) return fail(ctx, func, __LINE__, QXTK_ERR_KEY_PAIR_CHECK, kMsgCmsCheckKeyPair, chainOf(proc));
    if (rc == 0x100c) return fail(ctx, func, __LINE__, QXTK_ERR_BAD_PRIKEY, kMsgBadPrivateKey);
    if (rc != 0) return fail(ctx, func, __LINE__, QXTK_ERR_CMS_BAD_ENV_DATA, kMsgCmsBadEnvData, chainOf(proc));
    // Set for signed-and-enveloped data in the nested form, where the content has to be a
    // SignedData. The type is tested before getContent, so an envelope of another kind is refused
    // without its content being decrypted.
    if (needSigned) {
        ByteString type;
        if (proc.getContentType(&type) != 0 || type != qx::oid::kSignedData)
            return fail(ctx, func, __LINE__, QXTK_ERR_CMS_BAD_SIGNED_DATA, kMsgCmsInnerNotSigned);
    }
    if (proc.getContent(content) != 0)
        return fail(ctx, func, __LINE__, QXTK_ERR_DECRYPT, kMsgDecryptFailed, chainOf(proc));
    return QXTK_OK;
}

}  // namespace

// Turns "YYYYMMDDhhmmss", with an optional 15th character, into seconds since 1970. Nine hours
// east of UTC, "20240315090000" gives 1710493200 - 32400 = 1710460800, while the same text
// followed by Z gives 1710493200. *result is written only on success.
unsigned int str2Time(QXTOOLKIT_CTX* ctx, const char* func, const char* text, long* result) {
    const size_t n = text ? strlen(text) : 0;
    // A null text counts as length 0 and is refused here. The fixed lengths also guarantee that
    // the offsets up to text + 12, read two characters at a time below, stay inside the string.
    if (n != 14 && n != 15) return fail(ctx, func, __LINE__, QXTK_ERR_CMS_TIME, kMsgCmsTimeFormat);
    // The six fields, each read as a decimal number up to its first
    // non-digit; a separator inside a field splits it as the text reader
    // would, so fewer fields than six may remain.
    std::string joined;
    // The text is cut at fixed positions and joined with separators, so "20240315102030" becomes
    // "2024-03-15 10:20:30". The loop below then reads it back as six separated numbers.
    joined.append(text, 4).append("-").append(text + 4, 2).append("-").append(text + 6, 2);
    joined.append(" ").append(text + 8, 2).append(":").append(text + 10, 2).append(":").append(text + 12, 2);
    long long fields[6] = {0, 0, 0, 0, 0, 0};
    int count = 0;
    size_t i = 0;
    // A month written as " 3" is still read as 3, since leading separators are skipped. A pair of
    // blanks disappears altogether and leaves five fields. A pair of letters has no digits and
    // counts as a field with the value 0. The limit of six keeps the index inside fields when a
    // separator within a pair creates an extra one.
    while (i < joined.size() && count < 6) {
        while (i < joined.size() && (joined[i] == '-' || joined[i] == ':' || joined[i] == ' ')) ++i;
        if (i >= joined.size()) break;
        long long v = 0;
        size_t j = i;
        while (j < joined.size() && isdigit(static_cast<unsigned char>(joined[j]))) v = v * 10 + (joined[j++] - '0');
        while (j < joined.size() && joined[j] != '-' && joined[j] != ':' && joined[j] != ' ') ++j;
        fields[count++] = v;
        i = j;
    }
    // Fewer than six numbers would shift the later ones into the wrong places, for example the
    // hour into the day, so such a text is refused.
    if (count < 6) return fail(ctx, func, __LINE__, QXTK_ERR_CMS_TIME, kMsgCmsTimeRange);
    // Out-of-range fields roll over as calendar normalisation does.
    long long month0 = fields[1] - 1;
    // The quotient is rounded down for negative months too. Month 13 gives month0 = 12, which is
    // January of the next year; month 00 gives month0 = -1 and (-1 - 11) / 12 = -1, which is
    // December of the year before. The next line must use the same quotient so that month0 ends
    // between 0 and 11.
    long long year = fields[0] + (month0 >= 0 ? month0 / 12 : (month0 - 11) / 12);
    month0 -= (month0 >= 0 ? month0 / 12 : (month0 - 11) / 12) * 12;
    // Days are added to the first of the month and not checked against its length, so 30 February
    // 2024 becomes 1 March and day 00 becomes the last day of the month before. Hours, minutes and
    // seconds carry over in the same way through the sum below.
    const long long days = daysFromCivil(year, month0 + 1, 1) + fields[2] - 1;
    const long long seconds = days * 86400 + fields[3] * 3600 + fields[4] * 60 + fields[5];
    // The range is judged on the written fields, before the zone offset is taken off. The upper
    // end is the largest signed 32-bit second count, 2147483647, which is 2038-01-19 03:14:07.
    if (seconds <= 49 || seconds > INT_MAX) return fail(ctx, func, __LINE__, QXTK_ERR_CMS_TIME, kMsgCmsTimeRange);
    // Only a 15th character of Z or z selects UTC. Any other 15th character is accepted, and the
    // text is then read as local time.
    const bool utc = n == 15 && (text[14] == 'Z' || text[14] == 'z');
    *result = static_cast<long>(utc ? seconds : seconds - localOffset());
    return QXTK_OK;
}

// Builds a new SignedData, or with addSigner extends the one passed in through *result. The order
// matters: options and signer identifier first, then the content or the existing message, then the
// certificate or signer, then encoding. *result is exchanged for the new message only at the very
// end, so the caller's local message is not replaced when a step fails.
unsigned int makeSignedData(QXTOOLKIT_CTX* ctx, const char* func, int option, bool addSigner, ByteString& content,
                            ByteString& priKey, ByteString& cert, const char* signTime, ByteString* result) {
    const bool hasTime = signTime && *signTime;
    Log(ctx, "INFO", __FILE__, __LINE__, func, "(IN) Option = %x, SignTime = %s", static_cast<unsigned int>(option),
        hasTime ? signTime : "NULL");
    LogSize(ctx, "INFO", __FILE__, __LINE__, func, static_cast<int>(content.getLength()), "(IN) Content");
    Logh(ctx, "INFO", __FILE__, __LINE__, func, &cert, "(IN) SignerCert");

    unsigned int rc;
    // The check is left out only when both bits are present, that is for an option containing
    // 0x280. With 0x200 or 0x80 alone the certificate still has to pass it.
    if ((option & (kOptNoKeyUsage | kOptCertOnly)) != (kOptNoKeyUsage | kOptCertOnly)) {
        rc = checkCertKeyUsage(ctx, func, 1, cert);
        if (rc != QXTK_OK) return rc;
    }
    PSignedData builder;
    examBanner(ctx, func, " +- SignedData \xbb\xfd\xbc\xba ");  // " +- SignedData 생성 "
    // As the inner layer of signed-and-enveloped data, the message is made without its own
    // ContentInfo and always carries its content, since a detached one would leave nothing to
    // encrypt. The same option word goes on to makeEnvData, where 0x02 wraps the envelope instead.
    if (strcmp(func, kSignAndEnvFunc) != 0) {
        if (option & kOptContentInfo) builder.addOption(PSignedData::OPT_CONTENT_INFO);
        if (option & kOptDetached) builder.addOption(PSignedData::OPT_DETACHED);
    }
    // The RSA padding choice belongs to the context and not to the call's option bits, so it holds
    // for every message made with this context until ucOption changes.
    if (ctx->ucOption & QXTK_OPT_RSA_PSS) builder.addOption(PSignedData::OPT_RSA_PSS);
    if (option & kOptPkcs7) builder.addOption(PSignedData::OPT_PKCS7);
    builder.setSignerIdentifierMethod((option & kOptKeyId) ? 2 : 1);

    // When a signer is added, *result is the existing message, and content is needed only if that
    // message does not carry it. An empty content is passed as a null pointer to say that none was
    // given.
    if (addSigner) {
        if (builder.setSignedData(*result, content.isEmpty() ? nullptr : &content) != 0)
            return fail(ctx, func, __LINE__, QXTK_ERR_CMS_BAD_SIGNED_DATA, kMsgCmsBadAddSignerMsg, chainOf(builder));
    } else if (builder.setTobeSignedData(content, qx::oid::kData) != 0) {
        return fail(ctx, func, __LINE__, QXTK_ERR_CMS_SIGNED_DATA, kMsgCmsSignedDataFailed, chainOf(builder));
    }

    // The certificate is placed in the message without a signature. Private key, signing time,
    // hash and the CA set of kOptCaPubs are not looked at in this branch, which is why the
    // add-signer export lets the key be absent for this option.
    if (option & kOptCertOnly) {
        if (builder.addCert(cert, false) != 0)
            return fail(ctx, func, __LINE__, QXTK_ERR_CMS_SIGNED_DATA, kMsgCmsSignedDataFailed, chainOf(builder));
    } else {
        // With kOptKeyId no signing time is handed to the builder, and signTime is not parsed
        // either, so a malformed text raises no error in that case.
        if (!(option & kOptKeyId)) {
            long t = 0;
            if (hasTime) {
                rc = str2Time(ctx, func, signTime, &t);
                if (rc != QXTK_OK) return rc;
            }
            // t stays 0 when the caller gave no text, and the builder is still told so explicitly.
            // QXTK_CMS_MakeTBSData passes its time in the same way, so both paths have to be kept
            // alike.
            const time_t tt = static_cast<time_t>(t);
            builder.setSignedTime(&tt);
        }
        int hash = 0;
        // The digest follows from the signer's certificate; the caller has no parameter for it. It
        // is determined before addSignerCert because the signer entry is created with it.
        rc = getHashAlgFromSignAlgo(ctx, func, cert, &hash);
        if (rc != QXTK_OK) return rc;
        if (builder.addSignerCert(cert, priKey, hash) != 0)
            return fail(ctx, func, __LINE__, QXTK_ERR_CMS_SIGNED_DATA, kMsgCmsSignedDataFailed, chainOf(builder));
        if (option & kOptCaPubs) {
            ByteString caPubs, cacheKey;
            int source = 0;
            // The CA certificates are looked up for the signer's own certificate. source and
            // cacheKey are outputs the function requires and have no further use here.
            rc = readCaPubs(ctx, func, 0, cert, &caPubs, &source, &cacheKey);
            if (rc != QXTK_OK) return rc;
            if (builder.addCaPubs(caPubs) != 0)
                return fail(ctx, func, __LINE__, QXTK_ERR_CMS_SIGNED_DATA, kMsgCmsSignedDataFailed, chainOf(builder));
        }
    }
    ByteString out;
    if (builder.makeSignedData(&out) != 0)
        return fail(ctx, func, __LINE__, QXTK_ERR_CMS_SIGNED_DATA, kMsgCmsSignedDataFailed, chainOf(builder));
    LogSize(ctx, "INFO", __FILE__, __LINE__, func, static_cast<int>(out.getLength()), "(OUT) SignedData");
    // Exchanging the buffers is the last step, after encoding has succeeded, so a failure above
    // leaves *result holding what the caller passed.
    result->swap(out);
    return QXTK_OK;
}

// Encrypts content for one certificate, or with multi for each certificate in an encoded list. The
// content key, whether new or taken from the context, ends up in the context as the current
// session key. recipients is therefore either a DER certificate or a DER PPlainText, and the flag
// alone decides how it is read.
unsigned int makeEnvData(QXTOOLKIT_CTX* ctx, const char* func, int option, bool multi, int symAlg,
                         ByteString& recipients, ByteString& content, ByteString* result) {
    Log(ctx, "INFO", __FILE__, __LINE__, func, "(IN) Option = %x, SymAlg = %d", static_cast<unsigned int>(option),
        symAlg);
    Logh(ctx, "INFO", __FILE__, __LINE__, func, &recipients, "(IN) RecCert");
    LogSize(ctx, "INFO", __FILE__, __LINE__, func, static_cast<int>(content.getLength()), "(IN) Content");
    int alg = 0;
    unsigned int rc = getSymAlg(ctx, func, symAlg, &alg, nullptr, nullptr, false);
    if (rc != QXTK_OK) return rc;

    PEnvelopedData builder;
    if (option & kOptContentInfo) builder.addOption(0x02);
    builder.setAlgorithm(alg, kModeCBC);
    // Encrypts under the key already in the context in place of a fresh one. The cipher still
    // comes from symAlg, so the stored key has to suit that algorithm.
    if (option & kOptSessionKey) {
        if (!sessionReady(ctx)) return fail(ctx, func, __LINE__, QXTK_ERR_KEY_IV_NOT_SET, kMsgKeyIvNotSet);
        builder.setSymmetrickey(*ctx->pSessionKey, *ctx->pSessionIv);
    }
    builder.choiceRecipientIdentifier(PEnvelopedData::ISSUERANDSERIALNUMBER);
    // The type recorded here is what openEnvelope compares when the message is opened as
    // signed-and-enveloped data. If the signed inner message were labelled as plain data, it could
    // not be opened in that form.
    builder.setEncryptedContentType(strcmp(func, kSignAndEnvFunc) == 0 ? qx::oid::kSignedData : qx::oid::kData);
    builder.setEncryptedContent(content);

    // The OAEP choice of one recipient: its hash, from the certificate.
    auto oaep = [&](ByteString& cert) -> unsigned int {
        // Without the context's OAEP option this does nothing. Otherwise it runs just before each
        // recipient is added, because the hash is derived from that recipient's certificate and
        // may differ from one to the next.
        if (!(ctx->ucOption & QXTK_OPT_RSA_OAEP)) return QXTK_OK;
        int hash = 0;
        const unsigned int r = getHashAlgFromSignAlgo(ctx, func, cert, &hash);
        if (r != QXTK_OK) return r;
        builder.addOption(0x01);
        builder.setOAEPParam(hash, 0, nullptr);
        return QXTK_OK;
    };

    if (!multi) {
        // Here kOptNoKeyUsage alone is enough to skip the check, unlike in makeSignedData, where
        // kOptCertOnly has to be set as well. Usage 2 is asked for recipients and usage 1 for
        // signers.
        if (!(option & kOptNoKeyUsage)) {
            rc = checkCertKeyUsage(ctx, func, 2, recipients);
            if (rc != QXTK_OK) return rc;
        }
        rc = oaep(recipients);
        if (rc != QXTK_OK) return rc;
        if (builder.addRecipientByCert(recipients) != 0)
            return fail(ctx, func, __LINE__, QXTK_ERR_BAD_CERT, kMsgCmsBadRecipCert, chainOf(builder));
    } else {
        PPlainText set;
        if (set.fromASN1Object(recipients) != 0)
            return fail(ctx, func, __LINE__, QXTK_ERR_CMS_BAD_RECIP_SET, kMsgCmsBadRecipSet, chainOf(set));
        // Recipients are handled in list order and the first bad one ends the call, so no message
        // is made for only part of the list. The index in the error text starts at 0.
        for (int i = 0; i < set.count(); ++i) {
            ByteString cert = set.get(i);
            if (!(option & kOptNoKeyUsage)) {
                rc = checkCertKeyUsage(ctx, func, 2, cert);
                if (rc != QXTK_OK) {
                    // The check's own message goes into the set's text,
                    // stored without a function name.
                    const char* inner = ctx->pszErrMsg ? ctx->pszErrMsg : "";
                    // The stored message may begin with a bracketed function name; the text after
                    // the first "] " is taken, so "[name] reason" becomes "reason". Without such a
                    // prefix the whole message is used.
                    const char* own = strstr(inner, "] ");
                    ByteString text;
                    // inner and own point into the context's message, so the new text is formatted
                    // into a buffer of its own before fail stores it as the next message.
                    text.format2K(kMsgCmsBadSetItem, i, own ? own + 2 : inner);
                    return fail(ctx, nullptr, __LINE__, QXTK_ERR_CMS_BAD_SET_ITEM, static_cast<char*>(text));
                }
            }
            rc = oaep(cert);
            if (rc != QXTK_OK) return rc;
            if (builder.addRecipientByCert(cert) != 0) {
                // The builder's own error is put inside the item text together with the index, so
                // the caller sees in one message which certificate was refused and why.
                ByteString chain("<vultlib> ");
                chain += builder.getErrorInfo();
                ByteString text;
                text.format2K(kMsgCmsBadSetItem, i, static_cast<char*>(chain));
                return fail(ctx, func, __LINE__, QXTK_ERR_CMS_BAD_SET_ITEM, static_cast<char*>(text));
            }
        }
    }
    ByteString out;
    if (builder.makeEnvelopedData(&out) != 0)
        return fail(ctx, func, __LINE__, QXTK_ERR_CMS_ENV_DATA, kMsgCmsEnvDataFailed, chainOf(builder));
    LogSize(ctx, "INFO", __FILE__, __LINE__, func, static_cast<int>(out.getLength()), "(OUT) EnvData");
    ByteString key, iv;
    // The key and IV actually used are read back from the builder and stored before the message is
    // handed over. If storing fails, the caller gets the error and no message. A following call
    // with option 0x40 will encrypt under this same key.
    builder.getSymmetricKey(&key, &iv);
    rc = keepSessionKey(ctx, func, alg, kModeCBC, key, iv);
    if (rc != QXTK_OK) return rc;
    result->swap(out);
    return QXTK_OK;
}

// Common body of both signer getters, reading the record that QXTK_CMS_ProcessSignedData left in
// the context. Indexes 0 to 255 name a signer; from 256 on, index - 256 names a certificate from
// the message's CA set, so 256 is the first of them. signTime is optional, and both exports log
// under the same function name.
unsigned int GetSignerCert(void* hCtx, int index, BINSTR* pSignerCert, char* szSignTime, long* signTime) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CMS_GetSignerCert", __FILE__, __LINE__);
    if (index < 0) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgCmsNegativeIndex);
    if (!pSignerCert) return call.nullOutput(__LINE__, "pSignerCert");
    // The record exists only after a signed message has been processed far enough to name its
    // signers. A failed attempt clears it, so this also answers a getter called after a message
    // that could not be read.
    if (!ctx->pSignerInfos) return call.fail(__LINE__, QXTK_ERR_CMS_NO_SIGNER_CERT, kMsgCmsNoSignerCert);
    if (index & 0x100)
        Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) Get Cert(Index = %d) in CaPubs.", index - 256);
    else
        Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) Index = %d", index);

    PPlainText record;
    if (record.fromASN1Object(*ctx->pSignerInfos) != 0)
        return call.failWith(__LINE__, QXTK_ERR_CMS_BAD_SIGNER_INFOS, kMsgCmsBadSignerInfos, chainOf(record));
    const int n = record.count();
    auto badEntry = [&](int line, int i, PPlainText& entry) {
        ByteString text;
        text.format2K(kMsgCmsBadSetItem, i, chainOf(entry));
        return call.fail(line, QXTK_ERR_CMS_BAD_SET_ITEM, static_cast<char*>(text));
    };
    ByteString result;
    if (index < 256) {
        // The time buffer is required only for signers; a certificate from the CA set has no
        // signing time, and neither time output is written for it.
        if (!szSignTime) return call.nullOutput(__LINE__, "szSignTime");
        if (index >= n) {
            ByteString text;
            text.format2K(kMsgCmsIndexBeyond, "\xbc\xad\xb8\xed\xc0\xda \xc1\xa4\xba\xb8 \xc1\xfd\xc7\xd5", n,
                          "\xbc\xad\xb8\xed\xc0\xda \xc1\xa4\xba\xb8", index, "\xbc\xad\xb8\xed\xc0\xda \xc1\xa4\xba\xb8");
            return call.fail(__LINE__, QXTK_ERR_OBJECT_INDEX, static_cast<char*>(text));
        }
        PPlainText entry;
        ByteString item = record.get(index);
        // An entry holds, by position, the certificate, the signing time in seconds and its
        // local-time text. The first entry has the CA set as a fourth field, so the test asks for
        // at least three. The positions must match the order of the add calls in
        // QXTK_CMS_ProcessSignedData.
        if (entry.fromASN1Object(item) != 0 || entry.count() < 3) return badEntry(__LINE__, index, entry);
        result = entry.get(0);
        ByteString timeText = entry.get(2);
        if (signTime) *signTime = entry.getInt(1);
        // At most 14 characters are copied and a terminator follows, so the caller's buffer needs
        // 15 bytes. A signer without a signing time has an empty text, which gives len 0 and an
        // empty string.
        const size_t len = static_cast<size_t>(timeText.getLength()) < 15 ? static_cast<size_t>(timeText.getLength())
                                                                          : 14;
        memcpy(szSignTime, timeText.getBuffer(), len);
        szSignTime[len] = '\0';
        Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(OUT) SignTime = %s", szSignTime);
        if (signTime) Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(OUT) SignTime = %ld", *signTime);
        Logh(ctx, "INFO", __FILE__, __LINE__, call.func(), &result, "(OUT) SignerCert");
    } else {
        PPlainText entry;
        // An empty record has no entry 0, so it is not read in that case. The order of the test
        // below then reports a bad entry before trying to decode anything.
        ByteString item = n > 0 ? record.get(0) : ByteString();
        if (n == 0 || entry.fromASN1Object(item) != 0) return badEntry(__LINE__, 0, entry);
        // The CA set is stored once, with the first signer, because it belongs to the message and
        // not to any one signer. A message without one leaves this field empty and is answered
        // with the no-such-data code, as is an index beyond the set.
        ByteString others = entry.count() > 3 ? entry.get(3) : ByteString();
        if (others.isEmpty()) return call.fail(__LINE__, QXTK_ERR_CMS_NO_SUCH_DATA, kMsgCmsNoSuchData);
        PPCaPubs set;
        if (set.parseCaPubs(others) != 0)
            return call.failWith(__LINE__, QXTK_ERR_BAD_CAPUBS, kMsgCmsBadCaPubs, chainOf(set));
        if (index - 256 >= set.getCertCount()) return call.fail(__LINE__, QXTK_ERR_CMS_NO_SUCH_DATA, kMsgCmsNoSuchData);
        result = set.getCert(index - 256);
        Logh(ctx, "INFO", __FILE__, __LINE__, call.func(), &result, "(OUT) Cert");
    }
    const unsigned int rc = call.setOutput(__LINE__, result, pSignerCert, "pSignerCert");
    if (rc != QXTK_OK) return rc;
    return call.finish(__LINE__);
}

// Frees the builder that QXTK_CMS_MakeTBSData keeps in the context between the two signing steps.
// The cast gives delete the real type, without which the destructor would not run. Resetting the
// pointer makes a second call harmless and lets QXTK_CMS_ComposeSignedData see that no first step
// is pending.
void releaseCmsState(QXTOOLKIT_CTX* ctx) {
    delete static_cast<PSignedData*>(ctx->pSignedData);
    ctx->pSignedData = nullptr;
}

}  // namespace qxtk

using qxtk::ApiCall;
using qxtk::bytesOf;
using qxtk::chainOf;
using qxtk::context;
using qxtk::hasData;
using qxtk::Log;
using qxtk::Logh;
using qxtk::LogSize;

namespace {

// The first 1013 of the file forms.
unsigned int notOffered(void* hCtx, const char* func) {
    // Only the context is read. The failure is stored under the name passed in, so the caller can
    // find it in the context like any other error; without a context there is nowhere to store it
    // and only the code is returned.
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, func, __FILE__, __LINE__);
    return call.fail(__LINE__, QXTK_ERR_NOT_SUPPORTED, qxtk::kMsgNotSupported);
}

int lengthInt(const ByteString& b) { return static_cast<int>(b.getLength()); }

}  // namespace

extern "C" {

// Checks the arguments, copies the inputs and leaves the work to makeSignedData. The content is
// not checked, so it may be empty. The private key is demanded for every option here, even for
// 0x80, which makes no use of it. The output is built in a local, so pSignedData is not touched
// when signing fails.
unsigned int QXTK_CMS_MakeSignedData(void* hCtx, int nOption, BINSTR* pSignerCert, BINSTR* pSignerPriKey,
                                     BINSTR* pContent, char* pszSignTime, BINSTR* pSignedData) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CMS_MakeSignedData", __FILE__, __LINE__);
    if (!hasData(pSignerCert)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgCmsSignerCertMissing);
    if (!hasData(pSignerPriKey)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgCmsSignerKeyMissing);
    if (!pSignedData) return call.nullOutput(__LINE__, "pSignedData");
    ByteString cert = bytesOf(pSignerCert), key = bytesOf(pSignerPriKey), content = bytesOf(pContent), out;
    unsigned int rc =
        qxtk::makeSignedData(ctx, call.func(), nOption, false, content, key, cert, pszSignTime, &out);
    if (rc != QXTK_OK) return rc;
    rc = call.setOutput(__LINE__, out, pSignedData, "pSignedData");
    if (rc != QXTK_OK) return rc;
    return call.finish(__LINE__);
}

// Second name for the export above. Logs and stored errors carry the name QXTK_CMS_MakeSignedData.
// The other short names in this block forward in the same way.
unsigned int QXTK_CMS_SignData(void* hCtx, int nOption, BINSTR* pSignerCert, BINSTR* pSignerPriKey,
                               BINSTR* pContent, char* pszSignTime, BINSTR* pSignedData) {
    return QXTK_CMS_MakeSignedData(hCtx, nOption, pSignerCert, pSignerPriKey, pContent, pszSignTime, pSignedData);
}

// pSignedData is input and output: it must hold a message on entry and receives the extended one.
// pContent matters for a message that does not carry its content.
unsigned int QXTK_CMS_MakeSignedDataWithAddSigner(void* hCtx, int nOption, BINSTR* pSignerCert,
                                                  BINSTR* pSignerPriKey, BINSTR* pContent, char* pszSignTime,
                                                  BINSTR* pSignedData) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CMS_MakeSignedDataWithAddSigner", __FILE__, __LINE__);
    if (!hasData(pSignerCert)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgCmsSignerCertMissing);
    if (!hasData(pSignedData)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgCmsSignedDataMissing);
    // With option 0x80 only a certificate is added and nothing is signed, so the private key may
    // be missing.
    if (!(nOption & 0x80) && !hasData(pSignerPriKey))
        return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgCmsSignerKeyMissing);
    ByteString cert = bytesOf(pSignerCert), key = bytesOf(pSignerPriKey), content = bytesOf(pContent);
    // The message is worked on in this copy, which is given to makeSignedData as both source and
    // result. The caller's record is written only after the new message is complete.
    ByteString message = bytesOf(pSignedData);
    unsigned int rc =
        qxtk::makeSignedData(ctx, call.func(), nOption, true, content, key, cert, pszSignTime, &message);
    if (rc != QXTK_OK) return rc;
    rc = call.setOutput(__LINE__, message, pSignedData, "pSignedData");
    if (rc != QXTK_OK) return rc;
    return call.finish(__LINE__);
}

unsigned int QXTK_CMS_AddSigner(void* hCtx, int nOption, BINSTR* pSignerCert, BINSTR* pSignerPriKey,
                                BINSTR* pContent, char* pszSignTime, BINSTR* pSignedData) {
    return QXTK_CMS_MakeSignedDataWithAddSigner(hCtx, nOption, pSignerCert, pSignerPriKey, pContent, pszSignTime,
                                                pSignedData);
}

unsigned int QXTK_CMS_SetOption(void* hCtx, int nOption) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CMS_SetOption", __FILE__, __LINE__);
    // The old setting is dropped before the new one is judged, so an unsupported value fails and
    // also leaves the option at 0.
    ctx->ucCMSOption = 0;
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) Option = 0x%x", static_cast<unsigned int>(nOption));
    // The values are compared whole and not as bits, so only one setting can be active at a time:
    // 0x400 is stored as 0x20, 0x4000 as 0x80 and 0x8000 as 0x40, while a combination such as
    // 0x4400 is refused.
    switch (nOption) {
    case 0: break;
    case 0x400: ctx->ucCMSOption = 0x20; break;
    case 0x4000: ctx->ucCMSOption = 0x80; break;
    case 0x8000: ctx->ucCMSOption = 0x40; break;
    default: return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgUnsupportedOption);
    }
    return call.finish(__LINE__);
}

// Encrypts for a single recipient through makeEnvData. The content is not checked and may be
// empty. On success the content key is also left in the context, so the call changes what a later
// session-key operation encrypts under.
unsigned int QXTK_CMS_MakeEnvelopedData(void* hCtx, int nOption, BINSTR* pRecipCert, BINSTR* pContent, int nSymAlg,
                                        BINSTR* pEnvelopedData) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CMS_MakeEnvelopedData", __FILE__, __LINE__);
    if (!hasData(pRecipCert)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgCmsRecipCertMissing);
    if (!pEnvelopedData) return call.nullOutput(__LINE__, "pEnvelopedData");
    ByteString cert = bytesOf(pRecipCert), content = bytesOf(pContent), out;
    unsigned int rc = qxtk::makeEnvData(ctx, call.func(), nOption, false, nSymAlg, cert, content, &out);
    if (rc != QXTK_OK) return rc;
    rc = call.setOutput(__LINE__, out, pEnvelopedData, "pEnvelopedData");
    if (rc != QXTK_OK) return rc;
    return call.finish(__LINE__);
}

unsigned int QXTK_CMS_EncryptData(void* hCtx, int nOption, BINSTR* pRecipCert, BINSTR* pContent, int nSymAlg,
                                  BINSTR* pEnvelopedData) {
    return QXTK_CMS_MakeEnvelopedData(hCtx, nOption, pRecipCert, pContent, nSymAlg, pEnvelopedData);
}

// pRecipCerts is not one certificate but an encoded PPlainText list of them. A list that cannot be
// decoded is reported as a bad recipient set, a bad member with its index.
unsigned int QXTK_CMS_MakeEnvelopedDataWithMultiRecipients(void* hCtx, int nOption, BINSTR* pRecipCerts,
                                                           BINSTR* pContent, int nSymAlg, BINSTR* pEnvelopedData) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CMS_MakeEnvelopedDataWithMultiRecipients", __FILE__, __LINE__);
    if (!hasData(pRecipCerts)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgCmsRecipCertMissing);
    if (!pEnvelopedData) return call.nullOutput(__LINE__, "pEnvelopedData");
    ByteString certs = bytesOf(pRecipCerts), content = bytesOf(pContent), out;
    unsigned int rc = qxtk::makeEnvData(ctx, call.func(), nOption, true, nSymAlg, certs, content, &out);
    if (rc != QXTK_OK) return rc;
    rc = call.setOutput(__LINE__, out, pEnvelopedData, "pEnvelopedData");
    if (rc != QXTK_OK) return rc;
    return call.finish(__LINE__);
}

unsigned int QXTK_CMS_EncryptDataWithMultiReps(void* hCtx, int nOption, BINSTR* pRecipCerts, BINSTR* pContent,
                                               int nSymAlg, BINSTR* pEnvelopedData) {
    return QXTK_CMS_MakeEnvelopedDataWithMultiRecipients(hCtx, nOption, pRecipCerts, pContent, nSymAlg,
                                                         pEnvelopedData);
}

// Makes one of two message forms. Without bit 0x01 a SignedData is built and then enveloped as
// content, two nested messages; with it a single PKCS#7 structure holds signer and recipient side
// by side. The receiver has to pass the same bit to QXTK_CMS_ProcessSignedAndEnvData, which does
// not detect the form.
unsigned int QXTK_CMS_MakeSignedAndEnvData(void* hCtx, int nOption, BINSTR* pSignerCert, BINSTR* pSignerPriKey,
                                           BINSTR* pRecipCert, BINSTR* pContent, int nSymAlg,
                                           BINSTR* pSignedAndEnvlopedData) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CMS_MakeSignedAndEnvData", __FILE__, __LINE__);
    const char* func = call.func();
    if (!hasData(pSignerCert)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgCmsSignerCertMissing);
    if (!hasData(pSignerPriKey)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgCmsSignerKeyMissing);
    if (!hasData(pRecipCert)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgCmsRecipCertMissing);
    if (!pSignedAndEnvlopedData) return call.nullOutput(__LINE__, "pSignedAndEnvlopedData");
    ByteString signerCert = bytesOf(pSignerCert), key = bytesOf(pSignerPriKey), recipCert = bytesOf(pRecipCert);
    ByteString content = bytesOf(pContent), out;
    unsigned int rc;
    // Both certificates are checked before any signing, so an unsuitable recipient is found before
    // the private key is used. The PKCS#7 branch has no other usage check, which makes this one
    // necessary for it.
    if (!(nOption & 0x200)) {
        rc = qxtk::checkCertKeyUsage(ctx, func, 1, signerCert);
        if (rc != QXTK_OK) return rc;
        rc = qxtk::checkCertKeyUsage(ctx, func, 2, recipCert);
        if (rc != QXTK_OK) return rc;
    }
    if (!(nOption & 0x01)) {
        Log(ctx, "INFO", __FILE__, __LINE__, func, "RFC Format");
        ByteString signedData;
        // This export has no time parameter, so null is passed and the signed part gets the time
        // value 0. The option word is shared by both layers; the helpers tell from func which bits
        // to ignore.
        rc = qxtk::makeSignedData(ctx, func, nOption, false, content, key, signerCert, nullptr, &signedData);
        if (rc != QXTK_OK) return rc;
        rc = qxtk::makeEnvData(ctx, func, nOption, false, nSymAlg, recipCert, signedData, &out);
        if (rc != QXTK_OK) return rc;
    } else {
        Log(ctx, "INFO", __FILE__, __LINE__, func, "PKCS7 Format");
        Log(ctx, "INFO", __FILE__, __LINE__, func, "(IN) Option = %d, SymAlg = %d", nOption, nSymAlg);
        Logh(ctx, "INFO", __FILE__, __LINE__, func, &signerCert, "(IN) SignerCert");
        Logh(ctx, "INFO", __FILE__, __LINE__, func, &recipCert, "(IN) RecipCert");
        LogSize(ctx, "INFO", __FILE__, __LINE__, func, lengthInt(content), "(IN) Content");
        PSignedAndEnvelopedData builder;
        if (ctx->ucOption & QXTK_OPT_RSA_PSS) builder.addOption(PSignedAndEnvelopedData::OPT_RSA_PSS);
        // Two hashes are determined in this branch: this one from the recipient's certificate for
        // OAEP, and a later one from the signer's certificate for the signature. They may differ
        // and must not be exchanged.
        if (ctx->ucOption & QXTK_OPT_RSA_OAEP) {
            int hash = 0;
            rc = qxtk::getHashAlgFromSignAlgo(ctx, func, recipCert, &hash);
            if (rc != QXTK_OK) return rc;
            builder.addOption(PSignedAndEnvelopedData::OPT_RSA_OAEP);
            builder.setOAEPParam(hash, 0, nullptr);
        }
        if (nOption & 0x02) builder.addOption(PSignedAndEnvelopedData::OPT_CONTENT_INFO);
        if (nOption & 0x40) {
            // The stored mode is not part of this test, because the mode for this form is fixed to
            // 4 further down. The cipher comes from nSymAlg, so the stored key has to suit it.
            if (!(ctx->nSymAlg != 0 && ctx->pSessionKey && ctx->pSessionIv && !ctx->pSessionKey->isEmpty()))
                return call.fail(__LINE__, QXTK_ERR_KEY_IV_NOT_SET, qxtk::kMsgKeyIvNotSet);
            builder.setSessionKey(*ctx->pSessionKey, *ctx->pSessionIv);
        }
        builder.setContent(content);
        if (builder.addRecipient(recipCert) != 0)
            return call.failWith(__LINE__, qxtk::QXTK_ERR_CMS_SIGN_ENV, qxtk::kMsgCmsSignEnvFailed,
                                 chainOf(builder));
        int hash = 0;
        rc = qxtk::getHashAlgFromSignAlgo(ctx, func, signerCert, &hash);
        if (rc != QXTK_OK) return rc;
        if (builder.addSigner(key, signerCert, hash) != 0)
            return call.failWith(__LINE__, QXTK_ERR_BAD_CERT, qxtk::kMsgCmsBadSignerCert,
                                 chainOf(builder));
        if (nOption & 0x08) {
            ByteString caPubs, cacheKey;
            int source = 0;
            rc = qxtk::readCaPubs(ctx, func, 0, signerCert, &caPubs, &source, &cacheKey);
            if (rc != QXTK_OK) return rc;
            if (builder.addCaPubs(caPubs) != 0)
                return call.failWith(__LINE__, qxtk::QXTK_ERR_CMS_SIGN_ENV, qxtk::kMsgCmsSignEnvFailed,
                                     chainOf(builder));
        }
        int alg = 0;
        rc = qxtk::getSymAlg(ctx, func, nSymAlg, &alg, nullptr, nullptr, false);
        if (rc != QXTK_OK) return rc;
        builder.setSymmetricKeyAlg(alg, 4);
        ByteString made;
        // The result is taken out of the builder first and the error code read afterwards, since
        // the call returns the message and not a status. On an error, made is simply dropped with
        // the other locals.
        made.swap(builder.makeSignedAndEnvelopedData());
        const int brc = builder.getErrorCode();
        // Recipient and signer faults can surface only while encoding, so the two known codes are
        // turned into errors about the recipient certificate (0x100d) and the private key
        // (0x100c). The rest is reported as a general failure of this form.
        if (brc == 0x100d)
            return call.failWith(__LINE__, QXTK_ERR_BAD_CERT, qxtk::kMsgCmsBadRecipCert, chainOf(builder));
        if (brc == 0x100c) return call.fail(__LINE__, QXTK_ERR_BAD_PRIKEY, qxtk::kMsgBadPrivateKey);
        if (brc != 0)
            return call.failWith(__LINE__, qxtk::QXTK_ERR_CMS_SIGN_ENV, qxtk::kMsgCmsSignEnvFailed,
                                 chainOf(builder));
        ByteString k, iv;
        // The PKCS#7 form has to store its content key itself; in the nested form makeEnvData has
        // already done so. After either branch the context therefore holds the key of the message
        // just made.
        builder.getSessionKey(&k, &iv);
        rc = qxtk::setSessionKeyAndIV(ctx, func, alg, 4, k.getBuffer(), lengthInt(k), iv.getBuffer(), lengthInt(iv));
        if (rc != QXTK_OK) return rc;
        LogSize(ctx, "INFO", __FILE__, __LINE__, func, lengthInt(made), "(OUT) SignedAndEnvData");
        out.swap(made);
    }
    rc = call.setOutput(__LINE__, out, pSignedAndEnvlopedData, "pSignedAndEnvlopedData");
    if (rc != QXTK_OK) return rc;
    return call.finish(__LINE__);
}

unsigned int QXTK_CMS_SignAndEncData(void* hCtx, int nOption, BINSTR* pSignerCert, BINSTR* pSignerPriKey,
                                     BINSTR* pRecipCert, BINSTR* pContent, int nSymAlg,
                                     BINSTR* pSignedAndEnvlopedData) {
    return QXTK_CMS_MakeSignedAndEnvData(hCtx, nOption, pSignerCert, pSignerPriKey, pRecipCert, pContent, nSymAlg,
                                         pSignedAndEnvlopedData);
}

// Encrypts under the session key in the context, without any recipient. A key must have been
// stored before, for instance by making or opening an enveloped message with the same context;
// algorithm and mode are taken from there as well.
unsigned int QXTK_CMS_MakeEncryptedData(void* hCtx, int nOption, BINSTR* pContent, BINSTR* pEncryptedData) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CMS_MakeEncryptedData", __FILE__, __LINE__);
    if (!hasData(pContent)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgEncryptInputMissing);
    if (!pEncryptedData) return call.nullOutput(__LINE__, "pEncryptedData");
    // The same condition as sessionReady. The mode is needed too, since it is passed to the
    // builder as stored and 0 means that none was set.
    if (!(ctx->nSymAlg != 0 && ctx->nSymMode != 0 && ctx->pSessionKey && ctx->pSessionIv &&
          !ctx->pSessionKey->isEmpty()))
        return call.fail(__LINE__, QXTK_ERR_KEY_IV_NOT_SET, qxtk::kMsgKeyIvNotSet);
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) Option = %x", static_cast<unsigned int>(nOption));
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), pContent->length, "(IN) Content");
    PEncryptedData builder;
    builder.setSymmetricAlg(static_cast<int>(ctx->nSymAlg), static_cast<int>(ctx->nSymMode));
    // The builder wraps for option 0 and writes the bare form otherwise.
    builder.addOption(nOption == 0 ? 1 : 0);
    builder.setSessionKey(*ctx->pSessionKey, *ctx->pSessionIv);
    builder.setContentType(qx::oid::kData);
    builder.setToBeEncryptData(bytesOf(pContent));
    ByteString out = builder.makeEncryptedData();
    // makeEncryptedData returns the message itself, so a failure shows only in the builder's error
    // code, which has to be tested before out is used.
    if (builder.getErrorCode() != 0)
        return call.failWith(__LINE__, qxtk::QXTK_ERR_CMS_ENC_DATA, qxtk::kMsgCmsEncDataFailed, chainOf(builder));
    unsigned int rc = call.setOutput(__LINE__, out, pEncryptedData, "encryptedData");
    if (rc != QXTK_OK) return rc;
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), lengthInt(out), "(OUT) EncryptedData");
    return call.finish(__LINE__);
}

// Opens an EncryptedData with the key given by the caller, not with the one in the context.
// Algorithm, mode and IV are read from the message and stored with the key as the new session key,
// so a reply can be made with QXTK_CMS_MakeEncryptedData straight away.
unsigned int QXTK_CMS_ProcessEncryptedData(void* hCtx, BINSTR* pKey, BINSTR* pEncryptedData, BINSTR* pData) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CMS_ProcessEncryptedData", __FILE__, __LINE__);
    if (!hasData(pKey)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgSymKeyMissing);
    if (!hasData(pEncryptedData)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgDecryptInputMissing);
    if (!pData) return call.nullOutput(__LINE__, "pData");
    ByteString message = bytesOf(pEncryptedData), key = bytesOf(pKey), emptyIv;
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), lengthInt(message), "(IN) EncryptedData");
    PEncryptedDataProcess proc;
    // The IV is handed over empty because an EncryptedData carries it in its algorithm parameters.
    // The one that belongs to the message is read back with getSessionKey after parsing.
    proc.setSessionKey(key, emptyIv);
    const int prc = proc.parseEncryptedData(message);
    // 17 is the parser's step that decrypts the content.
    if (prc == 17 || prc == 0x100b)
        return call.failWith(__LINE__, QXTK_ERR_DECRYPT, qxtk::kMsgDecryptFailed, chainOf(proc));
    if (prc != 0)
        return call.failWith(__LINE__, qxtk::QXTK_ERR_CMS_BAD_ENC_DATA, qxtk::kMsgCmsBadEncData, chainOf(proc));
    // The session key is stored before the output is written, so a failure
    // leaves the caller's record as it was.
    int alg = 0, mode = 0;
    ByteString k, iv;
    proc.getSessionKey(&alg, &mode, &k, &iv);
    // As in keepSessionKey, a mode of 0 is stored as 4 and an empty IV as a null pointer, so the
    // stored state passes the readiness test of a later encryption.
    unsigned int rc = qxtk::setSessionKeyAndIV(ctx, call.func(), alg, mode == 0 ? 4 : mode, k.getBuffer(),
                                               lengthInt(k), iv.isEmpty() ? nullptr : iv.getBuffer(), lengthInt(iv));
    if (rc != QXTK_OK) return rc;
    rc = call.setOutput(__LINE__, proc.getContent(), pData, "data");
    if (rc != QXTK_OK) return rc;
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), pData->length, "(OUT) Content");
    return call.finish(__LINE__);
}

// Verifies a SignedData and leaves a record of its signers in the context for the signer getters.
// pData is the output for the content, or with option 0x04 the input that was signed. A message
// whose signature fails is still recorded and its content still written, so the return code must
// be checked before the content is relied on.
unsigned int QXTK_CMS_ProcessSignedData(void* hCtx, int nOption, BINSTR* pSignedData, BINSTR* pData,
                                        int* pSignerCertCnt) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CMS_ProcessSignedData", __FILE__, __LINE__);
    const char* func = call.func();
    if (!hasData(pSignedData)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgCmsSignedDataMissing);
    if (!pData) return call.nullOutput(__LINE__, "pData");
    if (!pSignerCertCnt) return call.nullOutput(__LINE__, "pSignerCertCnt");
    const bool detached = (nOption & 0x04) != 0;
    // For a detached message the content cannot come from the message, so without it there would
    // be nothing to verify against.
    if (detached && !hasData(pData)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgCmsContentMissing);
    ByteString message = bytesOf(pSignedData);
    Log(ctx, "INFO", __FILE__, __LINE__, func, "(IN) Option = %x", static_cast<unsigned int>(nOption));
    LogSize(ctx, "INFO", __FILE__, __LINE__, func, lengthInt(message), "(IN) SignedData");
    Log(ctx, "EXAM", __FILE__, __LINE__, func, "%s", "===================================================");
    Log(ctx, "EXAM", __FILE__, __LINE__, func, "%s", " +- SignedData \xb0\xcb\xc1\xf5 ");  // 검증
    Log(ctx, "EXAM", __FILE__, __LINE__, func, "%s", "===================================================");

    // A failure before the new record is complete leaves no record: the
    // getters must not name the signers of an earlier message.
    delete ctx->pSignerInfos;
    ctx->pSignerInfos = nullptr;

    PSignedDataProcess proc;
    // The outside content has to be in place before parsing, because parseSignedData also checks
    // the signatures and would otherwise have no data to digest.
    if (detached) {
        ByteString content = bytesOf(pData);
        LogSize(ctx, "INFO", __FILE__, __LINE__, func, lengthInt(content), "(IN) Content");
        proc.setContent(content);
    }
    const int prc = proc.parseSignedData(message, true);
    // A wrong signature is remembered and reported at the very end. The caller can then still
    // fetch the certificate and time of the signer whose signature did not hold. Every other
    // parser error ends the call here, with the record already cleared.
    bool signatureFailed = false;
    if (prc == PSignedDataProcess::NO_SIGNER_CERT) return call.fail(__LINE__, qxtk::QXTK_ERR_CMS_NO_SIGNER_CERT, qxtk::kMsgCmsNoSignerCert);
    if (prc == PSignedDataProcess::SIGNATURE_FAILED)
        signatureFailed = true;
    else if (prc != 0)
        return call.failWith(__LINE__, qxtk::QXTK_ERR_CMS_BAD_SIGNED_DATA, qxtk::kMsgCmsBadSignedData, chainOf(proc));

    const int count = proc.getSignerCertCnt();
    *pSignerCertCnt = count;
    if (count == 0) return call.fail(__LINE__, qxtk::QXTK_ERR_CMS_NO_SIGNER_CERT, qxtk::kMsgCmsNoSignerCert);
    Log(ctx, "INFO", __FILE__, __LINE__, func, "SignerCnt = %d", count);

    // The record is a list of lists: one encoded entry for each signer in message order, so that
    // the index given to the getters is the signer's position. It is built completely in locals
    // before the context sees it.
    PPlainText record;
    for (int i = 0; i < count; ++i) {
        PPlainText entry;
        ByteString cert = proc.getSignerCert(i);
        // An error code alone does not end the call: after a failed signature one may still be set
        // although the certificate can be read. Only an error together with an empty certificate
        // counts as a failure.
        if (proc.getErrorCode() != 0 && cert.isEmpty())
            return call.failWith(__LINE__, qxtk::QXTK_ERR_CMS_BAD_SIGNED_DATA, qxtk::kMsgCmsBadSignedData, chainOf(proc));
        long t = 0;
        if (proc.getSigningTime(i, &t) != 0)
            return call.failWith(__LINE__, qxtk::QXTK_ERR_CMS_BAD_SIGNED_DATA, qxtk::kMsgCmsBadSignedData, chainOf(proc));
        // The local-time text is produced now and stored beside the number, so the getter only
        // copies it. A time of 0 is stored as an empty text.
        const std::string local = qxtk::localTimeText(t);
        // The order of these fields is the format that GetSignerCert reads by position:
        // certificate, seconds, text and, for the first signer only, the CA set. A new field can
        // only go at the end of that order.
        entry.add(cert);
        entry.add(t);
        entry.add(local.c_str());
        if (i == 0) {
            ByteString others;
            const int crc = proc.getCaPubs(&others);
            // Code 5 is let through like success, and others is added as it stands. GetSignerCert
            // answers an empty set with the no-such-data code, so a message need not bring CA
            // certificates to be processed.
            if (crc != 0 && crc != 5)
                return call.failWith(__LINE__, qxtk::QXTK_ERR_CMS_BAD_SIGNED_DATA, qxtk::kMsgCmsBadSignedData,
                                     chainOf(proc));
            entry.add(others);
        }
        ByteString der;
        unsigned int rc = qxtk::encodeList(ctx, func, __LINE__, entry, &der);
        if (rc != QXTK_OK) return rc;
        record.add(der);
    }
    ByteString recordDer;
    unsigned int rc = qxtk::encodeList(ctx, func, __LINE__, record, &recordDer);
    if (rc != QXTK_OK) return rc;
    // The context gets its record only when every signer has been read and encoded. The pointer
    // was cleared earlier, so an allocation failure here leaves no record behind.
    ctx->pSignerInfos = new (std::nothrow) ByteString();
    if (!ctx->pSignerInfos) {
        ByteString text;
        text.format2K(qxtk::kMsgNoMemory, "pApiCtx->pSignerInfos");
        return call.fail(__LINE__, QXTK_ERR_NO_MEMORY, static_cast<char*>(text));
    }
    ctx->pSignerInfos->swap(recordDer);

    // With a detached message pData is the caller's input and is left alone. Otherwise the content
    // is written even when the signature has failed.
    if (!detached) {
        ByteString content;
        proc.getTobeSignedData(&content);
        rc = call.setOutput(__LINE__, content, pData, "pData");
        if (rc != QXTK_OK) return rc;
        LogSize(ctx, "INFO", __FILE__, __LINE__, func, lengthInt(content), "(OUT) Content");
    }
    // Reported last, after record and content are in place. The getters therefore work after this
    // error, unlike after the other failures of this call, most of which leave no record.
    if (signatureFailed) return call.fail(__LINE__, QXTK_ERR_VERIFY, qxtk::kMsgVerifyFailed);
    return call.finish(__LINE__);
}

unsigned int QXTK_CMS_VerifyData(void* hCtx, int nOption, BINSTR* pSignedData, BINSTR* pData, int* pSignerCertCnt) {
    return QXTK_CMS_ProcessSignedData(hCtx, nOption, pSignedData, pData, pSignerCertCnt);
}

unsigned int QXTK_CMS_GetSignerCert(void* hCtx, int nIndex, BINSTR* pSignerCert, char* szSignTime) {
    return qxtk::GetSignerCert(hCtx, nIndex, pSignerCert, szSignTime, nullptr);
}

// Returns the time as a number instead of text. The shared body insists on a text buffer for
// signers, and this local one has room for the 15 bytes it may write. For an index of 256 or more
// *pSignTime is not written.
unsigned int QXTK_CMS_GetSignerCert1(void* hCtx, int nIndex, BINSTR* pSignerCert, long* pSignTime) {
    char text[20] = {0};
    return qxtk::GetSignerCert(hCtx, nIndex, pSignerCert, text, pSignTime);
}

// Opens an envelope with the own certificate and private key and returns the content. The order is
// decrypt, store the session key, write the output, so an error at any step returns before the
// content is reported.
unsigned int QXTK_CMS_ProcessEnvelopedData(void* hCtx, BINSTR* pCert, BINSTR* pPriKey, BINSTR* pEnvelopedData,
                                           BINSTR* pData) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CMS_ProcessEnvelopedData", __FILE__, __LINE__);
    const char* func = call.func();
    if (!hasData(pCert)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgCertMissing);
    if (!hasData(pPriKey)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgPriKeyMissing);
    if (!hasData(pEnvelopedData)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgCmsEnvDataMissing);
    if (!pData) return call.nullOutput(__LINE__, "pData");
    ByteString cert = bytesOf(pCert), key = bytesOf(pPriKey), message = bytesOf(pEnvelopedData), content;
    Logh(ctx, "INFO", __FILE__, __LINE__, func, &cert, "(IN) MyCert");
    LogSize(ctx, "INFO", __FILE__, __LINE__, func, lengthInt(message), "(IN) EnvData");
    PEnvelopedDataProcess proc;
    unsigned int rc = qxtk::openEnvelope(ctx, func, proc, cert, key, message, false, &content);
    if (rc != QXTK_OK) return rc;
    int alg = 0, mode = 0;
    ByteString k, iv;
    // Algorithm, mode, key and IV of the opened message become the context's session key. That
    // lets the receiver answer under the same key with option 0x40 and no new key exchange.
    proc.getSymmetricKey(&alg, &mode, &k, &iv);
    rc = qxtk::keepSessionKey(ctx, func, alg, mode, k, iv);
    if (rc != QXTK_OK) return rc;
    rc = call.setOutput(__LINE__, content, pData, "pData");
    if (rc != QXTK_OK) return rc;
    LogSize(ctx, "INFO", __FILE__, __LINE__, func, lengthInt(content), "(OUT) Content");
    return call.finish(__LINE__);
}

unsigned int QXTK_CMS_DecryptData(void* hCtx, BINSTR* pCert, BINSTR* pPriKey, BINSTR* pEnvelopedData,
                                  BINSTR* pData) {
    return QXTK_CMS_ProcessEnvelopedData(hCtx, pCert, pPriKey, pEnvelopedData, pData);
}

// Opens either form of signed-and-enveloped data and returns the content with the certificate of
// the first signer. The form is chosen by bit 0x01 alone. Neither output is changed unless
// decryption, verification and the copying of both results have succeeded.
unsigned int QXTK_CMS_ProcessSignedAndEnvData(void* hCtx, int nOption, BINSTR* pCert, BINSTR* pPriKey,
                                              BINSTR* pSignedAndEnvData, BINSTR* pData, BINSTR* pSignerCert) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CMS_ProcessSignedAndEnvData", __FILE__, __LINE__);
    const char* func = call.func();
    if (!hasData(pCert)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgCmsRecipCertMissing);
    if (!hasData(pPriKey)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgCmsRecipKeyMissing);
    if (!hasData(pSignedAndEnvData)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgCmsSignEnvMissing);
    if (!pData) return call.nullOutput(__LINE__, "pData");
    if (!pSignerCert) return call.nullOutput(__LINE__, "pSignerCert");
    ByteString cert = bytesOf(pCert), key = bytesOf(pPriKey), message = bytesOf(pSignedAndEnvData);
    ByteString content, signer, k, iv;
    int alg = 0, mode = 0;
    unsigned int rc;
    if (nOption & 0x01) {
        Log(ctx, "INFO", __FILE__, __LINE__, func, "PKCS7 Format");
        Logh(ctx, "INFO", __FILE__, __LINE__, func, &cert, "(IN) MyCert");
        LogSize(ctx, "INFO", __FILE__, __LINE__, func, lengthInt(message), "(IN) SignedAndEnvData");
        PSignedAndEnvelopedDataProcess proc;
        // Certificate and key must be known to the parser first, since it needs them to recover
        // the content key while it walks through the message.
        if (proc.setReceiverInfo(cert, key) != 0)
            return call.failWith(__LINE__, QXTK_ERR_BAD_CERT, qxtk::kMsgBadCertificate, chainOf(proc));
        if (proc.parseSignedAndEnvelopedData(message, false) != 0)
            return call.failWith(__LINE__, qxtk::QXTK_ERR_CMS_BAD_SIGN_ENV, qxtk::kMsgCmsBadSignEnv, chainOf(proc));
        // A message without a usable signer certificate is refused even though it could be
        // decrypted, because the caller is promised both content and signer.
        if (proc.getSignerCertCnt() <= 0 || proc.getSignerCert(0, &signer) != 0 || signer.isEmpty())
            return call.fail(__LINE__, qxtk::QXTK_ERR_CMS_NO_SIGNER_CERT, qxtk::kMsgCmsNoSignerCert);
        proc.takeContent(&content);
        proc.getSymmetricKey(&alg, &mode, &k, &iv);
    } else {
        Log(ctx, "INFO", __FILE__, __LINE__, func, "RFC Format");
        Logh(ctx, "INFO", __FILE__, __LINE__, func, &cert, "(IN) MyCert");
        LogSize(ctx, "INFO", __FILE__, __LINE__, func, lengthInt(message), "(IN) EnvData");
        PEnvelopedDataProcess env;
        ByteString inner;
        // The check for SignedData is switched on here, so an envelope of plain data fails at this
        // point and does not reach the signature parser as garbage.
        rc = qxtk::openEnvelope(ctx, func, env, cert, key, message, true, &inner);
        if (rc != QXTK_OK) return rc;
        // A SignedData sent with an OCTET STRING tag is read as the SEQUENCE.
        if (!inner.isEmpty() && inner.getBuffer()[0] == 0x04) inner.setAt(0, 0x30);
        PSignedDataProcess proc;
        const int prc = proc.parseSignedData(inner, true);
        if (prc == PSignedDataProcess::NO_SIGNER_CERT) return call.fail(__LINE__, qxtk::QXTK_ERR_CMS_NO_SIGNER_CERT, qxtk::kMsgCmsNoSignerCert);
        // A failed signature is not set apart here as it is in QXTK_CMS_ProcessSignedData: every
        // nonzero code ends the call, and no content is returned for a message that does not
        // verify.
        if (prc != 0)
            return call.failWith(__LINE__, qxtk::QXTK_ERR_CMS_BAD_SIGNED_DATA, qxtk::kMsgCmsBadSignedData, chainOf(proc));
        if (proc.getSignerCertCnt() == 0) return call.fail(__LINE__, qxtk::QXTK_ERR_CMS_NO_SIGNER_CERT, qxtk::kMsgCmsNoSignerCert);
        signer = proc.getSignerCert(0);
        if (signer.isEmpty()) return call.fail(__LINE__, qxtk::QXTK_ERR_CMS_NO_SIGNER_CERT, qxtk::kMsgCmsNoSignerCert);
        proc.getTobeSignedData(&content);
        // The session key belongs to the outer envelope, so it is asked from env; the SignedData
        // inside has none. Both branches then meet at one place that stores it.
        env.getSymmetricKey(&alg, &mode, &k, &iv);
    }
    rc = qxtk::keepSessionKey(ctx, func, alg, mode, k, iv);
    if (rc != QXTK_OK) return rc;
    // Both outputs or neither: the content is written only once the signer
    // certificate can be written too.
    BINSTR dataOut = {nullptr, 0}, signerOut = {nullptr, 0};
    rc = call.setOutput(__LINE__, content, &dataOut, "data");
    // The second output is attempted only if the first succeeded. When it fails, the first is
    // freed again, and the caller's two records still hold their old values.
    if (rc == QXTK_OK) rc = call.setOutput(__LINE__, signer, &signerOut, "signerCert");
    if (rc != QXTK_OK) {
        QXTK_BINSTR_Delete(&dataOut);
        return rc;
    }
    // The old buffers are released before the records are overwritten, so both records must be
    // empty or hold a buffer from this API on entry. Ownership of the new buffers passes to the
    // caller with the assignments below, which is why the locals are not freed.
    QXTK_BINSTR_Delete(pData);
    QXTK_BINSTR_Delete(pSignerCert);
    *pData = dataOut;
    *pSignerCert = signerOut;
    Logh(ctx, "INFO", __FILE__, __LINE__, func, &signer, "(OUT) SignerCert");
    LogSize(ctx, "INFO", __FILE__, __LINE__, func, lengthInt(content), "(OUT) Content");
    return call.finish(__LINE__);
}

unsigned int QXTK_CMS_VerifyAndDecData(void* hCtx, int nOption, BINSTR* pCert, BINSTR* pPriKey,
                                       BINSTR* pSignedAndEnvData, BINSTR* pData, BINSTR* pSignerCert) {
    return QXTK_CMS_ProcessSignedAndEnvData(hCtx, nOption, pCert, pPriKey, pSignedAndEnvData, pData, pSignerCert);
}

// Counts the recipients of an envelope without needing a key and stores how each is identified. It
// has to be called before QXTK_CMS_GetEnvDataRecipInfo, which reads only this stored list and does
// not take the message again.
unsigned int QXTK_CMS_GetEnvDataRecipCnt(void* hCtx, BINSTR* pEnvelopedData, int* pCnt) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CMS_GetEnvDataRecipCnt", __FILE__, __LINE__);
    const char* func = call.func();
    if (!hasData(pEnvelopedData)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgCmsEnvDataMissing);
    if (!pCnt) return call.nullOutput(__LINE__, "pCnt");
    ByteString message = bytesOf(pEnvelopedData);
    LogSize(ctx, "INFO", __FILE__, __LINE__, func, lengthInt(message), "(IN) EnvData");
    PEnvelopedDataProcess proc;
    int count = 0;
    // This call reads the message into proc; the queries by index in the loop below depend on it
    // having succeeded.
    if (proc.getRecipientCnt(message, &count) != 0)
        return call.failWith(__LINE__, qxtk::QXTK_ERR_CMS_BAD_ENV_DATA, qxtk::kMsgCmsBadEnvData, chainOf(proc));
    Log(ctx, "INFO", __FILE__, __LINE__, func, "(OUT) Recipient Count = %d", count);
    PPlainText record;
    for (int i = 0; i < count; ++i) {
        int type = 0;
        PPlainText entry;
        if (proc.getRecipientInfoType(i, &type) != 0)
            return call.failWith(__LINE__, qxtk::QXTK_ERR_CMS_BAD_ENV_DATA, qxtk::kMsgCmsBadEnvData, chainOf(proc));
        // The number of fields is what later tells the two kinds apart: issuer and serial number
        // make an entry of two, a key identifier an entry of one. The type itself is not stored,
        // so each kind has to keep its field count.
        if (type == 1) {
            ByteString issuer, serial;
            if (proc.getRecipientInfo_ktri_IssAndSerialNum(i, &issuer, &serial, true) != 0)
                return call.failWith(__LINE__, qxtk::QXTK_ERR_CMS_BAD_ENV_DATA, qxtk::kMsgCmsBadEnvData,
                                     chainOf(proc));
            entry.add(issuer);
            entry.add(serial);
        } else {
            ByteString keyId;
            if (proc.getRecipientInfo_ktri_SubjectKeyID(i, &keyId) != 0)
                return call.failWith(__LINE__, qxtk::QXTK_ERR_CMS_BAD_ENV_DATA, qxtk::kMsgCmsBadEnvData,
                                     chainOf(proc));
            entry.add(keyId);
        }
        ByteString der;
        unsigned int rc = qxtk::encodeList(ctx, func, __LINE__, entry, &der);
        if (rc != QXTK_OK) return rc;
        if (record.add(der) != 0) {
            ByteString text;
            text.format2K(qxtk::kMsgNoMemory, "recipient");
            return call.failWith(__LINE__, QXTK_ERR_NO_MEMORY, static_cast<char*>(text),
                                 chainOf(record));
        }
    }
    ByteString recordDer;
    unsigned int rc = qxtk::encodeList(ctx, func, __LINE__, record, &recordDer);
    if (rc != QXTK_OK) return rc;
    // An existing object is reused and only its bytes are exchanged. Until this point the list of
    // an earlier message stays in place, so a failed call does not disturb it; *pCnt is written
    // last for the same reason.
    if (!ctx->pRecipInfos) ctx->pRecipInfos = new (std::nothrow) ByteString();
    if (!ctx->pRecipInfos) {
        ByteString text;
        text.format2K(qxtk::kMsgNoMemory, "pApiCtx->pRecipInfos");
        return call.fail(__LINE__, QXTK_ERR_NO_MEMORY, static_cast<char*>(text));
    }
    ctx->pRecipInfos->swap(recordDer);
    *pCnt = count;
    return call.finish(__LINE__);
}

// Returns one recipient as texts, with the index counting from 0 in message order. nBufLen is the
// size of each of the three buffers, so all of them must be at least that large. The serial number
// and key identifier come out as lower-case hex, the issuer as stored.
unsigned int QXTK_CMS_GetEnvDataRecipInfo(void* hCtx, int nIndex, int nBufLen, char* pszIssuerName,
                                          char* pszSerialNum, char* pszSubjectKeyID) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CMS_GetEnvDataRecipInfo", __FILE__, __LINE__);
    const char* func = call.func();
    if (!ctx->pRecipInfos) return call.fail(__LINE__, qxtk::QXTK_ERR_CMS_NO_RECIP_INFO, qxtk::kMsgCmsNoRecipInfo);
    if (!pszIssuerName) return call.nullOutput(__LINE__, "pszIssuerName");
    if (!pszSerialNum) return call.nullOutput(__LINE__, "pszSerialNum");
    if (!pszSubjectKeyID) return call.nullOutput(__LINE__, "pszSubjectKeyID");
    if (nIndex < 0) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgCmsNegativeIndex);
    Log(ctx, "INFO", __FILE__, __LINE__, func, "(IN) Index = %d", nIndex);
    PPlainText record;
    if (record.fromASN1Object(*ctx->pRecipInfos) != 0)
        return call.failWith(__LINE__, qxtk::QXTK_ERR_CMS_BAD_RECIP_INFOS, qxtk::kMsgCmsBadRecipInfos, chainOf(record));
    const int n = record.count();
    if (nIndex >= n) {
        ByteString text;
        text.format2K(qxtk::kMsgCmsIndexBeyond, "\xbc\xf6\xbd\xc5\xc0\xda \xc1\xa4\xba\xb8 \xc1\xfd\xc7\xd5", n,
                      "\xbc\xf6\xbd\xc5\xc0\xda \xc1\xa4\xba\xb8", nIndex, "\xbc\xf6\xbd\xc5\xc0\xda \xc1\xa4\xba\xb8");
        return call.fail(__LINE__, qxtk::QXTK_ERR_OBJECT_INDEX, static_cast<char*>(text));
    }
    PPlainText entry;
    ByteString item = record.get(nIndex);
    if (entry.fromASN1Object(item) != 0)
        return call.failWith(__LINE__, qxtk::QXTK_ERR_CMS_BAD_RECIP_INFOS, qxtk::kMsgCmsBadRecipInfos, chainOf(entry));
    // A negative length is treated as 0. Nothing is cleared then, and every copy below is refused,
    // since each text needs at least one byte for its terminator.
    const size_t size = nBufLen > 0 ? static_cast<size_t>(nBufLen) : 0;
    // All three buffers are cleared in full, so the fields that do not apply to this recipient
    // read as empty strings. A caller can tell the kind of identifier from which of them is
    // filled.
    memset(pszIssuerName, 0, size);
    memset(pszSerialNum, 0, size);
    memset(pszSubjectKeyID, 0, size);
    // The size reported includes the terminator, so the caller can allocate exactly that number
    // and call again. A serial number of two bytes, for example, needs 2 * 2 + 1 = 5.
    auto tooSmall = [&](int line, const char* name, size_t needed) {
        ByteString text;
        text.format2K(qxtk::kMsgCmsBufferShort, name, static_cast<int>(needed));
        return call.fail(line, QXTK_ERR_BUFFER_TOO_SMALL, static_cast<char*>(text));
    };
    if (entry.count() >= 2) {
        ByteString issuer = entry.get(0);
        const std::string serial = qxtk::toHex(entry.get(1));
        const size_t issuerNeed = static_cast<size_t>(issuer.getLength()) + 1;
        // Both sizes are tested before either text is copied, so a buffer that is too small never
        // leaves the issuer without its serial number.
        if (issuerNeed > size) return tooSmall(__LINE__, "pszIssuerName", issuerNeed);
        if (serial.size() + 1 > size) return tooSmall(__LINE__, "pszSerialNum", serial.size() + 1);
        // The issuer is copied without a terminator; the one extra byte counted in issuerNeed is
        // still zero from the clearing above and ends the string.
        memcpy(pszIssuerName, issuer.getBuffer(), static_cast<size_t>(issuer.getLength()));
        memcpy(pszSerialNum, serial.c_str(), serial.size() + 1);
        Log(ctx, "INFO", __FILE__, __LINE__, func, "(OUT) Issuer = %s, SerialNum = %s", pszIssuerName, pszSerialNum);
    } else {
        // An entry without any field gives an empty identifier and not an error. The remaining
        // case is the single field stored for a key identifier.
        const std::string ski = entry.count() == 1 ? qxtk::toHex(entry.get(0)) : std::string();
        if (ski.size() + 1 > size) return tooSmall(__LINE__, "pszSubjectKeyID", ski.size() + 1);
        memcpy(pszSubjectKeyID, ski.c_str(), ski.size() + 1);
        Log(ctx, "INFO", __FILE__, __LINE__, func, "(OUT) SKI = %s", pszSubjectKeyID);
    }
    return call.finish(__LINE__);
}

// First of two steps for a signature made outside this library. It returns the bytes to be signed
// and keeps the half-finished message in the context, where QXTK_CMS_ComposeSignedData picks it
// up. Of the option bits only 0x01, 0x02 and 0x08 have an effect here.
unsigned int QXTK_CMS_MakeTBSData(void* hCtx, int nOption, BINSTR* pSignerCert, BINSTR* pContent,
                                  char* pszSignTime, BINSTR* pTBSData) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CMS_MakeTBSData", __FILE__, __LINE__);
    const char* func = call.func();
    if (!hasData(pSignerCert)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgCmsSignerCertMissing);
    if (!pTBSData) return call.nullOutput(__LINE__, "pTBSData");
    // The context has room for one pending message, so starting a new one discards an earlier one
    // that was never composed. Two signatures cannot be prepared side by side in the same context.
    qxtk::releaseCmsState(ctx);
    PSignedData* builder = new (std::nothrow) PSignedData();
    if (!builder) {
        ByteString text;
        text.format2K(qxtk::kMsgNoMemory, "pCtx->pSignedData");
        return call.fail(__LINE__, QXTK_ERR_NO_MEMORY, static_cast<char*>(text));
    }
    // The context owns the builder from here on, so the early returns below need no delete. It is
    // freed by the next releaseCmsState.
    ctx->pSignedData = builder;
    const bool hasTime = pszSignTime && *pszSignTime;
    ByteString cert = bytesOf(pSignerCert), content = bytesOf(pContent);
    Log(ctx, "INFO", __FILE__, __LINE__, func, "(IN) Option = %x, SignTime = %s", static_cast<unsigned int>(nOption),
        hasTime ? pszSignTime : "NULL");
    LogSize(ctx, "INFO", __FILE__, __LINE__, func, lengthInt(content), "(IN) Content");
    Logh(ctx, "INFO", __FILE__, __LINE__, func, &cert, "(IN) SignerCert");
    if (nOption & 0x02) builder->addOption(PSignedData::OPT_CONTENT_INFO);
    if (nOption & 0x01) builder->addOption(PSignedData::OPT_PKCS7);
    if (ctx->ucOption & QXTK_OPT_RSA_PSS) builder->addOption(PSignedData::OPT_RSA_PSS);
    builder->setTobeSignedData(content, qx::oid::kData);
    long t = 0;
    unsigned int rc;
    if (hasTime) {
        rc = qxtk::str2Time(ctx, func, pszSignTime, &t);
        if (rc != QXTK_OK) return rc;
    }
    const time_t tt = static_cast<time_t>(t);
    builder->setSignedTime(&tt);
    if (nOption & 0x08) {
        ByteString caPubs, cacheKey;
        int source = 0;
        rc = qxtk::readCaPubs(ctx, func, 0, cert, &caPubs, &source, &cacheKey);
        if (rc != QXTK_OK) return rc;
        // The CA certificates have to go in during this step, because the second step takes only
        // the signature and offers no way to add anything else.
        if (builder->addCaPubs(caPubs) != 0)
            return call.failWith(__LINE__, qxtk::QXTK_ERR_CMS_SIGNED_DATA, qxtk::kMsgCmsSignedDataFailed,
                                 static_cast<char*>(builder->getErrorInfo()));
    }
    // The hash is derived from the signer's certificate, as in makeSignedData. The outside signer
    // has to use the same one, or the signature will not match the message composed later.
    int hash = 0;
    rc = qxtk::getHashAlgFromSignAlgo(ctx, func, cert, &hash);
    if (rc != QXTK_OK) return rc;
    ByteString tbs;
    if (builder->getTBSData(cert, &tbs, hash) != 0)
        return call.failWith(__LINE__, qxtk::QXTK_ERR_CMS_TBS, qxtk::kMsgCmsSignedDataFailed,
                             static_cast<char*>(builder->getErrorInfo()));
    rc = call.setOutput(__LINE__, tbs, pTBSData, "pTBSData");
    if (rc != QXTK_OK) return rc;
    Logh(ctx, "INFO", __FILE__, __LINE__, func, &tbs, "(OUT) TBSData");
    return call.finish(__LINE__);
}

// Second step: joins the outside signature with the message that QXTK_CMS_MakeTBSData prepared in
// the same context. The signature must cover exactly the bytes returned there. No certificate or
// content is passed again, since the builder still holds them.
unsigned int QXTK_CMS_ComposeSignedData(void* hCtx, BINSTR* pSignature, BINSTR* pSignedData) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CMS_ComposeSignedData", __FILE__, __LINE__);
    const char* func = call.func();
    if (!hasData(pSignature)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgSignatureMissing);
    if (!pSignedData) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgCmsSignedDataMissing);
    PSignedData* builder = static_cast<PSignedData*>(ctx->pSignedData);
    // Without a first step there is no message to complete. The builder is not released after
    // success; it stays in the context until the next first step replaces it.
    if (!builder) return call.fail(__LINE__, qxtk::QXTK_ERR_CMS_TBS_FIRST, qxtk::kMsgCmsTbsFirst);
    ByteString signature = bytesOf(pSignature), out;
    Logh(ctx, "INFO", __FILE__, __LINE__, func, &signature, "(IN) Signature");
    if (builder->composeSignedData(signature, &out) != 0)
        return call.failWith(__LINE__, qxtk::QXTK_ERR_CMS_TBS, qxtk::kMsgCmsSignedDataFailed,
                             static_cast<char*>(builder->getErrorInfo()));
    unsigned int rc = call.setOutput(__LINE__, out, pSignedData, "pSignedData");
    if (rc != QXTK_OK) return rc;
    LogSize(ctx, "INFO", __FILE__, __LINE__, func, lengthInt(out), "(OUT) SignedData");
    return call.finish(__LINE__);
}

// Adds an attribute to a finished message and writes the result back to the same record. Unsigned
// attributes are not covered by the signature in CMS, so neither a private key nor a new signature
// is needed.
unsigned int QXTK_CMS_AddUnsignedAttr(void* hCtx, char* pszOid, BINSTR* pValue, BINSTR* pSignedData) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CMS_AddUnsignedAttr", __FILE__, __LINE__);
    const char* func = call.func();
    if (!pszOid || !*pszOid) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgCmsAttrTypeMissing);
    if (!hasData(pValue)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgCmsAttrValueMissing);
    if (!hasData(pSignedData)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgCmsSignedDataMissing);
    ByteString message = bytesOf(pSignedData), value = bytesOf(pValue), out;
    PSignedData builder;
    // The new message is requested with the ContentInfo wrapper regardless of any caller setting,
    // as this export has no option parameter.
    builder.addOption(PSignedData::OPT_CONTENT_INFO);
    // The existing message is loaded first, because the attribute is added to what the builder
    // holds. Null is passed for the content, since nothing is digested or signed in this call.
    if (builder.setSignedData(message, nullptr) != 0)
        return call.failWith(__LINE__, qxtk::QXTK_ERR_CMS_BAD_SIGNED_DATA, qxtk::kMsgCmsBadAddSignerMsg, chainOf(builder));
    if (builder.addUnsignedAttribute(pszOid, value, 2) != 0)
        return call.failWith(__LINE__, qxtk::QXTK_ERR_CMS_SIGNED_DATA, qxtk::kMsgCmsSignedDataFailed,
                             chainOf(builder));
    if (builder.makeSignedData(&out) != 0)
        return call.failWith(__LINE__, qxtk::QXTK_ERR_CMS_SIGNED_DATA, qxtk::kMsgCmsSignedDataFailed,
                             chainOf(builder));
    LogSize(ctx, "INFO", __FILE__, __LINE__, func, lengthInt(out), "(OUT) SignedData");
    unsigned int rc = call.setOutput(__LINE__, out, pSignedData, "pSignedData");
    if (rc != QXTK_OK) return rc;
    return call.finish(__LINE__);
}

// The file forms accept any argument list after the context and read none of it, so existing
// callers still link and get a stored error. Short names such as QXTK_CMS_SignFile pass the name
// of the long form, and the failure is recorded under that name, as with the working exports
// above.
unsigned int QXTK_CMS_MakeSignedData_File(void* hCtx, ...) {
    return notOffered(hCtx, "QXTK_CMS_MakeSignedData_File");
}
unsigned int QXTK_CMS_SignFile(void* hCtx, ...) { return notOffered(hCtx, "QXTK_CMS_MakeSignedData_File"); }
unsigned int QXTK_CMS_MakeSignedData_WithContent_File(void* hCtx, ...) {
    return notOffered(hCtx, "QXTK_CMS_MakeSignedData_WithContent_File");
}
unsigned int QXTK_CMS_SignFile_WithContent(void* hCtx, ...) {
    return notOffered(hCtx, "QXTK_CMS_MakeSignedData_WithContent_File");
}
unsigned int QXTK_CMS_ProcessSignedData_File(void* hCtx, ...) {
    return notOffered(hCtx, "QXTK_CMS_ProcessSignedData_File");
}
unsigned int QXTK_CMS_VerifyFile(void* hCtx, ...) { return notOffered(hCtx, "QXTK_CMS_ProcessSignedData_File"); }
unsigned int QXTK_CMS_ProcessSignedData_File2(void* hCtx, ...) {
    return notOffered(hCtx, "QXTK_CMS_ProcessSignedData_File2");
}
unsigned int QXTK_CMS_ProcessSignedData_WithContent_File(void* hCtx, ...) {
    return notOffered(hCtx, "QXTK_CMS_ProcessSignedData_WithContent_File");
}
unsigned int QXTK_CMS_VerifyFile_WithContent(void* hCtx, ...) {
    return notOffered(hCtx, "QXTK_CMS_ProcessSignedData_WithContent_File");
}
// Unlike QXTK_CMS_VerifyFile_WithContent, this one has no long form to stand for and reports under
// its own name.
unsigned int QXTK_CMS_VerifyFile_WithContent2(void* hCtx, ...) {
    return notOffered(hCtx, "QXTK_CMS_VerifyFile_WithContent2");
}
unsigned int QXTK_CMS_MakeEnvelopedData_File(void* hCtx, ...) {
    return notOffered(hCtx, "QXTK_CMS_MakeEnvelopedData_File");
}
unsigned int QXTK_CMS_EncryptFile(void* hCtx, ...) { return notOffered(hCtx, "QXTK_CMS_MakeEnvelopedData_File"); }
unsigned int QXTK_CMS_MakeEnvelopedData_WithContent_File(void* hCtx, ...) {
    return notOffered(hCtx, "QXTK_CMS_MakeEnvelopedData_WithContent_File");
}
unsigned int QXTK_CMS_EncryptFile_WithContent(void* hCtx, ...) {
    return notOffered(hCtx, "QXTK_CMS_MakeEnvelopedData_WithContent_File");
}
unsigned int QXTK_CMS_ProcessEnvelopedData_File(void* hCtx, ...) {
    return notOffered(hCtx, "QXTK_CMS_ProcessEnvelopedData_File");
}
unsigned int QXTK_CMS_DecryptFile(void* hCtx, ...) {
    return notOffered(hCtx, "QXTK_CMS_ProcessEnvelopedData_File");
}
unsigned int QXTK_CMS_ProcessEnvelopedData_WithContent_File(void* hCtx, ...) {
    return notOffered(hCtx, "QXTK_CMS_ProcessEnvelopedData_WithContent_File");
}
unsigned int QXTK_CMS_DecryptFile_WithContent(void* hCtx, ...) {
    return notOffered(hCtx, "QXTK_CMS_ProcessEnvelopedData_WithContent_File");
}

}  // extern "C"
