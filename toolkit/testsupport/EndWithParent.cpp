#include "EndWithParent.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>

namespace qxtest {

void endWithParent(int parent) {
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(126);
}

}  // namespace qxtest
