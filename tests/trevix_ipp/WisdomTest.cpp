// The wisdom file: where it lives, that a file the planner cannot take is ignored and replaced,
// that unchanged wisdom is not written again, and that a file that cannot be written costs
// nothing but the write. Every case works in a folder of its own under the test's temporary
// folder (each test runs in a process of its own, so the planner's wisdom starts empty).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/TempFolder.h"
#include "trevix_ipp/Ipp.h"

namespace {

namespace fs = std::filesystem;

// Each test's folders, in a temporary folder of its own that goes with the test.
class Wisdom : public testing::Test {
  protected:
    fs::path Folder(const std::string& name) const {
        const fs::path folder = fs::path(temp.Path()) / name;
        fs::remove_all(folder);
        fs::create_directories(folder);
        return folder;
    }
    void SetUp() override { ASSERT_FALSE(temp.Path().empty()); }

    testsupport::TempFolder temp{"trevix-wisdom"};
};

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void Write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

ino_t Inode(const fs::path& path) {
    struct stat s {};
    return stat(path.c_str(), &s) == 0 ? s.st_ino : 0;
}

// A measured plan, so that the process has wisdom to save.
void Plan(int order) {
    tvipp::RealFftPlan plan;
    ASSERT_TRUE(plan.Create(order));
}

TEST_F(Wisdom, DefaultPathFollowsTheCacheFolderRule) {
    struct Case {
        const char* cache;  // nullptr: unset
        const char* home;
        std::string want;
    };
    const Case cases[] = {
        {"/var/cache/u", "/home/u", "/var/cache/u/trevix-plus/fftw-wisdom"},
        {nullptr, "/home/u", "/home/u/.cache/trevix-plus/fftw-wisdom"},
        {"", "/home/u", "/home/u/.cache/trevix-plus/fftw-wisdom"},
        {"relative/cache", "/home/u", "/home/u/.cache/trevix-plus/fftw-wisdom"},
        {nullptr, nullptr, ""},
        {nullptr, "not/absolute", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.cache ? c.cache : "(unset)") << " " << (c.home ? c.home : "(unset)"));
        if (c.cache)
            setenv("XDG_CACHE_HOME", c.cache, 1);
        else
            unsetenv("XDG_CACHE_HOME");
        if (c.home)
            setenv("HOME", c.home, 1);
        else
            unsetenv("HOME");
        EXPECT_EQ(tvipp::DefaultWisdomPath(), c.want);
    }
}

// Saved once, in folders made as needed; not written again while no new plan was measured;
// written again (replaced whole) after one was; and taken by a later start.
TEST_F(Wisdom, SavedWhenNewAndTakenBack) {
    const fs::path file = Folder("saved") / "made" / "fftw-wisdom";
    EXPECT_FALSE(tvipp::UseWisdomFile(file.string()));  // missing: ignored
    Plan(10);
    ASSERT_TRUE(tvipp::SaveWisdom());
    const std::string first = Read(file);
    EXPECT_EQ(first.rfind("(fftw-", 0), 0u) << first;
    const ino_t inode = Inode(file);
    ASSERT_TRUE(tvipp::SaveWisdom());
    EXPECT_EQ(Inode(file), inode) << "rewritten without new wisdom";
    Plan(12);
    ASSERT_TRUE(tvipp::SaveWisdom());
    EXPECT_NE(Inode(file), inode);
    EXPECT_GT(Read(file).size(), first.size());
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        EXPECT_EQ(entry.path().filename(), "fftw-wisdom") << "a temporary file was left";
    EXPECT_TRUE(tvipp::UseWisdomFile(file.string()));
    EXPECT_TRUE(tvipp::SaveWisdom());
}

// Files the planner cannot take are ignored, plans are made as ever, and the next save
// replaces the file with one that a later start takes.
TEST_F(Wisdom, ForeignOrCorruptFilesAreIgnoredAndReplaced) {
    // A real wisdom text to cut short.
    const fs::path good = Folder("good") / "fftw-wisdom";
    tvipp::UseWisdomFile(good.string());
    Plan(9);
    ASSERT_TRUE(tvipp::SaveWisdom());
    const std::string text = Read(good);
    ASSERT_GT(text.size(), 40u);

    struct Case {
        const char* what;
        std::string content;
    };
    const Case cases[] = {
        {"empty", ""},
        {"garbage", "not wisdom at all \x01\x02\xff"},
        {"double-precision wisdom",
         "(fftw-3.3.10 fftw_wisdom #x3c273403 #xf8a30b2f #xe2e4b4c2 "
         "#x5b4ebbd9\n  (fftw_codelet_n1_64 0 #x10bdd #x10bdd #x0 "
         "#xfb9ae6e8 #x5b4bd9c2 #xc3f0c89b #x1cf4ad4c)\n)\n"},
        {"cut short", text.substr(0, text.size() / 2)},
        {"with a NUL", text.substr(0, 20) + std::string(1, '\0') + text.substr(20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = Folder("bad") / "fftw-wisdom";
        Write(file, c.content);
        EXPECT_FALSE(tvipp::UseWisdomFile(file.string()));
        Plan(11);
        ASSERT_TRUE(tvipp::SaveWisdom());
        EXPECT_NE(Read(file), c.content);
        EXPECT_TRUE(tvipp::UseWisdomFile(file.string())) << "not replaced by good wisdom";
    }
}

TEST_F(Wisdom, AFileThatCannotBeWrittenIsNotFatal) {
    const fs::path folder = Folder("blocked");
    Write(folder / "file", "a file where the folder would go");
    tvipp::UseWisdomFile((folder / "file" / "fftw-wisdom").string());
    Plan(8);
    EXPECT_FALSE(tvipp::SaveWisdom());
    Plan(13);  // planning goes on
    tvipp::UseWisdomFile("");
    EXPECT_TRUE(tvipp::SaveWisdom());  // no file: nothing to write
}

}  // namespace
