// The program keeps each kind of file in its own folder of the program folder rule: the
// settings file (written at the close) and the named copies in the settings folder, recordings
// in the recordings folder, the FFTW wisdom (written when Start has planned a run) in the wisdom
// file; nothing in the others. Three separate temporary folders stand for the user's XDG ones.
#include <QtTest>
#include <filesystem>
#include <string>

#include "ProgramRig.h"
#include "controls/AdBeverButton.h"
#include "controls/Fonts.h"
#include "controls/FreeButton.h"
#include "tests/controls/QtTestMain.h"
#include "tests/display/QtUnderTsan.h"

using namespace apptest;
namespace fs = std::filesystem;

class ProgramFoldersTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { InstallWindowFonts(); }
    void eachFileGoesToItsFolder();
};

namespace {

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

void ProgramFoldersTest::eachFileGoesToItsFolder() {
    testsupport::TempFolder home("trevix-folders");
    TProgramFolders folders = ChooseProgramFolders({"/usr/bin", home.Path(), "", "", ""});
    QVERIFY(MakeProgramFolders(folders));
    RigOptions options;
    options.Folders = &folders;
    ProgramRig rig(options);
    QCOMPARE(rig.program->Settings.MainFileName(), folders.Settings + "Trevix+.ini");
    QCOMPARE(rig.program->Settings.SaveFileName("night.ini"),
             folders.Settings + "Trevix+_night.ini");
    QVERIFY(rig.Show());

    // A run (its start plans and saves the wisdom), an I/Q and an MP3 recording with the spectrum
    // window's buttons, then the close.
    TMainForm& w = rig.Form();
    QTest::mouseClick(w.StartStop, Qt::LeftButton);
    QVERIFY(RunUntil([&] { return rig.program->Receiver->Running(); }));
    TSW& sw = *rig.program->Spectrum;
    sw.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sw));
    QTest::mouseClick(sw.RecIQ, Qt::LeftButton);
    QTest::mouseClick(sw.RecMP3, Qt::LeftButton);
    RunFor(300);
    QTest::mouseClick(sw.RecIQ, Qt::LeftButton);
    QTest::mouseClick(sw.RecMP3, Qt::LeftButton);
    RunFor(300);
    QVERIFY(w.close());

    const std::vector<std::string> recordings = FilesIn(folders.Recordings);
    QCOMPARE(recordings.size(), std::size_t(2));
    // The two names may carry different seconds (the clicks can straddle one): by kind, not order.
    const auto isMp3 = [](const std::string& n) {
        return n.starts_with("Trevix+_") && n.ends_with(".mp3");
    };
    const auto isIQ = [](const std::string& n) {
        return n.starts_with("Trevix+_") && n.ends_with("kHz.wav");
    };
    QVERIFY2((isMp3(recordings[0]) && isIQ(recordings[1])) ||
                 (isIQ(recordings[0]) && isMp3(recordings[1])),
             (recordings[0] + " " + recordings[1]).c_str());
    QCOMPARE(FilesIn(folders.Settings), std::vector<std::string>{"Trevix+.ini"});
    QVERIFY(fs::file_size(folders.WisdomFile) > 0);
    QCOMPARE(FilesIn(home.Path() + "/.cache/trevix-plus"), std::vector<std::string>{"fftw-wisdom"});
}

TREVIX_QT_TEST_MAIN(ProgramFoldersTest, QApplication)
#include "ProgramFoldersTest.moc"
