// Making and opening an AES-256-CBC EnvelopedData of 1, 10 and 100 MiB for
// one RSA-2048 recipient, beside libcrypto's CMS_encrypt with i2d_CMS_ContentInfo
// and d2i_CMS_ContentInfo with CMS_decrypt on the same content, certificate and
// key (made once by libcrypto and handed to both as DER).
//
// Sizes, rows and each row's peak_x_input (the most memory one operation
// held at once, over the content size): CmsBench.h.
#include <openssl/bio.h>
#include <openssl/cms.h>

#include <cstddef>
#include <vector>

#include "CmsBench.h"
#include "PEnvelopedData.h"
#include "PEnvelopedDataProcess.h"

namespace {

struct Fixture : qxbench::Material {
    B514Q::ByteString ourMessage;
    std::vector<unsigned char> theirMessage;

    explicit Fixture(size_t size) : Material(size) {
        if (ourMake(&ourMessage) != 0) qxbench::die("our message");
        theirMessage = theirMake();
    }

    int ourMake(B514Q::ByteString* out) {
        PEnvelopedData e;
        e.setAlgorithm(3122, 4);
        e.addOption(0x02);
        e.choiceRecipientIdentifier(PEnvelopedData::ISSUERANDSERIALNUMBER);
        e.setEncryptedContent(bsContent);
        if (e.addRecipientByCert(certDer) != 0) return 1;
        return e.makeEnvelopedData(out);
    }

    int ourOpen(B514Q::ByteString& message, B514Q::ByteString* out) {
        PEnvelopedDataProcess p;
        if (p.setRecipientIdentifier(certDer, keyDer) != 0 || p.parseEnvelopedData(message) != 0) return 1;
        return p.getContent(out);
    }

    std::vector<unsigned char> theirMake() {
        STACK_OF(X509)* certs = sk_X509_new_null();
        sk_X509_push(certs, cert);
        BIO* in = BIO_new_mem_buf(content.data(), static_cast<int>(content.size()));
        CMS_ContentInfo* cms = CMS_encrypt(certs, in, EVP_aes_256_cbc(), CMS_BINARY);
        if (!cms) qxbench::die("CMS_encrypt");
        unsigned char* p = nullptr;
        const int n = i2d_CMS_ContentInfo(cms, &p);
        if (n <= 0) qxbench::die("CMS DER");
        std::vector<unsigned char> der(p, p + n);
        OPENSSL_free(p);
        CMS_ContentInfo_free(cms);
        BIO_free(in);
        sk_X509_free(certs);
        return der;
    }

    size_t theirOpen(const std::vector<unsigned char>& message) {
        const unsigned char* p = message.data();
        CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(message.size()));
        if (!cms) qxbench::die("d2i_CMS_ContentInfo");
        BIO* out = BIO_new(BIO_s_mem());
        if (!CMS_decrypt(cms, pkey, cert, nullptr, out, CMS_BINARY)) qxbench::die("CMS_decrypt");
        const size_t n = BIO_ctrl_pending(out);
        BIO_free(out);
        CMS_ContentInfo_free(cms);
        return n;
    }
};

}  // namespace

int main(int argc, char** argv) {
    return qxbench::runSizedRows<Fixture>(argc, argv, "cms-envelope-aes256-rsa2048", "cms-open-aes256-rsa2048");
}
