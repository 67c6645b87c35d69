// A stand-in for the certificate manager's selection window, preloaded into
// the agent by its program tests (LD_PRELOAD): the process library finds
// "ShowUserCert" by name, and this one comes first. It answers as if the user
// had confirmed the certificate and key named by the environment:
//   QX_TEST_DIALOG_CERT  the certificate, DER
//   QX_TEST_DIALOG_KEY   its private key, unencrypted PKCS#8 DER
//   QX_TEST_DIALOG_DN    the subject DN text the window shows (optional)
//   QX_TEST_DIALOG_LOG   a file that gets one line per dialog: the asking origin
// Without a certificate or key it answers -1, as a cancelled window does.
// Only the program tests build it; the agent itself has no such switch.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "SelectCertRecords.h"

namespace {

// Reads a whole file into buf; the length, or -1 when missing or too long.
int readInto(const char* path, unsigned char* buf, size_t size) {
    if (!path || !*path) return -1;
    FILE* f = fopen(path, "rb");
    if (!f) return -1;
    size_t n = fread(buf, 1, size, f);
    bool more = fgetc(f) != EOF;
    fclose(f);
    return more || n == 0 ? -1 : static_cast<int>(n);
}

void logOrigin(const void* reserved) {
    const char* path = getenv("QX_TEST_DIALOG_LOG");
    if (!path || !*path) return;
    FILE* f = fopen(path, "a");
    if (!f) return;
    const tagREQUESTORIGIN* o = static_cast<const tagREQUESTORIGIN*>(reserved);
    if (o && o->nSize == static_cast<int>(sizeof *o))
        fprintf(f, "%.*s\n", static_cast<int>(strnlen(o->szOrigin, sizeof o->szOrigin)), o->szOrigin);
    else
        fprintf(f, "<none>\n");
    fclose(f);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int ShowUserCert(int, char**, tagINITOPT*, tagLOADSELECTCERTOPTION*,
                                                                   void* reserved, tagEXTRAOPTION*,
                                                                   tagSELCERTINFO* out) {
    logOrigin(reserved);
    if (!out) return -1;
    tagSELCERTINFO* info = static_cast<tagSELCERTINFO*>(calloc(1, sizeof(tagSELCERTINFO)));
    if (!info) return -1;
    info->nMediaType = 1;
    info->nSignCertLen = readInto(getenv("QX_TEST_DIALOG_CERT"), info->szSignCert, sizeof info->szSignCert);
    info->nSignPriKeyLen = readInto(getenv("QX_TEST_DIALOG_KEY"), info->szSignPriKey, sizeof info->szSignPriKey);
    int rc = -1;
    if (info->nSignCertLen > 0 && info->nSignPriKeyLen > 0) {
        // One pair serves both uses.
        memcpy(info->szKmCert, info->szSignCert, static_cast<size_t>(info->nSignCertLen));
        info->nKmCertLen = info->nSignCertLen;
        memcpy(info->szKmPriKey, info->szSignPriKey, static_cast<size_t>(info->nSignPriKeyLen));
        info->nKmPriKeyLen = info->nSignPriKeyLen;
        if (const char* dn = getenv("QX_TEST_DIALOG_DN"))
            snprintf(info->szSubjectDN, sizeof info->szSubjectDN, "%s", dn);
        *out = *info;
        rc = 0;
    }
    // The key copy goes before release.
    volatile unsigned char* p = reinterpret_cast<volatile unsigned char*>(info);
    for (size_t i = 0; i < sizeof(tagSELCERTINFO); ++i) p[i] = 0;
    free(info);
    return rc;
}
