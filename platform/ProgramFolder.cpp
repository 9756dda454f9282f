/*
 * Works out where the program's files live from a snapshot of its surroundings, and makes the
 * folders. CurrentFolderEnv() takes the snapshot; ChooseProgramFolders() and ChooseDataFolder()
 * use nothing else but queries to the file system, so the same rule runs on made-up folders.
 * MakeProgramFolders() is the step that changes the disk, and it blanks the name of a folder it
 * could not make. ProgramFolders() chains these steps and keeps the result, while
 * ProgramDataFolder() and ProgramWisdomFile() choose afresh at each call.
 */
#include "platform/ProgramFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

constexpr char FolderName[] = "trevix-plus";
constexpr char WisdomName[] = "fftw-wisdom";

// An empty name stays empty, so an unknown folder does not turn into the root "/".
std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

bool Absolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

// The XDG base folder: the variable when it holds an absolute path, else home + fallback; ""
// when neither is usable.
std::string XdgBase(const std::string& variable, const std::string& home, const char* fallback) {
    if (Absolute(variable)) return WithSlash(variable);
    if (Absolute(home)) return WithSlash(home) + fallback;
    return {};
}

// "bin" as the folder's last name: an installation's folder of programs.
bool IsBinFolder(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // For "/usr/bin/" the loop leaves "/usr/bin", the last slash is at 4 and "bin" remains.
    // Without a slash the whole name is compared.
    const std::size_t slash = folder.find_last_of('/');
    return folder.substr(slash == std::string::npos ? 0 : slash + 1) == "bin";
}

bool Writable(const std::string& folder) {
    struct stat st {};
    // Making a file in a folder takes both write and search permission, hence the two flags.
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// mkdir -p; the folders made get `mode`.
bool MakeFolders(const std::string& path, mode_t mode) {
    // Starts at 1 so that the leading '/' does not yield an empty name: "/a/b" makes "/a" at p =
    // 2, then "/a/b" at p = 4, the end.
    for (std::size_t p = 1; p <= path.size(); ++p) {
        if (p == path.size() || path[p] == '/') {
            const std::string part = path.substr(0, p);
            if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
        }
    }
    // EEXIST also comes back for a plain file of that name, so the final path must prove to be a
    // folder.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

TFolderEnv CurrentFolderEnv() {
    TFolderEnv env;
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        // readlink() adds no terminating zero; the returned length marks the end.
        std::string path(exe, static_cast<std::size_t>(n));
        env.ExecutableFolder = path.substr(0, path.find_last_of('/') + 1);
    }
    env.Home = Variable("HOME");
    env.ConfigHome = Variable("XDG_CONFIG_HOME");
    env.DataHome = Variable("XDG_DATA_HOME");
    env.CacheHome = Variable("XDG_CACHE_HOME");
    return env;
}

TProgramFolders ChooseProgramFolders(const TFolderEnv& env) {
    TProgramFolders folders;
    const std::string exe = WithSlash(env.ExecutableFolder);
    // An unknown executable folder is "" and fails the first test, which leads to the per-user
    // folders.
    if (Absolute(exe) && !IsBinFolder(exe) && Writable(exe)) {
        folders.BesideExecutable = true;
        folders.Settings = exe;
        folders.Recordings = exe;
        folders.WisdomFile = exe + WisdomName;
        return folders;
    }
    if (const std::string base = XdgBase(env.ConfigHome, env.Home, ".config/"); !base.empty())
        folders.Settings = base + FolderName + "/";
    if (const std::string base = XdgBase(env.DataHome, env.Home, ".local/share/"); !base.empty())
        folders.Recordings = base + FolderName + "/recordings/";
    if (const std::string base = XdgBase(env.CacheHome, env.Home, ".cache/"); !base.empty())
        folders.WisdomFile = base + FolderName + "/" + WisdomName;
    return folders;
}

bool MakeProgramFolders(TProgramFolders& folders) {
    const mode_t mode = folders.BesideExecutable ? 0755 : 0700;
    bool ok = true;
    for (std::string* folder : {&folders.Settings, &folders.Recordings}) {
        // An empty name is passed over without counting as a failure, and one failure does not
        // keep the other folder from being tried.
        if (folder->empty() || MakeFolders(folder->substr(0, folder->size() - 1), mode)) continue;
        folder->clear();
        ok = false;
    }
    return ok;
}

const TProgramFolders& ProgramFolders() {
    // The language runs this initialiser once even when several threads arrive together. A folder
    // that could not be made shows up here as an empty name.
    static const TProgramFolders folders = [] {
        TProgramFolders f = ChooseProgramFolders(CurrentFolderEnv());
        MakeProgramFolders(f);
        return f;
    }();
    return folders;
}

std::string ChooseDataFolder(const TFolderEnv& env) {
    const std::string exe = WithSlash(env.ExecutableFolder);
    // Only a "bin" folder has a prefix to derive: "/usr/bin/" has 9 characters, the first 5 are
    // kept, and the result is "/usr/share/trevix-plus/".
    if (!Absolute(exe) || !IsBinFolder(exe)) return {};
    // exe ends in "bin/": the prefix is what comes before.
    const std::string data = exe.substr(0, exe.size() - 4) + "share/" + FolderName + "/";
    struct stat st {};
    return ::stat(data.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? data : std::string();
}

std::string ProgramDataFolder() { return ChooseDataFolder(CurrentFolderEnv()); }

std::string ProgramWisdomFile() { return ChooseProgramFolders(CurrentFolderEnv()).WisdomFile; }
