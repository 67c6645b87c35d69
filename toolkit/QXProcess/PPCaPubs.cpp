/*
 * Parses, builds, re-encodes and sorts a set of CA certificates. Two stores back the reads:
 * m_pCaPubs, filled by parseCaPubs and addCaCert, and m_pCaPubsInfo, filled by sortingCaPubs from
 * its own argument. m_bSorted decides which one getCertCount and getCert use: a successful sort
 * switches them to the ordered chain, a successful parse switches them back. getCaPubs encodes the
 * held set whatever that flag says. The sort first collects names and public keys for the whole
 * set, then grows the chain downwards from a root by name match and signature check.
 */
#include "PPCaPubs.h"

#include <new>
#include <utility>

#include "PAlgorithmUtil.h"
#include "PPublicKey.h"
#include "RCertificate.h"
#include "RPCaPubs.h"
#include "RSubjectPublicKeyInfo.h"
#include "RTBSCertificate.h"
#include "UDNSettings.h"

using B514Q::ByteString;

namespace {
const char kFirstParse[] = "First use parseCaPubs.";
const char kFirstSort[] = "First use sortingCaPubs.";
}  // namespace

PPCaPubs::PPCaPubs() : m_nCertCnt(0), m_bSorted(false), m_pCaPubsInfo(nullptr), m_pCaPubs(nullptr) {
    m_pszClassName = "PPCaPubs";
}

PPCaPubs::~PPCaPubs() {
    delete m_pCaPubsInfo;  // the byte strings wipe themselves
    delete m_pCaPubs;
}

int PPCaPubs::parseCaPubs(ByteString& bsCaPubs) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseCaPubs", kLastEntered);
    if (!m_pCaPubs) {
        m_pCaPubs = new (std::nothrow) RPCaPubs();
        if (!m_pCaPubs) return fail("m_pCaPubs", 1, "The memory allocation is failed.");
    }
    // On failure the flag below keeps its value, so a sorted chain from an earlier call stays
    // readable after a parse that did not succeed.
    if (m_pCaPubs->fromASN1Object(bsCaPubs) != 0) return fail("m_pCaPubs", 2, m_pCaPubs->getErrorInfo());
    m_bSorted = false;
    return 0;
}

int PPCaPubs::addCaCert(ByteString& bsCert) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addCaCert", kLastEntered);
    if (!m_pCaPubs) {
        m_pCaPubs = new (std::nothrow) RPCaPubs();
        if (!m_pCaPubs) return fail("m_pCaPubs", 1, "The memory allocation is failed.");
    }
    RCertificate cert;
    // The certificate is parsed before it is added, so octets that do not decode give code 2 and
    // never reach the held set.
    if (cert.fromASN1Object(bsCert) != 0) return fail("cert", 2, cert.getErrorInfo());
    if (m_pCaPubs->add(&cert) != 0) return fail("m_pCaPubs", 3, m_pCaPubs->getErrorInfo());
    return 0;
}

ByteString& PPCaPubs::getCaPubs() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getCaPubs", kLastEntered);
    // m_bsOutput also carries the result of getCert, so the reference returned here shows other
    // content after the next call of either method. Take a copy to keep it.
    m_bsOutput.empty();
    if (!m_pCaPubs) {
        failAndSetErrorCode("m_pCaPubs", 2, kFirstParse);
        return m_bsOutput;
    }
    ByteString& der = m_pCaPubs->toASN1Object();
    if (m_pCaPubs->getErrorCode() != 0) {
        failAndSetErrorCode("m_pCaPubs", 1, m_pCaPubs->getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput = der;
    return m_bsOutput;
}

int PPCaPubs::getCertCount() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getCertCount", kLastEntered);
    if (m_bSorted) {
        if (!m_pCaPubsInfo) {
            fail("m_pCaPubsInfo", 1, kFirstSort);
            return 0;
        }
        return m_nCertCnt;
    }
    if (!m_pCaPubs) {
        fail("m_pCaPubs", 2, kFirstParse);
        return 0;
    }
    return m_pCaPubs->count();
}

ByteString& PPCaPubs::getCert(int nIndex) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getCert", kLastEntered);
    m_bsOutput.empty();
    if (m_bSorted && !m_pCaPubsInfo) {
        failAndSetErrorCode("m_pCaPubsInfo", 1, kFirstSort);
        return m_bsOutput;
    }
    if (!m_bSorted && !m_pCaPubs) {
        failAndSetErrorCode("m_pCaPubs", 2, kFirstParse);
        return m_bsOutput;
    }
    // After a sort the limit is the chain length, not the vector's size: certificates that did not
    // fit the chain remain behind it in the vector and cannot be reached by index.
    const int count = m_bSorted ? m_nCertCnt : m_pCaPubs->count();
    if (nIndex < 0 || nIndex >= count) {
        ByteString msg;
        msg.format2K("The index(%d) is out of range: there are %d certificates.", nIndex, count);
        failAndSetErrorCode("nIndex", 3, msg);
        return m_bsOutput;
    }
    if (m_bSorted) {
        m_bsOutput = (*m_pCaPubsInfo)[static_cast<size_t>(nIndex)].bsCert;
        return m_bsOutput;
    }
    unsigned char* p = nullptr;
    int len = 0;
    if (m_pCaPubs->get(nIndex, &p, &len) != 0) {
        failAndSetErrorCode("m_pCaPubs", 3, m_pCaPubs->getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput.setBuffer(p, len);
    return m_bsOutput;
}

int PPCaPubs::sortingCaPubs(ByteString& bsCaPubs) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "sortingCaPubs", kLastEntered);
    RPCaPubs caPubs;
    // Parsing goes into a local object and comes before the old table is deleted, so undecodable
    // input leaves an earlier sorted result untouched, and the held set is not changed by a sort.
    if (caPubs.fromASN1Object(bsCaPubs) != 0) return fail("caPubs", 1, caPubs.getErrorInfo());
    delete m_pCaPubsInfo;
    m_pCaPubsInfo = nullptr;
    m_nCertCnt = 0;
    const int count = caPubs.count();
    if (count == 0) return fail("m_nCertCnt", 2, "CAPubs have not certificates.");
    m_pCaPubsInfo = new (std::nothrow) std::vector<CAPUBS_INFO>();
    if (!m_pCaPubsInfo) return fail("m_pCaPubsInfo", 3, "The memory allocation is failed.");
    m_pCaPubsInfo->resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        unsigned char* p = nullptr;
        int len = 0;
        if (caPubs.get(i, &p, &len) != 0) return fail("caPubs", 4, caPubs.getErrorInfo());
        (*m_pCaPubsInfo)[static_cast<size_t>(i)].bsCert.setBuffer(p, len);
    }
    // The nested call changes the current function name, hence the reenter on both paths. The
    // inner text is copied first so that what is passed to fail does not depend on the object's
    // own error text.
    if (getIssuerAndSubjectDN(count) != 0) {
        funcScope.reenter();
        ByteString inner = getErrorInfo();
        return fail("this", 5, inner);
    }
    funcScope.reenter();
    std::vector<CAPUBS_INFO>& info = *m_pCaPubsInfo;
    int root = -1;
    // The root is the first certificate whose issuer and subject strings are equal. Without one
    // there is no place to start and the sort ends with code 6.
    for (int i = 0; i < count && root < 0; ++i)
        if (info[static_cast<size_t>(i)].bsIssuerDN == info[static_cast<size_t>(i)].bsSubjectDN) root = i;
    if (root < 0) return fail("bExistRoot", 6, "CaPubs does not have Root certificate.");
    changePosition(0, root);
    m_nCertCnt = 1;
    // Slots 0 to k-1 are the finished chain and the search runs over the rest. For input leaf, CA,
    // root: the root is found at 2 and swapped to 0, giving root, CA, leaf; k=1 finds the CA in
    // place, k=2 the leaf, and the count ends at 3.
    for (int k = 1; k < count; ++k) {
        CAPUBS_INFO& parent = info[static_cast<size_t>(k - 1)];
        int found = -1;
        for (int j = k; j < count && found < 0; ++j) {
            CAPUBS_INFO& child = info[static_cast<size_t>(j)];
            // The name comparison stands first because it is cheap, while the signature check
            // parses the certificate again. Both are needed: two CAs may carry the same name with
            // different keys.
            if (child.bsIssuerDN == parent.bsSubjectDN && isValidSignature(child.bsCert, parent.bsSubjectPublicKeyInfo))
                found = j;
        }
        // No child for the last link ends the chain without an error. Of two certificates issued
        // by one parent the first found is followed, and the other stays outside the count.
        if (found < 0) break;
        changePosition(k, found);
        ++m_nCertCnt;
    }
    m_bSorted = true;
    return 0;
}

bool PPCaPubs::isValidSignature(ByteString& bsCert, ByteString& bsPubKeyInfo) {
    RCertificate cert;
    if (cert.fromASN1Object(bsCert) != 0) return false;
    // the signature covers the TBSCertificate as it was received
    ByteString& tbs = cert.getOrgTBSCertificate();
    if (tbs.getLength() == 0) return false;
    PAlgorithmUtil algUtil;
    int hashAlg = 0;
    // The hash is taken from the signature algorithm named inside the TBSCertificate. One that the
    // utility cannot map makes the certificate count as not verified.
    if (algUtil.getHashAlgFromSignAlg(cert.getTBSCertificate()->getSignature(), &hashAlg) != 0) return false;
    ByteString signature = cert.getSignature();
    if (cert.getErrorCode() != 0) return false;
    PPublicKey publicKey;
    return publicKey.verifySignature(bsPubKeyInfo, tbs, signature, hashAlg, 0) == 0;
}

int PPCaPubs::getIssuerAndSubjectDN(int nCount) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getIssuerAndSubjectDN", kLastEntered);
    // Nothing to fill counts as success. A count above the table's size is cut down to it, so the
    // loop cannot run past the vector.
    if (nCount < 1 || !m_pCaPubsInfo) return 0;
    const int n = nCount < static_cast<int>(m_pCaPubsInfo->size()) ? nCount : static_cast<int>(m_pCaPubsInfo->size());
    for (int i = 0; i < n; ++i) {
        CAPUBS_INFO& e = (*m_pCaPubsInfo)[static_cast<size_t>(i)];
        RCertificate cert;
        if (cert.fromASN1Object(e.bsCert) != 0) return fail("cert", 1, cert.getErrorInfo());
        RTBSCertificate* tbs = cert.getTBSCertificate();
        if (UDNSettings::RDN2Str(tbs->getIssuer(), &e.bsIssuerDN) != 0) {
            return fail("UDNSettings", 2, "Make DN String is failed.");
        }
        if (UDNSettings::RDN2Str(tbs->getSubject(), &e.bsSubjectDN) != 0) {
            return fail("UDNSettings", 3, "Make DN String is failed.");
        }
        e.bsSubjectPublicKeyInfo = tbs->getSubjectPublicKeyInfo()->toASN1Object();
        // An empty key encoding is refused here, since isValidSignature later needs it to check
        // this certificate's children.
        if (tbs->getSubjectPublicKeyInfo()->getErrorCode() != 0 || e.bsSubjectPublicKeyInfo.getLength() == 0) {
            return fail("pPubKeyInfo", 4, tbs->getSubjectPublicKeyInfo()->getErrorInfo());
        }
    }
    return 0;
}

void PPCaPubs::changePosition(int a, int b) {
    if (!m_pCaPubsInfo || a == b) return;
    const int n = static_cast<int>(m_pCaPubsInfo->size());
    // Positions outside the table are ignored silently. The swap exchanges contents, so a
    // reference to a slot then sees the other certificate.
    if (a < 0 || b < 0 || a >= n || b >= n) return;
    std::swap((*m_pCaPubsInfo)[static_cast<size_t>(a)], (*m_pCaPubsInfo)[static_cast<size_t>(b)]);
}
