/*
 * Builds a chain of X.509 certificates and validates it from the root down, after the RFC 3280
 * path validation algorithm. composeCertPath searches a CA bundle for issuers, or
 * setComposedCertPath takes an ordered list; both leave the root at index 0 and the certificate in
 * question last. verifyCert then runs initialization on the root, basicCertProcess and
 * prepareForTheNextCert on each intermediate, and basicCertProcess and wrapUp on the last. These
 * steps share m_nIndex, the working key and issuer name, the policy counters and tree, and the
 * name constraints. Whether the root is a trust anchor is answered separately by trustRootCert.
 */
#include "PRFC3280_PathValidation.h"

#include <cctype>
#include <cstring>

#include "ASN1BitString.h"
#include "ASN1IA5String.h"
#include "ASN1Integer.h"
#include "ASN1ObjectIdentifier.h"
#include "ASN1OctetString.h"
#include "ASN1Sequence.h"
#include "ASN1Set.h"
#include "CertExtensionIds.h"
#include "ObjectIdentifiers.h"
#include "PPublicKey.h"
#include "PValidPolicyTree.h"
#include "QXAlgo.h"
#include "QXHash.h"
#include "RAccessDescription.h"
#include "RAuthorityInfoAccessSyntax.h"
#include "RAuthorityKeyIdentifier.h"
#include "RBasicConstraints.h"
#include "RCertificate.h"
#include "RCertificatePolicies.h"
#include "RExtKeyUsageSyntax.h"
#include "RExtension.h"
#include "RGeneralName.h"
#include "RGeneralNames.h"
#include "RGeneralSubtree.h"
#include "RGeneralSubtrees.h"
#include "RNameConstraints.h"
#include "RPCaPubs.h"
#include "RPolicyConstraints.h"
#include "RPolicyInformation.h"
#include "RPolicyMappings.h"
#include "RRDNSequence.h"
#include "RRelativeDistinguishedName.h"
#include "RAttributeTypeAndValue.h"
#include "UDNSettings.h"
#include "UDatePlus.h"
#include "ULog.h"

namespace {

using namespace qx::certext;

const char kNoPath[] = "First, Compose Cert path";

// Log and user texts (code page 949).
//  + AKI, SKI를 이용한 발급자 확인하여 인증서 경로 구축
const char kLogCompose[] = " + AKI, SKI\xb8\xa6 \xc0\xcc\xbf\xeb\xc7\xd1 \xb9\xdf\xb1\xde\xc0\xda \xc8\xae\xc0\xce\xc7\xcf\xbf\xa9 \xc0\xce\xc1\xf5\xbc\xad \xb0\xe6\xb7\xce \xb1\xb8\xc3\xe0";
//   + AKI의 IssuerName과 발급자 인증서의 발급자 이름 비교
const char kLogAkiIssuerName[] = "  + AKI\xc0\xc7 IssuerName\xb0\xfa \xb9\xdf\xb1\xde\xc0\xda \xc0\xce\xc1\xf5\xbc\xad\xc0\xc7 \xb9\xdf\xb1\xde\xc0\xda \xc0\xcc\xb8\xa7 \xba\xf1\xb1\xb3";
//   + AKI의 SerialNum과 발급자 인증서의 일련번호 비교
const char kLogAkiSerial[] = "  + AKI\xc0\xc7 SerialNum\xb0\xfa \xb9\xdf\xb1\xde\xc0\xda \xc0\xce\xc1\xf5\xbc\xad\xc0\xc7 \xc0\xcf\xb7\xc3\xb9\xf8\xc8\xa3 \xba\xf1\xb1\xb3";
//   + AKI의 KeyID와 발급자 인증서의 SKI값 비교
const char kLogAkiKeyId[] = "  + AKI\xc0\xc7 KeyID\xbf\xcd \xb9\xdf\xb1\xde\xc0\xda \xc0\xce\xc1\xf5\xbc\xad\xc0\xc7 SKI\xb0\xaa \xba\xf1\xb1\xb3";
//   +- 서명 검증
const char kLogSignature[] = "  +- \xbc\xad\xb8\xed \xb0\xcb\xc1\xf5";
//   +- 하위인증서의 발급자 필드와 상위인증서의 소유자 필드를 확인
const char kLogNameChain[] = "  +- \xc7\xcf\xc0\xa7\xc0\xce\xc1\xf5\xbc\xad\xc0\xc7 \xb9\xdf\xb1\xde\xc0\xda \xc7\xca\xb5\xe5\xbf\xcd \xbb\xf3\xc0\xa7\xc0\xce\xc1\xf5\xbc\xad\xc0\xc7 \xbc\xd2\xc0\xaf\xc0\xda \xc7\xca\xb5\xe5\xb8\xa6 \xc8\xae\xc0\xce";
//    +- 유효한 정책 트리가 NULL이 아님을 확인 ...
const char kLogTreeNotNull[] = "   +- \xc0\xaf\xc8\xbf\xc7\xd1 \xc1\xa4\xc3\xa5 \xc6\xae\xb8\xae\xb0\xa1 NULL\xc0\xcc \xbe\xc6\xb4\xd4\xc0\xbb \xc8\xae\xc0\xce ...";
//   +- 사용자 초기 입력 정책(IPS)와의 Inersection ...
const char kLogIntersect[] = "  +- \xbb\xe7\xbf\xeb\xc0\xda \xc3\xca\xb1\xe2 \xc0\xd4\xb7\xc2 \xc1\xa4\xc3\xa5(IPS)\xbf\xcd\xc0\xc7 Inersection ...";
//   +- 유효기간 확인
const char kLogValidity[] = "  +- \xc0\xaf\xc8\xbf\xb1\xe2\xb0\xa3 \xc8\xae\xc0\xce";
//     +- 시작일자 : %s < 현재시간 : %s < 만료일자 : %s
const char kLogValidityRange[] = "    +- \xbd\xc3\xc0\xdb\xc0\xcf\xc0\xda : %s < \xc7\xf6\xc0\xe7\xbd\xc3\xb0\xa3 : %s < \xb8\xb8\xb7\xe1\xc0\xcf\xc0\xda : %s";
//   +- 기본 제한 확장 필드 검증
const char kLogBasicConsts[] = "  +- \xb1\xe2\xba\xbb \xc1\xa6\xc7\xd1 \xc8\xae\xc0\xe5 \xc7\xca\xb5\xe5 \xb0\xcb\xc1\xf5";
//    +- 인증 경로 길이 제한 : %d
const char kLogPathLen[] = "   +- \xc0\xce\xc1\xf5 \xb0\xe6\xb7\xce \xb1\xe6\xc0\xcc \xc1\xa6\xc7\xd1 : %d";
//   +- 키용도 검증
const char kLogKeyUsage[] = "  +- \xc5\xb0\xbf\xeb\xb5\xb5 \xb0\xcb\xc1\xf5";
//   +- 인증서 발급 권한 검증
const char kLogCertSign[] = "  +- \xc0\xce\xc1\xf5\xbc\xad \xb9\xdf\xb1\xde \xb1\xc7\xc7\xd1 \xb0\xcb\xc1\xf5";
//   +- 확장 키용도 검증
const char kLogExtKeyUsage[] = "  +- \xc8\xae\xc0\xe5 \xc5\xb0\xbf\xeb\xb5\xb5 \xb0\xcb\xc1\xf5";
//    +- 시점확인서버용 (id_kp_timeStamping)
const char kLogTimeStamping[] = "   +- \xbd\xc3\xc1\xa1\xc8\xae\xc0\xce\xbc\xad\xb9\xf6\xbf\xeb (id_kp_timeStamping)";
//    +- OCSP서버용 (id_kp_OCSPSigning)
const char kLogOCSPSigning[] = "   +- OCSP\xbc\xad\xb9\xf6\xbf\xeb (id_kp_OCSPSigning)";
//   +- 인증서 정책 처리
const char kLogPolicies[] = "  +- \xc0\xce\xc1\xf5\xbc\xad \xc1\xa4\xc3\xa5 \xc3\xb3\xb8\xae";
//    +- 정책 노드 생성 : %s
const char kLogPolicyNodes[] = "   +- \xc1\xa4\xc3\xa5 \xb3\xeb\xb5\xe5 \xbb\xfd\xbc\xba : %s";
//    +- 자식 노드가 없는 부모 노드 삭제 ...
const char kLogPrune[] = "   +- \xc0\xda\xbd\xc4 \xb3\xeb\xb5\xe5\xb0\xa1 \xbe\xf8\xb4\xc2 \xba\xce\xb8\xf0 \xb3\xeb\xb5\xe5 \xbb\xe8\xc1\xa6 ...";
// 허용되지 않는 인증서 정책의 인증서입니다.
const char kUserPolicy[] = "\xc7\xe3\xbf\xeb\xb5\xc7\xc1\xf6 \xbe\xca\xb4\xc2 \xc0\xce\xc1\xf5\xbc\xad \xc1\xa4\xc3\xa5\xc0\xc7 \xc0\xce\xc1\xf5\xbc\xad\xc0\xd4\xb4\xcf\xb4\xd9.";
// 인증서 유효기간 오류 : 발급자의 인증서 만료날짜보다 이후인 하위 인증서가 있습니다.
const char kUserIssuerNotAfter[] = "\xc0\xce\xc1\xf5\xbc\xad \xc0\xaf\xc8\xbf\xb1\xe2\xb0\xa3 \xbf\xc0\xb7\xf9 : \xb9\xdf\xb1\xde\xc0\xda\xc0\xc7 \xc0\xce\xc1\xf5\xbc\xad \xb8\xb8\xb7\xe1\xb3\xaf\xc2\xa5\xba\xb8\xb4\xd9 \xc0\xcc\xc8\xc4\xc0\xce \xc7\xcf\xc0\xa7 \xc0\xce\xc1\xf5\xbc\xad\xb0\xa1 \xc0\xd6\xbd\xc0\xb4\xcf\xb4\xd9.";
// 아직 유효하지 않은 발급자 인증서가 있습니다.
const char kUserCANotYet[] = "\xbe\xc6\xc1\xf7 \xc0\xaf\xc8\xbf\xc7\xcf\xc1\xf6 \xbe\xca\xc0\xba \xb9\xdf\xb1\xde\xc0\xda \xc0\xce\xc1\xf5\xbc\xad\xb0\xa1 \xc0\xd6\xbd\xc0\xb4\xcf\xb4\xd9.";
// 아직 유효하지 않은 인증서입니다.
const char kUserEENotYet[] = "\xbe\xc6\xc1\xf7 \xc0\xaf\xc8\xbf\xc7\xcf\xc1\xf6 \xbe\xca\xc0\xba \xc0\xce\xc1\xf5\xbc\xad\xc0\xd4\xb4\xcf\xb4\xd9.";
// 만료된 발급자 인증서가 있습니다.
const char kUserCAExpired[] = "\xb8\xb8\xb7\xe1\xb5\xc8 \xb9\xdf\xb1\xde\xc0\xda \xc0\xce\xc1\xf5\xbc\xad\xb0\xa1 \xc0\xd6\xbd\xc0\xb4\xcf\xb4\xd9.";
// 만료된 인증서입니다.
const char kUserEEExpired[] = "\xb8\xb8\xb7\xe1\xb5\xc8 \xc0\xce\xc1\xf5\xbc\xad\xc0\xd4\xb4\xcf\xb4\xd9.";
// 서명용 인증서가 아닙니다.
const char kUserNotSign[] = "\xbc\xad\xb8\xed\xbf\xeb \xc0\xce\xc1\xf5\xbc\xad\xb0\xa1 \xbe\xc6\xb4\xd5\xb4\xcf\xb4\xd9.";
// 암호화용 인증서가 아닙니다.
const char kUserNotKM[] = "\xbe\xcf\xc8\xa3\xc8\xad\xbf\xeb \xc0\xce\xc1\xf5\xbc\xad\xb0\xa1 \xbe\xc6\xb4\xd5\xb4\xcf\xb4\xd9.";
// CRL을 발급할 수 없는 발급자 인증서 입니다.
const char kUserNoCRLSign[] = "CRL\xc0\xbb \xb9\xdf\xb1\xde\xc7\xd2 \xbc\xf6 \xbe\xf8\xb4\xc2 \xb9\xdf\xb1\xde\xc0\xda \xc0\xce\xc1\xf5\xbc\xad \xc0\xd4\xb4\xcf\xb4\xd9.";
// 인증서를 발급할 수 없는 발급자 인증서가 있습니다.
const char kUserNoCertSign[] = "\xc0\xce\xc1\xf5\xbc\xad\xb8\xa6 \xb9\xdf\xb1\xde\xc7\xd2 \xbc\xf6 \xbe\xf8\xb4\xc2 \xb9\xdf\xb1\xde\xc0\xda \xc0\xce\xc1\xf5\xbc\xad\xb0\xa1 \xc0\xd6\xbd\xc0\xb4\xcf\xb4\xd9.";
// OCSP용 인증서가 아닙니다.
const char kUserNotOCSP[] = "OCSP\xbf\xeb \xc0\xce\xc1\xf5\xbc\xad\xb0\xa1 \xbe\xc6\xb4\xd5\xb4\xcf\xb4\xd9.";
// TSA용 인증서가 아닙니다.
const char kUserNotTSA[] = "TSA\xbf\xeb \xc0\xce\xc1\xf5\xbc\xad\xb0\xa1 \xbe\xc6\xb4\xd5\xb4\xcf\xb4\xd9.";
// 발급자가 요구하는 이름 형식을 가지고 있지 않습니다.
const char kUserSubjectNotPermittedEE[] = "\xb9\xdf\xb1\xde\xc0\xda\xb0\xa1 \xbf\xe4\xb1\xb8\xc7\xcf\xb4\xc2 \xc0\xcc\xb8\xa7 \xc7\xfc\xbd\xc4\xc0\xbb \xb0\xa1\xc1\xf6\xb0\xed \xc0\xd6\xc1\xf6 \xbe\xca\xbd\xc0\xb4\xcf\xb4\xd9.";
// 상위 인증서가 요구하는 이름 형식을 가지고 있지 않은 발급자 인증서가 있습니다.
const char kUserSubjectNotPermittedCA[] = "\xbb\xf3\xc0\xa7 \xc0\xce\xc1\xf5\xbc\xad\xb0\xa1 \xbf\xe4\xb1\xb8\xc7\xcf\xb4\xc2 \xc0\xcc\xb8\xa7 \xc7\xfc\xbd\xc4\xc0\xbb \xb0\xa1\xc1\xf6\xb0\xed \xc0\xd6\xc1\xf6 \xbe\xca\xc0\xba \xb9\xdf\xb1\xde\xc0\xda \xc0\xce\xc1\xf5\xbc\xad\xb0\xa1 \xc0\xd6\xbd\xc0\xb4\xcf\xb4\xd9.";
// 발급자가 금지하는 이름 형식을 가지고 있습니다.
const char kUserSubjectExcludedEE[] = "\xb9\xdf\xb1\xde\xc0\xda\xb0\xa1 \xb1\xdd\xc1\xf6\xc7\xcf\xb4\xc2 \xc0\xcc\xb8\xa7 \xc7\xfc\xbd\xc4\xc0\xbb \xb0\xa1\xc1\xf6\xb0\xed \xc0\xd6\xbd\xc0\xb4\xcf\xb4\xd9.";
// 상위 인증서가 금지하는 이름 형식을 가지고 있는 발급자 인증서가 있습니다.
const char kUserSubjectExcludedCA[] = "\xbb\xf3\xc0\xa7 \xc0\xce\xc1\xf5\xbc\xad\xb0\xa1 \xb1\xdd\xc1\xf6\xc7\xcf\xb4\xc2 \xc0\xcc\xb8\xa7 \xc7\xfc\xbd\xc4\xc0\xbb \xb0\xa1\xc1\xf6\xb0\xed \xc0\xd6\xb4\xc2 \xb9\xdf\xb1\xde\xc0\xda \xc0\xce\xc1\xf5\xbc\xad\xb0\xa1 \xc0\xd6\xbd\xc0\xb4\xcf\xb4\xd9.";
// 발급자가 요구하는 형식의 주체대체이름을 가지고 있지 않습니다.
const char kUserAltNotPermittedEE[] = "\xb9\xdf\xb1\xde\xc0\xda\xb0\xa1 \xbf\xe4\xb1\xb8\xc7\xcf\xb4\xc2 \xc7\xfc\xbd\xc4\xc0\xc7 \xc1\xd6\xc3\xbc\xb4\xeb\xc3\xbc\xc0\xcc\xb8\xa7\xc0\xbb \xb0\xa1\xc1\xf6\xb0\xed \xc0\xd6\xc1\xf6 \xbe\xca\xbd\xc0\xb4\xcf\xb4\xd9.";
// 상위 인증서가 요구하는 형식의 주체대체이름을 가지고 않은 발급자 인증서가 있습니다.
const char kUserAltNotPermittedCA[] = "\xbb\xf3\xc0\xa7 \xc0\xce\xc1\xf5\xbc\xad\xb0\xa1 \xbf\xe4\xb1\xb8\xc7\xcf\xb4\xc2 \xc7\xfc\xbd\xc4\xc0\xc7 \xc1\xd6\xc3\xbc\xb4\xeb\xc3\xbc\xc0\xcc\xb8\xa7\xc0\xbb \xb0\xa1\xc1\xf6\xb0\xed \xbe\xca\xc0\xba \xb9\xdf\xb1\xde\xc0\xda \xc0\xce\xc1\xf5\xbc\xad\xb0\xa1 \xc0\xd6\xbd\xc0\xb4\xcf\xb4\xd9.";
// 발급자가 금지하는 형식을 가진 주체대체이름이 있습니다.
const char kUserAltExcludedEE[] = "\xb9\xdf\xb1\xde\xc0\xda\xb0\xa1 \xb1\xdd\xc1\xf6\xc7\xcf\xb4\xc2 \xc7\xfc\xbd\xc4\xc0\xbb \xb0\xa1\xc1\xf8 \xc1\xd6\xc3\xbc\xb4\xeb\xc3\xbc\xc0\xcc\xb8\xa7\xc0\xcc \xc0\xd6\xbd\xc0\xb4\xcf\xb4\xd9.";
// 상위 인증서가 금지하는 형식을 가진 주체대체이름이 있는 발급자 인증서가 있습니다.
const char kUserAltExcludedCA[] = "\xbb\xf3\xc0\xa7 \xc0\xce\xc1\xf5\xbc\xad\xb0\xa1 \xb1\xdd\xc1\xf6\xc7\xcf\xb4\xc2 \xc7\xfc\xbd\xc4\xc0\xbb \xb0\xa1\xc1\xf8 \xc1\xd6\xc3\xbc\xb4\xeb\xc3\xbc\xc0\xcc\xb8\xa7\xc0\xcc \xc0\xd6\xb4\xc2 \xb9\xdf\xb1\xde\xc0\xda \xc0\xce\xc1\xf5\xbc\xad\xb0\xa1 \xc0\xd6\xbd\xc0\xb4\xcf\xb4\xd9.";

// Local time "%Y-%m-%d %H:%M:%S" of t, for messages.
B514Q::ByteString localTimeText(time_t t) {
    UDatePlus date;
    date.setTime(static_cast<long>(t), true);
    return date.getFormat("%Y-%m-%d %H:%M:%S");
}

// Text of a name for messages; comparisons work on the decoded names instead. The result is
// returned by value, and callers cast it to char* inside the format2K call itself, where the
// temporary lives until the call is finished. Keeping that pointer for a later statement would
// leave it dangling.
B514Q::ByteString dnText(RRDNSequence* name) {
    B514Q::ByteString text;
    UDNSettings::RDN2Str(name, &text);
    return text;
}

// Takes pointer and length pairs so that slices of a longer string can be compared without
// copying. The cast to unsigned char is needed because tolower is undefined for negative char
// values, which octets above 0x7f may give.
bool equalsNoCase(const char* a, size_t alen, const char* b, size_t blen) {
    if (alen != blen) return false;
    for (size_t i = 0; i < alen; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// name ends with suffix (without regard to ASCII case).
bool endsWithNoCase(const std::string& name, const std::string& suffix) {
    // Without this test the subtraction below would wrap around for a suffix longer than the name
    // and point outside the string.
    if (suffix.size() > name.size()) return false;
    return equalsNoCase(name.data() + name.size() - suffix.size(), suffix.size(), suffix.data(), suffix.size());
}

// The length is passed explicitly, so a zero octet inside a name stays part of the text and takes
// part in the comparison instead of cutting the name short.
std::string textOf(const B514Q::ByteString& bs) {
    return std::string(reinterpret_cast<const char*>(bs.getBuffer()), static_cast<size_t>(bs.getLength()));
}

// A host (DNS name or domain) within a DNS-style constraint: equal, or the
// constraint's labels at the right of the name. A constraint starting with
// "." asks for at least one more label.
bool hostWithin(const std::string& host, const std::string& base) {
    // An empty constraint covers every host of the form.
    if (base.empty()) return true;
    if (base[0] == '.') return endsWithNoCase(host, base);
    if (equalsNoCase(host.data(), host.size(), base.data(), base.size())) return true;
    return endsWithNoCase(host, "." + base);
}

// The host of a URI "scheme://[userinfo@]host[:port][/...]"; empty when
// there is no authority part.
std::string uriHost(const std::string& uri) {
    const size_t colon = uri.find(':');
    if (colon == std::string::npos || uri.compare(colon, 3, "://") != 0) return std::string();
    size_t start = colon + 3;
    size_t end = uri.find_first_of("/?#", start);
    if (end == std::string::npos) end = uri.size();
    std::string authority = uri.substr(start, end - start);
    // The last "@" ends the user information, so a further "@" inside it cannot be mistaken for
    // the start of the host.
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) authority = authority.substr(at + 1);
    // A bracketed IPv6 literal is handled before the port is looked for, since its own colons
    // would otherwise be taken for the port separator. "[::1]:443" gives "[::1]" with the brackets
    // kept; a missing closing bracket gives no host.
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        return close == std::string::npos ? std::string() : authority.substr(0, close + 1);
    }
    const size_t port = authority.find(':');
    if (port != std::string::npos) authority = authority.substr(0, port);
    return authority;
}

// An rfc822 mailbox within a constraint: a whole mailbox (with "@") equal to
// it, a host equal to the mailbox's host, or a domain (".example.com") that
// the mailbox's host lies below.
bool mailWithin(const std::string& mail, const std::string& base) {
    // The last "@" separates local part and host. A name without one is no mailbox and lies within
    // no constraint.
    const size_t at = mail.rfind('@');
    if (at == std::string::npos) return false;
    const std::string host = mail.substr(at + 1);
    if (base.find('@') != std::string::npos) {
        // The local part is compared exactly, the host without regard to case.
        const size_t bat = base.rfind('@');
        return mail.compare(0, at, base, 0, bat) == 0 &&
               equalsNoCase(host.data(), host.size(), base.data() + bat + 1, base.size() - bat - 1);
    }
    if (!base.empty() && base[0] == '.') return endsWithNoCase(host, base);
    return equalsNoCase(host.data(), host.size(), base.data(), base.size());
}

bool ipWithin(const B514Q::ByteString& ip, const B514Q::ByteString& base) {
    const long n = ip.getLength();
    if ((n != 4 && n != 16) || base.getLength() != 2 * n) return false;
    const unsigned char* a = ip.getBuffer();
    const unsigned char* b = base.getBuffer();
    for (long i = 0; i < n; ++i)
        if ((a[i] & b[n + i]) != (b[i] & b[n + i])) return false;
    return true;
}

// Both names arrive as DER and are decoded from local copies, so the stored constraints stay
// const. A name or constraint that does not decode counts as not matching. IncludeSubRDN answers 0
// for "included", hence the comparison with 0.
bool dnWithin(const B514Q::ByteString& name, const B514Q::ByteString& base) {
    RRDNSequence n, s;
    B514Q::ByteString nameCopy(name), baseCopy(base);
    if (n.fromASN1Object(nameCopy) != 0 || s.fromASN1Object(baseCopy) != 0) return false;
    return UDNSettings::IncludeSubRDN(&n, &s) == 0;
}

}  // namespace

// The value -1 in the three policy counters and the path length means "not set"; initialization
// replaces it with a start value derived from the length of the path. A validation time of 0
// likewise stands for the current time.
PRFC3280_PathValidation::PRFC3280_PathValidation()
    : m_bStrict(false),
      m_tValidationTime(0),
      m_nVerifyMode(0),
      m_nCertCnt(0),
      m_nCertType(0),
      m_nIndex(0),
      m_nExplicit_policy(-1),
      m_nInhibit_anyPolicy(-1),
      m_nPolicy_mapping(-1),
      m_nMax_path_length(-1),
      m_nUserErrCode(0),
      m_pTrustAnchor(nullptr),
      m_pValid_policy_tree(nullptr),
      m_pWorking_issuer_name(nullptr) {
    m_pszClassName = "PRFC3280_PathValidation";
}

// The object owns these three pointers. They are created on first use, by addTrustAnchor,
// addUser_initial_policy or verifyCert, and initialization, so some may still be null here, which
// delete permits.
PRFC3280_PathValidation::~PRFC3280_PathValidation() {
    delete m_pTrustAnchor;
    delete m_pValid_policy_tree;
    delete m_pWorking_issuer_name;
    while (!m_certInfo.empty()) m_certInfo.pop_back();
}

// ---- inputs --------------------------------------------------------------------

int PRFC3280_PathValidation::setValidationTime(time_t tTime) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setValidationTime", kLastEntered);
    UDatePlus now;
    now.getCurrentGMT();
    // The current second itself is accepted; only a later time is refused.
    if (static_cast<long>(tTime) > now.getTime()) return fail("time", 1, "The time is not point in the past.");
    // Storing 0 amounts to choosing no time at all, because initialization then puts the current
    // time in its place.
    m_tValidationTime = tTime;
    return 0;
}

// Adds policies to the user's initial set, which wrapUp later intersects with the policy tree. The
// tree is created here if need be and kept by verifyCert, so this has to be called before
// verification. A null string is treated as an empty one.
int PRFC3280_PathValidation::addUser_initial_policy(const char* pszPolicy, char separator) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addUser_initial_policy", kLastEntered);
    if (!m_pValid_policy_tree) m_pValid_policy_tree = new PValidPolicyTree();
    std::string text(pszPolicy ? pszPolicy : "");
    // The tree is handed a list separated by spaces, so another separator is first rewritten: with
    // ";" the text "1.2.3;1.2.4" becomes "1.2.3 1.2.4".
    if (separator != ' ')
        for (char& c : text)
            if (c == separator) c = ' ';
    if (m_pValid_policy_tree->addPolicyToIPS(text.c_str()) != 0) {
        return fail("m_pValid_policy_tree", 2, m_pValid_policy_tree->getErrorInfo());
    }
    return 0;
}

// ---- trust anchors ---------------------------------------------------------------

int PRFC3280_PathValidation::addTrustAnchor(B514Q::ByteString& bsCert) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addTrustAnchor", kLastEntered);
    // The set is created with the first anchor and grows with each call. The bytes are not decoded
    // as a certificate here; trustRootCert merely hashes each component.
    if (!m_pTrustAnchor) m_pTrustAnchor = new ASN1Set();
    if (m_pTrustAnchor->addComponent(bsCert, -1) != 0) return fail("m_pTrustAnchor", 2, m_pTrustAnchor->getErrorInfo());
    return 0;
}

// Tells whether the root of the current path is one of the anchors, by comparing SHA-1 digests of
// the whole encoded certificates. The return value 0 only means that the comparison was carried
// out; the answer is in *pbTrusted, which callers must read as well. Both the anchors and a path
// must have been set first. verifyCert does not call this.
int PRFC3280_PathValidation::trustRootCert(bool* pbTrusted) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "trustRootCert", kLastEntered);
    if (pbTrusted) *pbTrusted = false;
    if (!m_pTrustAnchor) return fail("m_pTrustAnchor", 1, "First, Set Trust anchor.");
    if (m_certInfo.empty()) return fail("m_pCertInfo", 2, "First, Compose Cert Path.");
    QXHash hash;
    B514Q::ByteString rootDigest;
    if (hash.DigestData(QXAlgo().HS_SHA1(), m_certInfo[0].bsCert, &rootDigest, 1) != 0) {
        return fail("QXHash::DigestData", 3, hash.getErrorInfo());
    }
    for (int i = 0; i < m_pTrustAnchor->getComponentCount(); ++i) {
        unsigned char* p = nullptr;
        int len = 0;
        B514Q::ByteString digest;
        if (m_pTrustAnchor->getComponent(i, &p, &len) != 0 ||
            hash.DigestData(QXAlgo().HS_SHA1(), p, len, &digest, 1) != 0) {
            return fail("QXHash::DigestData", 4, hash.getErrorInfo());
        }
        if (digest == rootDigest) {
            if (pbTrusted) *pbTrusted = true;
            break;
        }
    }
    return 0;
}

// ---- path ----------------------------------------------------------------------

bool PRFC3280_PathValidation::isSelfIssued(RCertificate& cert) {
    // Compares names only: a certificate may be self-issued without being signed by its own key.
    // composeCertPath adds the signature check to recognise a root, whereas the validation steps
    // use the name test alone to decide whether the counters go down.
    RTBSCertificate* tbs = cert.getTBSCertificate();
    return UDNSettings::CompareNameStrict(tbs->getIssuer(), tbs->getSubject()) == 0;
}

// Climbs from the certificate to a root. For the current subject the bundle is scanned from its
// start; the chosen issuer is appended to the list, becomes the next subject, and the scan starts
// again. The climb ends at a self-issued certificate whose own key verifies it. The root must
// therefore be in the bundle, and an empty bundle fails with 7.
int PRFC3280_PathValidation::composeCertPath(B514Q::ByteString& bsCert, B514Q::ByteString& bsCaPubs) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "composeCertPath", kLastEntered);
    RPCaPubs caPubs;
    if (caPubs.fromASN1Object(bsCaPubs) != 0) return fail("caPubs", 1, caPubs.getErrorInfo());
    std::vector<B514Q::ByteString> list;
    list.push_back(bsCert);
    ULog::write("INFO", __FILE__, __LINE__, m_pszFuncName, "%s", kLogCompose);

    const int count = caPubs.count();
    // Bounds the search, since CAs that certify each other could otherwise be followed round in a
    // circle. With 3 certificates in the bundle the limit is 30: 31 candidate visits are allowed
    // and the next one fails with 2.
    const long limit = 10L * count;
    long steps = 0;
    bool foundRoot = false;
    RCertificate subject;
    if (subject.fromASN1Object(list.back()) != 0) return fail("subject", 4, subject.getErrorInfo());
    // The first candidate the key identifiers name whose key does not verify
    // the signature, and whether the scan takes it now.
    int named = -1;
    bool takeNamed = false;
    for (int k = 0; k < count && !foundRoot;) {
        if (steps > limit) return fail("this", 2, "The compose path is failed.");
        ++steps;
        unsigned char* p = nullptr;
        int len = 0;
        if (caPubs.get(k, &p, &len) != 0) return fail("caPubs", 3, caPubs.getErrorInfo());
        B514Q::ByteString candidateDer(p, len);
        RCertificate issuer;
        if (issuer.fromASN1Object(candidateDer) != 0) return fail("issuer", 5, issuer.getErrorInfo());
        bool isIssuer = takeNamed;
        if (!takeNamed) {
            // The result 0x1000 is no failure here: the subject has no authority key identifier,
            // so its issuer can only be found by trying keys. Other non-zero results end the
            // search.
            const int rc = isIssuerCert(&subject, &issuer, &isIssuer);
            // The nested call has entered its own name scope on m_pszFuncName; reenter comes
            // before anything is reported, so that entries and log lines carry this method's name.
            // The same pattern follows nested calls throughout the class.
            funcScope.reenter();
            if (rc != 0 && rc != 0x1000) return fail("this", 6, m_bsErrorInfo);
            // Key identifiers and names only narrow the choice (a look-alike CA
            // may copy them all): a candidate whose key verifies the signature
            // is preferred to one they merely name.
            if (rc == 0x1000 || isIssuer) {
                // Remembers whether the identifiers matched before isIssuer is overwritten with
                // the outcome of the signature check. Only a candidate named by its identifiers
                // may become the fallback; one tried for lack of an identifier may not.
                const bool byKeyId = isIssuer;
                PPublicKey publicKey;
                isIssuer = publicKey.isIssuerCert(candidateDer, list.back(), false) == 0;
                if (byKeyId && !isIssuer && named < 0) named = k;
            }
        }
        takeNamed = false;
        if (!isIssuer) {
            ++k;
            // No key verifies the signature: the named issuer is taken, so
            // that validation, not path building, reports the bad signature.
            if (k == count && named >= 0) {
                // In a bundle of 3 where candidate 1 is named but its key fails, the scan runs on
                // to k = 3, steps back to k = 1, and the next round accepts it without checking
                // again.
                k = named;
                takeNamed = true;
            }
            continue;
        }
        // The fallback belongs to the subject just resolved and must not be offered to the next
        // one.
        named = -1;
        list.push_back(candidateDer);
        // Equal names alone do not end the climb. A CA certificate issued under the CA's own name
        // but signed with another of its keys fails the check below, and the search goes on for
        // its issuer.
        if (isSelfIssued(issuer)) {
            B514Q::ByteString spki = issuer.getTBSCertificate()->getSubjectPublicKeyInfo()->toASN1Object();
            PPublicKey publicKey;
            if (publicKey.isIssuerCert(spki, candidateDer, true) == 0) {
                foundRoot = true;
                break;
            }
        }
        if (subject.fromASN1Object(candidateDer) != 0) return fail("subject", 4, subject.getErrorInfo());
        // The issuer of the new subject may stand anywhere in the bundle, so its order does not
        // matter to this method.
        k = 0;
    }
    if (!foundRoot) return fail("bFindRoot", 7, "The Building path is failed.");
    std::vector<X509_CERT_INFO> records(list.size());
    // The list was collected upwards and is stored downwards: certificate, CA, root becomes root
    // at 0, CA at 1, certificate at 2. The validation steps depend on this order.
    for (size_t i = 0; i < list.size(); ++i) records[i].bsCert = list[list.size() - 1 - i];
    while (!m_certInfo.empty()) m_certInfo.pop_back();
    // The previous path is given up only now, so a failed search leaves it as it was.
    m_certInfo.swap(records);
    m_nCertCnt = static_cast<int>(m_certInfo.size());
    return 0;
}

// Takes a path whose order is already known: the bundle must list the root first and then each CA
// below it, and the certificate itself is placed last. Neither order nor signatures are examined
// here; a wrong order shows up in verifyCert when a signature or an issuer name does not fit.
int PRFC3280_PathValidation::setComposedCertPath(B514Q::ByteString& bsCert, B514Q::ByteString& bsCaPubs) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setComposedCertPath", kLastEntered);
    RPCaPubs caPubs;
    if (caPubs.fromASN1Object(bsCaPubs) != 0) return fail("caPubs", 1, caPubs.getErrorInfo());
    while (!m_certInfo.empty()) m_certInfo.pop_back();
    // The extra record is for the certificate itself. The old path is gone by this point, so after
    // a failure with 3 the path has to be set again before it is used.
    m_certInfo.resize(static_cast<size_t>(caPubs.count()) + 1);
    m_nCertCnt = static_cast<int>(m_certInfo.size());
    for (int k = 0; k < m_nCertCnt - 1; ++k) {
        unsigned char* p = nullptr;
        int len = 0;
        if (caPubs.get(k, &p, &len) != 0) return fail("caPubs", 3, caPubs.getErrorInfo());
        m_certInfo[static_cast<size_t>(k)].bsCert.setBuffer(p, len);
    }
    m_certInfo.back().bsCert = bsCert;
    return 0;
}

B514Q::ByteString& PRFC3280_PathValidation::getComposedCertPath() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getComposedCertPath", kLastEntered);
    m_nErrorCode = 0;
    m_bsOutput.empty();
    ASN1Sequence seq;
    // Stops one short of the end: the last record, the certificate itself, is left out. The
    // sequence runs from the root downwards, the order setComposedCertPath takes.
    for (int i = 0; i + 1 < m_nCertCnt; ++i) {
        if (seq.addComponent(m_certInfo[static_cast<size_t>(i)].bsCert, -1) != 0) {
            // The method returns a reference, so a failure is reported through m_nErrorCode and
            // the error entry rather than through a return code.
            m_nErrorCode = 1;
            fail("caPubs", 1, seq.getErrorInfo());
            return m_bsOutput;
        }
    }
    m_bsOutput = seq.toASN1Object();
    if (seq.getErrorCode() != 0) {
        m_nErrorCode = 1;
        fail("caPubs", 1, seq.getErrorInfo());
    }
    return m_bsOutput;
}

int PRFC3280_PathValidation::isIssuerCert(B514Q::ByteString& bsIssuerCert, B514Q::ByteString& bsSubjectCert,
                                          bool* pbIssuer) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "isIssuerCert", kLastEntered);
    RCertificate issuer, subject;
    if (issuer.fromASN1Object(bsIssuerCert) != 0) return fail("issCert", 1, issuer.getErrorInfo());
    if (subject.fromASN1Object(bsSubjectCert) != 0) return fail("subCert", 2, subject.getErrorInfo());
    // Every failure of the other overload becomes 3 here, including its special code 0x1000 for a
    // missing authority key identifier.
    if (isIssuerCert(&subject, &issuer, pbIssuer) != 0) {
        funcScope.reenter();
        return fail("this", 3, m_bsErrorInfo);
    }
    return 0;
}

// Judges by identifiers alone whether one certificate names the other as its issuer; no signature
// is checked. What the subject's authority key identifier states is compared with the issuer's
// certificate. A mismatch returns 0 with *pbIssuer false, so the return code tells only whether
// the comparison could be made. An identifier that says nothing comparable counts as a match,
// which is why composeCertPath tests the key afterwards.
int PRFC3280_PathValidation::isIssuerCert(RCertificate* pSubject, RCertificate* pIssuer, bool* pbIssuer) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "isIssuerCert", kLastEntered);
    if (pbIssuer) *pbIssuer = false;
    if (!pSubject || !pIssuer) return fail("pExtSubject", 1, "The argument is NULL pointer.");
    RExtensions* exts = pSubject->getTBSCertificate()->getExtensions();
    B514Q::ByteString akiValue;
    bool hasAki = false;
    for (int i = 0; i < exts->count(); ++i) {
        unsigned char* p = nullptr;
        int len = 0;
        if (exts->get(i, &p, &len) != 0) return fail("pExtSubject", 1, exts->getErrorInfo());
        RExtension ext;
        if (ext.fromASN1Object(p, len, false) != 0) return fail("extension", 1, ext.getErrorInfo());
        if (ext.getExtensionID() == qx::oid::kAuthorityKeyIdentifier) {
            akiValue = ext.getExtensionValue();
            hasAki = true;
        }
    }
    // The separate code lets composeCertPath distinguish a subject that says nothing about its
    // issuer from one that cannot be decoded.
    if (!hasAki) return fail("authKeyID", 0x1000, "The subject certificate does not have AKI extension field.");
    RAuthorityKeyIdentifier aki;
    if (aki.fromASN1Object(akiValue) != 0) return fail("authKeyId", 2, aki.getErrorInfo());
    B514Q::ByteString keyId;
    // The bit mask records which optional fields are present: 1 for the key identifier, 2 for the
    // issuer's names, 4 for the serial number.
    const bool hasKeyId = (aki.getBitMask() & 1) != 0;
    if (hasKeyId) keyId = aki.getKeyIdentifier();
    RRDNSequence akiIssuerName;
    bool hasAkiIssuer = false;
    if (aki.getBitMask() & 2) {
        RGeneralNames* names = aki.getAuthorityCertIssuer();
        for (int i = 0; i < names->count(); ++i) {
            unsigned char* p = nullptr;
            int len = 0;
            if (names->get(i, &p, &len) != 0) return fail("genName", 3, names->getErrorInfo());
            RGeneralName name;
            if (name.fromASN1Object(p, len, false) != 0) return fail("genName", 4, name.getErrorInfo());
            // Only a directory name can be compared with a certificate's issuer field; the other
            // kinds of name are passed over.
            if (name.getBitMask() != RGeneralName::CHOICE_DIRECTORYNAME) continue;
            B514Q::ByteString dn = name.getDirectoryName();
            if (akiIssuerName.fromASN1Object(dn) != 0) return fail("aki_IssuerName", 5, akiIssuerName.getErrorInfo());
            hasAkiIssuer = true;
        }
    }
    // Name and serial number identify a certificate only as a pair, so the check is made when both
    // are present.
    if (hasAkiIssuer && (aki.getBitMask() & 4)) {
        B514Q::ByteString akiSerial = aki.getAuthorityCertSerialNumber();
        ULog::write("INFO", __FILE__, __LINE__, m_pszFuncName, "%s", kLogAkiIssuerName);
        // The name is compared with the issuer field of the issuer's certificate, not with its
        // subject: the pair points at that certificate by who issued it and under which number.
        // The early return leaves *pbIssuer at false.
        if (UDNSettings::CompareNameStrict(pIssuer->getTBSCertificate()->getIssuer(), &akiIssuerName) != 0)
            return 0;
        ULog::write("INFO", __FILE__, __LINE__, m_pszFuncName, "%s", kLogAkiSerial);
        if (pIssuer->getTBSCertificate()->getSerialNumber(false) != akiSerial) return 0;
    }
    // Without a key identifier nothing is left to contradict the match.
    if (!hasKeyId) {
        if (pbIssuer) *pbIssuer = true;
        return 0;
    }
    RExtensions* issuerExts = pIssuer->getTBSCertificate()->getExtensions();
    for (int i = 0; i < issuerExts->count(); ++i) {
        unsigned char* p = nullptr;
        int len = 0;
        if (issuerExts->get(i, &p, &len) != 0) return fail("pExtIssuer", 6, issuerExts->getErrorInfo());
        RExtension ext;
        if (ext.fromASN1Object(p, len, false) != 0) return fail("extension", 6, ext.getErrorInfo());
        if (ext.getExtensionID() != qx::oid::kSubjectKeyIdentifier) continue;
        ASN1OctetString ski;
        if (ski.fromASN1Object(ext.getExtensionValue()) != 0) return fail("extension", 7, ski.getErrorInfo());
        ULog::write("INFO", __FILE__, __LINE__, m_pszFuncName, "%s", kLogAkiKeyId);
        // The first subject key identifier found settles the question, whether equal or not.
        if (pbIssuer) *pbIssuer = ski.getValue() == keyId;
        return 0;
    }
    // An issuer without a subject key identifier cannot contradict the subject and is accepted on
    // what was compared so far.
    if (pbIssuer) *pbIssuer = true;
    return 0;
}

// Reads both key identifiers of one certificate. An extension that is absent gives an empty output
// and still 0, so the caller has to test for emptiness. The outputs are written only when the
// method succeeds.
int PRFC3280_PathValidation::getAuthAndSubKeyId(B514Q::ByteString& bsCert, B514Q::ByteString* pAuthKeyId,
                                                B514Q::ByteString* pSubKeyId) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getAuthAndSubKeyId", kLastEntered);
    RCertificate cert;
    if (cert.fromASN1Object(bsCert) != 0) return fail("cert", 1, cert.getErrorInfo());
    B514Q::ByteString authKeyId, subKeyId;
    RExtensions* exts = cert.getTBSCertificate()->getExtensions();
    // The scan stops as soon as both values are found; later extensions are then not decoded at
    // all.
    for (int i = 0; i < exts->count() && (authKeyId.isEmpty() || subKeyId.isEmpty()); ++i) {
        unsigned char* p = nullptr;
        int len = 0;
        if (exts->get(i, &p, &len) != 0) return fail("pExts", 2, exts->getErrorInfo());
        RExtension ext;
        if (ext.fromASN1Object(p, len, false) != 0) return fail("extension", 2, ext.getErrorInfo());
        B514Q::ByteString& id = ext.getExtensionID();
        if (id == qx::oid::kAuthorityKeyIdentifier) {
            RAuthorityKeyIdentifier aki;
            if (aki.fromASN1Object(ext.getExtensionValue()) != 0) return fail("authKeyId", 3, aki.getErrorInfo());
            // An authority key identifier that names the issuer just by name and serial number is
            // an error here, unlike in isIssuerCert, where the key identifier is optional.
            if (!(aki.getBitMask() & 1)) {
                return fail("authKeyId", 4, "The authorityKeyIdentifier.keyIdentifier field does not exist.");
            }
            authKeyId = aki.getKeyIdentifier();
        } else if (id == qx::oid::kSubjectKeyIdentifier) {
            ASN1OctetString asnOct;
            if (asnOct.fromASN1Object(ext.getExtensionValue()) != 0) return fail("asnOct", 5, asnOct.getErrorInfo());
            subKeyId = asnOct.getValue();
        }
    }
    if (pAuthKeyId) *pAuthKeyId = authKeyId;
    if (pSubKeyId) *pSubKeyId = subKeyId;
    return 0;
}

// ---- per-position getters ------------------------------------------------------

B514Q::ByteString& PRFC3280_PathValidation::positionValue(const char* funcName, int nIndex, int field) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, funcName, kLastEntered);
    // The four getters below share this check. They return references, so the failure code goes
    // into m_nErrorCode and m_bsOutput stands in for the value.
    if (m_certInfo.empty()) {
        m_nErrorCode = 1;
        fail("m_pCertInfo", 1, kNoPath);
        return m_bsOutput;
    }
    if (nIndex < 0 || nIndex >= m_nCertCnt) {
        B514Q::ByteString msg;
        msg.format2K("The index(%d) exceed the certCount(%d).", nIndex, m_nCertCnt);
        m_nErrorCode = 2;
        fail("nIndex", 2, msg);
        return m_bsOutput;
    }
    // The reference points into the record itself and becomes invalid when the path is replaced.
    // The certificate is there as soon as a path is set; the other fields are filled during
    // verifyCert. The root does not pass through basicCertProcess, so of these it receives just
    // its CRL distribution points.
    X509_CERT_INFO& record = m_certInfo[static_cast<size_t>(nIndex)];
    switch (field) {
    case 0:
        return record.bsCert;
    case 1:
        return record.bsSerialNumber;
    case 2:
        return record.bsCRLDistPoints;
    default:
        return record.bsAuthInfoAccess;
    }
}

B514Q::ByteString& PRFC3280_PathValidation::getCert(int nIndex) { return positionValue("getCert", nIndex, 0); }
B514Q::ByteString& PRFC3280_PathValidation::getSerialNum(int nIndex) {
    return positionValue("getSerialNum", nIndex, 1);
}
B514Q::ByteString& PRFC3280_PathValidation::getCRLDPs(int nIndex) { return positionValue("getCRLDPs", nIndex, 2); }
B514Q::ByteString& PRFC3280_PathValidation::getOCSPURL(int nIndex) {
    return positionValue("getOCSPURL", nIndex, 3);
}

// ---- validation ----------------------------------------------------------------

int PRFC3280_PathValidation::failStep(const char* file, int line, const char* label, int code, const char* inner) {
    // Passes on the file and line it was given, so that the error entry points at the step that
    // failed and not at this helper.
    return fail(label, code, inner, {file, line});
}

// Runs the whole validation and stops at the first failure. In mode 1 the last certificate is
// judged as a CA. Mode 2 leaves out the final policy decisions, the name constraints and the
// validity period of the intermediates; signatures, name chaining, path length and key usage are
// checked in every mode. The result is the user error code if a step has set one, otherwise the
// number of the step.
int PRFC3280_PathValidation::verifyCert(int nMode) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "verifyCert", kLastEntered);
    if (m_certInfo.empty()) return fail("m_pCertInfo", 1, kNoPath);
    m_nVerifyMode = nMode;
    if (!m_pValid_policy_tree) m_pValid_policy_tree = new PValidPolicyTree();
    // The records outlive a run, and basicCertProcess only ever adds bits to the critical flags,
    // so the scalar values are reset before each run.
    for (X509_CERT_INFO& record : m_certInfo) record.resetScalars();

    if (initialization() != 0) {
        funcScope.reenter();
        return fail("Root Certificate", m_nUserErrCode ? m_nUserErrCode : 3, m_bsErrorInfo);
    }
    m_nIndex = 1;
    // A path that consists of the root alone is finished once initialization has accepted it.
    if (m_nCertCnt == 1) return 0;
    B514Q::ByteString label;
    // Covers the intermediates only. With 3 certificates the loop handles index 1 and leaves
    // m_nIndex at 2, the record that basicCertProcess and wrapUp below work on.
    for (; m_nIndex < m_nCertCnt - 1; ++m_nIndex) {
        int failed = 0;
        // The order matters: prepareForTheNextCert reads the extension values that
        // basicCertProcess has just stored in the record, and replaces the key and the name that
        // basicCertProcess still needed.
        if (basicCertProcess() != 0)
            failed = 4;
        else if (prepareForTheNextCert() != 0)
            failed = 5;
        if (failed) {
            funcScope.reenter();
            label.format2K("%dth CA Certificate", m_nIndex);
            return fail(label, m_nUserErrCode ? m_nUserErrCode : failed, m_bsErrorInfo);
        }
    }
    int failed = 0;
    if (basicCertProcess() != 0)
        failed = 6;
    else if (wrapUp() != 0)
        failed = 7;
    if (failed) {
        funcScope.reenter();
        return fail("userCertificate", m_nUserErrCode ? m_nUserErrCode : failed, m_bsErrorInfo);
    }
    return 0;
}

int PRFC3280_PathValidation::initialization() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "initialization", kLastEntered);
    // One more than the number of certificates is too large to be counted down to zero along the
    // path, so the rule stays inactive unless a certificate lowers it. With 3 certificates the
    // counter starts at 4, and one intermediate and the last certificate take it to 2. A value
    // other than -1 was set beforehand and is kept.
    if (m_nExplicit_policy == -1) m_nExplicit_policy = m_nCertCnt + 1;
    if (m_nInhibit_anyPolicy == -1) m_nInhibit_anyPolicy = m_nCertCnt + 1;
    if (m_nPolicy_mapping == -1) m_nPolicy_mapping = m_nCertCnt + 1;
    X509_CERT_INFO& root = m_certInfo[0];
    RCertificate cert;
    if (cert.fromASN1Object(root.bsCert) != 0) return fail("cert", 1, cert.getErrorInfo());
    RTBSCertificate* tbs = cert.getTBSCertificate();
    // The root's key and subject name become the starting point against which the certificate at
    // index 1 is checked. The root's own signature is not verified at this stage.
    m_bsWorking_public_key = tbs->getSubjectPublicKeyInfo()->toASN1Object();
    if (tbs->getSubjectPublicKeyInfo()->getErrorCode() != 0 || m_bsWorking_public_key.isEmpty())
        return fail("pPubKeyInfo", 2, tbs->getSubjectPublicKeyInfo()->getErrorInfo());
    if (!m_pWorking_issuer_name) m_pWorking_issuer_name = new RRDNSequence();
    B514Q::ByteString subject = tbs->getSubject()->toASN1Object();
    if (m_pWorking_issuer_name->fromASN1Object(subject) != 0)
        return fail("m_pWorking_issuer_name", 4, m_pWorking_issuer_name->getErrorInfo());
    // The whole path length is more than the intermediates can use up, so the limit takes effect
    // only through a pathLenConstraint or a value set beforehand.
    if (m_nMax_path_length == -1) m_nMax_path_length = m_nCertCnt;
    if (m_tValidationTime == 0) {
        UDatePlus now;
        now.getCurrentGMT();
        m_tValidationTime = static_cast<time_t>(now.getTime());
    }
    // The dates must be in the record before validateValidity is called, which reads them from
    // there; the end date is used again when the next certificate is compared with its issuer.
    root.tNotBefore = static_cast<time_t>(tbs->getValidity()->getNotBeforeTime());
    root.tNotAfter = static_cast<time_t>(tbs->getValidity()->getNotAfterTime());
    // Index 0 makes validateValidity look at the root and skip the comparison with an issuer's end
    // date.
    m_nIndex = 0;
    if (validateValidity() != 0) {
        funcScope.reenter();
        return fail("this", 5, m_bsErrorInfo);
    }
    funcScope.reenter();
    RExtensions* exts = tbs->getExtensions();
    // Two extensions of the root are used: the policies, for one identifier, and the CRL
    // distribution points, kept for getCRLDPs.
    for (int i = 0; i < exts->count(); ++i) {
        unsigned char* p = nullptr;
        int len = 0;
        if (exts->get(i, &p, &len) != 0) return fail("pExts", 6, exts->getErrorInfo());
        RExtension ext;
        if (ext.fromASN1Object(p, len, false) != 0) return fail("ext", 7, ext.getErrorInfo());
        B514Q::ByteString& id = ext.getExtensionID();
        if (id == qx::oid::kCertificatePolicies) {
            RCertificatePolicies policies;
            if (policies.fromASN1Object(ext.getExtensionValue()) != 0)
                return fail("certPolicies", 7, policies.getErrorInfo());
            if (policies.count() == 0) continue;
            unsigned char* pp = nullptr;
            int plen = 0;
            RPolicyInformation info;
            if (policies.get(0, &pp, &plen) != 0 || info.fromASN1Object(pp, plen, false) != 0)
                return fail("certPolicies", 8, info.getErrorInfo());
            B514Q::ByteString& policy = info.getPolicyIdentifier();
            // The root's first policy, if it is a specific one, is given to the tree as the
            // alternative OID for anyPolicy. Further policies of the root are not read.
            if (policy != qx::oid::kAnyPolicy) m_pValid_policy_tree->setAnyPolicyAltOID(policy);
        } else if (id == qx::oid::kCrlDistributionPoints) {
            root.bsCRLDistPoints = ext.getExtensionValue();
        }
    }
    return 0;
}

// The checks made on each certificate below the root. It compares the certificate with the key and
// name left by the one above, sorts its extensions into the record, brings the policy tree one
// level further and holds its names to the constraints collected so far. It changes neither the
// counters nor the constraints; that is left to prepareForTheNextCert, so that a certificate's own
// restrictions bind the ones below it.
int PRFC3280_PathValidation::basicCertProcess() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "basicCertProcess", kLastEntered);
    X509_CERT_INFO& record = m_certInfo[static_cast<size_t>(m_nIndex)];
    RCertificate cert;
    if (cert.fromASN1Object(record.bsCert) != 0) return fail("cert", 1, cert.getErrorInfo());
    RTBSCertificate* tbs = cert.getTBSCertificate();
    record.bsSerialNumber = tbs->getSerialNumber(false);

    // Every certificate's signature and issuer name are checked in every
    // mode: a path is only as good as each link up to the anchor.
    ULog::write("INFO", __FILE__, __LINE__, m_pszFuncName, "%s", kLogSignature);
    {
        PPublicKey publicKey;
        if (publicKey.isIssuerCert(m_bsWorking_public_key, record.bsCert, true) != 0)
            return fail("pubKey", 2, publicKey.getErrorInfo());
    }
    // Both dates are stored even if the check below is skipped. In mode 2 the intermediates are
    // not checked, but the last certificate is still compared with its issuer's end date.
    record.tNotAfter = static_cast<time_t>(tbs->getValidity()->getNotAfterTime());
    record.tNotBefore = static_cast<time_t>(tbs->getValidity()->getNotBeforeTime());
    if (m_nVerifyMode != 2 || isLastRecord()) {
        if (validateValidity() != 0) {
            funcScope.reenter();
            return fail("this", 3, m_bsErrorInfo);
        }
        funcScope.reenter();
    }
    ULog::write("INFO", __FILE__, __LINE__, m_pszFuncName, "%s", kLogNameChain);
    // The signature proves which key signed; this proves that the certificate also names the
    // holder of that key as its issuer. Both must fit for the link to hold.
    if (UDNSettings::CompareNameStrict(m_pWorking_issuer_name, tbs->getIssuer()) != 0) {
        B514Q::ByteString msg;
        msg.format2K("The Issuer's subject Name(%s) and The Issuer Name(%s) is different.",
                     static_cast<char*>(dnText(m_pWorking_issuer_name)), static_cast<char*>(dnText(tbs->getIssuer())));
        return fail("UDNSettings::CompareByName()", 4, msg);
    }

    // An empty subject is allowed only if the alternative name takes its place. This loop tests
    // that such an extension is critical; that it exists at all can be tested only after the loop.
    const bool emptySubject = tbs->getSubject()->count() == 0;
    bool hasSubjectAltName = false;
    bool hasCertPolicies = false;
    RExtensions* exts = tbs->getExtensions();
    for (int i = 0; i < exts->count(); ++i) {
        unsigned char* p = nullptr;
        int len = 0;
        if (exts->get(i, &p, &len) != 0) return fail("pExtensions", 5, exts->getErrorInfo());
        RExtension ext;
        if (ext.fromASN1Object(p, len, false) != 0) return fail("extension", 5, ext.getErrorInfo());
        B514Q::ByteString id = ext.getExtensionID();
        if (ext.getErrorCode() != 0 || id.isEmpty()) return fail("extension", 6, ext.getErrorInfo());
        const bool critical = ext.getCritical();
        if (id == qx::oid::kSubjectAltName) {
            record.bsSubjectAltName = ext.getExtensionValue();
            hasSubjectAltName = true;
            if (critical) record.ucCriticalFlags |= X509_CERT_INFO::CRIT_SUBJECT_ALT_NAME;
            if (emptySubject && !critical)
                return fail("generalNames", 7,
                        "If the subject field contains an empty sequence, the subjectAltName extension "
                        "MUST be marked critical.");
        } else if (id == qx::oid::kCertificatePolicies) {
            record.bsCertPolicies = ext.getExtensionValue();
            hasCertPolicies = true;
            if (critical) record.ucCriticalFlags |= X509_CERT_INFO::CRIT_CERT_POLICIES;
        } else if (id == qx::oid::kPolicyMappings) {
            record.bsPolicyMappings = ext.getExtensionValue();
        } else if (id == qx::oid::kNameConstraints) {
            record.bsNameConstraints = ext.getExtensionValue();
            if (critical) record.ucCriticalFlags |= X509_CERT_INFO::CRIT_NAME_CONSTRAINTS;
        } else if (id == qx::oid::kPolicyConstraints) {
            record.bsPolicyConstraints = ext.getExtensionValue();
            if (critical) record.ucCriticalFlags |= X509_CERT_INFO::CRIT_POLICY_CONSTRAINTS;
        } else if (id == qx::oid::kInhibitAnyPolicy) {
            ASN1Integer skipCerts;
            if (skipCerts.fromASN1Object(ext.getExtensionValue()) != 0)
                return fail("inhibitAnyPolicy", 9, skipCerts.getErrorInfo());
            // A negative SkipCerts is malformed; one beyond 32 bits is as good as none.
            B514Q::ByteString value;
            // The sign is taken from the return value, since the octets alone do not show it.
            if (skipCerts.getBigInteger(value, false) < 0)
                return fail("inhibitAnyPolicy", 9, "The SkipCerts of inhibitAnyPolicy is negative.");
            // A value such as 0x100000000 takes five octets and is replaced by 0x7fffffff without
            // being converted. The next line caps any remaining larger value, so the cast to int
            // cannot overflow.
            const long n = value.getLength() > 4 ? 0x7fffffffL : skipCerts.getInteger();
            record.nInhibitAnyPolicy = n > 0x7fffffffL ? 0x7fffffff : static_cast<int>(n);
            if (critical) record.ucCriticalFlags |= X509_CERT_INFO::CRIT_INHIBIT_ANY_POLICY;
        } else if (id == qx::oid::kBasicConstraints) {
            record.bsBasicConstraints = ext.getExtensionValue();
            if (critical) record.ucCriticalFlags |= X509_CERT_INFO::CRIT_BASIC_CONSTRAINTS;
        } else if (id == qx::oid::kKeyUsage) {
            record.bsKeyUsage = ext.getExtensionValue();
            if (critical) record.ucCriticalFlags |= X509_CERT_INFO::CRIT_KEY_USAGE;
        } else if (id == qx::oid::kExtKeyUsage) {
            record.bsExtKeyUsage = ext.getExtensionValue();
            if (critical) record.ucCriticalFlags |= X509_CERT_INFO::CRIT_EXT_KEY_USAGE;
        } else if (id == qx::oid::kCrlDistributionPoints) {
            record.bsCRLDistPoints = ext.getExtensionValue();
        } else if (id == qx::oid::kAuthorityInfoAccess) {
            RAuthorityInfoAccessSyntax aia;
            if (aia.fromASN1Object(ext.getExtensionValue()) != 0)
                return fail("aiaSyntax", 10, aia.getErrorInfo());
            for (int a = 0; a < aia.count(); ++a) {
                unsigned char* ap = nullptr;
                int alen = 0;
                if (aia.get(a, &ap, &alen) != 0) return fail("accessDesc", 11, aia.getErrorInfo());
                RAccessDescription desc;
                if (desc.fromASN1Object(ap, alen, false) != 0)
                    return fail("accessDesc", 12, desc.getErrorInfo());
                B514Q::ByteString method = desc.getAccessMethod();
                if (desc.getErrorCode() != 0) return fail("accessDesc", 13, desc.getErrorInfo());
                // The first OCSP entry decides, whatever kind of location it has: only a URI is
                // stored, and the break ends the search in either case.
                if (method != qx::oid::kAdOcsp) continue;
                RGeneralName* location = desc.getAccessLocation();
                if (location->getBitMask() == RGeneralName::CHOICE_URI)
                    record.bsAuthInfoAccess = location->getUniformResourceIdentifier();
                break;
            }
        } else if (critical && id != qx::oid::kAuthorityKeyIdentifier && id != qx::oid::kSubjectKeyIdentifier &&
                   id != qx::oid::kPrivateKeyUsagePeriod && id != qx::oid::kIssuerAltName &&
                   id != qx::oid::kSubjectDirectoryAttributes && id != qx::oid::kFreshestCrl) {
            // A critical extension that the code does not know must lead to rejection, because its
            // meaning could change the result. The identifiers excluded in the condition above are
            // tolerated without being evaluated; an unknown extension that is not critical is
            // ignored.
            B514Q::ByteString msg;
            msg.format2K("The certificate contains an unsupported critical extension(%s).", static_cast<char*>(id));
            return fail("extension", 14, msg);
        }
    }

    // Policies once every extension is read: whether anyPolicy counts
    // depends on the certificate being self-issued.
    if (hasCertPolicies) {
        const bool selfIssued = isSelfIssued(cert);
        // When the counter has reached 0, anyPolicy still counts in a self-issued intermediate,
        // but no longer in the last certificate even if that is self-issued.
        const bool anyAllowed = m_nInhibit_anyPolicy > 0 || (!isLastRecord() && selfIssued);
        // The tree has to know this before the policies are added, since processCertPolicies
        // passes no such flag along.
        m_pValid_policy_tree->setAnyPolicyInhibited(!anyAllowed);
        if (processCertPolicies((record.ucCriticalFlags & X509_CERT_INFO::CRIT_CERT_POLICIES) != 0) != 0) {
            funcScope.reenter();
            m_nUserErrCode = ERR_CERT_POLICIES;
            return fail("this", 8, m_bsErrorInfo);
        }
        funcScope.reenter();
    } else {
        // A certificate without policies empties the tree. That is an error only where an explicit
        // policy is required, which the check below and wrapUp decide.
        m_pValid_policy_tree->setToNull();
    }
    if (m_nVerifyMode != 2) {
        ULog::write("INFO", __FILE__, __LINE__, m_pszFuncName, "%s", kLogTreeNotNull);
        // From the moment the counter is 0, every further certificate needs a policy that is still
        // valid along the path.
        if (m_nExplicit_policy == 0 && m_pValid_policy_tree->isNull()) {
            m_nUserErrCode = ERR_CERT_POLICIES;
            return fail("explicit_policy", 15,
                    "The explicit_policy is equal to 0 and the valid_policy_tree is equal to NULL.");
        }
        // The second half of the rule for empty subjects, possible only now that all extensions
        // have been seen.
        if (emptySubject && !hasSubjectAltName)
            return fail("ucExtension", 16,
                    "If the subject field contains an empty sequence, the subjectAltName extension MUST be "
                    "present.");
        if (validateSubjectName(tbs->getSubject()) != 0) {
            funcScope.reenter();
            m_nUserErrCode = ERR_NAME_CONSTRAINTS;
            return fail("this", 17, m_bsErrorInfo);
        }
    }
    return 0;
}

// Carries the state from one CA certificate over to the one below. It runs after basicCertProcess
// has accepted the certificate, so the restrictions added here do not act on the certificate that
// states them. The order is essential: policy mappings use the counters as they stood on arrival,
// the counters go down before new limits are read, and the path length goes down before
// pathLenConstraint is applied.
int PRFC3280_PathValidation::prepareForTheNextCert() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "prepareForTheNextCert", kLastEntered);
    X509_CERT_INFO& record = m_certInfo[static_cast<size_t>(m_nIndex)];
    RCertificate cert;
    if (cert.fromASN1Object(record.bsCert) != 0) return fail("cert", 1, cert.getErrorInfo());
    RTBSCertificate* tbs = cert.getTBSCertificate();
    if (m_nVerifyMode != 2 && !record.bsPolicyMappings.isEmpty()) {
        if (validatePolicyMappings() != 0) {
            funcScope.reenter();
            m_nUserErrCode = ERR_CERT_POLICIES;
            return fail("this", 2, m_bsErrorInfo);
        }
        funcScope.reenter();
    }
    B514Q::ByteString subject = tbs->getSubject()->toASN1Object();
    if (m_pWorking_issuer_name->fromASN1Object(subject) != 0)
        return fail("UDNSettings::RDN2Str", 3, "The SubjectDN is wrong format.");
    // From here on the certificate at the next index is verified with this key and must name this
    // subject as its issuer.
    m_bsWorking_public_key = tbs->getSubjectPublicKeyInfo()->toASN1Object();
    if (tbs->getSubjectPublicKeyInfo()->getErrorCode() != 0 || m_bsWorking_public_key.isEmpty())
        return fail("pPubKeyInfo", 4, tbs->getSubjectPublicKeyInfo()->getErrorInfo());
    const bool selfIssued = isSelfIssued(cert);
    if (m_nVerifyMode != 2) {
        if (!record.bsNameConstraints.isEmpty()) {
            RNameConstraints nc;
            if (nc.fromASN1Object(record.bsNameConstraints) != 0)
                return fail("nameConstraints", 5, nc.getErrorInfo());
            // Bit 1 marks the permitted subtrees and bit 2 the excluded ones; either may be
            // missing.
            if ((nc.getBitMask() & 1) && modifyPermittedSubtrees(nc.getPermittedSubtrees()) != 0) {
                funcScope.reenter();
                return fail("this", 6, m_bsErrorInfo);
            }
            if ((nc.getBitMask() & 2) && modifyExcludedSubtrees(nc.getExcludedSubtrees()) != 0) {
                funcScope.reenter();
                return fail("this", 7, m_bsErrorInfo);
            }
            funcScope.reenter();
        }
        // Self-issued certificates do not use up the counters, so a CA may renew its key within
        // the path without costing a level.
        if (!selfIssued) {
            if (m_nExplicit_policy > 0) --m_nExplicit_policy;
            if (m_nPolicy_mapping > 0) --m_nPolicy_mapping;
            if (m_nInhibit_anyPolicy > 0) --m_nInhibit_anyPolicy;
        }
        if (!record.bsPolicyConstraints.isEmpty()) {
            RPolicyConstraints pc;
            if (pc.fromASN1Object(record.bsPolicyConstraints) != 0)
                return fail("policyConstraints", 8, pc.getErrorInfo());
            if (pc.getBitMask() & 1) {
                const long value = pc.getRequireExplicitPolicy();
                // A limit can only be tightened, never relaxed. With the counter at 4 and a
                // requireExplicitPolicy of 0, the step above gives 3 and this one 0, so the very
                // next certificate needs a valid policy. Read before the decrement, a limit of 1
                // would be lost one level too early.
                if (value >= 0 && value < m_nExplicit_policy) m_nExplicit_policy = static_cast<int>(value);
            }
            if (pc.getBitMask() & 2) {
                const long value = pc.getInhibitPolicyMapping();
                if (value >= 0 && value < m_nPolicy_mapping) m_nPolicy_mapping = static_cast<int>(value);
            }
        }
        // The value -1 means the extension was absent; a real 0 forbids anyPolicy from the next
        // certificate on.
        if (record.nInhibitAnyPolicy != -1 && record.nInhibitAnyPolicy < m_nInhibit_anyPolicy)
            m_nInhibit_anyPolicy = record.nInhibitAnyPolicy;
    }
    // Path length, basic constraints and key usage hold in every mode.
    if (!selfIssued) {
        // The limit must still allow this CA before it is used up. In a path of 3 the count starts
        // at 3 and the CA at index 1 lowers it to 2. If that CA states a pathLenConstraint of 0,
        // the count becomes 0, and a further CA below it that is not self-issued fails here with
        // 10.
        if (m_nMax_path_length < 1) {
            return fail("this", 10, "The max_path_length is not greater than zero.");
        }
        --m_nMax_path_length;
    }
    // Comes after the decrement because a pathLenConstraint counts the CAs below this certificate
    // and not the certificate itself.
    if (validateBasicConsts() != 0) {
        funcScope.reenter();
        m_nUserErrCode = ERR_BASIC_CONSTRAINTS;
        return fail("basicConstraints", 9, m_bsErrorInfo);
    }
    if (validateKeyUsage() != 0) {
        funcScope.reenter();
        m_nUserErrCode = ERR_KEY_USAGE;
        return fail("this", 11, m_bsErrorInfo);
    }
    return 0;
}

// Finishes with the last certificate. After the final step of the explicit-policy counter come the
// basic constraints, the comparison of the policy tree with the policies the user accepts, the
// strict rules for end certificates and the key usage. It relies on the record that
// basicCertProcess has just filled.
int PRFC3280_PathValidation::wrapUp() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "wrapUp", kLastEntered);
    X509_CERT_INFO& record = m_certInfo[static_cast<size_t>(m_nIndex)];
    RCertificate cert;
    if (cert.fromASN1Object(record.bsCert) != 0) return fail("cert", 1, cert.getErrorInfo());
    // The test for 0 keeps the counter from becoming negative, which would disable the comparison
    // with 0 further down.
    if (m_nVerifyMode != 2 && !isSelfIssued(cert) && m_nExplicit_policy != 0) --m_nExplicit_policy;
    if (validateBasicConsts() != 0) {
        funcScope.reenter();
        m_nUserErrCode = ERR_BASIC_CONSTRAINTS;
        return fail("basicConstraints", 2, m_bsErrorInfo);
    }
    funcScope.reenter();
    if (m_nVerifyMode != 2) {
        ULog::write("INFO", __FILE__, __LINE__, m_pszFuncName, "%s", kLogIntersect);
        bool isNullTree = true;
        // The flag reports whether any policy is left after the intersection. An empty result
        // alone is no error; it becomes one when an explicit policy is required as well.
        if (m_pValid_policy_tree->intersectWithIPS(&isNullTree) != 0) {
            m_nUserErrCode = ERR_CERT_POLICIES;
            return fail("this", 3, m_pValid_policy_tree->getErrorInfo());
        }
        if (m_nExplicit_policy == 0 && isNullTree) {
            m_nUserErrCode = ERR_CERT_POLICIES;
            m_bsErrForUser = kUserPolicy;
            return fail("this", 4, "The value of explicit_policy_value is zero and The valid_policy_tree is NULL.");
        }
    }
    // These four extensions belong in CA certificates. In mode 1 the last certificate is itself
    // judged as a CA, so there they are allowed even under the strict rules.
    if (m_bStrict && m_nVerifyMode != 1) {
        if (!record.bsPolicyMappings.isEmpty())
            return fail("extension", 5, "The policyMappings extension is used in CA certificates.");
        if (!record.bsNameConstraints.isEmpty())
            return fail("extension", 6, "The name constraints extension, which MUST be used only in a CA certificate.");
        if (!record.bsPolicyConstraints.isEmpty())
            return fail("extension", 7, "The policy constraints extension can be used in certificates issued to CAs.");
        if (record.nInhibitAnyPolicy != -1)
            return fail("extension", 8, "The inhibit any-policy extension can be used in certificates issued to CAs.");
    }
    if (validateKeyUsage() != 0) {
        funcScope.reenter();
        m_nUserErrCode = ERR_KEY_USAGE;
        return fail("this", 9, m_bsErrorInfo);
    }
    return 0;
}

// Checks the record at m_nIndex against its issuer's end date and against the validation time.
// Both records must already hold their dates. A failure sets the user error code and text, which
// distinguish an end certificate from a CA.
int PRFC3280_PathValidation::validateValidity() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "validateValidity", kLastEntered);
    X509_CERT_INFO& record = m_certInfo[static_cast<size_t>(m_nIndex)];
    B514Q::ByteString msg;
    // A certificate may not outlive its issuer: if the issuer's time is 1000, a certificate ending
    // at 1000 passes and one ending at 1001 fails. The root has no record above it and is exempt.
    if (m_nIndex > 0 && m_certInfo[static_cast<size_t>(m_nIndex - 1)].tNotAfter < record.tNotAfter) {
        m_nUserErrCode = ERR_CA_VALIDITY;
        m_bsErrForUser = kUserIssuerNotAfter;
        msg.format2K("The notAfterTime(%s) is after the Issuer's notAfterTime(%s)",
                     static_cast<char*>(localTimeText(record.tNotAfter)),
                     static_cast<char*>(localTimeText(m_certInfo[static_cast<size_t>(m_nIndex - 1)].tNotAfter)));
        return fail("m_tIssuer_notAfter", 2, msg);
    }
    ULog::write("INFO", __FILE__, __LINE__, m_pszFuncName, "%s", kLogValidity);
    ULog::writeValidity(__FILE__, __LINE__, m_pszFuncName, kLogValidityRange, static_cast<long>(record.tNotBefore),
                        static_cast<long>(m_tValidationTime), static_cast<long>(record.tNotAfter));
    const bool last = isLastRecord();
    if (m_tValidationTime < record.tNotBefore) {
        m_nUserErrCode = last ? ERR_EE_VALIDITY : ERR_CA_VALIDITY;
        m_bsErrForUser = last ? kUserEENotYet : kUserCANotYet;
        msg.format2K("The ValidationTime(%s) is before the notBeforeTime(%s)",
                     static_cast<char*>(localTimeText(m_tValidationTime)),
                     static_cast<char*>(localTimeText(record.tNotBefore)));
        return fail("m_tValidationTime", 3, msg);
    }
    // Both limits are inclusive: a validation time equal to the start or to the end of the period
    // is valid.
    if (m_tValidationTime <= record.tNotAfter) return 0;
    m_nUserErrCode = last ? ERR_EE_VALIDITY : ERR_CA_VALIDITY;
    m_bsErrForUser = last ? kUserEEExpired : kUserCAExpired;
    msg.format2K("The ValidationTime(%s) is after the notAfterTime(%s)",
                 static_cast<char*>(localTimeText(m_tValidationTime)),
                 static_cast<char*>(localTimeText(record.tNotAfter)));
    return fail("m_tValidationTime", 4, msg);
}

// Requires CA certificates to be marked as such and takes over their path length limit.
// prepareForTheNextCert calls it for the intermediates and wrapUp for the last certificate, which
// counts as a CA only in mode 1.
int PRFC3280_PathValidation::validateBasicConsts() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "validateBasicConsts", kLastEntered);
    X509_CERT_INFO& record = m_certInfo[static_cast<size_t>(m_nIndex)];
    const bool endCert = m_nVerifyMode != 1 && isLastRecord();
    if (record.bsBasicConstraints.isEmpty()) {
        // An end certificate may do without the extension; for a CA its absence is an error,
        // because nothing else states that it may issue certificates.
        if (endCert) return 0;
        return fail("basicConstraints", 1, "The CA Certificate does not have basicConstraints extension.");
    }
    ULog::write("INFO", __FILE__, __LINE__, m_pszFuncName, "%s", kLogBasicConsts);
    RBasicConstraints bc;
    if (bc.fromASN1Object(record.bsBasicConstraints) != 0) return fail("basicConstraints", 2, bc.getErrorInfo());
    if (endCert) {
        // Outside strict mode the content does not matter for an end certificate, though the
        // extension must still decode.
        if (!m_bStrict) return 0;
        if (bc.getCA()) return fail("basicConstraints", 4, "The user certificate MUST NOT asserted cA boolean.");
        if (bc.getBitMask() & 2)
            return fail("basicConstraints", 5, "The user certificate MUST NOT include the pathLenConstraint field.");
        return 0;
    }
    // A CA position needs cA TRUE, and its pathLenConstraint bounds the
    // path below it, strict or not.
    if (!bc.getCA()) return fail("basicConstraints", 3, "The ca certificate MUST asserted cA boolean.");
    if (bc.getBitMask() & 2) {
        // A negative value is read as 0, one beyond 32 bits as no limit.
        const bool huge = bc.getPathLenConstraint().getLength() > 4;
        long pathLen = huge ? 0x7fffffffL : bc.getIntPathLenConstraint();
        if (pathLen < 0) pathLen = 0;
        // The limit is only ever lowered: with 2 levels left, a stated 5 changes nothing and a
        // stated 0 becomes the new limit.
        if (pathLen < m_nMax_path_length) {
            m_nMax_path_length = static_cast<int>(pathLen);
            ULog::write("INFO", __FILE__, __LINE__, m_pszFuncName, kLogPathLen, m_nMax_path_length);
        }
    }
    return 0;
}

// Checks the key usage first against the certificate's role in the path and then, for each
// extended usage, against the bits that usage needs. A CA must be allowed to sign certificates; an
// end certificate must suit the type in m_nCertType. The bits gathered in the first part are used
// again in the second.
int PRFC3280_PathValidation::validateKeyUsage() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "validateKeyUsage", kLastEntered);
    X509_CERT_INFO& record = m_certInfo[static_cast<size_t>(m_nIndex)];
    const bool endCert = m_nVerifyMode != 1 && isLastRecord();
    unsigned char bits = 0;
    const bool hasKeyUsage = !record.bsKeyUsage.isEmpty();
    if (!hasKeyUsage && m_bStrict) return fail("keyUsage", 6, "The keyUsage extension MUST be existed.");
    if (hasKeyUsage) {
        ASN1BitString bitString;
        if (bitString.fromASN1Object(record.bsKeyUsage) != 0) return fail("keyUsage", 1, bitString.getErrorInfo());
        int unused = 0;
        B514Q::ByteString octets = bitString.getBitString(&unused);
        if (bitString.getErrorCode() != 0) return fail("keyUsage", 1, bitString.getErrorInfo());
        // Only the first octet is read. It holds the first eight usages; the ninth, decipherOnly,
        // would be in a second octet. An empty bit string leaves bits at 0.
        if (octets.getLength() > 0) bits = octets.getBuffer()[0];
        if (endCert) {
            ULog::write("INFO", __FILE__, __LINE__, m_pszFuncName, "%s", kLogKeyUsage);
            if (m_nCertType == TYPE_SIGN || m_nCertType == TYPE_SIGN_KM) {
                const unsigned char both = KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION;
                // Strict mode demands digitalSignature and nonRepudiation together; otherwise
                // either of the two is enough.
                const bool ok = m_bStrict ? (bits & both) == both : (bits & both) != 0;
                if (!ok) {
                    m_bsErrForUser = kUserNotSign;
                    return fail("keyUsage", 4, "SignCert (or BothCert) does not have DigitalSignature key usage.");
                }
            }
            // The combined type TYPE_SIGN_KM passes through the signature test above as well as
            // this one, so such a certificate needs bits from both groups.
            if ((m_nCertType == TYPE_KM || m_nCertType == TYPE_SIGN_KM) &&
                !(bits & (KU_KEY_ENCIPHERMENT | KU_KEY_AGREEMENT))) {
                m_bsErrForUser = kUserNotKM;
                return fail("keyUsage", 5,
                        "KMCert (or BothCert) does not have KeyEncipherment and(or) KeyAgreement key usage.");
            }
        } else if (m_nCertType == TYPE_CRL_ISSUER && isLastRecord()) {
            // Reached only in mode 1, as the last record is otherwise an end certificate. A
            // missing cRLSign bit is refused under the strict rules alone, and keyCertSign is not
            // asked of a CRL issuer.
            if (m_bStrict && !(bits & KU_CRL_SIGN)) {
                m_bsErrForUser = kUserNoCRLSign;
                return fail("keyUsage", 2, "The CrlSign bit does not setted.");
            }
        } else {
            // A CA that states its key usage must allow certificate signing.
            ULog::write("INFO", __FILE__, __LINE__, m_pszFuncName, "%s", kLogCertSign);
            if (!(bits & KU_KEY_CERT_SIGN)) {
                m_bsErrForUser = kUserNoCertSign;
                return fail("keyUsage", 3, "The keyCertSign bit does not setted.");
            }
        }
    }
    if (record.bsExtKeyUsage.isEmpty()) return 0;
    RExtKeyUsageSyntax eku;
    if (eku.fromASN1Object(record.bsExtKeyUsage) != 0) return fail("extKeyUsage", 7, eku.getErrorInfo());
    bool typeSatisfied = false;
    for (int i = 0; i < eku.count(); ++i) {
        B514Q::ByteString purpose = eku.getOid(i);
        if (eku.getErrorCode() != 0) return fail("extKeyUsage", 7, eku.getErrorInfo());
        // Zero bits mean that no key usage was stated or none was set in the first octet, so there
        // is nothing an extended usage could contradict. Otherwise at least one of the bits that
        // fit the purpose must be present.
        const bool any = bits == 0;
        if (purpose == qx::oid::kKpServerAuth) {
            if (!any && !(bits & (KU_DIGITAL_SIGNATURE | KU_KEY_ENCIPHERMENT | KU_KEY_AGREEMENT)))
                return fail("ucKeyUsage", 8,
                        "The ServerAuth extendedKeyUsage doesn't have a digitalSignatue, keyEncipherMent or "
                        "keyAgreement KeyUsageBit.");
        } else if (purpose == qx::oid::kKpClientAuth) {
            if (!any && !(bits & (KU_DIGITAL_SIGNATURE | KU_KEY_AGREEMENT)))
                return fail("ucKeyUsage", 9,
                        "The ClientAuth extendedKeyUsage doesn't have (a) digitalSignatue or/and "
                        "KeyAgreement KeyUsageBit.");
        } else if (purpose == qx::oid::kKpCodeSigning) {
            if (!any && !(bits & KU_DIGITAL_SIGNATURE))
                return fail("ucKeyUsage", 10,
                        "The CodeSigning extendedKeyUsage doesn't have a digitalSignatue KeyUsageBit.");
        } else if (purpose == qx::oid::kKpEmailProtection) {
            if (!any && !(bits & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION | KU_KEY_ENCIPHERMENT | KU_KEY_AGREEMENT)))
                return fail("ucKeyUsage", 11,
                        "The EmailProtection extendedKeyUsage doesn't have a digitalSignatue, "
                        "nonRepudiation and/or (keyEncipherment or keyAgreement) KeyUsageBit.");
        } else if (purpose == qx::oid::kKpTimeStamping || purpose == qx::oid::kKpOcspSigning) {
            const bool tsa = purpose == qx::oid::kKpTimeStamping;
            ULog::write("INFO", __FILE__, __LINE__, m_pszFuncName, "%s", kLogExtKeyUsage);
            ULog::write("INFO", __FILE__, __LINE__, m_pszFuncName, "%s", tsa ? kLogTimeStamping : kLogOCSPSigning);
            const unsigned char both = KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION;
            const bool ok = any || (m_bStrict ? (bits & both) == both : (bits & both) != 0);
            if (!ok) {
                if (tsa)
                    return fail("ucKeyUsage", 12,
                            m_bStrict ? "The TimeStamping extendedKeyUsage doesn't have digitalSignatue and "
                                        "nonRepudiation KeyUsageBit."
                                      : "The TimeStamping extendedKeyUsage doesn't have (a) digitalSignatue "
                                        "and/or nonRepudiation KeyUsageBit.");
                return fail("ucKeyUsage", 13,
                        m_bStrict ? "The OCSPSigning extendedKeyUsage doesn't have digitalSignatue and "
                                    "nonRepudiation KeyUsageBit."
                                  : "The OCSPSigning extendedKeyUsage doesn't have (a) digitalSignatue and/or "
                                    "nonRepudiation KeyUsageBit.");
            }
            // Remembers that the purpose the caller asked for was found; the tests after the loop
            // depend on it. A timestamping entry does not satisfy TYPE_OCSP, nor the other way
            // round.
            if ((tsa && m_nCertType == TYPE_TSA) || (!tsa && m_nCertType == TYPE_OCSP)) typeSatisfied = true;
        } else if (purpose != qx::oid::kKeyPairByHsm && (record.ucCriticalFlags & X509_CERT_INFO::CRIT_EXT_KEY_USAGE)) {
            // An unknown purpose is an error only if the extension is critical; in one that is not
            // critical it is passed over.
            B514Q::ByteString msg;
            msg.format2K("The %s is unknown extendedKeyUsage.", static_cast<char*>(purpose));
            return fail("ucKeyUsage", 14, msg);
        }
    }
    if (!typeSatisfied && m_nCertType == TYPE_OCSP) {
        m_bsErrForUser = kUserNotOCSP;
        return fail("bsExtKeyUsage", 15, "There are not OID_id_kp_OCSPSigning extKeyUsage.");
    }
    if (!typeSatisfied && m_nCertType == TYPE_TSA) {
        m_bsErrForUser = kUserNotTSA;
        return fail("bsExtKeyUsage", 16, "There are not OID_id_kp_timeStamping extKeyUsage.");
    }
    return 0;
}

// ---- name constraints ------------------------------------------------------------

int PRFC3280_PathValidation::formOf(int choice) {
    // The forms index m_permitted and m_excluded. The result -1 stands for kinds of name that
    // cannot be compared: readSubtrees rejects a constraint of such a kind, while
    // validateSubjectName skips such a name.
    switch (choice) {
    case RGeneralName::CHOICE_RFC822NAME:
        return FORM_RFC822;
    case RGeneralName::CHOICE_DNSNAME:
        return FORM_DNS;
    case RGeneralName::CHOICE_DIRECTORYNAME:
        return FORM_DIRECTORY;
    case RGeneralName::CHOICE_URI:
        return FORM_URI;
    case RGeneralName::CHOICE_IPADDRESS:
        return FORM_IP;
    default:
        return -1;
    }
}

bool PRFC3280_PathValidation::nameWithin(int form, const B514Q::ByteString& name, const B514Q::ByteString& base) {
    switch (form) {
    case FORM_RFC822:
        return mailWithin(textOf(name), textOf(base));
    case FORM_DNS:
        return hostWithin(textOf(name), textOf(base));
    case FORM_DIRECTORY:
        return dnWithin(name, base);
    case FORM_URI: {
        // A URI constraint names a host, or with a leading "." the hosts below a domain.
        const std::string host = uriHost(textOf(name));
        const std::string domain = textOf(base);
        // A URI without a host part, such as "urn:a:b", can satisfy no host constraint.
        if (host.empty()) return false;
        if (!domain.empty() && domain[0] == '.') return endsWithNoCase(host, domain);
        return equalsNoCase(host.data(), host.size(), domain.data(), domain.size());
    }
    case FORM_IP:
        return ipWithin(name, base);
    default:
        return false;
    }
}

int PRFC3280_PathValidation::checkName(int form, const B514Q::ByteString& name, B514Q::ByteString* pBase) {
    for (const std::vector<B514Q::ByteString>& subtrees : m_permitted[form]) {
        bool within = false;
        for (const B514Q::ByteString& base : subtrees)
            if (nameWithin(form, name, base)) {
                within = true;
                break;
            }
        if (!within) {
            // For a miss there is no single constraint to blame, so the first of the set is
            // reported as an example.
            if (pBase) *pBase = subtrees.empty() ? B514Q::ByteString() : subtrees.front();
            return 1;
        }
    }
    // The exclusions form one flat list in which a single match is enough. They are examined after
    // the permitted sets, so a name that offends against both is reported as not permitted.
    for (const B514Q::ByteString& base : m_excluded[form])
        if (nameWithin(form, name, base)) {
            if (pBase) *pBase = base;
            return 2;
        }
    return 0;
}

// The value a subtree or a name of the form is compared by: the [4] TLV of a
// directoryName, the text or octets of the others.
static int generalNameValue(RGeneralName& name, int form, B514Q::ByteString* pValue) {
    // The case numbers are the values formOf returns, written as plain numbers; a change in the
    // order of the FORM_ constants has to be repeated here.
    switch (form) {
    case 0:
        *pValue = name.getRFC822Name();
        break;
    case 1:
        *pValue = name.getDNSName();
        break;
    case 2:
        *pValue = name.getDirectoryName();
        break;
    case 3:
        *pValue = name.getUniformResourceIdentifier();
        break;
    default:
        *pValue = name.getIPAddress();
        break;
    }
    return name.getErrorCode();
}

// Turns the subtrees into pairs of form and value. On an error the list may be partly filled; both
// callers pass a local list and return before using it, so the stored constraints stay unchanged.
// It opens no name scope, and its errors appear under the calling method.
int PRFC3280_PathValidation::readSubtrees(RGeneralSubtrees* pSubtrees,
                                          std::vector<std::pair<int, B514Q::ByteString>>* pBases) {
    for (int i = 0; i < pSubtrees->count(); ++i) {
        unsigned char* p = nullptr;
        int len = 0;
        RGeneralSubtree subtree;
        if (pSubtrees->get(i, &p, &len) != 0 || subtree.fromASN1Object(p, len, false) != 0)
            return fail("generalSubtree", 1, subtree.getErrorInfo());
        RGeneralName* base = subtree.getBase();
        const int form = formOf(base->getBitMask());
        // A constraint that cannot be evaluated leads to an error and is not skipped, since
        // ignoring it would let names pass that the CA meant to restrict.
        if (form < 0) {
            B514Q::ByteString msg;
            msg.format2K("The generalName type (%d) is not supported.", base->getBitMask());
            return fail("generalName", 2, msg);
        }
        B514Q::ByteString value;
        if (generalNameValue(*base, form, &value) != 0) return fail("generalName", 2, base->getErrorInfo());
        pBases->emplace_back(form, value);
    }
    return 0;
}

int PRFC3280_PathValidation::modifyPermittedSubtrees(RGeneralSubtrees* pSubtrees) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "modifyPermittedSubtrees", kLastEntered);
    std::vector<std::pair<int, B514Q::ByteString>> bases;
    const int rc = readSubtrees(pSubtrees, &bases);
    if (rc != 0) return rc;
    // The subtrees of one certificate are joined per form; each form this
    // certificate names narrows the state by one more entry.
    std::vector<B514Q::ByteString> joined[FORM_COUNT];
    for (const auto& b : bases) joined[b.first].push_back(b.second);
    // Forms this certificate does not mention get no entry and stay as free as before. An empty
    // entry would match nothing and would block every name of that form.
    for (int f = 0; f < FORM_COUNT; ++f)
        if (!joined[f].empty()) m_permitted[f].push_back(joined[f]);
    return 0;
}

int PRFC3280_PathValidation::modifyExcludedSubtrees(RGeneralSubtrees* pSubtrees) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "modifyExcludedSubtrees", kLastEntered);
    std::vector<std::pair<int, B514Q::ByteString>> bases;
    const int rc = readSubtrees(pSubtrees, &bases);
    if (rc != 0) return rc;
    // Exclusions need no grouping by certificate: a name hit by any one of them is refused,
    // whoever stated it.
    for (const auto& b : bases) m_excluded[b.first].push_back(b.second);
    return 0;
}

// Sets constraints from outside, before verifyCert, in the same form as the certificate extension.
// They go into the same lists, so they act from the first certificate below the root and those
// found along the path are added to them. A repeated call narrows further and replaces nothing.
int PRFC3280_PathValidation::setName_constraints(B514Q::ByteString& bsNameConstraints) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setName_constraints", kLastEntered);
    RNameConstraints nc;
    if (nc.fromASN1Object(bsNameConstraints) != 0) return fail("nameConstraints", 1, nc.getErrorInfo());
    if ((nc.getBitMask() & 1) && modifyPermittedSubtrees(nc.getPermittedSubtrees()) != 0) {
        funcScope.reenter();
        return fail("this", 2, m_bsErrorInfo);
    }
    if ((nc.getBitMask() & 2) && modifyExcludedSubtrees(nc.getExcludedSubtrees()) != 0) {
        funcScope.reenter();
        return fail("this", 3, m_bsErrorInfo);
    }
    return 0;
}

// Holds the subject, the mail addresses within it and the alternative names to the constraints of
// the certificates above. basicCertProcess calls it before this certificate's own constraints are
// taken in. The first violation ends the check, with a user text chosen by whether the certificate
// is the last one or a CA.
int PRFC3280_PathValidation::validateSubjectName(RRDNSequence* pSubject) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "validateSubjectName", kLastEntered);
    X509_CERT_INFO& record = m_certInfo[static_cast<size_t>(m_nIndex)];
    const bool last = isLastRecord();
    B514Q::ByteString msg, base;
    // An empty subject cannot violate a constraint; basicCertProcess has already made sure that an
    // alternative name exists in that case.
    if (pSubject->count() > 0) {
        B514Q::ByteString subjectDer = pSubject->toASN1Object();
        const B514Q::ByteString subjectText = dnText(pSubject);
        const int rc = checkName(FORM_DIRECTORY, subjectDer, &base);
        if (rc != 0) {
            RRDNSequence baseName;
            // The constraint comes back as DER and is decoded only to be shown in the message.
            baseName.fromASN1Object(base);
            msg.format2K(rc == 1 ? "The Subject(%s) does not contain %s" : "The Subject(%s) contain %s",
                         static_cast<char*>(subjectText), static_cast<char*>(dnText(&baseName)));
            if (rc == 1) {
                m_bsErrForUser = last ? kUserSubjectNotPermittedEE : kUserSubjectNotPermittedCA;
                return fail("PermittedSubtree", 2, msg);
            }
            m_bsErrForUser = last ? kUserSubjectExcludedEE : kUserSubjectExcludedCA;
            return fail("ExcludedSubtree", 4, msg);
        }
        // Every emailAddress attribute of the subject, in single- and
        // multi-valued RDNs alike, is held to the rfc822Name constraints.
        const bool mailConstrained = !m_permitted[FORM_RFC822].empty() || !m_excluded[FORM_RFC822].empty();
        std::vector<B514Q::ByteString> mails;
        // The attributes are taken apart only if a mail constraint exists, so without one nothing
        // more is decoded from the subject.
        for (int i = 0; mailConstrained && i < pSubject->count(); ++i) {
            unsigned char* p = nullptr;
            int len = 0;
            RRelativeDistinguishedName rdn;
            if (pSubject->get(i, &p, &len) != 0 || rdn.fromASN1Object(p, len, false) != 0)
                return fail("UDNSettings::IncludeAttribute", 3, "The SubjectDN is wrong format.");
            for (int a = 0; a < rdn.count(); ++a) {
                RAttributeTypeAndValue atv;
                if (rdn.get(a, &p, &len) != 0 || atv.fromASN1Object(p, len, false) != 0)
                    return fail("UDNSettings::IncludeAttribute", 3, "The SubjectDN is wrong format.");
                if (atv.getType() == qx::oid::kEmailAddress) mails.push_back(atv.getValue());
            }
        }
        for (B514Q::ByteString& value : mails) {
            if (value.isEmpty()) continue;
            // The attribute value is itself an encoded string; its content has to be extracted
            // before it can be compared with the constraint, which is plain text.
            ASN1IA5String email(value);
            if (email.getErrorCode() != 0)
                return fail("UDNSettings::IncludeAttribute", 3, "The SubjectDN is wrong format.");
            B514Q::ByteString mail = email.getValue();
            const int erc = checkName(FORM_RFC822, mail, &base);
            if (erc != 0) {
                msg.format2K(erc == 1 ? "The Subject(%s) does not contain %s" : "The Subject(%s) contain %s",
                             static_cast<char*>(subjectText), static_cast<char*>(base));
                if (erc == 1) {
                    m_bsErrForUser = last ? kUserSubjectNotPermittedEE : kUserSubjectNotPermittedCA;
                    return fail("PermittedSubtree", 4, msg);
                }
                m_bsErrForUser = last ? kUserSubjectExcludedEE : kUserSubjectExcludedCA;
                return fail("ExcludedSubtree", 4, msg);
            }
        }
    }
    if (record.bsSubjectAltName.isEmpty()) return 0;
    RGeneralNames names;
    if (names.fromASN1Object(record.bsSubjectAltName) != 0) return fail("subjectAltName", 5, names.getErrorInfo());
    for (int i = 0; i < names.count(); ++i) {
        unsigned char* p = nullptr;
        int len = 0;
        RGeneralName name;
        if (names.get(i, &p, &len) != 0 || name.fromASN1Object(p, len, false) != 0)
            return fail("generalName", 6, name.getErrorInfo());
        const int form = formOf(name.getBitMask());
        // Kinds such as otherName or registeredID cannot have a constraint here, since
        // readSubtrees refuses those, so there is nothing to compare them with.
        if (form < 0) continue;
        B514Q::ByteString value;
        // The form is worked into the error code: a DNS name, form 1, gives 8, and a URI, form 3,
        // gives 10.
        if (generalNameValue(name, form, &value) != 0) return fail("generalName", 7 + form, name.getErrorInfo());
        if (value.isEmpty()) continue;
        const int rc = checkName(form, value, &base);
        if (rc == 0) continue;
        // The raw value serves as text for mail, DNS and URI names. A directory name is DER and an
        // address is binary, so both are converted before they go into the message.
        B514Q::ByteString nameText = value, baseText = base;
        if (form == FORM_DIRECTORY) {
            RRDNSequence n, b;
            n.fromASN1Object(value);
            b.fromASN1Object(base);
            nameText = dnText(&n);
            baseText = dnText(&b);
        } else if (form == FORM_IP) {
            nameText = value.bin2str();
            baseText = base.bin2str();
        }
        if (rc == 1) {
            msg.format2K("The SubjectAltName(%s) does not contain %s", static_cast<char*>(nameText),
                         static_cast<char*>(baseText));
            m_bsErrForUser = last ? kUserAltNotPermittedEE : kUserAltNotPermittedCA;
            // Code 14 marks a directory name and 15 the other forms; for exclusions it is 18 and
            // 19.
            return fail("PermittedSubtree", form == FORM_DIRECTORY ? 14 : 15, msg);
        }
        msg.format2K(form == FORM_DIRECTORY ? "The Subject(%s) contain %s" : "The SubjectAltName(%s) contain %s",
                     static_cast<char*>(nameText), static_cast<char*>(baseText));
        m_bsErrForUser = last ? kUserAltExcludedEE : kUserAltExcludedCA;
        return fail("ExcludedSubtree", form == FORM_DIRECTORY ? 18 : 19, msg);
    }
    return 0;
}

// ---- certificate policies ----------------------------------------------------------

int PRFC3280_PathValidation::processCertPolicies(bool /*bCritical*/) {
    // Adds one level to the policy tree for the certificate at m_nIndex. The caller must have set
    // beforehand whether anyPolicy counts.
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "processCertPolicies", kLastEntered);
    X509_CERT_INFO& record = m_certInfo[static_cast<size_t>(m_nIndex)];
    ULog::write("INFO", __FILE__, __LINE__, m_pszFuncName, "%s", kLogPolicies);
    RCertificatePolicies policies;
    if (policies.fromASN1Object(record.bsCertPolicies) != 0)
        return fail("certPolicies", 1, policies.getErrorInfo());
    // An empty list (which the profile forbids) counts as no policies at all.
    if (policies.count() == 0) {
        m_pValid_policy_tree->setToNull();
        return 0;
    }
    B514Q::ByteString logged;
    for (int i = 0; i < policies.count(); ++i) {
        unsigned char* p = nullptr;
        int len = 0;
        if (policies.get(i, &p, &len) != 0) return fail("certPolicies", 2, policies.getErrorInfo());
        RPolicyInformation info;
        if (info.fromASN1Object(p, len, false) != 0) return fail("policyInfo", 2, info.getErrorInfo());
        B514Q::ByteString policy = info.getPolicyIdentifier();
        if (info.getErrorCode() != 0 || policy.isEmpty()) return fail("policyInfo", 3, info.getErrorInfo());
        // The first policy opens the new level and the others join it. With three policies that
        // makes one call of addPolicyToNewDepth and two of addPolicy; opening a level for each
        // would make the tree deeper than the path.
        const int rc = i == 0 ? m_pValid_policy_tree->addPolicyToNewDepth(policy)
                              : m_pValid_policy_tree->addPolicy(policy);
        if (rc != 0) return fail("m_pValid_policy_tree", i == 0 ? 4 : 5, m_pValid_policy_tree->getErrorInfo());
        if (i > 0) logged += ", ";
        logged += policy;
    }
    ULog::write("INFO", __FILE__, __LINE__, m_pszFuncName, kLogPolicyNodes, static_cast<char*>(logged));
    ULog::write("INFO", __FILE__, __LINE__, m_pszFuncName, "%s", kLogPrune);
    // Pruning waits until every policy is entered, since a parent that has no child yet may still
    // receive one from a later policy.
    if (m_pValid_policy_tree->deleteNullNode() != 0)
        return fail("m_pValid_policy_tree", 6, m_pValid_policy_tree->getErrorInfo());
    return 0;
}

// Applies the mappings of a CA certificate to the policy tree, before prepareForTheNextCert lowers
// the counters. The pairs are handled one after another, so an error in a later one leaves the
// earlier ones applied; verifyCert then ends the run.
int PRFC3280_PathValidation::validatePolicyMappings() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "validatePolicyMappings", kLastEntered);
    X509_CERT_INFO& record = m_certInfo[static_cast<size_t>(m_nIndex)];
    RPolicyMappings mappings;
    if (mappings.fromASN1Object(record.bsPolicyMappings) != 0)
        return fail("policyMappings", 1, mappings.getErrorInfo());
    for (int i = 0; i < mappings.getCount(); ++i) {
        B514Q::ByteString issuerPolicy, subjectPolicy;
        if (mappings.getPolicyMapping(i, &issuerPolicy, &subjectPolicy) != 0)
            return fail("policyMappings", 2, mappings.getErrorInfo());
        // anyPolicy may stand on neither side, as it could otherwise be used to turn one
        // particular policy into all of them or the reverse.
        if (issuerPolicy == qx::oid::kAnyPolicy || subjectPolicy == qx::oid::kAnyPolicy) {
            B514Q::ByteString msg;
            msg.format2K("The IssuerDomainPolicy(%s) or the subjectDomainPolicy(%s) is equal to anyPolicy(%s)",
                         static_cast<char*>(issuerPolicy), static_cast<char*>(subjectPolicy), qx::oid::kAnyPolicy);
            return fail("pPolicyMappings", 3, msg);
        }
        // While the counter is above 0 the issuer's policy is linked to the subject's, and
        // certificates further down may state the latter.
        if (m_nPolicy_mapping > 0) {
            if (m_pValid_policy_tree->addPolicyByPolicyMappings(issuerPolicy, subjectPolicy) != 0)
                return fail("m_pValid_policy_tree", 4, m_pValid_policy_tree->getErrorInfo());
        } else if (m_nPolicy_mapping == 0) {
            // Once mapping is inhibited, the issuer's policy named in the pair is removed from the
            // tree instead of being translated, so the path can no longer rely on it.
            if (m_pValid_policy_tree->deleteThisPolicyNode(issuerPolicy) != 0)
                return fail("m_pValid_policy_tree", 5, m_pValid_policy_tree->getErrorInfo());
        }
    }
    return 0;
}
