// The steps of decryption where a failure must tell nothing about the key:
// an RSA-1_5 unwrap that goes on with random bytes when the block is not a
// key of the expected length, and an EncryptedData whose plaintext replaces
// it only when it decrypts and parses; every such failure is one code with
// one text.
#pragma once
#include <xercesc/dom/DOM.hpp>

#include <memory>
#include <string>

class QXTKCryptoKeyRSA;
class XENCCipher;
class XENCEncryptedData;
class XENCEncryptedKey;
class XSECCryptoSymmetricKey;

class QXXMLDecryption {
public:
    // The one text of a failed decryption (raised with 12011).
    static const char kCannotDecryptText[];

    // Unwraps the EncryptedKey's CipherValue with rsa (which holds a private
    // key) under RSA-1_5 into out: the unwrapped key when it is want bytes
    // long, else want random bytes, chosen without a branch on the outcome.
    // want is at most 32; returns want.
    static unsigned int unwrapRSA15(const QXTKCryptoKeyRSA& rsa, const XENCEncryptedKey& key, unsigned int want,
                                    unsigned char* out);

    // Loads the EncryptedData element data into cipher as the cipher's own
    // loading does, but without the copy of its CipherValue's text: the
    // stock loading gathers and copies that text (a Base64 text as large as
    // the content, in several passes and two fresh copies), which
    // replaceWithPlaintext reads from the document instead. The text is set
    // aside while the structure loads and put back whatever happens; the
    // loaded object's cipher string is then empty.
    static XENCEncryptedData* loadEncryptedData(XENCCipher* cipher, xercesc::DOMElement* data);

    // Decrypts the EncryptedData element data (loaded into cipher as loaded)
    // with key and puts its plaintext nodes in its place. The ciphertext is
    // the text of the loaded CipherValue element in the document (its text
    // children one after another, as the cipher's loading gathers them). A null key (the
    // content key has the wrong length), a failed decryption or plaintext
    // that does not parse inside the namespaces in scope raise 12011
    // with kCannotDecryptText; a CipherReference is refused. resume (when
    // given) receives the first of the plaintext's nodes or, when there are
    // none, the node that followed data (null when data was the last child).
    static void replaceWithPlaintext(XENCCipher* cipher, const XENCEncryptedData* loaded, xercesc::DOMElement* data,
                                     std::unique_ptr<XSECCryptoSymmetricKey> key, xercesc::DOMNode** resume);

    // A recipient's name or serial text from a key object (UTF-8) in the
    // form the KeyInfo reader stores it (the local code page).
    static std::string localText(const char* utf8);

    // The node after n in document order when n's subtree is skipped.
    static xercesc::DOMNode* nextSkippingChildren(xercesc::DOMNode* n);
};
