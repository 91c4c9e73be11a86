// Debug records: the hooks the other stages call under -g. The records
// themselves are not written yet.
#include "kcc.h"

namespace kcc {

void filedebug(const std::string &) {}
void fileenddebug(const std::string &) {}
void forgetdebugtag(symrec *) {}

} // namespace kcc
