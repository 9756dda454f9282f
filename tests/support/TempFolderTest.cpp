// The temporary folder: made where TMPDIR says, and when it cannot be made, the test fails and
// nothing is removed (a fallback path removed on destruction would take other files with it).
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempFolder;

// Sets TMPDIR while it lives.
class TmpDirSetTo {
  public:
    explicit TmpDirSetTo(const std::string& value) {
        if (const char* old = std::getenv("TMPDIR")) old_ = old;
        ::setenv("TMPDIR", value.c_str(), 1);
    }
    ~TmpDirSetTo() {
        if (old_) {
            ::setenv("TMPDIR", old_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

  private:
    std::optional<std::string> old_;
};

TEST(TempFolder, IsMadeUnderTmpDirPrivateAndRemovedWithItsContents) {
    TempFolder base;
    ASSERT_FALSE(base.Path().empty());
    std::string made;
    {
        TmpDirSetTo tmp(base.Path());
        TempFolder folder("trevix-unit");
        made = folder.Path();
        EXPECT_EQ(fs::path(made).parent_path(), fs::path(base.Path()));
        EXPECT_EQ(fs::path(made).filename().string().rfind("trevix-unit-", 0), 0u) << made;
        struct stat st {};
        ASSERT_EQ(::stat(made.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        fs::create_directories(folder / "a/b");
        std::ofstream(folder / "a/b/file") << "x";
        ::chmod((folder / "a").c_str(), 0500);  // a test took the rights away
    }
    EXPECT_FALSE(fs::exists(made));
}

// TMPDIR names a file: no folder can be made in it. The test fails, Path() is empty, and the
// file is still there afterwards.
TEST(TempFolder, OneThatCannotBeMadeFailsAndRemovesNothing) {
    TempFolder base;
    ASSERT_FALSE(base.Path().empty());
    const std::string file = base / "not-a-folder";
    std::ofstream(file) << "keep";
    {
        TmpDirSetTo tmp(file);
        EXPECT_NONFATAL_FAILURE(
            {
                TempFolder folder;
                EXPECT_TRUE(folder.Path().empty());
            },
            "cannot make a temporary folder");
    }
    EXPECT_TRUE(fs::is_regular_file(file));
}

}  // namespace
