/*
 * Keeps named values under keys, in an INI file or in memory, behind the same open-then-use
 * protocol. OpenKey() records the key in open_, the reads and writes that follow act on it, and
 * they fail while open_ is empty. TFileRegistry holds no values of its own: each lookup, read or
 * write builds a new TIniFile on the same path. TScriptedRegistry folds keys and names to lower
 * case both when storing and when looking up, so spellings that differ only in case reach one
 * entry.
 */
#include "platform/Registry.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>

#include "platform/IniFile.h"

namespace {

std::string Folded(std::string_view text) {
    std::string folded(text);
    // std::tolower() is undefined for negative values other than EOF, which a plain char above 127
    // may be; hence the cast.
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

// Makes every missing folder of `path`'s parent (mode 0700, as a per-user folder should be).
void MakeParentFolders(const std::string& path) {
    // "/a/b/f.ini" makes "/a", then "/a/b"; the last part is left alone as the file's name.
    // Results are ignored because mkdir() also fails for a folder that exists.
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        ::mkdir(path.substr(0, at).c_str(), 0700);
    }
}

}  // namespace

// --- TFileRegistry ---

TFileRegistry::TFileRegistry(std::string fileName) : fileName_(std::move(fileName)) {}

std::string TFileRegistry::DefaultFileName() {
    std::string folder;
    // An empty variable fails the '/' test too, since its first character is the terminating zero.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
        folder = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        folder = std::string(home) + "/.config";
    } else {
        return {};
    }
    return folder + "/trevix-plus/registry.ini";
}

bool TFileRegistry::KeyExists(std::string_view key) const {
    if (fileName_.empty() || key.empty()) return false;
    return TIniFile(fileName_).SectionExists(key);
}

bool TFileRegistry::OpenKey(std::string_view key, bool canCreate) {
    // The old key is closed first, so a failed open leaves no key open and later writes cannot
    // land in the previous one.
    open_.clear();
    if (fileName_.empty() || key.empty()) return false;
    if (!KeyExists(key)) {
        if (!canCreate) return false;
        // A section header alone is an empty key; TIniFile writes sections only with a value,
        // so the key is made by the first write into it.
    }
    // With canCreate this may name a section the file does not have yet; KeyExists() stays false
    // until a value is written.
    open_ = std::string(key);
    return true;
}

bool TFileRegistry::ReadString(std::string_view name, std::string& value) const {
    if (open_.empty()) return false;
    TIniFile file(fileName_);
    // Tells an absent value from an empty one, and leaves the caller's string untouched when
    // absent.
    if (!file.ValueExists(open_, name)) return false;
    value = file.ReadString(open_, name, "");
    return true;
}

bool TFileRegistry::WriteString(std::string_view name, std::string_view value) {
    if (open_.empty()) return false;
    // Folders are made only when writing, so opening and reading a key do not create them.
    MakeParentFolders(fileName_);
    TIniFile file(fileName_);
    return file.WriteString(open_, name, value);
}

bool TFileRegistry::WriteInteger(std::string_view name, int32_t value) {
    if (open_.empty()) return false;
    MakeParentFolders(fileName_);
    TIniFile file(fileName_);
    return file.WriteInteger(open_, name, value);
}

// --- TScriptedRegistry ---

void TScriptedRegistry::AddKey(std::string_view key) { keys_[Folded(key)]; }

void TScriptedRegistry::SetString(std::string_view key, std::string_view name,
                                  std::string_view value) {
    keys_[Folded(key)][Folded(name)] = std::string(value);
}

std::string TScriptedRegistry::Value(std::string_view key, std::string_view name) const {
    // find() rather than [], which would add the key merely by asking for it.
    const auto k = keys_.find(Folded(key));
    if (k == keys_.end()) return {};
    const auto v = k->second.find(Folded(name));
    return v == k->second.end() ? std::string() : v->second;
}

bool TScriptedRegistry::HasValue(std::string_view key, std::string_view name) const {
    const auto k = keys_.find(Folded(key));
    return k != keys_.end() && k->second.count(Folded(name)) != 0;
}

bool TScriptedRegistry::KeyExists(std::string_view key) const {
    return keys_.count(Folded(key)) != 0;
}

bool TScriptedRegistry::OpenKey(std::string_view key, bool canCreate) {
    open_.clear();
    if (key.empty()) return false;
    if (!KeyExists(key)) {
        if (!canCreate) return false;
        AddKey(key);
    }
    // Stored folded, because reads and writes use open_ directly as the map's key.
    open_ = Folded(key);
    return true;
}

bool TScriptedRegistry::ReadString(std::string_view name, std::string& value) const {
    if (open_.empty()) return false;
    // at() finds the key: OpenKey() sets open_ only to a key in the map, and no method removes
    // one.
    const auto& values = keys_.at(open_);
    const auto v = values.find(Folded(name));
    if (v == values.end()) return false;
    value = v->second;
    return true;
}

bool TScriptedRegistry::WriteString(std::string_view name, std::string_view value) {
    // A refused write changes no value and is not counted in writes_.
    if (open_.empty() || FailWrites) return false;
    keys_[open_][Folded(name)] = std::string(value);
    ++writes_;
    return true;
}

bool TScriptedRegistry::WriteInteger(std::string_view name, int32_t value) {
    // 13 is stored as "13"; going through WriteString() applies the same refusal and counting.
    return WriteString(name, std::to_string(value));
}
