// The constant-time check of the engine's private-key operations, run under
// valgrind's memcheck: each operation gets its secret inputs (private key,
// nonce) marked undefined, so any branch or memory index that depends on them
// is reported ("Conditional jump or move depends on uninitialised value(s)",
// "Use of uninitialised value of size 8") and valgrind exits with an error.
// The results are marked defined again before they are checked.
//   ct_memcheck <curve> [portable]
//                           ECDSA signing, ECDH and key generation on it;
//                           on a binary curve with the carry-less multiply
//                           and then (or only, with portable) with the
//                           portable field products that processors without
//                           it run
//   ct_memcheck kcdsa2048   KCDSA signing (the nonce through the random
//                           seam) and key generation for given parameters
//   ct_memcheck rsa2048 [level]
//                           RSA-CRT signing and decryption, 2048- and 3072-bit
//                           keys, on every constant-time kernel level (or on
//                           the one given)
// The verdict is memcheck's: the program asks valgrind how many errors it
// reported and says "failed" when there were any (valgrind's exit status
// says so too, with --error-exitcode).
// Built over the engine's test build (QX_CT_FAULTS) it takes
//   ct_memcheck --plant <site> <operation> ...
// and runs with that site's planted fault (CtFault.h): the tests that show
// the check fails on it.
// Valgrind runs MULX/ADCX/ADOX but hides ADX from cpuid; every kernel on
// them (the Montgomery products of RSA and KCDSA, secp224r1's field
// arithmetic) is taken as available there, so that the check covers what
// such processors run (and only there: outside valgrind the processor may
// lack them). No AVX-512 under valgrind: the IFMA kernels are left to the
// timing comparison of scripts/bench.sh ct_timing.
// Without valgrind the program runs the same operations and checks.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "ConstTime.h"
#include "CtFault.h"
#include "ECDH.h"
#include "ECDSA.h"
#include "ECField.h"
#include "ECurve.h"
#include "EN_Kernel.h"
#include "EN_MontFixed.h"
#include "KCDSA.h"
#include "RSA.h"

namespace {

struct CurveName {
    const char* name;
    int number;
    bool binary;
};

const CurveName kCurves[] = {
    {"secp160r1", EC_CURVE_SECP160R1, false},  {"secp224r1", EC_CURVE_SECP224R1, false},
    {"sect163k1", EC_CURVE_SECT163K1, true},   {"c2pnb163v1", EC_CURVE_C2PNB163V1, true},
    {"sect233k1", EC_CURVE_SECT233K1, true},   {"sect233r1", EC_CURVE_SECT233R1, true},
};

// Marks the words of a secret scalar undefined (its record length stays
// defined: the length in words is taken as public).
void secret(ENUM* k) { ct::classify(k->word, sizeof k->word); }

void reveal(ENUM* v) { ct::declassify(v, sizeof *v); }

void reveal(EPOINT* P) {
    reveal(&P->x);
    reveal(&P->y);
}

bool samePoint(const EPOINT* a, const EPOINT* b) {
    return ENUM_Comp(const_cast<ENUM*>(&a->x), const_cast<ENUM*>(&b->x)) == 0 &&
           ENUM_Comp(const_cast<ENUM*>(&a->y), const_cast<ENUM*>(&b->y)) == 0;
}

int fail(const char* curve, const char* what) {
    fprintf(stderr, "%s: %s\n", curve, what);
    return 1;
}

// ECDSA signing with the private key and the nonce secret; the signature
// must verify.
int ecdsa(const char* name, const ECURVE* c, const ECKEY& key, const ECKEY& nonce) {
    uint8_t digest[32];
    for (int i = 0; i < 32; ++i) digest[i] = (uint8_t)(0x5a + 37 * i);
    ENUM d = key.d, k = nonce.d, r, s;
    secret(&d);
    secret(&k);
    uint8_t work[32];
    memcpy(work, digest, sizeof work);
    const int ok = E_ECDSA_SignWithNonce(c, &d, &r, &s, work, sizeof work, &k);
    reveal(&r);
    reveal(&s);
    if (ct::declassified(ok) != 1) return fail(name, "ECDSA sign");
    ECKEY pub = key;
    memcpy(work, digest, sizeof work);
    if (E_ECDSA_Verify(c, &pub, work, sizeof work, &r, &s) != 1) return fail(name, "ECDSA verify");
    return 0;
}

// ECDH with each side's private key secret: both shared points agree.
int ecdh(const char* name, const ECURVE* c, const ECKEY& a, const ECKEY& b) {
    ECKEY pa = a, pb = b;
    ENUM da = a.d, db = b.d;
    secret(&da);
    secret(&db);
    EPOINT ab, ba;
    const int r1 = E_ECDH_GenerateSharedKey(c, &da, &pb, &ab);
    const int r2 = E_ECDH_GenerateSharedKey(c, &db, &pa, &ba);
    reveal(&ab);
    reveal(&ba);
    if (ct::declassified(r1) != 1 || ct::declassified(r2) != 1) return fail(name, "ECDH");
    if (!samePoint(&ab, &ba)) return fail(name, "ECDH points differ");
    return 0;
}

// Key generation's use of the private scalar: Q = d G and its encoding from
// a secret d; Q must match the one made in the open.
int keygen(const char* name, const ECURVE* c, const ECKEY& key) {
    ECKEY k2 = key;
    secret(&k2.d);
    c->PointMulBase(c, &k2.Q, &k2.d, &c->G);
    c->Compress(c, &k2.encoded, &k2.Q);
    reveal(&k2.Q);
    reveal(&k2.encoded);
    if (!samePoint(&k2.Q, &key.Q) || ENUM_Comp(&k2.encoded, const_cast<ENUM*>(&key.encoded)) != 0) return fail(name, "key generation");
    return 0;
}

// A 2048-bit key made for this check (n, e, d, p, q, dP, dQ, qInv).
const char* const kRsaKey[] = {
    "c04a29e1cf7021871b7b09821571e6972af5c203d8b75d933179897ed11ee217428b5b07731a5d96d895d12b7d13f986"
    "56516b3b93e0db8c26258b2104bd8e03f7466ad6ebc9aae429209b380a343db1d2f46227b191ed7f43ec60fe4be38423"
    "ba4748f4d4f6411f4dc9acda025f7adc9e80bd0f70238053dd4f159663af7e78767bbe4ec5e911ffa8a7808547133614"
    "9488f4e906bc4961727144d967bc8a9e0ed50ab54673099745332eb02b6e6fb53e0fe5901f9b276adc3649672f259dde"
    "5f59673d882811f1bd884b679ef9a21f6f0bb72d709f2c3e085ee7a6f647dc931845a79b2dcf863504ed50ca309f6113"
    "d8f600a19ff49340ecdec4e104a74175",
    "10001",
    "2170844a0dadfd56a693c5fa864a31849666f89f7c9f9eb94b404c85ee4e05996fec161f7c87d840b457917193a5d69d"
    "e302f3b7ffa679e7ac7698f45c03aedfc7afca42a7ec81387e627a3bcba27c1c2188784d58d6fccb45ffa47a74ae133b"
    "b758503aab924b8eeb1328691d428776386640fa9f50bd2f586c395fd6e41d04fe66ac8dec5f1338037862b4c145eca4"
    "0fc9e932d88faa83926b85562ebcc16010e2be94d7222e2029832b21eed8dca3813b4b8f51a8458b52d84b5a8c6473b0"
    "b0860b3de8bf33f1113d145b0b59b6582b13e64f93895eb307989751a285a90bfe3f6962721bfde50bafdcdeea5f12ac"
    "4dbe938f3105766213e10cb4920abb41",
    "f459f79ad33186a19765126f45b7bde8844782c30c36e67772917ffd21b226e268d31a35324d3156e37b7cac8f4bd5aa"
    "3c3ef7df319affdb73eefb8021d8fba955b330229073a7cd0f056ecc6a650509db44f6680b244329b3751eedb04ca284"
    "e335329b6bc43e842d37d3c3c8fa778bc524edce9c4ca54000755a97748cf725",
    "c974d7837a07457c6baec8729826fa400b8a0b2491a25c598c2b8438a889bf33d64864757026e506534fdc7cd0ca7321"
    "67989eece60368314e18ab2b23dfab19565178a0d1b809bae761bd44d86c97d4b28680b898b1deaba6e2c15fa181f0fe"
    "85abe71646bd72eded23c977e671569f0bf529c923f1145b4e0d2c4175b3f811",
    "7260ae934d6a705fb1734136cec69c617b91d1b6a540098f3e14b77970cd6880309b2838606c5bbd154c97665ac91fa1"
    "c9039c996029f2bbf1bf9b003657d02d4a8d4ee9cefe243ccb5c3aa9fadf8085459b3950286ef7f54c2875aac30c8c42"
    "71ec53dd068bdccb9832fab039a26c55039a2eaab8e4f3b14ac5a3fb23365cf5",
    "9a2de726c384bf245b11786d638f29254cef8859a36fdc37d874118c7f4874e20a547b35f9f07a855dcb98169a80e69e"
    "213808218c63fd2107011037430c525960db9773952dc19c9eab09fc9f9a74951f509b412bf3ad5437b40184dc09a3d4"
    "579f598b8df63df863ee68a96fdf3c091b50b57b301bb895ac659e8236bfd6d1",
    "4c2350a1df29bff1d1f8762635936a6d431fe955a94dd6ae3bb9f4e8d025ab9431c0c75a9edda30fca37912239a37a27"
    "28b1818422755506bf91f2f6e9a2bf6f50637e8a286d72dbaf79f84472ca3c5371eed58eeb81dd2ceef52ebe053b9f8c"
    "9bf15711e0734f6124c3b39731a012d3a1d14b7c2ba95c3fc1b543d0dc1dd36f",
};

// A 3072-bit key made for this check, in the same order.
const char* const kRsaKey3072[] = {
    "b259f1840aaff1532309cc39d37bb6d180a5801ade77bebdbad8e66802e4db60e8d8aeb3da1c1eb4213fd20c7cf0e1d4"
    "ffeb91ce74a982b32b2b33277ccb2d9c5413b291084b89636f47f0bec4454dd6c287c7a9d9bb5251dde569b4b8257fb3"
    "820d7ff66554a0e08c45d0e5a63b6a0ea116f7f197949d988326b9c852b52262fc2cce286acf64c7e2dcc6882278ed59"
    "837ae4138f7928b36b9b166dcb96b81a052f4580a2bd26acb33ee9e6ffd74e22e97dd61a25333bdca226c46e86f0a8e1"
    "891316b83fa266ce0013f25a142a4e63e5c3023b9b93d924eb876f866ca1a16dd59ecc45ba09193eb60795fdea2a983a"
    "4b8cb2c5f415a97da3c43fa2777635981c761f315c06ea478aa003d6c3cbe56708b12da91feb9cc2a574e34cded0ac06"
    "d7318f027fc57d39ee83e708321ac13552b31874df8b8d812891a3c60c6084c6ae7957c5c1ea6184c58922f058854605"
    "8aec6917f1c1658ce1c33f6807317c285994ad90340aeb114bcb850cf2a75d12f9233105b5c96ef9e73693bd196abbf5",
    "010001",
    "052fdc784c9f455377a7674b1f3d6fd9b3f61c3dabceabbb74ddae05c45fc7898ffc0d48a9c53b975d882fa1b1588818"
    "dbc08c2306fd8f118ae5dcbcff42217774728634f59accca19886c16003b4bc23d3219ba74dc9fce45b7d055332dd402"
    "f27b560762770d9eba35a597a837fe23a2c7ba3a4a8045fd138362cfd2a7f5f20f07768f725bc9c08e768147a049080e"
    "1c66cc8f4d12e6fe20d907d3f5a1d284df35babdbcfde74c0a827fe6f9f5d70de8e082038ca56ace45e0fec180272ba2"
    "26f392045af409218fc1348d7fca26884d1a693ac81ee786097ba501447f2c246cccab3bfd33824222e4b7bf4712b01e"
    "5954d52ebe4e4743599e0e8d771d1c0d41af9096e249b6aed53b304540c9c1bd0a18755ae52b3d1d93e3a264e76de636"
    "4b21d5e7525db5cc783860885f4969dc11ab18cf658fbf4b07bb999a1ce04416a272c495aceb9c95fe2175bb4abb147c"
    "f2e4a808167aa31ee191a458c2dcb4b24a5b30fd3d232f9408b6a64f897c97a02f6dddc6ead908941493ebe844f21159",
    "fbd6aab8eaf64759f96083f77ecc918853394770ca9566ade7b73d2d5a4621a48f4db9cef70e98cb932b6cf46549086a"
    "237e5b85baf7022a28e24d0af88e9692f0fdae4d515e3971f5b951f20f5aaa0c75f1bb829e4ef85ddeba5ed5c4d11e02"
    "0eecc8e84eac27f3dbae548a1577abe468433c1c7cde121c2c3db3ae94cf655d7c7d9250061da7a9893940646d3370b9"
    "b240a5dbe542275dc3ea3954d0d601cd6bf25877c019d3faa33ffcdc5a3cc1b4d918e8666c5ebe72dbe5ea88a3a03017",
    "b54c68c8ab62c6dc6708d011f329d98a3a554d91f47ea1144b4f75a680b40f4948519ad65572619b01b45154e484304f"
    "d3d14b383bab33ddf8f2945e52c5e2eee8bdb5993ef5ecaa136bbb3c673610444cb43cc7e1397b2f2f5466d8195a65f7"
    "b52dcd332342ade55daac279d68df9fc5cb6fb708307168e3757402e3c6b1df264072ef85a1da607fff1e27211aee1ea"
    "f4a938861eef503f243978b9543f101d458b518bad1a17ffc939bb78e2009e7c9b551172e1325af47cf1809dea544fd3",
    "6608f6c8cf62134cb00e5bc996155a4daab285707c9405b3263406d46e4405f37fa0554d36aa325c20f7b2405f1d350c"
    "93eee93408a975b6113487548f9a6e058120b7535a495beb014d21977a83186cce08b0195efcce0272707e660c4551ec"
    "3191dc60cb275354a9483bb66ab63eeddf1486b1602235a23686955b81ad79fb63aa18f2d557848bdb2e58199869041e"
    "28cbaaa7aa7ea0268c6f44e5496bbbf537ec4bcdd10665eda1e116194d725a6564a483dca3c1cb560c245e5f183499e7",
    "0ab4ae635b2b840eb3cee36a8bef66b730e6a4a3ffca127cfe4d7ce70e2693d881fabfa7f477c2a7c29c0149800d0645"
    "507ec57056a5af746624fcf9eced5e8f39132acc17d9b1d6013b955ce5c35d868af901b5d3e8ef0b444239a87d26c76a"
    "af3a3b29cfe53a1b9742642589b3ec95286c6dc0a11c240ad5ddc31e77d6e377d2cc51cbbc968f9d5d51cd4b6b1be69f"
    "573f3ee53ca2691cb168eb6616417b141f6d30ad8cd543a189226d9d9fcae590fa2335da90cdc66d358b954abdf1a89d",
    "0fb42154d98c6b63ba790b82541a099384f1742fa68de0d308be22d1fd6cfc260e836955519d96eae58e72d074477231"
    "78e17e3cc5af6892dabd59a963e92291b6dab3e3b6accf3904779ce5acf6f67b039a96f2ff4a7f67d9af2d55eee2b135"
    "db63bc0004035fdb338480a3a032d1f1da42e823a7e16e24bc623bd73361078cd9cc8e266016fa6c27283c1a5aeb4c92"
    "d39c6447b5f6f2a69f7573a02a532c969b22b637cb0c82cc55746feb414d3e0369d44dd76a0fed692fa01b9a5f3ae71c",
};

void fromHex(ENUM* r, const char* hex) {
    std::string h(hex);
    if (h.size() % 2) h.insert(h.begin(), '0');
    uint8_t buf[512];
    auto nib = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (size_t i = 0; i < h.size() / 2; ++i) buf[i] = (uint8_t)(nib(h[2 * i]) << 4 | nib(h[2 * i + 1]));
    U8ToENUM(r, buf, (int32_t)(h.size() / 2));
}

// RSA-CRT signing and decryption with the private parts secret, on one key
// at the big-number kernel level set; the signature verifies and the
// message comes back.
int rsaOnce(const char* name, const char* const* hex, int bytes) {
    RSAKEY key;
    memset(&key, 0, sizeof key);
    ENUM* parts[] = {&key.n, &key.e, &key.d, &key.p, &key.q, &key.dP, &key.dQ, &key.qInv};
    for (int i = 0; i < 8; ++i) fromHex(parts[i], hex[i]);
    key.primes = 2;
    RSAKEY pub = key;
    for (int i = 2; i < 8; ++i) secret(parts[i]);
    uint8_t digestInfo[51] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04,
                              0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
    for (int i = 19; i < 51; ++i) digestInfo[i] = (uint8_t)(3 * i + 1);
    uint8_t sig[384];
    int32_t sigLen = 0;
    const int ok = E_RSA_Sign(&key, sig, &sigLen, digestInfo, sizeof digestInfo);
    ct::declassify(sig, sizeof sig);
    ct::declassify(&sigLen, sizeof sigLen);
    if (ct::declassified(ok) != 1 || E_RSA_Verify(&pub, digestInfo, sizeof digestInfo, sig, sigLen) != 1)
        return fail(name, "sign");
    const uint8_t msg[20] = {'c', 'o', 'n', 's', 't', 'a', 'n', 't', ' ', 't', 'i', 'm', 'e'};
    uint8_t ctext[384], back[384];
    if (E_RSA_Public_Encrypt(&pub, ctext, msg, sizeof msg) != bytes) return fail(name, "encrypt");
    int n = E_RSA_Private_Decrypt(&key, back, ctext, bytes);
    ct::declassify(&n, sizeof n);
    ct::declassify(back, sizeof back);
    if (n != (int)sizeof msg || memcmp(back, msg, sizeof msg) != 0) return fail(name, "decrypt");
    return 0;
}

// Both keys (CRT halves of 16 and 24 limbs) on each kernel level of the
// private operations: the fastest the processor has under the check (no
// AVX-512 under valgrind: the fixed-size kernels in MULX/ADX assembly with
// AVX2 table reads), the 128-bit C kernel, MULX/ADX alone, the fixed-size
// kernels in C and the AVX2 exponentiation.
int rsa(int only) {
    int bad = 0;
    for (int level : {0, 2, 3, 4, 5, 6}) {
        if (only >= 0 && level != only) continue;
        EN_SetPortableOnly(level);
        bad |= rsaOnce("rsa2048", kRsaKey, 256);
        bad |= rsaOnce("rsa3072", kRsaKey3072, 384);
    }
    EN_SetPortableOnly(0);
    return bad;
}

// The published KCDSA (2048, 256) domain and private key of the TTA appendix.
const char* const kKcdsaP =
    "d06eb9f275b3ac7f2970b578ad1c31732a0126844776f95cf07b4194c6def6f416a66751458b0667cdbc44af3f6b58770e67"
    "4a861c8febf4eea0e50450ec527226b8470717ee768cf39cfd32bc2540d2924e0968e64d47ee4cf0ab6cd192284b826c7508"
    "2e18840b67bc4cb1f1708173f08825ba4f6e5fb86a357f02c06f8283f3cd58a1ed4d3062f4a5c0d2f26e54c0fa511b5ed5cf"
    "d27019d4a90dda7aca50561397abeede9cff45ec6cf3e22dac5caf454b7b9b3b5ffe16128197768114c9cd4be4e9ecdc431a"
    "0cc0ed544fd4da1c9e98a2c3cb4297fe1d1387d81c51d4925ede6a8bbaf660ef675549b4aea5267fb5f778d5308dd69175de"
    "580ec316c4ef";
const char* const kKcdsaQ = "cfefed9c75b5610fdb100d91c4cb8187a007791733128ff143ffedf97f6ffd65";
const char* const kKcdsaG =
    "023fec34dfa5e5ce369dd782b07034af037ac18728d432045739b9861b0df1dcaeeb5c9ed3e025d83adcdae0419c158b09ee"
    "35ff84ab9caa9ed4e535f982fb99e30d319537c05780a2cf31cf6bb226c66b7b3ed76b65dc658b216b867f186d980d30d1a9"
    "5285a081c5aba363939660a57596c6212207e4e358b729bc079778b4f385824c0862cdce08aeb2c658c18559d3ed865cd6be"
    "d194da447fd41789c74d352ed26b56c2d128f1154f733fe71f10bf676c9f7e4268c053d13152997a2d9bfb73fccb0dcea4c1"
    "32f68f282a6db325cc467fb7f1fe2da5f80fd32cae781a7574845a3d457120543987b348d5d75b1b954cba473f83951a8c1b"
    "e717b953206c";

// The random seam: fixed octets, marked secret (the nonce and the private
// key are drawn through it).
int secretRandom(int what, uint8_t* out, int32_t len, void* arg) {
    int* calls = static_cast<int*>(arg);
    ++*calls;
    for (int32_t i = 0; i < len; ++i) out[i] = (uint8_t)(0x6d + 29 * i + 101 * what + 53 * *calls);
    ct::classify(out, (size_t)len);
    return 1;
}

// Key generation for the published domain and signing (with and without the
// variant that hashes W's minimal form), with x and k secret; the signatures
// verify with the key's y.
int kcdsa() {
    KCDSAKEY key;
    memset(&key, 0, sizeof key);
    fromHex(&key.p, kKcdsaP);
    fromHex(&key.q, kKcdsaQ);
    fromHex(&key.g, kKcdsaG);
    int calls = 0;
    E_KCDSA_SetTestRandom(secretRandom, &calls);
    const int made = E_KCDSA_GenerateKeyPairPQG(&key);
    reveal(&key.y);
    if (ct::declassified(made) != 1) return fail("kcdsa2048", "key pair");
    KCDSAKEY pub = key;
    secret(&key.x);
    uint8_t digest[32];
    for (int i = 0; i < 32; ++i) digest[i] = (uint8_t)(0x11 * i + 7);
    for (int variant = 0; variant < 2; ++variant) {
        // the variant hashes with HAS-160: a digest of 20 octets
        const int32_t len = variant ? 20 : 32;
        ENUM R, S;
        const int ok = variant ? E_KCDSA1_Sign_Lorvi(&key, 2, &R, &S, digest, len)
                               : E_KCDSA1_Sign(&key, 2, &R, &S, digest, len);
        reveal(&R);
        reveal(&S);
        const int good = variant ? E_KCDSA1_Verify_Lorvi(&pub, 2, digest, len, &R, &S)
                                 : E_KCDSA1_Verify(&pub, 2, digest, len, &R, &S);
        if (ct::declassified(ok) != 1 || good != 1) return fail("kcdsa2048", variant ? "sign (variant)" : "sign");
    }
    E_KCDSA_SetTestRandom(nullptr, nullptr);
    return 0;
}

// Whether MULX/ADX are there to run on: always under valgrind (the seam),
// elsewhere as the processor says.
bool adxExpected() {
#ifdef QX_CT_MEMCHECK
    if (RUNNING_ON_VALGRIND) return true;
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    return __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("adx");
#else
    return false;
#endif
}

// Where MULX/ADX are there, secp224r1's field must be on its dedicated
// kernels: checking the generic ones instead would leave those unchecked.
int p224KernelsChecked(const CurveName& cn, const ECURVE* c) {
    if (cn.number != EC_CURVE_SECP224R1 || !adxExpected()) return 0;
    ecf::Fp<4> F;
    if (!F.init(&c->modulus) || !F.p224) return fail(cn.name, "the MULX/ADX field kernels were not the ones in use");
    return 0;
}

// The errors memcheck reported so far (none outside valgrind).
unsigned long reportedErrors() {
#ifdef QX_CT_MEMCHECK
    return RUNNING_ON_VALGRIND ? (unsigned long)VALGRIND_COUNT_ERRORS : 0;
#else
    return 0;
#endif
}

// The verdict: failed when the operations went wrong or memcheck reported
// a branch or an address on a secret.
int verdict(const char* what, int bad) {
    const unsigned long errors = reportedErrors();
    if (errors) {
        printf("%s: constant-time check failed: valgrind reported %lu error(s)\n", what, errors);
        return 1;
    }
    if (bad) {
        printf("%s: constant-time check failed: the operations did not give the expected results\n", what);
        return 1;
    }
    printf("%s: constant-time check passed\n", what);
    return 0;
}

int curveCheck(const CurveName& cn) {
    ECURVE curve;
    memset(&curve, 0, sizeof curve);
    if (EC_InitCurve(&curve, cn.number) != 1) return fail(cn.name, "curve");
    ECKEY a, b, nonce;
    if (E_ECDSA_GenerateKeyPair(&curve, &a) != 1 || E_ECDSA_GenerateKeyPair(&curve, &b) != 1 ||
        E_ECDSA_GenerateKeyPair(&curve, &nonce) != 1)
        return fail(cn.name, "keys");
    int bad = 0;
    bad |= keygen(cn.name, &curve, a);
    bad |= ecdsa(cn.name, &curve, a, nonce);
    bad |= ecdh(cn.name, &curve, a, b);
    bad |= p224KernelsChecked(cn, &curve);
    return bad;
}

// A curve in the arithmetic mode the engine runs by default (2) and, for a
// binary curve, in mode 1 too (the portable field products of processors
// without the carry-less multiply), or only in mode 1.
int curveModes(const CurveName& cn, bool portableOnly) {
    int bad = 0;
    if (!portableOnly) bad |= curveCheck(cn);
    if (cn.binary) {
        const int old = EC_SetArithmeticMode(1);
        bad |= curveCheck(cn);
        EC_SetArithmeticMode(old);
    }
    return bad;
}

int usage() {
    fprintf(stderr, "usage: ct_memcheck <curve> [portable] | kcdsa2048 | rsa2048 [level]\n");
#ifdef QX_CT_FAULTS
    fprintf(stderr, "       ct_memcheck --plant <site> <operation> ...\n");
#endif
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int arg = 1;
#ifdef QX_CT_FAULTS
    if (argc > 2 && std::string(argv[1]) == "--plant") {
        if (!ctfault::plant(argv[2])) return fail(argv[2], "no such planted fault");
        arg = 3;
    }
#endif
    if (argc - arg < 1 || argc - arg > 2) return usage();
#ifdef QX_CT_FAULTS
    // kernels that run only where the processor (or valgrind's view of it)
    // has their instructions: elsewhere there is nothing to check
    if (arg == 3 && !strncmp(argv[2], "avx2", 4) && !enk::avx2Usable()) {
        printf("%s: skipped: no AVX2 here, so the AVX2 kernels never run\n", argv[2]);
        return 77;
    }
    if (arg == 3 && !strncmp(argv[2], "binfield", 8) && argc - arg == 1 && !__builtin_cpu_supports("pclmul")) {
        printf("%s: skipped: no PCLMULQDQ here, so the carry-less products never run\n", argv[2]);
        return 77;
    }
#endif
#ifdef QX_CT_MEMCHECK
    if (RUNNING_ON_VALGRIND) enk::assumeAdxForTests(true);
#endif
    const std::string what = argv[arg];
    const char* const option = argc - arg == 2 ? argv[arg + 1] : nullptr;
    if (what == "rsa2048") {
        const int level = option ? atoi(option) : -1;
        if (option && (level < 0 || level > 6 || level == 1)) return usage();
        return verdict("rsa2048", rsa(level));
    }
    if (what == "kcdsa2048") return option ? usage() : verdict("kcdsa2048", kcdsa());
    const CurveName* cn = nullptr;
    for (const CurveName& c : kCurves)
        if (what == c.name) cn = &c;
    if (!cn) return fail(what.c_str(), "unknown curve");
    const bool portableOnly = option && std::string(option) == "portable";
    if ((option && !portableOnly) || (portableOnly && !cn->binary)) return usage();
    return verdict(cn->name, curveModes(*cn, portableOnly));
}
