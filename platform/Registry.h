// The registry layer: the few calls the tracker links make on the current user's registry root
// (open a key with or without creating it, read a string value, write string and integer
// values). Keys are paths below the root with "\" between the parts ("SOFTWARE\Maker\Program");
// key and value names match without regard to ASCII case.
//
// Two backends: TFileRegistry keeps the keys in a per-user INI file (one section per key),
// TScriptedRegistry keeps them in memory for tests and can refuse writes.
//
// Not thread-safe: the GUI thread uses it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

class TRegistry {
  public:
    virtual ~TRegistry() = default;

    // Opens `key` for the reads and writes that follow (closing one opened before). Without
    // canCreate a key that does not exist is not opened (false); with it, it is created.
    virtual bool OpenKey(std::string_view key, bool canCreate) = 0;
    virtual void CloseKey() = 0;
    virtual bool KeyExists(std::string_view key) const = 0;

    // On the open key. ReadString: false when no key is open or the value is absent. Writes: false
    // when no key is open or the store refused the write.
    virtual bool ReadString(std::string_view name, std::string& value) const = 0;
    virtual bool WriteString(std::string_view name, std::string_view value) = 0;
    virtual bool WriteInteger(std::string_view name, int32_t value) = 0;
};

// The registry as a per-user INI file: section = key path, key line = value. A write goes
// straight into the file (TIniFile); the file is read again at each OpenKey, so a user's edit
// made meanwhile is seen.
class TFileRegistry final : public TRegistry {
  public:
    explicit TFileRegistry(std::string fileName);
    // $XDG_CONFIG_HOME/trevix-plus/registry.ini, or ~/.config/trevix-plus/registry.ini when
    // XDG_CONFIG_HOME is unset or not absolute; empty when neither gives an absolute folder.
    static std::string DefaultFileName();

    const std::string& FileName() const { return fileName_; }

    bool OpenKey(std::string_view key, bool canCreate) override;
    void CloseKey() override { open_.clear(); }
    bool KeyExists(std::string_view key) const override;
    bool ReadString(std::string_view name, std::string& value) const override;
    bool WriteString(std::string_view name, std::string_view value) override;
    bool WriteInteger(std::string_view name, int32_t value) override;

  private:
    std::string fileName_;
    std::string open_;  // the open key; empty: none
};

// Keys in memory. Tests fill it (SetString / SetInteger create keys), read what the code wrote
// (Value) and make writes fail (FailWrites).
class TScriptedRegistry final : public TRegistry {
  public:
    void SetString(std::string_view key, std::string_view name, std::string_view value);
    void AddKey(std::string_view key);
    // The value's text ("13" for an integer written); empty when absent.
    std::string Value(std::string_view key, std::string_view name) const;
    bool HasValue(std::string_view key, std::string_view name) const;
    int Writes() const { return writes_; }
    bool FailWrites = false;

    bool OpenKey(std::string_view key, bool canCreate) override;
    void CloseKey() override { open_.clear(); }
    bool KeyExists(std::string_view key) const override;
    bool ReadString(std::string_view name, std::string& value) const override;
    bool WriteString(std::string_view name, std::string_view value) override;
    bool WriteInteger(std::string_view name, int32_t value) override;

  private:
    // Keys and names folded to lower case.
    std::map<std::string, std::map<std::string, std::string>> keys_;
    std::string open_;
    int writes_ = 0;
};
