// The INI layer against real files in a temporary folder: typed reads, matching, line ends,
// writes that keep every other line, and failing writes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/IniFile.h"
#include "tests/platform/IniFileBadFiles.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempFolder.h"
#include "tests/support/UnprivilegedUser.h"

namespace {

// Checks the INI layer by comparing what goes in with what comes out, byte for byte. A test
// usually writes exact text to a file, loads it through TIniFile, makes typed reads and writes,
// then compares the raw file and often the text held in memory with the expected content. The
// parse and format tests need no file and call static functions with tables of cases. The file
// tests use this fixture, whose settings file does not exist until writeText or a first INI write
// makes it. Failure cases check that a refused write changes neither the file nor the memory.
class IniFileTest : public ::testing::Test {
  protected:
    // A fatal failure in SetUp keeps the test body from running. Paths built as folder + "/..."
    // would otherwise point into the root directory when the folder name is empty.
    void SetUp() override { ASSERT_FALSE(folder.empty()); }
    // Counts entries of any kind, subfolders and links included, so a temporary file left beside
    // the settings file shows up as one too many.
    std::size_t filesInFolder() const {
        std::size_t n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            (void)entry;
            ++n;
        }
        return n;
    }
    // Binary mode keeps CRLF, NUL and byte order marks as given. The stream is a temporary, closed
    // at the end of the statement, so the next line can load the file.
    void writeText(const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
    // Reads without newline translation. A file that cannot be opened gives empty text, the same
    // as an empty file.
    std::string readText() const {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The order of these members matters: folder and file are initialised from temp, so temp must
    // be declared first.
    testsupport::TempFolder temp{"trevix-ini"};
    std::string folder = temp.Path();
    std::string file = temp / "test.ini";
};

using testsupport::AsUnprivilegedUser;

// The value counts only in rows that parse; the 0 in the other rows is a filler and is not
// compared.
struct IntegerCase {
    const char* text;
    bool parses;
    int32_t value;
};

// Blanks around a number are allowed, inside it they are not. Decimal text must fit int32_t, while
// hexadecimal text may use all 32 bits and is taken as the bit pattern: $FFFFFFFF gives -1, and
// $100000000 needs a 33rd bit and is refused.
TEST(IniParse, Integers) {
    const IntegerCase cases[] = {
        {"42", true, 42},
        {" -7 ", true, -7},
        {"+5", true, 5},
        {"0", true, 0},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"$FF", true, 255},
        {"0x10", true, 16},
        {"$FFFFFFFF", true, -1},
        {"$100000000", false, 0},
        {"12abc", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"1.5", false, 0},
        {"1 2", false, 0},
        {"0x", false, 0},
    };
    for (const IntegerCase& c : cases) {
        // No row expects 12345, so a parse that reports success without storing a result fails the
        // comparison below.
        int32_t value = 12345;
        EXPECT_EQ(TIniFile::ParseInteger(c.text, value), c.parses) << '"' << c.text << '"';
        if (c.parses) {
            EXPECT_EQ(value, c.value) << '"' << c.text << '"';
        }
    }
}

struct FloatCase {
    const char* text;
    bool parses;
    double value;
};

// A comma or a point may separate the decimals, but only one separator may appear, so 1,234.5 is
// refused rather than read with a thousands mark. Words for infinity and NaN, overflow such as
// 1e999 and hexadecimal floats are refused too.
TEST(IniParse, FloatsWithEitherDecimalSeparator) {
    const FloatCase cases[] = {
        {"1.5", true, 1.5},
        {"1,5", true, 1.5},
        {"-0,25", true, -0.25},
        {" 2.5 ", true, 2.5},
        {"+3", true, 3.0},
        {"1e3", true, 1000.0},
        {"145950000", true, 145950000.0},
        {"0.197894737124443", true, 0.197894737124443},
        {".5", true, 0.5},
        {"1.2.3", false, 0},
        {"1,234.5", false, 0},
        {"1,2,3", false, 0},
        {"nan", false, 0},
        {"inf", false, 0},
        {"-INF", false, 0},
        {"1e999", false, 0},
        {"abc", false, 0},
        {"", false, 0},
        {"0x1p3", false, 0},
        {"++1", false, 0},
        {"1.5x", false, 0},
    };
    for (const FloatCase& c : cases) {
        double value = 777.0;
        EXPECT_EQ(TIniFile::ParseFloat(c.text, value), c.parses) << '"' << c.text << '"';
        if (c.parses) {
            EXPECT_DOUBLE_EQ(value, c.value) << '"' << c.text << '"';
        }
    }
}

TEST(IniParse, FloatsWrittenInGeneralNotationWithFifteenDigits) {
    EXPECT_EQ(TIniFile::FormatFloat(30.0), "30");
    // Widening the float to double exposes its rounding: the nearest float to 0.19789474 prints as
    // 0.197894737124443 at 15 digits.
    EXPECT_EQ(TIniFile::FormatFloat(double(0.19789474f)), "0.197894737124443");
    EXPECT_EQ(TIniFile::FormatFloat(145950000.0), "145950000");
    EXPECT_EQ(TIniFile::FormatFloat(1.0000201), "1.0000201");
    EXPECT_EQ(TIniFile::FormatFloat(-0.0123), "-0.0123");
    // Written out, 1e20 has 21 digits, more than the 15 allowed, so general notation switches to
    // an exponent.
    EXPECT_EQ(TIniFile::FormatFloat(1e20), "1e+20");
    // ParseFloat refuses "nan", so NaN is written as a number that can be read back.
    EXPECT_EQ(TIniFile::FormatFloat(std::nan("")), "0");
    // Whatever is written reads back to 15 significant digits.
    for (double v : {0.1, 1.0 / 3.0, 123456.789012345, 2e-7, -98765.4321}) {
        double back = 0.0;
        ASSERT_TRUE(TIniFile::ParseFloat(TIniFile::FormatFloat(v), back));
        // The tolerance scales with the value. Rounding to 15 significant digits shifts a number
        // by at most 5e-15 of its size, which leaves a factor of two.
        EXPECT_NEAR(back, v, std::fabs(v) * 1e-14);
    }
}

TEST_F(IniFileTest, TypedReadsFallBackToTheirDefaults) {
    writeText(
        "[S]\n"
        "Int=17\nBadInt=17x\nFloat=2,5\nBadFloat=two\nOn=1\nOff=0\nTwo=2\nMinus=-1\n"
        "Word=true\nEmpty=\nText=  some text  \n");
    const TIniFile ini(file);
    EXPECT_EQ(ini.ReadInteger("S", "Int", 5), 17);
    EXPECT_EQ(ini.ReadInteger("S", "BadInt", 5), 5);
    EXPECT_EQ(ini.ReadInteger("S", "Missing", 5), 5);
    EXPECT_EQ(ini.ReadInteger("Nowhere", "Int", 5), 5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "Float", 1.0), 2.5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "BadFloat", 1.0), 1.0);
    EXPECT_TRUE(ini.ReadBool("S", "On", false));
    EXPECT_FALSE(ini.ReadBool("S", "Off", true));
    // Any integer other than zero is true, so 2 and -1 both override the false default.
    EXPECT_TRUE(ini.ReadBool("S", "Two", false));
    EXPECT_TRUE(ini.ReadBool("S", "Minus", false));
    // Booleans are integers: any other text is the default.
    EXPECT_FALSE(ini.ReadBool("S", "Word", false));
    // The same text with the opposite default gives the opposite answer, which proves that "true"
    // itself is not interpreted.
    EXPECT_TRUE(ini.ReadBool("S", "Word", true));
    EXPECT_TRUE(ini.ReadBool("S", "Empty", true));
    // A key with nothing after the equals sign exists, so its string is empty and not the default.
    // The boolean read above falls back because empty text is no integer.
    EXPECT_EQ(ini.ReadString("S", "Empty", "dflt"), "");
    EXPECT_EQ(ini.ReadString("S", "Text", ""), "some text");
    EXPECT_EQ(ini.ReadString("S", "Missing", "dflt"), "dflt");
}

TEST_F(IniFileTest, MissingFileReadsAsEmptyAndIsCreatedByTheFirstWrite) {
    TIniFile ini(file);
    EXPECT_EQ(ini.ReadInteger("S", "K", 3), 3);
    EXPECT_FALSE(ini.SectionExists("S"));
    ASSERT_TRUE(ini.WriteInteger("B", "One", 1));
    ASSERT_TRUE(ini.WriteFloat("A", "Two", 2.5));
    ASSERT_TRUE(ini.WriteBool("B", "Three", true));
    ASSERT_TRUE(ini.WriteString("A", "Four", "x y"));
    // Sections stand in the order of their first write, and a new key joins its own section: Three
    // lands under [B] although [A] already followed it.
    EXPECT_EQ(readText(), "[B]\nOne=1\nThree=1\n[A]\nTwo=2.5\nFour=x y\n");
    EXPECT_EQ(ini.Text(), readText());
    // Every write is in the file at once: a second reader sees it.
    EXPECT_EQ(TIniFile(file).ReadString("A", "Four", ""), "x y");
}

TEST_F(IniFileTest, SectionsAndKeysMatchWithoutRegardToCase) {
    writeText("[ctrl]\nwheelSTEP=500\n[ Display ]\n  ZoomFac = 4 \n");
    TIniFile ini(file);
    EXPECT_EQ(ini.ReadInteger("Ctrl", "WheelStep", 0), 500);
    EXPECT_EQ(ini.ReadInteger("CTRL", "wheelstep", 0), 500);
    // Blanks inside the brackets and around the key and value do not take part in the match.
    EXPECT_EQ(ini.ReadInteger("display", "zoomfac", 0), 4);
    ASSERT_TRUE(ini.WriteInteger("Ctrl", "WheelStep", 250));
    // The rewritten line takes the key's spelling from the call, while the section header keeps
    // its own. The untouched ZoomFac line keeps its blanks.
    EXPECT_EQ(readText(), "[ctrl]\nWheelStep=250\n[ Display ]\n  ZoomFac = 4 \n");
}

TEST_F(IniFileTest, CrlfFileIsReadAndKeepsItsLineEnds) {
    writeText("[DONGLE]\r\nPLLfreq=7052000\r\nIFGain=20\r\n");
    TIniFile ini(file);
    EXPECT_EQ(ini.ReadInteger("DONGLE", "PLLfreq", 0), 7052000);
    EXPECT_EQ(ini.ReadInteger("DONGLE", "IFGain", 0), 20);
    ASSERT_TRUE(ini.WriteInteger("DONGLE", "LNAGain", 1));
    // The added line ends in CRLF like the rest of the file, so the line ends do not become mixed.
    EXPECT_EQ(readText(), "[DONGLE]\r\nPLLfreq=7052000\r\nIFGain=20\r\nLNAGain=1\r\n");
}

TEST_F(IniFileTest, ByteOrderMarkIsSkippedAndKept) {
    writeText("\xEF\xBB\xBF[Ctrl]\nMode=3\n");
    TIniFile ini(file);
    // With the mark left on the first line, that line would not begin with a bracket, the section
    // would be missed and the default 5 returned.
    EXPECT_EQ(ini.ReadInteger("Ctrl", "Mode", 5), 3);
    ASSERT_TRUE(ini.WriteInteger("Ctrl", "Mode", 4));
    EXPECT_EQ(readText(), "\xEF\xBB\xBF[Ctrl]\nMode=4\n");
}

TEST_F(IniFileTest, FirstOfDuplicateSectionsAndKeysWins) {
    writeText("[Ctrl]\nMode=1\nMode=2\n[Other]\n[ctrl]\nMode=3\nVolume=40\n");
    TIniFile ini(file);
    EXPECT_EQ(ini.ReadInteger("Ctrl", "Mode", 0), 1);
    // Only the first of the duplicate sections is searched.
    EXPECT_EQ(ini.ReadInteger("Ctrl", "Volume", 0), 0);
    ASSERT_TRUE(ini.WriteInteger("Ctrl", "Mode", 6));
    // The later [ctrl] has a Volume, but writes use the same first section as reads. The key is
    // therefore added after Mode=2, where the next read will find it.
    ASSERT_TRUE(ini.WriteInteger("Ctrl", "Volume", 50));
    EXPECT_EQ(readText(),
              "[Ctrl]\nMode=6\nMode=2\nVolume=50\n[Other]\n[ctrl]\nMode=3\nVolume=40\n");
}

TEST_F(IniFileTest, CommentsAndKeysOutsideSectionsAreNotRead) {
    writeText("Mode=1\n[Ctrl]\n;Mode=2\n  ; Volume=3\nno equals sign\n=4\nMode=5\n");
    const TIniFile ini(file);
    // Reaching 5 means passing over the key above the header, the commented keys, the line without
    // an equals sign and the line without a key.
    EXPECT_EQ(ini.ReadInteger("Ctrl", "Mode", 0), 5);
    // Asking for the name with its semicolon must not turn a comment line into a key.
    EXPECT_EQ(ini.ReadInteger("Ctrl", ";Mode", 0), 0);
    EXPECT_EQ(ini.ReadInteger("Ctrl", "Volume", 0), 0);
    // An empty section name does not give access to the keys above the first header.
    EXPECT_EQ(ini.ReadInteger("", "Mode", 0), 0);
}

TEST_F(IniFileTest, WritesKeepEveryOtherLine) {
    const std::string original =
        "; written by hand\n"
        "[Unknown]\n"
        "Foo=bar baz\n"
        "\n"
        "[Ctrl]\n"
        "Mode=1 ; not a comment\n"
        "# stray line\n"
        "\n"
        "[Display]\n"
        "ZoomFac=2\n";
    writeText(original);
    TIniFile ini(file);
    ASSERT_TRUE(ini.WriteInteger("Ctrl", "Mode", 4));
    ASSERT_TRUE(ini.WriteInteger("Ctrl", "WheelDir", 1));
    ASSERT_TRUE(ini.WriteString("AdvForm", "SQLevel", "300"));
    // The whole value of Mode is replaced, including the text after the semicolon, which belongs
    // to the value. WheelDir goes after the last line of [Ctrl] that is not blank, so the blank
    // line still separates the sections. The unknown section stays, and the new one is added at
    // the end.
    EXPECT_EQ(readText(),
              "; written by hand\n"
              "[Unknown]\n"
              "Foo=bar baz\n"
              "\n"
              "[Ctrl]\n"
              "Mode=4\n"
              "# stray line\n"
              "WheelDir=1\n"
              "\n"
              "[Display]\n"
              "ZoomFac=2\n"
              "[AdvForm]\n"
              "SQLevel=300\n");
}

TEST_F(IniFileTest, LineBreaksInValuesCannotAddLines) {
    TIniFile ini(file);
    ASSERT_TRUE(ini.WriteString("Ctrl", "OutputSoundCard", "card\r\n[DONGLE]\nCorrFactor=5"));
    // CR and LF each become one space, hence two spaces after "card" and one before CorrFactor.
    EXPECT_EQ(readText(), "[Ctrl]\nOutputSoundCard=card  [DONGLE] CorrFactor=5\n");
    EXPECT_FALSE(TIniFile(file).SectionExists("DONGLE"));
}

TEST_F(IniFileTest, NulBytesAndVeryLongLinesAreRead) {
    std::string text = "[A]\nK=";
    // This line is 524288 bytes long, half of the 1 MiB size limit, so the file is still accepted.
    text.append(1 << 19, 'x');
    text += "\n";
    // The explicit length of 8 carries the text past the NUL, where a plain C string would end. An
    // octal escape takes at most three digits, so \000 is the NUL and the 2 is a character of its
    // own.
    text += std::string("Nul=1\0002\n", 8);
    text += "B=7\n";
    writeText(text);
    const TIniFile ini(file);
    EXPECT_EQ(ini.ReadString("A", "K", "").size(), std::size_t(1) << 19);
    // The NUL stays part of the value, so it is no integer and the default comes back, not the 1
    // in front of it.
    EXPECT_EQ(ini.ReadInteger("A", "Nul", -1), -1);
    EXPECT_EQ(ini.ReadInteger("A", "B", 0), 7);
}

// A FIFO must not block the load, a link to /dev/zero must not read without end; what is not
// read is never written.
TEST_F(IniFileTest, OnlyRegularFilesUpToOneMiBAreRead) {
    for (const TBadFileCase& c : BadFileCases) {
        const std::string path = folder + "/" + c.name + ".ini";
        ASSERT_TRUE(MakeBadFile(c.kind, path)) << c.name;
        // The body reports through its return value because a failed EXPECT in the forked child
        // would not be recorded in this process. Files it changes are still seen here.
        const bool ok = RunInBoundedChild([&] {
            TIniFile ini(path);
            if (ini.LoadResult() != c.result || !ini.Text().empty()) return false;
            if (ini.ReadInteger("Ctrl", "Mode", 5) != 5) return false;
            // A missing file may be created by a write, so the write must be refused only for the
            // other kinds.
            return c.kind == TBadFile::Missing || !ini.WriteInteger("Ctrl", "Mode", 4);
        });
        EXPECT_TRUE(ok) << c.name;
    }
    // These checks run in the parent after the children ended: the refused writes must not have
    // replaced the FIFO, the folder or the large file. The lstat call looks at the entry itself.
    struct stat st {};
    EXPECT_TRUE(::lstat((folder + "/fifo.ini").c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/folder.ini"));
    EXPECT_EQ(std::filesystem::file_size(folder + "/one-MiB-and-a-byte.ini"),
              TIniFile::MaxFileSize + 1);

    // 1 MiB itself is read.
    writeText(PaddedSettingsText(TIniFile::MaxFileSize));
    // The limit is inclusive: exactly MaxFileSize bytes load, and one byte more gives TooLarge in
    // the loop above.
    const TIniFile ini(file);
    EXPECT_EQ(ini.LoadResult(), TIniLoadResult::Read);
    EXPECT_EQ(ini.ReadInteger("Ctrl", "Mode", 5), 3);
}

// Mode 0200 allows writing but not reading. The folder is opened to 0755 so that another user can
// still reach the file, and root must be left because it ignores permission bits.
TEST_F(IniFileTest, AFileWithoutReadPermissionIsNotRead) {
    writeText("[S]\nK=1\n");
    ::chmod(folder.c_str(), 0755);
    ::chmod(file.c_str(), 0200);
    AsUnprivilegedUser user;
    if (!user.ok()) GTEST_SKIP() << "cannot leave root";
    TIniFile ini(file);
    EXPECT_EQ(ini.LoadResult(), TIniLoadResult::ReadFailed);
    // Content that was never read cannot be preserved, so the write is refused even where the
    // permission bits would allow it.
    EXPECT_FALSE(ini.WriteInteger("S", "K", 2));
}

TEST_F(IniFileTest, ABatchWritesTheFileOnceAtTheCommit) {
    writeText("[S]\nK=1\n; kept\n");
    TIniFile ini(file);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    ini.BeginBatch();
    ASSERT_TRUE(ini.WriteInteger("S", "K", 2));
    ASSERT_TRUE(ini.WriteString("T", "Name", "x"));
    ASSERT_TRUE(ini.WriteFloat("S", "F", 2.5));
    EXPECT_EQ(ini.ReadInteger("S", "K", 0), 2);  // reads see the batch
    EXPECT_EQ(readText(), "[S]\nK=1\n; kept\n");
    struct stat during {};
    ASSERT_EQ(::stat(file.c_str(), &during), 0);
    // Replacing a file by renaming a new one over it changes the inode. The same inode together
    // with the unchanged text shows that the batch has not touched the file.
    EXPECT_EQ(during.st_ino, before.st_ino);
    ASSERT_TRUE(ini.CommitBatch());
    // F follows the comment line, as that is the last line of [S] that is not blank; [T] is new
    // and goes to the end.
    EXPECT_EQ(readText(), "[S]\nK=2\n; kept\nF=2.5\n[T]\nName=x\n");
    EXPECT_EQ(ini.Text(), readText());
    EXPECT_EQ(filesInFolder(), 1u);

    // After the commit every write goes straight into the file again.
    ASSERT_TRUE(ini.WriteInteger("S", "K", 3));
    EXPECT_EQ(TIniFile(file).ReadInteger("S", "K", 0), 3);

    // A cancelled batch leaves file and content as they were.
    ini.BeginBatch();
    // A batched write returns true once it is accepted in memory, which says nothing yet about the
    // file.
    ASSERT_TRUE(ini.WriteInteger("S", "K", 4));
    ini.CancelBatch();
    EXPECT_EQ(ini.ReadInteger("S", "K", 0), 3);
    EXPECT_EQ(ini.Text(), readText());
}

TEST_F(IniFileTest, ACommitThatFailsLeavesFileAndContentAsBeforeTheBatch) {
    const std::string original = "[S]\nK=1\n";
    writeText(original);
    TIniFile ini(file);
    ini.BeginBatch();
    ASSERT_TRUE(ini.WriteString("S", "Long", std::string(200, 'x')));
    ASSERT_TRUE(ini.WriteInteger("S", "K", 2));
    // Starts as true, so only a commit that reports failure can satisfy the check after the block.
    bool committed = true;
    {
        // The value of 200 characters cannot fit into 64 bytes, while the original text needs only
        // 8.
        testsupport::FileSizeLimit limit(64);
        ASSERT_TRUE(limit.ok());
        committed = ini.CommitBatch();
    }
    EXPECT_FALSE(committed);
    EXPECT_EQ(readText(), original);
    // The failed commit takes back the whole batch in memory, the small change to K as well as the
    // long value that broke the limit.
    EXPECT_EQ(ini.Text(), original);
    EXPECT_EQ(filesInFolder(), 1u);

    // Without a file behind the content a batched write fails at once.
    TIniFile text = TIniFile::FromText("[S]\nK=9\n");
    text.BeginBatch();
    EXPECT_FALSE(text.WriteInteger("S", "K", 1));
    EXPECT_TRUE(text.CommitBatch());  // nothing changed, nothing to write
    EXPECT_EQ(text.ReadInteger("S", "K", 0), 9);
}

TEST_F(IniFileTest, WriteIntoAMissingFolderFailsAndChangesNothing) {
    TIniFile ini(folder + "/no/such/folder/test.ini");
    EXPECT_FALSE(ini.WriteInteger("S", "K", 1));
    EXPECT_FALSE(ini.ValueExists("S", "K"));
    // The new section is dropped from memory too, so later reads do not report a value that was
    // never stored.
    EXPECT_EQ(ini.Text(), "");
}

TEST_F(IniFileTest, AFileThatCannotBeReadIsNeverWritten) {
    // A folder where the file should be: it exists, cannot be read as a file, and must not be
    // replaced by what little this object knows.
    ASSERT_EQ(::mkdir(file.c_str(), 0700), 0);
    TIniFile ini(file);
    EXPECT_FALSE(ini.WriteInteger("S", "K", 1));
    EXPECT_TRUE(std::filesystem::is_directory(file));
}

TEST_F(IniFileTest, WriteThatFailsHalfWayLeavesTheFileAsItWas) {
    const std::string original = "[S]\nK=1\n";
    writeText(original);
    TIniFile ini(file);
    // A file-size limit below the new text stands for a full disk; the process ignores the
    // signal the limit raises, so the write just fails.
    bool written = true;
    {
        testsupport::FileSizeLimit limit(64);
        ASSERT_TRUE(limit.ok());
        written = ini.WriteString("S", "Long", std::string(200, 'x'));
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(readText(), original);
    // Outside a batch the write itself reports the failure, and memory returns to what the file
    // holds.
    EXPECT_EQ(ini.Text(), original);
    EXPECT_EQ(filesInFolder(), 1u);  // no half-written file left beside it
}

TEST_F(IniFileTest, RewriteKeepsThePermissionsAndWritesThroughALink) {
    writeText("[S]\nK=1\n");
    ::chmod(file.c_str(), 0640);
    const std::string link = folder + "/link.ini";
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    TIniFile ini(link);
    ASSERT_TRUE(ini.WriteInteger("S", "K", 2));
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    // The lstat call examines the link and not its target. Renaming a new file onto the link's
    // path would have left a regular file here.
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(readText(), "[S]\nK=2\n");
    TIniFile direct(file);
    ASSERT_TRUE(direct.WriteInteger("S", "K", 3));
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds and keeps the permission bits,
    // which must survive both rewrites.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Just test.ini and link.ini remain, with no temporary file beside them.
    EXPECT_EQ(filesInFolder(), 2u);
}

TEST_F(IniFileTest, TextWithoutFileReadsButNeverWrites) {
    TIniFile ini = TIniFile::FromText("[S]\r\nK=9\r\n");
    EXPECT_EQ(ini.ReadInteger("s", "k", 0), 9);
    EXPECT_FALSE(ini.WriteInteger("S", "K", 1));
    EXPECT_EQ(ini.ReadInteger("S", "K", 0), 9);
}

TEST_F(IniFileTest, ReadOnlyFileFailsTheWriteAndKeepsItsContent) {
    writeText("[S]\nK=1\n");
    ::chmod(folder.c_str(), 0755);
    ::chmod(file.c_str(), 0444);
    {
        AsUnprivilegedUser user;
        if (!user.ok()) GTEST_SKIP() << "cannot leave root";
        TIniFile ini(file);
        EXPECT_EQ(ini.ReadInteger("S", "K", 0), 1);
        // A user who owns the folder could replace the file despite its 0444 mode, so the write
        // has to respect the file's own permissions.
        EXPECT_FALSE(ini.WriteInteger("S", "K", 2));
        EXPECT_EQ(ini.ReadInteger("S", "K", 0), 1);
    }
    EXPECT_EQ(readText(), "[S]\nK=1\n");
}

TEST_F(IniFileTest, WritableFileInAReadOnlyFolderIsWrittenInPlace) {
    writeText("[S]\nK=1\n");
    ::chmod(file.c_str(), 0666);
    ::chmod(folder.c_str(), 0555);
    {
        AsUnprivilegedUser user;
        if (!user.ok()) GTEST_SKIP() << "cannot leave root";
        TIniFile ini(file);
        // The folder's 0555 mode rules out a new file beside the old one, so replacing by rename
        // cannot work. The file's 0666 mode still lets its content be overwritten directly.
        EXPECT_TRUE(ini.WriteInteger("S", "K", 2));
    }
    EXPECT_EQ(readText(), "[S]\nK=2\n");
}

}  // namespace
