// The fake web server of the session tests (session_server.py) as a child
// process: its PKI in a scratch folder, its HTTP port, and one request line
// answered by one line. Also the install directory it goes with: the build's
// toolkit library, a toolkit configuration naming the server's root CA and
// the agent's settings with the challenge key and IV.
#pragma once
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProcessTestUtil.h"
#include "EndWithParent.h"
#include "TestUtil.h"

namespace ptest {

class SessionServer {
public:
    SessionServer() {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            qxtest::endWithParent(parent);
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            const std::string script = std::string(QX_SOURCE_DIR) + "/process/tests/session_server.py";
            const std::string data = std::string(QX_SOURCE_DIR) + "/process/tests/data/session";
            execlp("python3", "python3", script.c_str(), data.c_str(), work_.path().c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = fdopen(in[1], "w");
        from_ = fdopen(out[0], "r");
        const std::string first = ReadLine();
        if (first.rfind("ready ", 0) == 0) port_ = std::stoi(first.substr(6));
    }
    ~SessionServer() {
        if (to_) fclose(to_);
        if (from_) fclose(from_);
        if (pid_ > 0) {
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    SessionServer(const SessionServer&) = delete;
    SessionServer& operator=(const SessionServer&) = delete;

    bool ok() const { return port_ > 0; }
    int port() const { return port_; }
    std::string file(const std::string& name) const { return work_.file(name); }
    std::string text(const std::string& name) const { return FileText(work_.file(name)); }

    // One request; the answer's words after "ok", or {"err", why}.
    std::vector<std::string> Ask(const std::string& line) {
        fprintf(to_, "%s\n", line.c_str());
        fflush(to_);
        std::istringstream words(ReadLine());
        std::vector<std::string> out;
        std::string w;
        while (words >> w) out.push_back(w);
        if (!out.empty() && out[0] == "ok") out.erase(out.begin());
        return out;
    }

    // The pin of the server's root as the installer writes it: the line
    // openssl prints (empty when openssl fails).
    std::string RootPin() const {
        std::string line;
        if (qxtest::openssl("x509 -inform DER -noout -fingerprint -sha256 -in " + qxtest::shq(file("root.der")),
                            &line) != 0)
            return "";
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        return line;
    }
    std::string RootUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/roots"; }

    // Writes the toolkit configuration into dir: the server's root at
    // dirUrl with the given pin (none when empty).
    static void WriteToolkitConf(const std::string& dir, const std::string& dirUrl, const std::string& pin) {
        std::ofstream conf(dir + "/QXCToolkitV30.conf");
        conf << "[VALIDATOIN_OPTION]\nCA_INFO_COUNT=1\n\n[CA_INFO1]\nCA_DN=cn=SessionRootCA,o=QXTest,c=KR\n"
             << "DIR_URL=" << dirUrl << "\n";
        if (!pin.empty()) conf << "CA_SHA256=" << pin << "\n";
    }

    // Writes the toolkit configuration naming the server's root, pinned,
    // and the agent's settings into dir.
    void WriteConfig(const std::string& dir, const std::string& challengeKey, const std::string& challengeIV,
                     bool bindToOrigin) const {
        WriteToolkitConf(dir, RootUrl(), RootPin());
        std::ofstream ini(dir + "/Kestrovan4NP.ini");
        ini << "[Process]\n";
        if (!challengeKey.empty()) ini << "ChallengeKey=" << challengeKey << "\n";
        if (!challengeIV.empty()) ini << "ChallengeIV=" << challengeIV << "\n";
        if (bindToOrigin) ini << "BindServerCertToOrigin=1\n";
        ini.close();
        // The secrets are read only from a file that is its owner's alone.
        chmod((dir + "/Kestrovan4NP.ini").c_str(), 0600);
    }

private:
    std::string ReadLine() {
        std::string line;
        if (!from_) return line;
        int c;
        while ((c = fgetc(from_)) != EOF && c != '\n') line += static_cast<char>(c);
        return line;
    }

    qxtest::TempDir work_;
    pid_t pid_ = -1;
    FILE* to_ = nullptr;
    FILE* from_ = nullptr;
    int port_ = -1;
};

// The one server of a test program, started on first use and ended with
// the program's test environment.
class SharedServerEnv : public ::testing::Environment {
public:
    static SessionServer*& Instance() {
        static SessionServer* server = nullptr;
        return server;
    }
    void TearDown() override {
        delete Instance();
        Instance() = nullptr;
    }
};

inline SessionServer* SharedServer() {
    static ::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new SharedServerEnv);
    (void)env;
    if (!SharedServerEnv::Instance()) SharedServerEnv::Instance() = new SessionServer();
    return SharedServerEnv::Instance();
}

}  // namespace ptest
