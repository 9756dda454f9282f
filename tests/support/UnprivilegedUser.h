// Permission bits bind only users other than root. Run as root, a test that needs them to hold
// drops its effective user to "nobody" (65534) while this lives and takes root back after;
// run as anyone else it changes nothing. ok(): the permission bits hold now.
// The effective user is the whole process's (every thread's).
#pragma once

namespace testsupport {

class AsUnprivilegedUser {
  public:
    AsUnprivilegedUser();
    ~AsUnprivilegedUser();
    AsUnprivilegedUser(const AsUnprivilegedUser&) = delete;
    AsUnprivilegedUser& operator=(const AsUnprivilegedUser&) = delete;
    bool ok() const;

  private:
    bool dropped_ = false;
};

}  // namespace testsupport
