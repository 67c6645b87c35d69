#!/usr/bin/env python3
"""Writes QXToolkitMessages.h: the API's message texts as code page 949
bytes, each beside its text. Run from this folder after editing MESSAGES."""

MESSAGES = [
    ("kMsgNoMemory", "메모리를(%s) 할당하는데 실패하였습니다."),
    ("kMsgNullPointer", "%s의 포인터가 NULL입니다."),
    ("kMsgNotSupported", "해당 기능을 지원하지 않습니다."),
    ("kMsgTimeOut", "%s에서 응답이 없습니다. (TimeOut)"),
    ("kMsgPathTooLong", "지정한 파일 경로의 길이가 깁니다."),
    ("kMsgConfFileMissing", "환경 파일 위치를 지정해 주세요."),
    ("kMsgUnsupportedOption", "지원되지 않는 옵션입니다."),
    ("kMsgBadCertificate", "잘못된 인증서 형식입니다."),
    ("kMsgBadPrivateKey", "잘못된 개인키 형식입니다."),
    ("kMsgBadPublicKey", "잘못된 공개키 정보"),
    ("kMsgFileReadFailed", " 위치의 파일을 읽는데 실패하였습니다."),
    ("kMsgFileEndNotFound", "파일의 끝을 찾는데 실패하였습니다. (위치 : %s)"),
    ("kMsgFileStartNotFound", "파일의 시작을 찾는데 실패하였습니다. (위치 : %s)"),
    ("kMsgFileShortRead", "파일 사이즈 만큼 데이터를 읽는데 실패하였습니다."),
    ("kMsgNotSigningCert", "서명용 인증서가 아닙니다."),
    ("kMsgNotEncryptionCert", "암호화용 인증서가 아닙니다."),
    ("kMsgUnsupportedSymAlg", "지원하지 않는 대칭키 알고리즘입니다."),
    ("kMsgRandomFailed", "랜덤값을 생성하는데 실패하였습니다."),
    ("kMsgKeyIvNotSet", "대칭키 알고리즘의 Key와 IV가 설정되지 않았습니다."),
    ("kMsgEncryptFailed", "데이터를 암호화하는데 실패하였습니다."),
    ("kMsgDecryptFailed", "데이터를 복호화하는데 실패하였습니다."),
    ("kMsgUnsupportedHash", "지원되지 않는 HASH 알고리즘입니다."),
    ("kMsgSignFailed", "서명값을 생성하는데 실패하였습니다."),
    ("kMsgVerifyFailed", "서명값을 검증하는데 실패하였습니다."),
    ("kMsgDigestFailed", "메시지 다이제스트를 생성하는데 실패하였습니다."),
    ("kMsgUnsupportedMac", "지원되지 않는 MAC 알고리즘입니다."),
    ("kMsgMacFailed", "MAC값을 생성하는데 실패하였습니다."),
    ("kMsgMacVerifyFailed", "MAC값을 검증하는데 실패하였습니다."),
    ("kMsgUnsupportedKeyKind", "지원하지 않는 키 종류 입니다."),
    ("kMsgKeyGenFailed", "키를 생성하는데 실패하였습니다."),
    ("kMsgUnsupportedAsymAlg", "지원하지 않는 비대칭키 알고리즘입니다."),
    ("kMsgKeyPairFailed", "키쌍 생성 실패하였습니다."),
    ("kMsgNotRsaKey", "RSA 키가 아닙니다."),
    ("kMsgBase64EncodeFailed", "BASE64 인코딩을 실패하였습니다."),
    ("kMsgBase64DecodeFailed", "BASE64 디코딩을 실패하였습니다."),
    ("kMsgPemEncodeFailed", "PEM 인코딩을 실패하였습니다."),
    ("kMsgPemDecodeFailed", "PEM 디코딩을 실패하였습니다."),
    ("kMsgUnsupportedDataKind", "지원되지 않는 데이터 종류입니다."),
    ("kMsgDecodeInputMissing", "디코딩할 데이터를 지정해 주세요."),
    ("kMsgEncodeInputMissing", "인코딩할 데이터를 지정해 주세요."),
    ("kMsgSymKeyMissing", "대칭키 암복호화에 사용될 key(pKey)를 지정하세요."),
    ("kMsgSymIvMissing", "대칭키 암복호화에 사용될 IV(pIV)를 지정하세요."),
    ("kMsgDecryptInputMissing", "복호화할 데이터를 지정하세요."),
    ("kMsgDecryptLength", "복호화 할 메시지가 잘못 되었습니다.(길이 오류)"),
    ("kMsgDesKey", "DES 알고리즘은 8바이트의 Key가 필요합니다."),
    ("kMsgDesIv", "DES 알고리즘은 8바이트의 IV가 필요합니다."),
    ("kMsg3DesKey", "3DES 알고리즘은 24바이트의 Key가 필요합니다."),
    ("kMsg3DesIv", "3DES 알고리즘은 8바이트의 IV가 필요합니다."),
    ("kMsgSeedKey", "SEED 알고리즘은 16바이트의 Key가 필요합니다."),
    ("kMsgSeedIv", "SEED 알고리즘은 16바이트의 IV가 필요합니다."),
    ("kMsgAriaKey", "ARIA 알고리즘은 16바이트의 Key가 필요합니다."),
    ("kMsgAria192Key", "ARIA 192 알고리즘은 24바이트의 Key가 필요합니다."),
    ("kMsgAria256Key", "ARIA 256 알고리즘은 32바이트의 Key가 필요합니다."),
    ("kMsgAriaIv", "ARIA 알고리즘은 16바이트의 IV가 필요합니다."),
    ("kMsgAesKey", "AES 알고리즘은 16바이트의 Key가 필요합니다."),
    ("kMsgAes192Key", "AES 192 알고리즘은 24바이트의 Key가 필요합니다."),
    ("kMsgAes256Key", "AES 256 알고리즘은 32바이트의 Key가 필요합니다."),
    ("kMsgAesIv", "AES 알고리즘은 16바이트의 IV가 필요합니다."),
    ("kMsgRc4Key", "RC4 알고리즘은 16바이트의 Key가 필요합니다."),
    ("kMsgNeatKey", "NEAT 알고리즘은 16바이트의 Key가 필요합니다."),
    ("kMsgNeatIv", "NEAT 알고리즘은 16바이트의 IV가 필요합니다."),
    ("kMsgPasswordMissing", "비밀번호를 지정해 주세요"),
    ("kMsgMacMissing", "MAC 값을 지정해 주세요."),
    # Public-key operations.
    ("kMsgSignKeyMissing", "서명용 개인키를 지정해 주세요."),
    ("kMsgVerifyKeyMissing", "공개키(인증서)를 지정해 주세요."),
    ("kMsgSignatureMissing", "서명값를 지정해 주세요."),
    ("kMsgEncryptKeyMissing", "암호화에 사용할 개인키 또는 인증서(공개키)를 지정하세요."),
    ("kMsgEncryptInputMissing", "암호화할 데이터를 지정하세요."),
    ("kMsgDecryptKeyMissing", "복호화에 사용할 개인키 또는 인증서(공개키)를 지정하세요."),
    ("kMsgSignFilePathMissing", "서명 데이터를 저장할 경로 (pszSignatureFilePath)를 지정해 주세요."),
    ("kMsgVerifyFilePathMissing", "검증할 서명 메시지 파일 위치를 지정해 주세요."),
    # Network client and directory access.
    ("kMsgHostNotFound", "Host Name(%s)에 대한 IP 주소를 찾는데 실패하였습니다.<socketlib> fnc=gethostbyname,code=0x%x"),
    ("kMsgNoContentLength", "응답 메시지에서 \"content-length:\" 문자열을 찾는데 실패하였습니다."),
    ("kMsgNoLineEnd", "응답 메시지에서 \"\r\n\" 문자열을 찾는데 실패하였습니다."),
    ("kMsgNoSchemeMark", "URL에서 \"://\"를 찾을 수 없습니다."),
    ("kMsgBadUrlChar", "URL에 허용되지 않는 문자가 있습니다."),
    ("kMsgUnsupportedScheme", "해당 서비스에 대해서 %s 프로토콜은 지원하지 않습니다."),
    ("kMsgHttpConnect", "HTTP 디렉토리 서버(IP : %s, Port : %d)에 접속하는데 실패하였습니다. (%s)"),
    ("kMsgHttpFrame", "접속 정보 : http://%s:%d/%s - %s"),
    ("kMsgHttpSend", "HTTP 메시지 전송을 실패하였습니다. (%s)"),
    ("kMsgHttpRecv", "HTTP 메시지 수신을 실패하였습니다. (%s)"),
    ("kMsgBadPem", "잘못된 PEM 형식입니다."),
    ("kMsgNoDataAtLocation", "찾고자 하는 데이터가 해당 위치에 존재하지 않습니다."),
    ("kMsgBufferTooSmall", "버퍼 사이즈가 부족합니다."),
    ("kMsgLdapInit", "LDAP 함수 ldap_init 실패"),
    ("kMsgLdapOption", "LDAP 함수 ldap_set_option(%s) 실패"),
    ("kMsgLdapSearch", "LDAP 함수 ldap_search_s 실패"),
    ("kMsgLdapNoEntry", "LDAP 함수 ldap_first_entry의 리턴값이 NULL 입니다."),
    ("kMsgLdapNoValues", "LDAP 함수 ldap_get_values_len의 리턴값이 NULL 입니다."),
    ("kMsgLdapNoAttribute", "찾고자 하는 데이터가 해당 엔트리에 존재하지 않습니다."),
    ("kMsgLdapFrame", "접속 정보 : ldap://%s:%d/%s?%s - %s"),
    ("kMsgLdapNothingPublished", "접속 정보 : ldap://%s:%d/%s?%s - 해당 위치에 게시된 데이터가 없습니다."),
    ("kMsgLocationMissing", "획득할 데이터의 게시 위치를 지정해 주세요."),
    ("kMsgNoDirectoryAddress", "발급자 \"%s\"에 대한 디렉토리 주소가 없습니다."),
    ("kMsgNoValidIssuer", "%s/%s의 속성 cacertificate에 유효한 발급자 인증서가 없습니다."),
    ("kMsgRootSignature", "Root 인증서의 서명 검증에 실패하였습니다."),
    ("kMsgCaSetFailed", "상위 인증서 목록을 구성하는데 실패하였습니다."),
    ("kMsgPathFailed", "상위 인증서 경로를 획득하는데 실패하였습니다."),
    ("kMsgBadCrlDp", "인증서 CRL 배포 지점 정보가 잘못되었습니다."),
    ("kMsgDpUrlFailed", "%d 번째 배포 지점 - %s : URL 처리 실패 (%s)\r\n"),
    ("kMsgDpFetchFailed", "%d 번째 배포 지점에서 CRL 획득실패 (%s)\r\n"),
    ("kMsgCertMissing", "인증서를 지정해 주세요."),
    ("kMsgNoCrlDp", "인증서의 확장필드인 CRL 배포지점 정보가 없습니다."),
    ("kTrNoAia", "  +- 실패 ... (원인 : AIA 정보 없음)"),
    ("kTrAiaFallback", "    +- AIA 정보를 이용하여 인증서 획득 실패하여 환경 파일 이용."),
    ("kTrNextDp", "    +- %d 번째 CRL DP 정보를 이용하여 인증서 획득 실패하여 다음 CRL DP 정보 이용."),
    ("kTrRootFound", "    +- Root 인증서 획득 성공 ... (소요시간 : %-2.4fs)"),
    ("kTrCaFound", "    +- CA 인증서 획득 성공 ... (소요시간 : %-2.4fs)"),
    ("kTrDpLocation", "     +- 획득 위치 : %s"),
    ("kTrDpSuccess", "     +- 성공 ... (획득 시간 : %-2.4fs)"),
    ("kTrConfUse", " +- 환경파일 이용..."),
    ("kTrConfNotSet", "  + 실패 ... (환경 파일 설정되어있지 않음)"),
    ("kTrConfUnreadable", "  + 실패 ... (환경 파일 읽기 실패)"),
    ("kTrCertLdapUrl", "  +- 인증서 획득 LDAP 주소 : %s"),
    ("kTrCtlLdapUrl", "  +- CTL 획득 LDAP 주소 : %s"),
    ("kTrConfNoEntry", "  + 실패 ... (환경 파일에 %s 정보 없음)"),
    ("kTrBuiltIn", " +- 소스 코드내 하드코딩 값 이용..."),
    ("kTrCrlDpUse", " +- 인증서의 정보(CRLDP) 이용..."),
    ("kTrCrlDp", "  +- CRLDP : %s"),
    ("kTrAiaPath", " +- AIA를 이용하여 경로 획득"),
    ("kTrIssuerFetch", "  +- 발급자 \"%s\"의 인증서 획득하기"),
    ("kTrHttpLocation", "   +- 획득할 인증서 위치 :http://%s:%d/%s"),
    ("kTrLdapLocation", "   +- 획득할 인증서 위치 :ldap://%s:%d/%s?%s"),
    # Time-stamping.
    ("kMsgTspBuildFailed", "시점확인을 위한 요청 메시지를 생성하는데 실패하였습니다."),
    ("kMsgTspConnect", "시점확인 서버(IP : %s, Port : %d)에 접속하는데 실패하였습니다. (%s)"),
    ("kMsgTspSend", "시점확인 요청 메시지를 전송하는데 실패하였습니다. (%s)"),
    ("kMsgTspRecv", "시점확인 서버의 응답 메시지를 수신하는데 실패하였습니다. (%s)"),
    ("kMsgTspRecvTooBig", "The recieved data(%d) is too big."),
    ("kMsgTspReqTooBig", "The reqMsg is too big. (total=%d, tpl=%d, ip=%d, req=%d)"),
    ("kMsgTspBadResponse", "잘못된 시점확인 서버의 응답메시지 입니다."),
    ("kMsgTspRejected", "시점확인 요청이 거절되었습니다. (사유[%d] : %s)"),
    ("kMsgTspOtherImprint", "시점확인을 요청한 메시지에 대한 시점확인 토큰이 아닙니다."),
    ("kMsgTspOtherPolicy", "시점확인 토큰이 요청자가 요청하는 정책으로 발급되지 않았습니다."),
    ("kMsgTspBadToken", "잘못된 시점확인 토큰입니다."),
    ("kMsgTspNoTsaCert", "시점확인 서버의 인증서가 없습니다."),
    ("kMsgTspUntrustedTsa", "시점확인 서버의 인증서를 신뢰할 수 없습니다. (%s)"),
    ("kMsgOtherResponse", "요청메시지에 대한 응답 메시지가 아닙니다."),
    ("kMsgTspDataMissing", "시점 확인을 요청할 메시지를 지정해 주세요."),
    ("kMsgTspCertMissing", "시점 확인 요청자의 서명용 인증서를 지정해 주세요."),
    ("kMsgTspKeyMissing", "시점 확인 요청자의 서명용 개인키를 지정해 주세요."),
    ("kMsgTspIpMissing", "시점 확인서버의 IP를 지정해 주세요."),
    ("kMsgTspPortMissing", "시점 확인서버의 Port를 지정해 주세요."),
    ("kMsgTspTokenDataMissing", "시점 확인 토큰에 대한 원본 메시지를 지정해 주세요."),
    ("kMsgTspTokenMissing", "시점 확인 토큰을 지정해 주세요."),
    ("kMsgAllocTooSmall", "할당한 메모리의 크기가 부족합니다."),

]


def escape(text):
    out, prev_hex = "", False
    for c in text.encode("cp949"):
        if 32 <= c < 127 and c not in (34, 92):
            ch = chr(c)
            if prev_hex and ch in "0123456789abcdefABCDEF":
                out += '" "'
            out += ch
            prev_hex = False
        else:
            out += "\\x%02x" % c
            prev_hex = True
    return out


def main():
    out = ["// Message texts of the toolkit API, stored and returned in code page 949.",
           "// Each constant holds the code page 949 bytes of the text in its comment.",
           "// Texts with %s are formats: the caller fills them before storing.",
           "// Written by gen_messages.py.",
           "#pragma once", "", "namespace qxtk {", ""]
    for name, text in MESSAGES:
        out.append("// %s" % text.replace("\r", "\\r").replace("\n", "\\n"))
        out.append('inline constexpr char %s[] = "%s";' % (name, escape(text)))
    out += ["", "}  // namespace qxtk", ""]
    with open("QXToolkitMessages.h", "w", encoding="utf-8") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    main()
