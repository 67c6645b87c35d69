// For a child just forked from parent, before it runs its program (a server
// a test starts): the child is killed when the thread that forked it ends,
// however the test program ends (run through, failed, killed), and ends at
// once when that happened before the request took effect.
#pragma once

namespace qxtest {

void endWithParent(int parent);

}  // namespace qxtest
