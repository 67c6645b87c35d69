// Making and opening an AES-256-CBC signed-and-enveloped message of 1, 10 and
// 100 MiB for one RSA-2048 signer and recipient (SHA-256), beside libcrypto's
// PKCS7 functions for the same type (PKCS7_dataInit/dataFinal to make and
// i2d_PKCS7 to write, d2i_PKCS7, PKCS7_dataDecode and PKCS7_signatureVerify to
// open) on the same content, certificate and key (made once by libcrypto and
// handed to both as DER). Both sides hand back the whole message or content
// in a buffer of their own; ours as the toolkit's API takes them, without a
// copy (the message swapped out of the builder, the content taken from the
// opener).
//
// Sizes, rows and each row's peak_x_input (the most memory one operation
// held at once, over the content size): CmsBench.h.
#include <openssl/bio.h>
#include <openssl/pkcs7.h>

#include <cstddef>
#include <vector>

#include "CmsBench.h"
#include "PSignedAndEnvelopedData.h"
#include "PSignedAndEnvelopedDataProcess.h"

namespace {

struct Fixture : qxbench::Material {
    B514Q::ByteString ourMessage;
    std::vector<unsigned char> theirMessage;

    explicit Fixture(size_t size) : Material(size) {
        if (ourMake(&ourMessage) != 0) qxbench::die("our message");
        theirMessage = theirMake();
    }

    int ourMake(B514Q::ByteString* out) {
        PSignedAndEnvelopedData m;
        m.setContent(bsContent);
        m.setSymmetricKeyAlg(3122, 4);
        if (m.addRecipient(certDer) != 0 || m.addSigner(keyDer, certDer, 1012) != 0) return 1;
        out->swap(m.makeSignedAndEnvelopedData());
        return m.getErrorCode();
    }

    int ourOpen(B514Q::ByteString& message, B514Q::ByteString* out) {
        PSignedAndEnvelopedDataProcess p;
        p.setReceiverInfo(certDer, keyDer);
        if (p.parseSignedAndEnvelopedData(message, false) != 0) return 1;
        p.takeContent(out);
        return 0;
    }

    std::vector<unsigned char> theirMake() {
        PKCS7* p7 = PKCS7_new();
        if (!p7 || !PKCS7_set_type(p7, NID_pkcs7_signedAndEnveloped) || !PKCS7_set_cipher(p7, EVP_aes_256_cbc()) ||
            !PKCS7_add_signature(p7, cert, pkey, EVP_sha256()) || !PKCS7_add_certificate(p7, cert) ||
            !PKCS7_add_recipient(p7, cert))
            qxbench::die("PKCS7 setup");
        BIO* bio = PKCS7_dataInit(p7, nullptr);
        if (!bio || BIO_write(bio, content.data(), static_cast<int>(content.size())) != static_cast<int>(content.size()))
            qxbench::die("PKCS7_dataInit");
        (void)BIO_flush(bio);
        if (!PKCS7_dataFinal(p7, bio)) qxbench::die("PKCS7_dataFinal");
        BIO_free_all(bio);
        unsigned char* p = nullptr;
        const int n = i2d_PKCS7(p7, &p);
        if (n <= 0) qxbench::die("PKCS7 DER");
        std::vector<unsigned char> der(p, p + n);
        OPENSSL_free(p);
        PKCS7_free(p7);
        return der;
    }

    size_t theirOpen(const std::vector<unsigned char>& message) {
        const unsigned char* p = message.data();
        PKCS7* p7 = d2i_PKCS7(nullptr, &p, static_cast<long>(message.size()));
        if (!p7) qxbench::die("d2i_PKCS7");
        BIO* bio = PKCS7_dataDecode(p7, pkey, nullptr, cert);
        if (!bio) qxbench::die("PKCS7_dataDecode");
        // The content into a buffer of its own, as ours hands it back.
        std::vector<unsigned char> plain;
        std::vector<unsigned char> buf(1 << 16);
        for (int n; (n = BIO_read(bio, buf.data(), static_cast<int>(buf.size()))) > 0;)
            plain.insert(plain.end(), buf.data(), buf.data() + n);
        const size_t total = plain.size();
        STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(p7);
        for (int i = 0; i < sk_PKCS7_SIGNER_INFO_num(signers); ++i)
            if (PKCS7_signatureVerify(bio, p7, sk_PKCS7_SIGNER_INFO_value(signers, i), cert) <= 0)
                qxbench::die("PKCS7_signatureVerify");
        BIO_free_all(bio);
        PKCS7_free(p7);
        return total;
    }
};

}  // namespace

int main(int argc, char** argv) {
    return qxbench::runSizedRows<Fixture>(argc, argv, "pkcs7-signenv-aes256-rsa2048", "pkcs7-signenv-open-aes256-rsa2048");
}
