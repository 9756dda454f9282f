/*
 * Changes only the effective user ID, and the destructor takes 0 back only if the drop succeeded.
 */
#include "tests/support/UnprivilegedUser.h"

#include <unistd.h>

namespace testsupport {

AsUnprivilegedUser::AsUnprivilegedUser() {
    if (::geteuid() == 0) dropped_ = ::seteuid(65534) == 0;
}

AsUnprivilegedUser::~AsUnprivilegedUser() {
    if (dropped_) (void)::seteuid(0);
}

bool AsUnprivilegedUser::ok() const { return ::geteuid() != 0; }

}  // namespace testsupport
