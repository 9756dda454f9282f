// The program folder: where the program keeps its files (the settings file and its named copies,
// recordings, the FFTW wisdom).
//
// A program started from a writable folder of its own (a build tree, an unpacked copy on a USB
// stick) keeps everything beside its executable, as on the system it comes from: one folder to
// copy, back up or delete. An installed program keeps its files in the user's folders instead:
// its executable's folder is not writable, or it is a "bin" folder (/usr/bin, /usr/local/bin,
// ~/.local/bin, <prefix>/bin of `cmake --install`), which holds programs and never their data,
// even for root, who may write anywhere. The per-user folders follow the XDG base directory
// rules:
//   settings    $XDG_CONFIG_HOME/trevix-plus/            (else ~/.config/trevix-plus/)
//   recordings  $XDG_DATA_HOME/trevix-plus/recordings/   (else ~/.local/share/trevix-plus/...)
//   wisdom      $XDG_CACHE_HOME/trevix-plus/fftw-wisdom  (else ~/.cache/trevix-plus/...)
// A variable that is unset, empty or not an absolute path counts as unset. Recordings are kept
// apart from ~/Music on purpose: an I/Q recording is a WAV file of 2.7 GB an hour that a music
// player or indexer would take for a song and play as noise.
//
// The XDG variables are the desktop's, read here and nowhere else; the program has none of its
// own. Any thread; ProgramFolders() works its answer out once per process.
#pragma once

#include <string>

// What the rule looks at. CurrentFolderEnv() reads it from the running process; tests give
// their own (a temporary folder as the executable's, temporary homes).
struct TFolderEnv {
    std::string ExecutableFolder;  // the executable's folder ("" when unknown)
    std::string Home;              // $HOME
    std::string ConfigHome;        // $XDG_CONFIG_HOME
    std::string DataHome;          // $XDG_DATA_HOME
    std::string CacheHome;         // $XDG_CACHE_HOME
};

struct TProgramFolders {
    bool BesideExecutable = false;  // the executable's folder is the program folder
    // Folders end in '/'. "" when there is none to use (no usable home): names then resolve
    // against the working directory.
    std::string Settings;    // "Trevix+.ini" and the named copies "Trevix+_<name>.ini"
    std::string Recordings;  // I/Q WAV and MP3 recordings
    std::string WisdomFile;  // the FFTW wisdom file (a path; "" for none)
};

TFolderEnv CurrentFolderEnv();

// The rule above, for env; touches nothing (it only asks whether the executable's folder is
// writable).
TProgramFolders ChooseProgramFolders(const TFolderEnv& env);

// Makes the settings and recordings folders where they are missing, the per-user ones with mode
// 0700 (the XDG rule for a folder a program creates); a folder that cannot be made is left as
// "" in folders. False when one could not be made. The wisdom file's folder is made when the
// wisdom is saved.
bool MakeProgramFolders(TProgramFolders& folders);

// The running program's folders: ChooseProgramFolders(CurrentFolderEnv()) with its folders
// made, worked out at the first call and the same from then on.
const TProgramFolders& ProgramFolders();

// The installation's read-only data (the udev rule, the demo band's speech):
// <prefix>/share/trevix-plus/ for a program in <prefix>/bin when that folder exists, with a
// trailing '/'; "" otherwise (a program in the build tree finds its data where the build puts
// it).
std::string ChooseDataFolder(const TFolderEnv& env);
std::string ProgramDataFolder();

// The running program's wisdom file, without making any folder (for the tools that record
// nothing and keep no settings).
std::string ProgramWisdomFile();
