#include "OpensslCa.h"

namespace qxtest {

OpensslCa::OpensslCa(const TempDir& dir, const std::string& keySpec, const std::string& subject,
                     const std::string& days, const std::string& reqArgs)
    : m_dir(dir) {
    if (run("req -x509 -newkey " + keySpec + " -nodes -keyout " + shq(keyFile()) + " -out " + shq(certFile()) +
            " -subj " + shq(subject) + " -days " + days + (reqArgs.empty() ? "" : " " + reqArgs)))
        run("x509 -in " + shq(certFile()) + " -outform DER -out " + shq(derFile()));
}

bool OpensslCa::run(const std::string& args) {
    if (!m_error.empty()) return false;
    std::string out;
    if (openssl(args, &out) == 0) return true;
    m_error = "openssl " + args + "\n" + out;
    return false;
}

bool OpensslCa::issue(const std::string& name, const std::string& keySpec, const std::string& subject,
                      const std::string& serial, const std::string& extensions, const std::string& days) {
    const std::string base = m_dir.file(name);
    std::string extFile = "/dev/null";
    if (!extensions.empty()) {
        extFile = base + ".ext.cnf";
        writeFile(extFile, extensions);
    }
    return run("req -newkey " + keySpec + " -nodes -keyout " + shq(base + ".key") + " -out " + shq(base + ".csr") +
               " -subj " + shq(subject)) &&
           run("x509 -req -in " + shq(base + ".csr") + " -CA " + shq(certFile()) + " -CAkey " + shq(keyFile()) +
               " -set_serial " + serial + " -days " + days + " -extfile " + shq(extFile) + " -out " +
               shq(base + ".pem")) &&
           run("x509 -in " + shq(base + ".pem") + " -outform DER -out " + shq(base + ".der"));
}

bool OpensslCa::crl(const std::string& name, const std::string& indexLines, const std::string& crlNumber) {
    const std::string base = m_dir.file(name);
    writeFile(base + ".index.txt", indexLines);
    writeFile(base + ".crlnumber", crlNumber + "\n");
    writeFile(base + ".ca.cnf", "[ ca ]\ndefault_ca = d\n[ d ]\ndatabase = " + base + ".index.txt\ncrlnumber = " +
                                    base + ".crlnumber\ndefault_md = sha256\ndefault_crl_days = 30\n");
    return run("ca -config " + shq(base + ".ca.cnf") + " -gencrl -keyfile " + shq(keyFile()) + " -cert " +
               shq(certFile()) + " -out " + shq(base + ".pem") + " -batch") &&
           run("crl -in " + shq(base + ".pem") + " -outform DER -out " + shq(base + ".der"));
}

}  // namespace qxtest
