// Symmetric and RSA encryption and decryption by toolkit algorithm id, mode
// and padding type. Modes 1 and 2 are the RSA private- and public-key
// operations (DER keys); modes 3 to 6 are ECB, CBC, CFB and OFB (raw keys, or
// engine key objects made by GenerateKey for the _NoGenKey forms); mode 7
// (decryption only) is PKCS#1 v1.5 decryption with the private key and
// implicit rejection: a malformed block gives a synthetic message, not an
// error.
#pragma once
#include "ByteString.h"
#include "QXCryptoBase.h"

// Declares one cipher interface at two levels: calls that take toolkit ids (algId, mode, padding)
// and underscore-named calls that take engine numbers (engineAlg, engineMode, enginePadding). Both
// sets are plain int, so the compiler won't notice when one is passed for the other; changeCode
// has the outputs that link them. Data goes in either as ByteString references or as pointer and
// length pairs. To use one key for many calls, GenerateKey comes first and its key object then
// goes to the _NoGenKey calls.
class QXEncrypt : public QXCryptoBase {
public:
    QXEncrypt();
    ~QXEncrypt() override;

    // key, iv and in are non-const references, so a caller must pass named ByteString objects; a
    // temporary won't compile.
    int EncryptData(int algId, int mode, B514Q::ByteString& key, B514Q::ByteString& iv, B514Q::ByteString& in,
                    B514Q::ByteString* out, int padding);
    int EncryptData(int algId, int mode, unsigned char* key, int keyLen, unsigned char* iv, int ivLen,
                    unsigned char* in, int inLen, B514Q::ByteString* out, int padding);
    // Takes neither an IV nor a padding type, like the RSA helper _AsymEnc, so a cipher mode that
    // needs an IV has no way to receive one here.
    int EncryptData(int algId, int mode, B514Q::ByteString& key, B514Q::ByteString& in, B514Q::ByteString* out);
    int EncryptData(int algId, int mode, unsigned char* key, int keyLen, unsigned char* in, int inLen,
                    B514Q::ByteString* out);
    // In mode 7 the absence of an error doesn't prove that the block was well formed or the key
    // right, since a malformed block also gives a message. The caller has to judge the message
    // itself.
    int DecryptData(int algId, int mode, B514Q::ByteString& key, B514Q::ByteString& iv, B514Q::ByteString& in,
                    B514Q::ByteString* out, int padding);
    int DecryptData(int algId, int mode, unsigned char* key, int keyLen, unsigned char* iv, int ivLen,
                    unsigned char* in, int inLen, B514Q::ByteString* out, int padding);
    int DecryptData(int algId, int mode, B514Q::ByteString& key, B514Q::ByteString& in, B514Q::ByteString* out);
    int DecryptData(int algId, int mode, unsigned char* key, int keyLen, unsigned char* in, int inLen,
                    B514Q::ByteString* out);

    // Needed once before the first _NoGenKey call, which takes the key object made here and not
    // the raw key. Because those calls update the object, two streams that run side by side each
    // need their own key object and IV.
    int GenerateKey(int algId, B514Q::ByteString& rawKey, B514Q::ByteString* keyObject);

    // The key object and IV are updated in place so that a next call continues
    // the same stream.
    int EncryptData_NoGenKey(int algId, int mode, B514Q::ByteString* keyObject, B514Q::ByteString* iv,
                             unsigned char* in, int inLen, B514Q::ByteString* out, int padding);
    int EncryptData_NoGenKey(int algId, int mode, B514Q::ByteString* keyObject, B514Q::ByteString* iv,
                             B514Q::ByteString& in, B514Q::ByteString* out, int padding);
    // In the chained modes the pieces of a stream must be decrypted in the order they were
    // encrypted, beginning with the first IV, because the state one call leaves is where the next
    // one starts.
    int DecryptData_NoGenKey(int algId, int mode, B514Q::ByteString* keyObject, B514Q::ByteString* iv,
                             unsigned char* in, int inLen, B514Q::ByteString* out, int padding);
    int DecryptData_NoGenKey(int algId, int mode, B514Q::ByteString* keyObject, B514Q::ByteString* iv,
                             B514Q::ByteString& in, B514Q::ByteString* out, int padding);

    // The three outputs are the numbers that _SymEnc, _SymDec and the engine-level _NoGenKey calls
    // take. The shorter form below has no padding output, which matches _AsymEnc and _AsymDec.
    int changeCode(int algId, int mode, int padding, int* engineAlg, int* engineMode, int* enginePadding);
    int changeCode(int algId, int mode, int* engineAlg, int* engineMode);

    int _SymEnc(int engineAlg, int engineMode, unsigned char* key, int keyLen, unsigned char* iv, int ivLen,
                unsigned char* in, int inLen, B514Q::ByteString* out, int enginePadding);
    int _SymDec(int engineAlg, int engineMode, unsigned char* key, int keyLen, unsigned char* iv, int ivLen,
                unsigned char* in, int inLen, B514Q::ByteString* out, int enginePadding);
    int _AsymEnc(int engineAlg, int engineMode, unsigned char* key, int keyLen, unsigned char* in, int inLen,
                 B514Q::ByteString* out);
    int _AsymDec(int engineAlg, int engineMode, unsigned char* key, int keyLen, unsigned char* in, int inLen,
                 B514Q::ByteString* out);
    // Output goes to a raw buffer owned by the caller, with its length through outLen, where
    // EncryptData_NoGenKey fills a ByteString.
    int _EncNoGenKey(int engineAlg, int engineMode, B514Q::ByteString* keyObject, B514Q::ByteString* iv,
                     unsigned char* in, int inLen, unsigned char* out, int* outLen, int enginePadding);
    int _DecNoGenKey(int engineAlg, int engineMode, B514Q::ByteString* keyObject, B514Q::ByteString* iv,
                     unsigned char* in, int inLen, unsigned char* out, int* outLen, int enginePadding);

    // Staged operations are not provided.
    int EncryptData_Init(int algId, int mode, unsigned char* key, int keyLen, unsigned char* iv, int ivLen,
                         int padding);
    int EncryptData_Init(int algId, int mode, B514Q::ByteString& key, B514Q::ByteString& iv, int padding);
    int EncryptData_Update(unsigned char* in, int inLen, B514Q::ByteString* out);
    int EncryptData_Update(B514Q::ByteString& in, B514Q::ByteString* out);
    int EncryptData_Final(B514Q::ByteString* out);
    int DecryptData_Init(int algId, int mode, unsigned char* key, int keyLen, unsigned char* iv, int ivLen,
                         int padding);
    int DecryptData_Init(int algId, int mode, B514Q::ByteString& key, B514Q::ByteString& iv, int padding);
    int DecryptData_Update(unsigned char* in, int inLen, B514Q::ByteString* out);
    int DecryptData_Update(B514Q::ByteString& in, B514Q::ByteString* out);
    int DecryptData_Final(B514Q::ByteString* out);

private:
    // The parameters after the encrypt flag match those of _SymEnc and _SymDec one for one, so a
    // change to either signature has to be made in all three.
    int symCrypt(bool encrypt, int engineAlg, int engineMode, unsigned char* key, int keyLen, unsigned char* iv,
                 int ivLen, unsigned char* in, int inLen, B514Q::ByteString* out, int enginePadding);
    int asymCrypt(bool encrypt, int engineAlg, int engineMode, unsigned char* key, int keyLen, unsigned char* in,
                  int inLen, B514Q::ByteString* out);
    int noGenKey(bool encrypt, int algId, int mode, B514Q::ByteString* keyObject, B514Q::ByteString* iv,
                 unsigned char* in, int inLen, B514Q::ByteString* out, int padding);
    // Works on engine numbers and a raw output buffer, while noGenKey above takes toolkit ids and
    // a ByteString.
    int engineNoGenKey(bool encrypt, int engineAlg, int engineMode, B514Q::ByteString* keyObject,
                       B514Q::ByteString* iv, unsigned char* in, int inLen, unsigned char* out, int* outLen,
                       int enginePadding);
};
