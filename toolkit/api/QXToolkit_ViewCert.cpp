// QXTK_UNI_ViewCert: a DER certificate rendered section by section into one
// text that reaches the caller only when the whole certificate rendered.
// Titles and the values composed here end with a line feed; the extension
// formatters separate their own lines with CR LF.
#include "QXToolkit_ViewCert.h"

#include <cstring>
#include <ctime>

#include "ObjectIdentifiers.h"
#include "PAuthKeyIdentUtil.h"
#include "PAuthorityInfoAccess.h"
#include "PBasicConstraintsUtil.h"
#include "PCRLDistPointsUtil.h"
#include "PCertUtil.h"
#include "PExtKeyUsageUtil.h"
#include "PIssAltNameUtil.h"
#include "PKeyUsageUtil.h"
#include "PNameConstraintsUtil.h"
#include "PPolicyConstraintsUtil.h"
#include "PPolicyMappingsUtil.h"
#include "PPolicyUtil.h"
#include "PSubAltNameUtil.h"
#include "QXToolkit.h"
#include "QXToolkitContext.h"
#include "QXToolkitMessages.h"
#include "QXToolkit_Cert.h"
#include "QXToolkit_Log.h"

using B514Q::ByteString;

namespace {

const char kFunc[] = "QXTK_UNI_ViewCert";

unsigned int badCert(QXTOOLKIT_CTX* ctx, int line, ProcessBase& failed) {
    return qxtk::fail(ctx, kFunc, line, QXTK_ERR_BAD_CERT, qxtk::kMsgBadCertificate, qxtk::chainOf(failed));
}

unsigned int badCert(QXTOOLKIT_CTX* ctx, int line, const char* why) {
    return qxtk::fail(ctx, kFunc, line, QXTK_ERR_BAD_CERT, qxtk::kMsgBadCertificate, why);
}

void line(ByteString* text, const char* value) {
    *text += value;
    *text += "\n";
}

void section(ByteString* text, const char* title, ByteString& value) {
    line(text, title);
    line(text, static_cast<char*>(value));
}

bool localText(long t, ByteString* out) {
    time_t tt = static_cast<time_t>(t);
    struct tm tmv;
    char buf[64];
    if (!localtime_r(&tt, &tmv) || std::strftime(buf, sizeof buf, qxtk::kViewTimeFormat, &tmv) == 0) return false;
    *out = buf;
    return true;
}

struct CurveName {
    const char* oid;
    const char* name;
};
const CurveName kCurveNames[] = {
    {qx::oid::kPrime256v1, "P-256"}, {qx::oid::kSecp384r1, "P-384"},  {qx::oid::kSecp521r1, "P-521"},
    {qx::oid::kSect163k1, "WTLS 3"}, {qx::oid::kC2pnb163v1, "WTLS 5"}, {qx::oid::kSecp160r1, "WTLS 7"},
};

// The key line of the public-key section: "RSA (<bits> Bit)", "ECC (<curve>)",
// "KCDSA (<bits of p> Bit)" or "KCDSA1 (...)". 0, or 1500 stored.
unsigned int keyLine(QXTOOLKIT_CTX* ctx, PCertUtil& reader, ByteString* out) {
    ByteString spki = reader.getSubjectPublicKeyInfo();
    if (reader.getErrorCode() != 0) return badCert(ctx, __LINE__, reader);
    qxtk::KeyShape shape;
    ByteString chain;
    if (qxtk::keyShape(spki, &shape, &chain) != 0) return badCert(ctx, __LINE__, static_cast<char*>(chain));
    switch (shape.kind) {
        case qxtk::KeyShape::kRsa: out->format2K("RSA (%ld Bit)", shape.octets * 8); return 0;
        case qxtk::KeyShape::kKcdsa:
            out->format2K("%s (%ld Bit)", shape.oid == qx::oid::kKcdsa ? "KCDSA" : "KCDSA1", shape.octets * 8);
            return 0;
        case qxtk::KeyShape::kEc: {
            const char* name = static_cast<char*>(shape.curve);
            for (const CurveName& c : kCurveNames)
                if (shape.curve == c.oid) name = c.name;
            out->format2K("ECC (%s)", name);
            return 0;
        }
        case qxtk::KeyShape::kOther: break;
    }
    ByteString why;
    why.format2K("The public key algorithm(%s) is not supported.", static_cast<char*>(shape.oid));
    return badCert(ctx, __LINE__, static_cast<char*>(why));
}

// One extension section through a formatter that writes its text: nothing
// when the extension is absent, 1500 when its formatter fails.
template <class F, class Call>
unsigned int extSection(QXTOOLKIT_CTX* ctx, ByteString& value, const char* title, ByteString* text, Call call) {
    if (value.getLength() == 0) return 0;
    F formatter;
    ByteString shown;
    if (call(formatter, value, &shown) != 0) return badCert(ctx, __LINE__, formatter);
    section(text, title, shown);
    return 0;
}

}  // namespace

void StringConvert(ByteString& in, ByteString* out, int width) {
    ByteString grouped;
    const long n = in.getLength();
    const unsigned char* p = in.getBuffer();
    for (long i = 0; i < n; ++i) {
        if (i != 0 && i % 4 == 0) grouped += ' ';
        if (width > 0 && i != 0 && i % width == 0) grouped += '\n';
        grouped += static_cast<char>(p[i]);
    }
    *out = grouped;
}

unsigned int showWTLSCert(QXTOOLKIT_CTX* ctx, ByteString&, ByteString*) {
    return qxtk::fail(ctx, kFunc, __LINE__, QXTK_ERR_NOT_SUPPORTED, qxtk::kMsgNotSupported);
}

namespace {

// Version, serial number, signature algorithm, issuer, validity, subject.
unsigned int basicSections(QXTOOLKIT_CTX* ctx, PCertUtil& reader, ByteString* text) {
    ByteString value;

    value.format2K("V%d", reader.getVersion() + 1);
    section(text, qxtk::kViewVersion, value);

    value = reader.getSerialNumber(true);
    if (reader.getErrorCode() != 0) return badCert(ctx, __LINE__, reader);
    value = value.bin2str();
    section(text, qxtk::kViewSerial, value);

    ByteString name;
    reader.getCertSignatureAlgorithmValue(&name);
    if (reader.getErrorCode() != 0) return badCert(ctx, __LINE__, reader);
    section(text, qxtk::kViewSignAlg, name);

    value = reader.getIssuerDN();
    if (reader.getErrorCode() != 0) return badCert(ctx, __LINE__, reader);
    section(text, qxtk::kViewIssuer, value);

    if (!localText(reader.getValidityBefore(), &value)) return badCert(ctx, __LINE__, "notBefore");
    section(text, qxtk::kViewNotBefore, value);
    if (!localText(reader.getValidityAfter(), &value)) return badCert(ctx, __LINE__, "notAfter");
    section(text, qxtk::kViewNotAfter, value);

    value = reader.getSubjectDN();
    if (reader.getErrorCode() != 0) return badCert(ctx, __LINE__, reader);
    section(text, qxtk::kViewSubject, value);
    return 0;
}

// The public key: its kind and size, then its bits in hex.
unsigned int keySection(QXTOOLKIT_CTX* ctx, PCertUtil& reader, ByteString* text) {
    ByteString keyText;
    const unsigned int rc = keyLine(ctx, reader, &keyText);
    if (rc != 0) return rc;
    ByteString key = reader.getSubjectPublicKey();
    if (reader.getErrorCode() != 0) return badCert(ctx, __LINE__, reader);
    ByteString keyHex = key.bin2str();
    StringConvert(keyHex, &keyHex, 60);
    line(text, qxtk::kViewPublicKey);
    line(text, static_cast<char*>(keyText));
    line(text, static_cast<char*>(keyHex));
    return 0;
}

// The extensions about keys and names: key identifiers, alternative names,
// CRL distribution points, key usage, basic constraints.
unsigned int keyExtensionSections(QXTOOLKIT_CTX* ctx, PCertUtil& reader, ByteString* text) {
    ByteString value;
    ByteString ext = reader.getAuthorityKeyIdentifier();
    unsigned int rc = extSection<PAuthKeyIdentUtil>(ctx, ext, qxtk::kViewAki, text, [](PAuthKeyIdentUtil& f, ByteString& v,
                                                                          ByteString* t) {
        return f.parseAuthorityKeyIdentifer(v, t);
    });
    if (rc != 0) return rc;

    ext = reader.get_SubjectKeyIdentifier_value();
    if (ext.getLength() != 0) {
        value = ext.bin2str();
        section(text, qxtk::kViewSki, value);
    }

    ext = reader.getSubjectAltNames();
    rc = extSection<PSubAltNameUtil>(ctx, ext, qxtk::kViewSubAltName, text,
                                     [](PSubAltNameUtil& f, ByteString& v, ByteString* t) {
                                         return f.parseSubjectAlternativeName(v, t);
                                     });
    if (rc != 0) return rc;

    ext = reader.getIssuerAltNames();
    rc = extSection<PIssAltNameUtil>(ctx, ext, qxtk::kViewIssAltName, text,
                                     [](PIssAltNameUtil& f, ByteString& v, ByteString* t) {
                                         return f.parseIssuerAlternativeName(v, t);
                                     });
    if (rc != 0) return rc;

    ext = reader.getCRLDistributionPoints();
    rc = extSection<PCRLDistPointsUtil>(ctx, ext, qxtk::kViewCrlDp, text,
                                        [](PCRLDistPointsUtil& f, ByteString& v, ByteString* t) {
                                            return f.parseCRLDistributionPoint(v, t);
                                        });
    if (rc != 0) return rc;

    ext = reader.get_KeyUsage_value(nullptr);
    if (ext.getLength() != 0) {
        PKeyUsageUtil keyUsage;
        keyUsage.parseKeyUsage(ext, &value);
        section(text, qxtk::kViewKeyUsage, value);
    }

    ext = reader.getBasicConstraints();
    rc = extSection<PBasicConstraintsUtil>(ctx, ext, qxtk::kViewBasicConstraints, text,
                                           [](PBasicConstraintsUtil& f, ByteString& v, ByteString* t) {
                                               return f.parseBasicConstraints(v, t, false);
                                           });
    if (rc != 0) return rc;
    return 0;
}

// The extensions about the path: name and policy constraints, extended key
// usage, policy mappings and policies, information access, inhibitAnyPolicy,
// freshest CRL.
unsigned int pathExtensionSections(QXTOOLKIT_CTX* ctx, PCertUtil& reader, ByteString* text) {
    ByteString value;
    ByteString ext = reader.getNameConstraints();
    unsigned int rc = extSection<PNameConstraintsUtil>(ctx, ext, qxtk::kViewNameConstraints, text,
                                          [](PNameConstraintsUtil& f, ByteString& v, ByteString* t) {
                                              return f.parseNameConstraints(v, t);
                                          });
    if (rc != 0) return rc;

    ext = reader.getploicyConstraints();
    rc = extSection<PPolicyConstraintsUtil>(ctx, ext, qxtk::kViewPolicyConstraints, text,
                                            [](PPolicyConstraintsUtil& f, ByteString& v, ByteString* t) {
                                                return f.parsePolicyConstraints(v, t);
                                            });
    if (rc != 0) return rc;

    ext = reader.getExtendedKeyUsage();
    rc = extSection<PExtKeyUsageUtil>(ctx, ext, qxtk::kViewExtKeyUsage, text,
                                      [](PExtKeyUsageUtil& f, ByteString& v, ByteString* t) {
                                          return f.parseExtKeyUsage(v, t);
                                      });
    if (rc != 0) return rc;

    ext = reader.getploicyMapping();
    rc = extSection<PPolicyMappingsUtil>(ctx, ext, qxtk::kViewPolicyMappings, text,
                                         [](PPolicyMappingsUtil& f, ByteString& v, ByteString* t) {
                                             return f.parsePolicymapping(v, t);
                                         });
    if (rc != 0) return rc;

    ext = reader.getCertPolicy();
    if (ext.getLength() != 0) {
        PPolicyUtil policy;
        if (policy.parseCertificatePolicies(ext, '.') != 0) return badCert(ctx, __LINE__, policy);
        line(text, qxtk::kViewCertPolicy);
        ByteString& shown = policy.getDisplayMessage();
        if (shown.getLength() != 0) line(text, static_cast<char*>(shown));
    }

    ext = reader.getAuthorityInformationAccess();
    rc = extSection<PAuthorityInfoAccess>(ctx, ext, qxtk::kViewAia, text,
                                          [](PAuthorityInfoAccess& f, ByteString& v, ByteString* t) {
                                              return f.parseAuthorityInfoAccess(v, t);
                                          });
    if (rc != 0) return rc;

    int skipCerts = 0;
    ext = reader.getInhibitAnyPolicy(&skipCerts);
    if (ext.getLength() != 0 || reader.getErrorCode() == 2) {
        if (reader.getErrorCode() != 0) return badCert(ctx, __LINE__, reader);
        value.format2K("%d", skipCerts);
        section(text, qxtk::kViewInhibitAnyPolicy, value);
    }

    ext = reader.getFreshestCRL();
    rc = extSection<PCRLDistPointsUtil>(ctx, ext, qxtk::kViewFreshestCrl, text,
                                        [](PCRLDistPointsUtil& f, ByteString& v, ByteString* t) {
                                            return f.parseCRLDistributionPoint(v, t);
                                        });
    if (rc != 0) return rc;

    // Subject information access has the syntax of authority information
    // access and is shown the same way.
    ext = reader.getSubjectInfoAccess();
    return extSection<PAuthorityInfoAccess>(ctx, ext, qxtk::kViewSia, text,
                                            [](PAuthorityInfoAccess& f, ByteString& v, ByteString* t) {
                                                return f.parseAuthorityInfoAccess(v, t);
                                            });
}

}  // namespace

unsigned int showX509Cert(QXTOOLKIT_CTX* ctx, ByteString& cert, ByteString* text) {
    PCertUtil reader;
    if (reader.parseCertificate(cert) != 0) return badCert(ctx, __LINE__, reader);
    unsigned int rc = basicSections(ctx, reader, text);
    if (rc == 0) rc = keySection(ctx, reader, text);
    // Extensions, each only when present.
    if (rc == 0) rc = keyExtensionSections(ctx, reader, text);
    if (rc == 0) rc = pathExtensionSections(ctx, reader, text);
    return rc;
}

extern "C" unsigned int QXTK_UNI_ViewCert(void* hCtx, BINSTR* pCert, int bufLen, char* pszDisplay) {
    QXTOOLKIT_CTX* ctx = qxtk::context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    qxtk::ApiCall call(ctx, kFunc, __FILE__, __LINE__);
    if (!qxtk::hasData(pCert)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgCertMissing);
    if (!pszDisplay) return call.nullOutput(__LINE__, "pszDisplay");
    ByteString cert(pCert->data, pCert->length);
    ByteString text;
    unsigned int rc = 0;
    switch (pCert->data[0]) {
        case 0x30: rc = showX509Cert(ctx, cert, &text); break;
        case 0x01: rc = showWTLSCert(ctx, cert, &text); break;
        default: return call.fail(__LINE__, QXTK_ERR_UNKNOWN_CERT_KIND, qxtk::kMsgUnknownCertKind);
    }
    if (rc != 0) return rc;
    rc = qxtk::putText(call, __LINE__, text, text.getLength() + 1, bufLen, pszDisplay, "pszDisplay");
    return rc != 0 ? rc : call.finish(__LINE__);
}
