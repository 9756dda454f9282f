// The program folder rule: beside a writable executable of its own, else the user's XDG
// folders; run against temporary folders standing for the executable's folder and the homes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/ProgramFolder.h"
#include "tests/support/TempFolder.h"
#include "tests/support/UnprivilegedUser.h"

namespace {

using testsupport::AsUnprivilegedUser;
using testsupport::TempFolder;

// Gives the permission bits without the file type: a folder whose st_mode is 040700 yields 0700. A
// path that cannot be read yields 0, which the tests also use to show that a folder does not
// exist.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

TEST(ProgramFolder, ChoosesBesideTheExecutableOrTheUsersFolders) {
    TempFolder tmp("program-folder");
    const std::string t = tmp.Path();
    ::mkdir((t + "/portable").c_str(), 0755);
    ::mkdir((t + "/prefix").c_str(), 0755);
    ::mkdir((t + "/prefix/bin").c_str(), 0755);
    // This folder is never made: choosing only builds path names, so the expected paths hold
    // whether or not the home exists.
    const std::string home = t + "/home";
    // The environment lists the executable's folder, the home, then the XDG config, data and cache
    // folders. The wanted result lists whether the files go beside the executable, then the
    // settings folder, the recordings folder and the wisdom file. Folders end in a slash so that a
    // file name can be appended directly; the wisdom entry is already a file path.
    struct Case {
        const char* what;
        TFolderEnv env;
        TProgramFolders want;
    };
    const std::string xdg = home + "/.config/trevix-plus/";
    const std::string data = home + "/.local/share/trevix-plus/recordings/";
    const std::string cache = home + "/.cache/trevix-plus/fftw-wisdom";
    // Each XDG folder falls back by itself. With no home, a config of "/x/c" and a cache of
    // "/x/k", the settings and wisdom get paths while the recordings stay empty. A trailing slash
    // must not be doubled: "/x/data/" gives "/x/data/trevix-plus/recordings/".
    const Case cases[] = {
        {"a writable folder of its own",
         {t + "/portable", home, "", "", ""},
         {true, t + "/portable/", t + "/portable/", t + "/portable/fftw-wisdom"}},
        {"the same with a trailing slash and XDG set: the XDG folders are not used",
         {t + "/portable/", home, "/x/c", "/x/d", "/x/k"},
         {true, t + "/portable/", t + "/portable/", t + "/portable/fftw-wisdom"}},
        {"an install prefix's bin folder, writable as it is",
         {t + "/prefix/bin", home, "", "", ""},
         {false, xdg, data, cache}},
        {"/usr/bin, also for root", {"/usr/bin/", home, "", "", ""}, {false, xdg, data, cache}},
        {"a folder that is not there", {t + "/gone", home, "", "", ""}, {false, xdg, data, cache}},
        {"no executable folder known", {"", home, "", "", ""}, {false, xdg, data, cache}},
        {"a relative executable folder", {"portable", home, "", "", ""}, {false, xdg, data, cache}},
        {"the XDG variables, absolute",
         {"/usr/bin", home, "/x/config", "/x/data/", "/x/cache"},
         {false, "/x/config/trevix-plus/", "/x/data/trevix-plus/recordings/",
          "/x/cache/trevix-plus/fftw-wisdom"}},
        {"XDG variables that are not absolute paths count as unset",
         {"/usr/bin", home, "config", "~/data", "."},
         {false, xdg, data, cache}},
        {"a home with a trailing slash",
         {"/usr/bin", home + "/", "", "", ""},
         {false, xdg, data, cache}},
        {"no usable home and no XDG variables: no folder",
         {"/usr/bin", "", "", "", ""},
         {false, "", "", ""}},
        {"a relative home", {"/usr/bin", "home", "", "", ""}, {false, "", "", ""}},
        {"no home, but XDG variables",
         {"/usr/bin", "", "/x/c", "", "/x/k"},
         {false, "/x/c/trevix-plus/", "", "/x/k/trevix-plus/fftw-wisdom"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TProgramFolders got = ChooseProgramFolders(c.env);
        // Compared field by field, so a failure names the one that differs as well as the case.
        EXPECT_EQ(got.BesideExecutable, c.want.BesideExecutable);
        EXPECT_EQ(got.Settings, c.want.Settings);
        EXPECT_EQ(got.Recordings, c.want.Recordings);
        EXPECT_EQ(got.WisdomFile, c.want.WisdomFile);
    }
}

// Permission bits bind only a user other than root: a folder the user cannot write is not the
// program folder.
TEST(ProgramFolder, AReadOnlyExecutableFolderSendsTheFilesHome) {
    TempFolder tmp("program-folder");
    const std::string exe = tmp / "readonly";
    // Mode 0555 lets the folder be entered and read but not written.
    ASSERT_EQ(::mkdir(exe.c_str(), 0555), 0);
    // Comes after the folder is made, and is destroyed before the temporary folder because locals
    // go in reverse order.
    AsUnprivilegedUser user;
    if (!user.ok()) GTEST_SKIP() << "cannot drop root here";
    const TProgramFolders got = ChooseProgramFolders({exe, "/h", "", "", ""});
    EXPECT_FALSE(got.BesideExecutable);
    EXPECT_EQ(got.Settings, "/h/.config/trevix-plus/");
}

TEST(ProgramFolder, MakesTheUsersFoldersPrivate) {
    TempFolder tmp("program-folder");
    const std::string home = tmp.Path();
    // An executable in /usr/bin rules out the folder beside it, so the paths must come from the
    // home, here the temporary folder itself.
    TProgramFolders folders = ChooseProgramFolders({"/usr/bin", home, "", "", ""});
    ASSERT_TRUE(MakeProgramFolders(folders));
    EXPECT_EQ(folders.Settings, home + "/.config/trevix-plus/");
    EXPECT_EQ(folders.Recordings, home + "/.local/share/trevix-plus/recordings/");
    // Covers the parents made on the way as well as the final folders, since a parent left open to
    // others would show the names inside it.
    for (const std::string& made :
         {home + "/.config", home + "/.config/trevix-plus", home + "/.local/share/trevix-plus",
          home + "/.local/share/trevix-plus/recordings"}) {
        EXPECT_EQ(ModeOf(made), 0700u) << made;
    }
    // The wisdom's folder waits for the first save.
    EXPECT_EQ(ModeOf(home + "/.cache"), 0u);
    // Again: the folders are there, nothing changes.
    EXPECT_TRUE(MakeProgramFolders(folders));
    EXPECT_EQ(folders.Settings, home + "/.config/trevix-plus/");
}

TEST(ProgramFolder, AFolderThatCannotBeMadeIsNone) {
    TempFolder tmp("program-folder");
    const std::string home = tmp.Path();
    // A plain file in the way makes creating a folder below it fail for root too, so this test
    // need not change user.
    std::ofstream(home + "/.config") << "a file where the folder goes";
    TProgramFolders folders = ChooseProgramFolders({"/usr/bin", home, "", "", ""});
    // One failure makes the whole call return false, yet the folders are handled separately: the
    // settings path is emptied in the caller's struct while the recordings path stays usable.
    EXPECT_FALSE(MakeProgramFolders(folders));
    EXPECT_EQ(folders.Settings, "");  // names resolve against the working directory
    EXPECT_EQ(folders.Recordings, home + "/.local/share/trevix-plus/recordings/");
}

// The data folder is found from the executable's place: for "<prefix>/bin" it is
// "<prefix>/share/trevix-plus/", and only if that exists. Otherwise the answer is an empty string.
TEST(ProgramFolder, TheInstallationsDataBesideItsBinFolder) {
    TempFolder tmp("program-folder");
    const std::string t = tmp.Path();
    // Parents stand before their children because mkdir makes one level at a time.
    for (const char* folder :
         {"/prefix", "/prefix/bin", "/prefix/share", "/prefix/share/trevix-plus", "/bare",
          "/bare/bin", "/tree", "/tree/share", "/tree/share/trevix-plus"}) {
        ASSERT_EQ(::mkdir((t + folder).c_str(), 0755), 0) << folder;
    }
    EXPECT_EQ(ChooseDataFolder({t + "/prefix/bin", "/h", "", "", ""}),
              t + "/prefix/share/trevix-plus/");
    EXPECT_EQ(ChooseDataFolder({t + "/prefix/bin/", "/h", "", "", ""}),
              t + "/prefix/share/trevix-plus/");
    EXPECT_EQ(ChooseDataFolder({t + "/bare/bin", "/h", "", "", ""}), "");  // nothing installed
    // Here the share folder lies inside the executable's folder, not beside it, so it is not
    // taken.
    EXPECT_EQ(ChooseDataFolder({t + "/tree", "/h", "", "", ""}), "");      // not a bin folder
    EXPECT_EQ(ChooseDataFolder({"", "/h", "", "", ""}), "");
}

// The test's own executable sits in the build tree, a writable folder of its own.
TEST(ProgramFolder, ThisProgramKeepsItsFilesBesideItself) {
    const TProgramFolders& folders = ProgramFolders();
    // The checks below hold only in this case. It needs the test to run from a folder that the
    // user can write and that is not an install prefix's bin folder, which would send the files to
    // the home.
    ASSERT_TRUE(folders.BesideExecutable);
    EXPECT_EQ(folders.Settings, CurrentFolderEnv().ExecutableFolder);
    EXPECT_EQ(::access(folders.Settings.c_str(), W_OK), 0);
    EXPECT_EQ(ProgramWisdomFile(), folders.Settings + "fftw-wisdom");
}

}  // namespace
