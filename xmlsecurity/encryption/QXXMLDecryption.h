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
    // The text of an OAEPparams that does not decode (raised with 12011).
    static const char kOAEPparamsText[];

    // Unwraps the EncryptedKey's CipherValue with rsa (which holds a private
    // key) under RSA-1_5 into out: the unwrapped key when it is want bytes
    // long, else want random bytes, chosen without a branch on the outcome.
    // want is at most 32; returns want.
    static unsigned int unwrapRSA15(const QXTKCryptoKeyRSA& rsa, const XENCEncryptedKey& key, unsigned int want,
                                    unsigned char* out);

    // Unwraps the EncryptedKey's CipherValue with rsa (which holds a private
    // key) under RSA-OAEP into out, which has room bytes: the digest and
    // mask function its EncryptionMethod names (SHA-1 when it names none)
    // and the label its OAEPparams holds. Both Base64 texts are decoded here
    // rather than by the signature library's unwrap, which loses the memory
    // it sized for a label that does not decode. An OAEPparams that is not
    // Base64 raises 12011 with kOAEPparamsText; a block that does not unwrap
    // into room bytes (or a method the key cannot serve) raises 12011 with
    // kCannotDecryptText. Returns the key's length.
    static unsigned int unwrapRSAOAEP(const QXTKCryptoKeyRSA& rsa, const XENCEncryptedKey& key, unsigned char* out,
                                      unsigned int room);

    // Checks a KW-TripleDES EncryptedKey before the signature library
    // unwraps it: its CipherValue must be Base64 of whole blocks, from 24 to
    // 48 bytes (the IV, a key of at most 32 bytes, the check value). That
    // library's unwrap hashes a length of about 4 GiB from a buffer of 2 KiB
    // for a block of 8 bytes. Raises 12011 with kCannotDecryptText
    // otherwise.
    static void checkKW3DESBlock(const XENCEncryptedKey& key);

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
