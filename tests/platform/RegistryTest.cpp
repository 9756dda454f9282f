// The registry layer: the per-user file backend and the scripted one behave alike for the calls
// the tracker links make.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <memory>

#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "tests/support/TempFolder.h"

namespace {

constexpr const char* Key = "SOFTWARE\\Maker\\Program";

void ExerciseBackend(TRegistry& registry) {
    std::string value;
    EXPECT_FALSE(registry.OpenKey(Key, false));  // absent, not created
    EXPECT_FALSE(registry.KeyExists(Key));
    EXPECT_FALSE(registry.ReadString("Path", value));
    EXPECT_FALSE(registry.WriteString("Path", "x"));  // no key open
    ASSERT_TRUE(registry.OpenKey(Key, true));
    EXPECT_TRUE(registry.WriteString("Path", "/opt/program/"));
    EXPECT_TRUE(registry.WriteInteger("TrackerType", 13));
    registry.CloseKey();
    EXPECT_FALSE(registry.ReadString("Path", value));  // closed
    // Key and value names match without regard to case.
    ASSERT_TRUE(registry.OpenKey("software\\MAKER\\program", false));
    ASSERT_TRUE(registry.ReadString("path", value));
    EXPECT_EQ(value, "/opt/program/");
    ASSERT_TRUE(registry.ReadString("TRACKERTYPE", value));
    EXPECT_EQ(value, "13");
    EXPECT_FALSE(registry.ReadString("Missing", value));
}

}  // namespace

TEST(Registry, FileBackend) {
    testsupport::TempFolder folder("trevix-registry");
    const std::string file = folder / "config/trevix-plus/registry.ini";
    TFileRegistry registry(file);
    ExerciseBackend(registry);
    // One section per key, in a folder made for it.
    const TIniFile ini(file);
    EXPECT_EQ(ini.ReadString(Key, "Path", ""), "/opt/program/");
    EXPECT_EQ(ini.ReadInteger(Key, "TrackerType", 0), 13);
}

TEST(Registry, ScriptedBackend) {
    TScriptedRegistry registry;
    ExerciseBackend(registry);
    EXPECT_EQ(registry.Value(Key, "TrackerType"), "13");
    registry.FailWrites = true;
    ASSERT_TRUE(registry.OpenKey(Key, false));
    EXPECT_FALSE(registry.WriteString("Path", "y"));
    EXPECT_EQ(registry.Value(Key, "Path"), "/opt/program/");
}

TEST(Registry, DefaultFileIsPerUser) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    const std::string savedText = saved != nullptr ? saved : "";
    ::setenv("XDG_CONFIG_HOME", "/home/u/.cfg", 1);
    EXPECT_EQ(TFileRegistry::DefaultFileName(), "/home/u/.cfg/trevix-plus/registry.ini");
    ::setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: the fallback under HOME
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        EXPECT_EQ(TFileRegistry::DefaultFileName(),
                  std::string(home) + "/.config/trevix-plus/registry.ini");
    }
    if (saved != nullptr) {
        ::setenv("XDG_CONFIG_HOME", savedText.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
}
