#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine.h"
#include "engine_fixture.h"

using namespace engine_test;

namespace {

const char kSettingsKey[] = "Software\\Tevra\\Settings";
const char kUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tevra";

struct FixedFile {
    const char* source;
    const char* target;  // under the system folder
};

const FixedFile kFixedFiles[] = {
    {"Tevra Screen Saver.scr", "Tevra Screen Saver.scr"},
    {"FreeImage.dll", "FreeImage.dll"},
    {"Env.tvr", "Tevra\\Env.tvr"},
    {"Tevra.tvr", "Tevra\\Tevra.tvr"},
    {"Tevra.bmp", "Tevra\\Tevra.bmp"},
    {"Tevra.mid", "Tevra\\Tevra.mid"},
    {"EULA.txt", "Tevra\\EULA.txt"},
    {"ReadMe.txt", "Tevra\\ReadMe.txt"},
    {"uninstall.exe", "Tevra\\uninstall.exe"},
    {"uni.exe", "Tevra\\uni.exe"},
};

const std::vector<std::string> kFixedStatus = {
    "COPYING: Tevra.scr",     "COPYING: FreeImage.dll", "COPYING: Env.tvr",  "COPYING: Tevra.tvr",
    "COPYING: Tevra.bmp",     "COPYING: Tevra.mid",     "COPYING: EULA.txt", "COPYING: ReadMe.txt",
    "COPYING: uninstall.exe", "COPYING: uni.exe",
};

std::string Binary(int32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; i++) bytes[i] = static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)) & 0xff);
    return bytes;
}

std::string Sz(const std::string& text) {
    return text + '\0';
}

class InstallTest : public EngineTest {
  protected:
    void AddCompleteDistribution() {
        for (const FixedFile& file : kFixedFiles) AddSource(file.source, std::string("content of ") + file.source);
        AddSource("frames.cfg", "2\r\nGlass.tvr\r\nRed Glass.tvr\r\n");
        AddSource("cubes.cfg", "1\nBlack.tvr\n");
        AddSource("Frames/Glass.tvr", "glass frame");
        AddSource("Frames/Red Glass.tvr", "red glass frame");
        AddSource("Cubes/Black.tvr", "black cube");
    }

    void ExpectSettingsAndUninstallEntry() {
        const std::string sys = SystemDir();
        // 64-bit Windows reads these three itself: they name where the files are.
        const std::string files = FilesSystemDir();
        struct Expected {
            const char* key;
            const char* name;
            DWORD type;
            std::string bytes;
        };
        const Expected expected[] = {
            {kSettingsKey, "BackRed", REG_BINARY, Binary(0)},
            {kSettingsKey, "BackBlue", REG_BINARY, Binary(0)},
            {kSettingsKey, "BackGreen", REG_BINARY, Binary(0)},
            {kSettingsKey, "SpinRate", REG_BINARY, Binary(10)},
            {kSettingsKey, "Play", REG_BINARY, Binary(1)},
            {kSettingsKey, "Quality", REG_BINARY, Binary(2)},
            {kSettingsKey, "Song", REG_SZ, Sz(sys + "\\Tevra\\Tevra.mid")},
            {kSettingsKey, "Install", REG_SZ, Sz(sys + "\\Tevra\\")},
            {kSettingsKey, "Frame", REG_SZ, Sz(sys + "\\Tevra\\Frames\\Glass.tvr")},
            {kSettingsKey, "Frame Selected", REG_SZ, Sz("Glass")},
            {kSettingsKey, "Cube", REG_SZ, Sz(sys + "\\Tevra\\Cubes\\Black.tvr")},
            {kSettingsKey, "Cube Selected", REG_SZ, Sz("Black")},
            {kSettingsKey, "Image", REG_SZ, Sz(sys + "\\Tevra\\")},
            {kUninstallKey, "DisplayName", REG_SZ, Sz("Tevra v1.0 Screen Saver ")},
            {kUninstallKey, "UninstallString", REG_SZ, Sz(files + "\\Tevra\\uninstall.exe")},
            {kUninstallKey, "InstallLocation", REG_SZ, Sz(files + "\\Tevra")},
            {kUninstallKey, "DisplayIcon", REG_SZ, Sz(files + "\\Tevra Screen Saver.scr")},
            {kUninstallKey, "URLInfoAbout", REG_SZ, Sz("http://www.tevra.example/")},
            {kUninstallKey, "DisplayVersion", REG_SZ, Sz("v1.0")},
            {kUninstallKey, "Publisher", REG_SZ, Sz("www.tevra.example")},
        };
        for (const Expected& e : expected) {
            RegValue value = QueryValue(HKEY_LOCAL_MACHINE, e.key, e.name);
            EXPECT_TRUE(value.found) << e.name;
            EXPECT_EQ(e.type, value.type) << e.name;
            EXPECT_EQ(e.bytes, value.bytes) << e.name;
        }
        // Exactly these values, nothing else.
        for (const char* key : {kSettingsKey, kUninstallKey}) {
            HKEY handle;
            ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &handle));
            DWORD count = 0;
            char name[256];
            for (;; count++) {
                DWORD size = sizeof name;
                if (RegEnumValueA(handle, count, name, &size, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) break;
            }
            RegCloseKey(handle);
            EXPECT_EQ(key == kSettingsKey ? 13u : 7u, count) << key;
        }
    }
};

TEST_F(InstallTest, CompleteDistributionInstallsEverything) {
    AddCompleteDistribution();
    EXPECT_TRUE(InstallScreenSaver());

    const std::string sys = SystemDir();
    for (const FixedFile& file : kFixedFiles)
        EXPECT_EQ(ReadBytes(Source(file.source)), ReadBytes(MachineFile(sys + "\\" + file.target))) << file.target;
    EXPECT_EQ("glass frame", ReadBytes(MachineFile(sys + "\\Tevra\\Frames\\Glass.tvr")));
    EXPECT_EQ("red glass frame", ReadBytes(MachineFile(sys + "\\Tevra\\Frames\\Red Glass.tvr")));
    EXPECT_EQ("black cube", ReadBytes(MachineFile(sys + "\\Tevra\\Cubes\\Black.tvr")));
    ExpectSettingsAndUninstallEntry();

    std::vector<std::string> status = kFixedStatus;
    for (const char* text : {"COPYING: ", "COPYING: Glass.tvr", "COPYING: Red Glass.tvr",
                             "COPYING: ", "COPYING: Black.tvr", "REGISTERING: All Files"})
        status.push_back(text);
    EXPECT_EQ(status, StatusTexts());
}

TEST_F(InstallTest, EmptyDistributionStillWritesFoldersAndRegistry) {
    EXPECT_FALSE(InstallScreenSaver());

    const std::string sys = SystemDir();
    for (const char* folder : {"\\Tevra", "\\Tevra\\Frames", "\\Tevra\\Cubes"}) {
        DWORD attributes = GetFileAttributesA((sys + folder).c_str());
        EXPECT_NE(INVALID_FILE_ATTRIBUTES, attributes) << folder;
        EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY) << folder;
    }
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((sys + "\\Tevra Screen Saver.scr").c_str()));
    ExpectSettingsAndUninstallEntry();

    std::vector<std::string> status = kFixedStatus;
    for (const char* text : {"COPYING: ", "COPYING: ", "REGISTERING: All Files"}) status.push_back(text);
    EXPECT_EQ(status, StatusTexts());

    // The lists are left behind, empty.
    for (const char* list : {"frames.cfg", "cubes.cfg"}) {
        EXPECT_TRUE(std::filesystem::exists(Source(list))) << list;
        EXPECT_EQ("", ReadBytes(Source(list))) << list;
    }
}

TEST_F(InstallTest, SecondRunOverwritesFilesAndResetsSettings) {
    AddCompleteDistribution();
    ASSERT_TRUE(InstallScreenSaver());
    const std::string sys = SystemDir();
    WriteBytes(MachineFile(sys + "\\Tevra\\EULA.txt"), "changed by the user");
    WriteBytes(MachineFile(sys + "\\Tevra\\Frames\\Glass.tvr"), "changed");
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_ALL_ACCESS, &key));
    const BYTE spin[4] = {99, 0, 0, 0};
    RegSetValueExA(key, "SpinRate", 0, REG_BINARY, spin, 4);
    RegSetValueExA(key, "Frame Selected", 0, REG_SZ, reinterpret_cast<const BYTE*>("Red"), 4);
    RegCloseKey(key);

    EXPECT_TRUE(InstallScreenSaver());
    EXPECT_EQ(ReadBytes(Source("EULA.txt")), ReadBytes(MachineFile(sys + "\\Tevra\\EULA.txt")));
    EXPECT_EQ("glass frame", ReadBytes(MachineFile(sys + "\\Tevra\\Frames\\Glass.tvr")));
    ExpectSettingsAndUninstallEntry();
}

TEST_F(InstallTest, MissingFixedFileFailsButTheRestIsInstalled) {
    AddCompleteDistribution();
    std::filesystem::remove(Source("Tevra.mid"));
    EXPECT_FALSE(InstallScreenSaver());
    const std::string sys = SystemDir();
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((sys + "\\Tevra\\Tevra.mid").c_str()));
    EXPECT_EQ(ReadBytes(Source("uni.exe")), ReadBytes(MachineFile(sys + "\\Tevra\\uni.exe")));
    EXPECT_EQ("black cube", ReadBytes(MachineFile(sys + "\\Tevra\\Cubes\\Black.tvr")));
    EXPECT_EQ(kFixedStatus.size() + 6, StatusTexts().size());
    ExpectSettingsAndUninstallEntry();
}

TEST_F(InstallTest, AListedFileThatIsMissingFailsButTheRestIsInstalled) {
    // One case for each list: the result of either must reach the caller.
    const struct {
        const char* missing;
        const char* installed;  // under <sys>\Tevra, from the other list
    } cases[] = {{"Frames/Red Glass.tvr", "Cubes\\Black.tvr"}, {"Cubes/Black.tvr", "Frames\\Red Glass.tvr"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.missing);
        AddCompleteDistribution();
        std::filesystem::remove(Source(c.missing));
        EXPECT_FALSE(InstallScreenSaver());
        const std::string sys = SystemDir();
        EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((sys + "\\Tevra\\" + c.installed).c_str()));
        EXPECT_EQ(ReadBytes(Source("uni.exe")), ReadBytes(MachineFile(sys + "\\Tevra\\uni.exe")));
        ExpectSettingsAndUninstallEntry();
    }
}

TEST_F(InstallTest, RunsWithoutAStatusLabel) {
    AddCompleteDistribution();
    g_statusLabel = NULL;
    EXPECT_TRUE(InstallScreenSaver());
    EXPECT_TRUE(StatusTexts().empty());
    ExpectSettingsAndUninstallEntry();
}

}  // namespace
