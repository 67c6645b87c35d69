// A folder served over HTTP on 127.0.0.1 by python3's http.server, as a
// child process of the test: its port, and the paths it was asked for (one
// per line in a file beside the folder). Ends with the object.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "EndWithParent.h"
#include "TestUtil.h"

namespace winfx {

class HttpDirectory {
public:
    HttpDirectory() {
        qxtest::writeFile(script_.file("serve.py"), std::string(kScript));
        int out[2];
        if (pipe(out) != 0) return;
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            qxtest::endWithParent(parent);
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            const std::string py = script_.file("serve.py"), root = files_.path(), log = script_.file("asked");
            execlp("python3", "python3", py.c_str(), root.c_str(), log.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        if (pid_ < 0) {
            close(out[0]);
            return;
        }
        FILE* from = fdopen(out[0], "r");
        if (!from) {
            close(out[0]);
            return;
        }
        char line[64] = {0};
        if (std::fgets(line, sizeof line, from)) port_ = std::atoi(line);
        std::fclose(from);
    }
    ~HttpDirectory() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    HttpDirectory(const HttpDirectory&) = delete;
    HttpDirectory& operator=(const HttpDirectory&) = delete;

    bool ok() const { return port_ > 0; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // A file of the served folder.
    std::string file(const std::string& name) const { return files_.file(name); }
    // The request paths so far, as sent (still escaped).
    std::vector<std::string> asked() const {
        std::vector<uint8_t> b = qxtest::readFile(script_.file("asked"));
        std::vector<std::string> lines;
        std::string cur;
        for (uint8_t c : b) {
            if (c == '\n') {
                lines.push_back(cur);
                cur.clear();
            } else {
                cur += static_cast<char>(c);
            }
        }
        return lines;
    }

private:
    static constexpr const char* kScript = R"PY(
import functools, http.server, sys
root, log = sys.argv[1], sys.argv[2]
class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        with open(log, 'a') as f:
            f.write(self.path + '\n')
        super().do_GET()
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), functools.partial(Handler, directory=root))
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";

    qxtest::TempDir script_, files_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace winfx
