// A temporary folder for a test: made (mode 0700) under $TMPDIR or /tmp when constructed,
// removed with everything in it when destroyed, after giving its owner back the rights on
// every folder inside (tests take them away to make writes fail). When it cannot be made the
// test fails, Path() is empty and nothing is removed.
#pragma once

#include <string>

namespace testsupport {

class TempFolder {
  public:
    // `prefix` names the folder: <tmp>/<prefix>-XXXXXX.
    explicit TempFolder(const std::string& prefix = "trevix-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }
    // Path() + "/" + name.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

}  // namespace testsupport
