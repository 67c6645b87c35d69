/*
 * Loads a local CA certificate with a server certificate and key, or a separate end-to-end key
 * pair, and makes a new set when the stored one cannot be used. Both entry points take the same
 * course: drop what memory holds, set the paths, make the folder private, try to load, and create
 * if that fails. The private load and create steps read those paths, so the entry point has to set
 * them first. Either way ends with DER copies of the certificate and its private key in members,
 * while the files hold PEM.
 */
#include "TlsMaterial.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/buffer.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "RootPath.h"

const char* const TlsMaterial::kCAFile = "ca.pem";
const char* const TlsMaterial::kCertFile = "server.pem";
const char* const TlsMaterial::kKeyFile = "server.key";
const char* const TlsMaterial::kE2ECertFile = "e2e.pem";
const char* const TlsMaterial::kE2EKeyFile = "e2e.key";

namespace {

// A server certificate is issued together with its CA, so with 825 days against 3650 it is the
// server certificate that ends first and drives the renewal.
const int kCADays = 3650;
const int kLeafDays = 825;
// A server certificate with a day or less to run is replaced at load, so a start does not go ahead
// with one about to end.
const long kRenewBeforeSeconds = 86400;
const size_t kMaxFile = 64 * 1024;

// These deleters let the early returns below free the OpenSSL objects; unique_ptr skips the
// deleter for a null pointer.
struct X509Free { void operator()(X509* p) const { X509_free(p); } };
struct PKeyFree { void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); } };
struct BIOFree { void operator()(BIO* p) const { BIO_free(p); } };
typedef std::unique_ptr<X509, X509Free> X509Ptr;
typedef std::unique_ptr<EVP_PKEY, PKeyFree> PKeyPtr;
typedef std::unique_ptr<BIO, BIOFree> BIOPtr;

// Reads errno, so it has to run before any clean-up call that could change it; that is why callers
// build the message before close and unlink.
std::string sysError(const std::string& what) { return what + ": " + strerror(errno); }

// Reads a small regular file that is not a symbolic link. For the key the
// file must be ours and readable by nobody else.
bool readFile(const std::string& path, bool secret, std::string* out, std::string* why) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a link. The checks below
    // use the descriptor, so they judge the same file that is then read, even if the name is
    // changed meanwhile.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *why = sysError(path);
        return false;
    }
    struct stat st;
    const char* wrong = nullptr;
    // Declared outside the branch that fills it, because wrong may point into it until the message
    // is built.
    char mode[64];
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        wrong = "not a regular file";
    } else if (static_cast<size_t>(st.st_size) > kMaxFile) {
        wrong = "larger than 64 KiB";
    } else if (secret && st.st_uid != geteuid()) {
        wrong = "not owned by this user";
    } else if (secret && (st.st_mode & 077) != 0) {
        // Any group or other bit counts, not just read: 0640 & 077 is 040 and is refused, 0600 &
        // 077 is 0 and passes.
        snprintf(mode, sizeof mode, "readable by other users (mode %04o)", static_cast<unsigned>(st.st_mode & 07777));
        wrong = mode;
    }
    if (wrong) {
        close(fd);
        *why = path + ": " + wrong;
        return false;
    }
    out->clear();
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *why = sysError(path);
            // The buffer may hold part of the private key, so it is cleared on this way out as
            // well as on the normal one.
            OPENSSL_cleanse(buf, sizeof buf);
            close(fd);
            return false;
        }
        if (n == 0) break;
        out->append(buf, static_cast<size_t>(n));
        // The size was checked before reading, but the file may grow since; stopping here bounds
        // the text at 64 KiB plus one buffer of 4096 bytes.
        if (out->size() > kMaxFile) break;
    }
    OPENSSL_cleanse(buf, sizeof buf);
    close(fd);
    return true;
}

// Writes a file that must not exist yet: O_EXCL fails on any entry of that name, so callers remove
// the old one first. After a failed write, mode change or sync the name is removed again, so no
// half-written file is left under it.
bool writeNewFile(const std::string& path, const char* data, size_t len, mode_t mode, std::string* error) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        *error = sysError(path);
        return false;
    }
    size_t done = 0;
    while (done < len) {
        ssize_t n = write(fd, data + done, len - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as a failure too; otherwise the loop could spin without
        // getting on.
        if (n <= 0) {
            *error = sysError(path);
            close(fd);
            unlink(path.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // The mode given to open is cut by the umask, so it is set again here: with umask 077 a file
    // asked for as 0644 would otherwise end as 0600. fsync comes before success is reported, so a
    // write error that shows up late is still caught.
    if (fchmod(fd, mode) != 0 || fsync(fd) != 0 || close(fd) != 0) {
        *error = sysError(path);
        unlink(path.c_str());
        return false;
    }
    return true;
}

// Creates the folder (and missing parents) with mode 0700; the last one must
// be a real folder owned by this user and is set to 0700. Run as root, the
// folder is used only where no other user can put a link or another folder
// on its way, and each folder on the way is checked before the next one is
// made in it: root makes nothing through another user's link.
bool makePrivateDir(const std::string& dir, std::string* error) {
    const bool root = geteuid() == 0;
    std::string why;
    // Each pass handles one longer prefix. For "/a/b" the stops are pos 2 (part "/a", parent "/")
    // and pos 4 (part "/a/b", parent "/a"). Starting at 1 skips the leading slash, which would
    // give an empty part.
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos != dir.size() && dir[pos] != '/') continue;
        std::string part = dir.substr(0, pos);
        const size_t slash = part.find_last_of('/');
        const std::string parent = slash == std::string::npos ? std::string(".")
                                   : slash == 0                ? std::string("/")
                                                               : part.substr(0, slash);
        // Leaving the loop is enough: the check of the whole path after it walks the same folders,
        // fails as well and writes the error.
        if (root && !RootPath::Trusted(parent, &why)) break;
        // Something already there is accepted for now, whatever it is; the checks after the loop
        // judge the last folder.
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            *error = sysError(part);
            return false;
        }
    }
    if (root && !RootPath::Trusted(dir, &why)) {
        *error = dir + ": " + why + " on its way: root keeps its material only where no other user can change it";
        return false;
    }
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0) {
        *error = sysError(dir);
        return false;
    }
    // lstat does not follow a link, so a link to a folder fails S_ISDIR here even when its target
    // belongs to this user.
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        *error = dir + ": not a folder of this user";
        return false;
    }
    if ((st.st_mode & 07777) != 0700 && chmod(dir.c_str(), 0700) != 0) {
        *error = sysError(dir);
        return false;
    }
    return true;
}

// Adds one extension from its OpenSSL text form. The context carries both certificates because
// some values are worked out from them: "hash" from the subject's public key, "keyid:always" from
// the issuer's key identifier. X509_add_ext stores a copy, so the extension made here is freed in
// either case.
bool addExt(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext) return false;
    int ok = X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
    return ok == 1;
}

bool setRandomSerial(X509* cert) {
    unsigned char b[16];
    if (RAND_bytes(b, sizeof b) != 1) return false;
    // Clearing the top bit keeps the number positive, and setting the lowest bit of the first byte
    // keeps it from being zero: 0x80 becomes 0x01, 0xff becomes 0x7f. The serial is thus always 16
    // bytes long.
    b[0] &= 0x7f;
    b[0] |= 0x01;
    BIGNUM* bn = BN_bin2bn(b, sizeof b, nullptr);
    if (!bn) return false;
    // Writes into the serial the certificate already owns, so the returned pointer must not be
    // freed here.
    ASN1_INTEGER* serial = BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
    BN_free(bn);
    return serial != nullptr;
}

// Builds and signs one certificate; null on any failure. A null issuer means self-signed, and the
// caller then passes the certificate's own key as issuerKey. The order matters: the public key has
// to be in place before the extensions, since the key identifier is a hash of it, and the
// signature comes last because it covers everything else.
X509Ptr makeCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuerKey, int days,
                 const std::vector<std::pair<int, std::string>>& exts) {
    X509Ptr cert(X509_new());
    // Version numbers count from zero, so 2 means X.509 v3, which extensions need.
    if (!cert || X509_set_version(cert.get(), 2) != 1 || !setRandomSerial(cert.get())) return nullptr;
    // The start lies an hour back, so a peer whose clock runs slightly behind does not see a
    // certificate that is not valid yet. The end counts from now: 825 days are 71280000 seconds.
    if (!X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) ||
        !X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400L * days))
        return nullptr;
    // This is the certificate's own name object, so the entries added to it land in the
    // certificate without a further set call.
    X509_NAME* name = X509_get_subject_name(cert.get());
    if (X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Kestrovan4NP"),
                                   -1, -1, 0) != 1 ||
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1,
                                   0) != 1)
        return nullptr;
    X509* iss = issuer ? issuer : cert.get();
    if (X509_set_issuer_name(cert.get(), X509_get_subject_name(iss)) != 1) return nullptr;
    if (X509_set_pubkey(cert.get(), key) != 1) return nullptr;
    for (const auto& e : exts)
        if (!addExt(cert.get(), iss, e.first, e.second)) return nullptr;
    if (X509_sign(cert.get(), issuerKey, EVP_sha256()) <= 0) return nullptr;
    return cert;
}

bool toPem(X509* cert, std::string* out) {
    BIOPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return false;
    char* data = nullptr;
    // data points into the BIO's memory, so the text is copied out before the BIO is freed on
    // return.
    long n = BIO_get_mem_data(bio.get(), &data);
    out->assign(data, static_cast<size_t>(n));
    return true;
}

// Writes the key as unencrypted PEM, since no cipher is given. The BIO's buffer is cleared here
// over its full allocated size; the copy in *out is the caller's to wipe.
bool keyToPem(EVP_PKEY* key, std::string* out) {
    BIOPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) return false;
    BUF_MEM* mem = nullptr;
    BIO_get_mem_ptr(bio.get(), &mem);
    out->assign(mem->data, mem->length);
    OPENSSL_cleanse(mem->data, mem->max);
    return true;
}

// clear() alone only resets the length and leaves the bytes in memory; OPENSSL_cleanse is a
// clearing the compiler does not drop.
void wipe(std::string* s) {
    if (!s->empty()) OPENSSL_cleanse(&(*s)[0], s->size());
    s->clear();
}

bool derOf(X509* cert, std::vector<unsigned char>* out) {
    // The first call only measures. The second writes and moves the pointer it is given past the
    // end, hence the separate p.
    int n = i2d_X509(cert, nullptr);
    if (n <= 0) return false;
    out->assign(static_cast<size_t>(n), 0);
    unsigned char* p = out->data();
    return i2d_X509(cert, &p) == n;
}

bool derOfKey(EVP_PKEY* key, std::vector<unsigned char>* out) {
    // With a null pointer OpenSSL allocates the output itself; that block holds the private key,
    // so it is cleared as it is freed. For an RSA key the result is the bare RSA structure, unlike
    // the PKCS#8 form pkcs8Of gives.
    unsigned char* der = nullptr;
    int n = i2d_PrivateKey(key, &der);
    if (n <= 0) return false;
    out->assign(der, der + n);
    OPENSSL_clear_free(der, static_cast<size_t>(n));
    return true;
}

// Any of the paths names something (a file, a link, a folder).
bool anyPresent(std::initializer_list<const std::string*> paths) {
    // lstat makes a link count even when its target is missing.
    struct stat st;
    for (const std::string* p : paths)
        if (lstat(p->c_str(), &st) == 0) return true;
    return false;
}

// True when a certificate still names every address the server answers for. Only 1 means a match,
// so an error in a check counts as a miss. A changed host name fails here, which makes load refuse
// the stored set and a new one is issued; an empty host name is not checked.
bool coversNames(X509* leaf, const std::string& hostName) {
    if (X509_check_host(leaf, "localhost", 0, 0, nullptr) != 1) return false;
    if (X509_check_ip_asc(leaf, "127.0.0.1", 0) != 1) return false;
    if (X509_check_ip_asc(leaf, "::1", 0) != 1) return false;
    if (!hostName.empty() && X509_check_host(leaf, hostName.c_str(), hostName.size(), 0, nullptr) != 1)
        return false;
    return true;
}

}  // namespace

TlsMaterial::TlsMaterial() : m_bFresh(false) {}

TlsMaterial::~TlsMaterial() {
    WipeKey();
    WipeE2EKey();
}

void TlsMaterial::WipeKey() {
    if (!m_key.empty()) OPENSSL_cleanse(m_key.data(), m_key.size());
    m_key.clear();
}

void TlsMaterial::WipeE2EKey() {
    if (!m_e2eKey.empty()) OPENSSL_cleanse(m_e2eKey.data(), m_e2eKey.size());
    m_e2eKey.clear();
}

// Picks the folder but does not make it. A relative XDG_CONFIG_HOME is passed over, and the home
// folder comes from the password database for the effective user, not from HOME. An empty string
// means no folder was found.
std::string TlsMaterial::ConfigDir(bool useXdg, std::string* error) {
    if (useXdg) {
        const char* xdg = getenv("XDG_CONFIG_HOME");
        if (xdg && xdg[0] == '/') return std::string(xdg) + "/Kestrovan4NP";
    }
    std::vector<char> buf(16384);
    struct passwd pw;
    struct passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !pw.pw_dir ||
        pw.pw_dir[0] != '/') {
        if (error) *error = "no home folder for this user";
        return std::string();
    }
    // pw_dir points into buf, which ends with this call, so the path is returned as a string of
    // its own.
    return std::string(pw.pw_dir) + "/.config/Kestrovan4NP";
}

// Returns 0 with certificate and key in memory, or 1 with *error set. Any reason load gives, even
// a single missing file, leads to a whole new set including a new CA, so whoever trusted the old
// CA has to take up the new one.
int TlsMaterial::LoadOrCreate(const std::string& dir, const std::string& hostName, std::string* error) {
    m_bFresh = false;
    m_strReplaced.clear();
    m_cert.clear();
    WipeKey();
    caPath = dir + "/" + kCAFile;
    certPath = dir + "/" + kCertFile;
    keyPath = dir + "/" + kKeyFile;
    if (!makePrivateDir(dir, error)) return 1;
    std::string why;
    if (load(hostName, &why) == 0) return 0;
    // load may have stored the certificate before it failed on the key, so both are emptied again.
    m_cert.clear();
    WipeKey();
    // Has to be asked before create writes these very files. It tells a first run, where nothing
    // was there, from a replacement, and only the latter records the reason.
    bool stored = anyPresent({&caPath, &certPath, &keyPath});
    int rc = create(dir, hostName, error);
    if (rc == 0 && stored) m_strReplaced = why;
    return rc;
}

// Accepts the three files only as a set that fits together; the members are filled after all
// checks have passed.
int TlsMaterial::load(const std::string& hostName, std::string* why) {
    std::string caPem, certPem, keyPem;
    if (!readFile(caPath, false, &caPem, why) || !readFile(certPath, false, &certPem, why)) return 1;
    if (!readFile(keyPath, true, &keyPem, why)) return 1;
    BIOPtr caBio(BIO_new_mem_buf(caPem.data(), static_cast<int>(caPem.size())));
    BIOPtr certBio(BIO_new_mem_buf(certPem.data(), static_cast<int>(certPem.size())));
    BIOPtr keyBio(BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size())));
    if (!caBio || !certBio || !keyBio) {
        wipe(&keyPem);
        return 1;
    }
    X509Ptr ca(PEM_read_bio_X509(caBio.get(), nullptr, nullptr, nullptr));
    X509Ptr leaf(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
    PKeyPtr key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    // The BIO reads straight from keyPem without a copy of its own, so it is let go before the
    // string is wiped.
    keyBio.reset();
    wipe(&keyPem);
    if (!ca || !leaf || !key) {
        *why = "the stored material does not parse";
        return 1;
    }
    time_t renew = time(nullptr) + kRenewBeforeSeconds;
    const char* unfit = nullptr;
    // The first check that fails gives the reason. X509_cmp_time returns 0 on a time it cannot
    // read, so <= 0 treats that as ended too. With the one-day margin, a certificate with 20 hours
    // left is refused and one with 30 hours left is kept.
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA || X509_check_private_key(leaf.get(), key.get()) != 1)
        unfit = "the server key does not belong to the server certificate";
    else if (X509_check_ca(ca.get()) == 0 || X509_verify(leaf.get(), X509_get0_pubkey(ca.get())) != 1)
        unfit = "the server certificate is not signed by the stored CA";
    else if (X509_cmp_time(X509_get0_notAfter(leaf.get()), &renew) <= 0)
        unfit = "the server certificate ends within a day";
    else if (!coversNames(leaf.get(), hostName))
        unfit = "the server certificate does not name localhost, 127.0.0.1, ::1 and the HostName setting";
    if (unfit) {
        *why = unfit;
        return 1;
    }
    if (!derOf(leaf.get(), &m_cert) || !derOfKey(key.get(), &m_key)) {
        *why = "the stored material does not encode";
        return 1;
    }
    return 0;
}

int TlsMaterial::create(const std::string& dir, const std::string& hostName, std::string* error) {
    (void)dir;
    // The two lists must stay in step: names goes into the server certificate, constraints limits
    // what the CA may sign for, and a name present only in the first would make the chain fail
    // where constraints are enforced. With host name "pc1", names ends in ",DNS:pc1" and
    // constraints in ",permitted;DNS:pc1". The full masks allow exactly one address each.
    std::string names = "DNS:localhost,IP:127.0.0.1,IP:::1";
    std::string constraints =
        "critical,permitted;DNS:localhost,permitted;IP:127.0.0.1/255.255.255.255,"
        "permitted;IP:::1/ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff";
    if (!hostName.empty()) {
        names += ",DNS:" + hostName;
        constraints += ",permitted;DNS:" + hostName;
    }

    PKeyPtr caKey(EVP_RSA_gen(2048));
    PKeyPtr leafKey(EVP_RSA_gen(2048));
    if (!caKey || !leafKey) {
        *error = "RSA key generation failed";
        return 1;
    }
    // Self-signed, hence the null issuer and its own key. pathlen:0 allows no further CA below it.
    X509Ptr ca = makeCert(caKey.get(), "Kestrovan4NP Local CA", nullptr, caKey.get(), kCADays,
                          {{NID_basic_constraints, "critical,CA:TRUE,pathlen:0"},
                           {NID_key_usage, "critical,keyCertSign,cRLSign"},
                           {NID_subject_key_identifier, "hash"},
                           {NID_name_constraints, constraints}});
    // Stays null when the CA failed, so one test after the CA key is freed covers both
    // certificates.
    X509Ptr leaf;
    if (ca)
        leaf = makeCert(leafKey.get(), "localhost", ca.get(), caKey.get(), kLeafDays,
                        {{NID_basic_constraints, "critical,CA:FALSE"},
                         {NID_key_usage, "critical,digitalSignature,keyEncipherment"},
                         {NID_ext_key_usage, "serverAuth"},
                         {NID_subject_key_identifier, "hash"},
                         {NID_authority_key_identifier, "keyid:always"},
                         {NID_subject_alt_name, names}});
    // The CA's key signs these two certificates and nothing else: it is freed
    // (its numbers cleared) here and never written anywhere.
    caKey.reset();
    if (!ca || !leaf) {
        *error = "certificate creation failed";
        return 1;
    }

    std::string caPem, certPem, keyPem;
    if (!toPem(ca.get(), &caPem) || !toPem(leaf.get(), &certPem) || !keyToPem(leafKey.get(), &keyPem)) {
        wipe(&keyPem);
        *error = "PEM encoding failed";
        return 1;
    }
    // The old files must go because writeNewFile refuses an existing name; one that is already
    // missing is fine. The key is removed first and the CA written last, so a run cut short leaves
    // an incomplete set, which load refuses and the next start replaces.
    for (const std::string* p : {&keyPath, &certPath, &caPath})
        if (unlink(p->c_str()) != 0 && errno != ENOENT) {
            wipe(&keyPem);
            *error = sysError(*p);
            return 1;
        }
    bool ok = writeNewFile(keyPath, keyPem.data(), keyPem.size(), 0600, error) &&
              writeNewFile(certPath, certPem.data(), certPem.size(), 0644, error) &&
              writeNewFile(caPath, caPem.data(), caPem.size(), 0644, error);
    wipe(&keyPem);
    if (!ok) return 1;
    if (!derOf(leaf.get(), &m_cert) || !derOfKey(leafKey.get(), &m_key)) {
        *error = "DER encoding failed";
        return 1;
    }
    // Set only here, once the files are written and both members filled, so a loaded set or a
    // failed creation leaves it false.
    m_bFresh = true;
    return 0;
}

// ---- The end-to-end layer's own key pair -----------------------------------

namespace {

const int kE2EDays = 3650;

// Wraps the key in PKCS#8, which names the algorithm beside the key. The encoded block is cleared
// on release because it holds the private key.
bool pkcs8Of(EVP_PKEY* key, std::vector<unsigned char>* out) {
    PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key);
    if (!info) return false;
    unsigned char* der = nullptr;
    int n = i2d_PKCS8_PRIV_KEY_INFO(info, &der);
    PKCS8_PRIV_KEY_INFO_free(info);
    if (n <= 0) return false;
    out->assign(der, der + n);
    OPENSSL_clear_free(der, static_cast<size_t>(n));
    return true;
}

}  // namespace

// Takes the same course as LoadOrCreate but with members and files of its own, so replacing this
// pair leaves the server's material alone, and the other way round.
int TlsMaterial::LoadOrCreateE2E(const std::string& dir, std::string* error) {
    m_e2eCert.clear();
    WipeE2EKey();
    m_strE2EReplaced.clear();
    e2eCertPath = dir + "/" + kE2ECertFile;
    e2eKeyPath = dir + "/" + kE2EKeyFile;
    if (!makePrivateDir(dir, error)) return 1;
    std::string why;
    if (loadE2E(&why) == 0) return 0;
    m_e2eCert.clear();
    WipeE2EKey();
    bool stored = anyPresent({&e2eCertPath, &e2eKeyPath});
    int rc = createE2E(error);
    if (rc == 0 && stored) m_strE2EReplaced = why;
    return rc;
}

int TlsMaterial::loadE2E(std::string* why) {
    std::string certPem, keyPem;
    if (!readFile(e2eCertPath, false, &certPem, why)) return 1;
    if (!readFile(e2eKeyPath, true, &keyPem, why)) return 1;
    BIOPtr certBio(BIO_new_mem_buf(certPem.data(), static_cast<int>(certPem.size())));
    BIOPtr keyBio(BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size())));
    // A BIO that could not be made yields a null object, so it ends in the same refusal as text
    // that does not parse.
    X509Ptr cert(certBio ? PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr) : nullptr);
    PKeyPtr key(keyBio ? PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr) : nullptr);
    keyBio.reset();
    wipe(&keyPem);
    if (!cert || !key) {
        *why = "the stored end-to-end pair does not parse";
        return 1;
    }
    time_t now = time(nullptr);
    // The certificate is self-signed, so it is verified with its own key. Unlike the server
    // certificate it has no margin: it is kept until the moment it ends.
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA || EVP_PKEY_get_bits(key.get()) < 2048 ||
        X509_check_private_key(cert.get(), key.get()) != 1 || X509_verify(cert.get(), key.get()) != 1 ||
        X509_cmp_time(X509_get0_notAfter(cert.get()), &now) <= 0) {
        *why = "the stored end-to-end pair does not fit";
        return 1;
    }
    if (!derOf(cert.get(), &m_e2eCert) || !pkcs8Of(key.get(), &m_e2eKey)) {
        *why = "the stored end-to-end pair does not encode";
        return 1;
    }
    return 0;
}

int TlsMaterial::createE2E(std::string* error) {
    PKeyPtr key(EVP_RSA_gen(2048));
    if (!key) {
        *error = "RSA key generation failed";
        return 1;
    }
    // The key usage allows only the encryption of keys, not signing, and the certificate carries
    // no host names.
    X509Ptr cert = makeCert(key.get(), "Kestrovan4NP end-to-end", nullptr, key.get(), kE2EDays,
                            {{NID_basic_constraints, "critical,CA:FALSE"},
                             {NID_key_usage, "critical,keyEncipherment"},
                             {NID_subject_key_identifier, "hash"}});
    if (!cert) {
        *error = "certificate creation failed";
        return 1;
    }
    std::string certPem, keyPem;
    if (!toPem(cert.get(), &certPem) || !keyToPem(key.get(), &keyPem)) {
        wipe(&keyPem);
        *error = "PEM encoding failed";
        return 1;
    }
    // As in create: the key is removed first and the certificate written last, so an interrupted
    // run leaves a pair that loadE2E refuses.
    for (const std::string* p : {&e2eKeyPath, &e2eCertPath})
        if (unlink(p->c_str()) != 0 && errno != ENOENT) {
            wipe(&keyPem);
            *error = sysError(*p);
            return 1;
        }
    bool ok = writeNewFile(e2eKeyPath, keyPem.data(), keyPem.size(), 0600, error) &&
              writeNewFile(e2eCertPath, certPem.data(), certPem.size(), 0644, error);
    wipe(&keyPem);
    if (!ok) return 1;
    if (!derOf(cert.get(), &m_e2eCert) || !pkcs8Of(key.get(), &m_e2eKey)) {
        *error = "DER encoding failed";
        return 1;
    }
    return 0;
}
