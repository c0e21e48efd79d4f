// win32-boot, run as a program on the test's machine after MoveFileExA
// recorded operations for the next restart.
#include <windows.h>

#include <gtest/gtest.h>

#include "machine/root.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Restart {
    int code = -1;
    std::string err;
};

// Runs the tool in `folder` (the test's working folder when empty).
Restart BootIn(const fs::path& folder) {
    char errName[] = "/tmp/boot-err-XXXXXX";
    int err = mkstemp(errName);
    if (err < 0) return {};
    pid_t child = fork();
    if (child == 0) {
        if (dup2(err, 2) < 0 || (!folder.empty() && chdir(folder.c_str()) != 0)) _exit(126);
        execl(WIN32_BOOT_TOOL, WIN32_BOOT_TOOL, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(err);
    int status = 0;
    Restart restart;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) restart.code = WEXITSTATUS(status);
    std::ifstream in(errName, std::ios::binary);
    restart.err.assign(std::istreambuf_iterator<char>(in), {});
    unlink(errName);
    return restart;
}

int Boot() {
    return BootIn({}).code;
}

// Sets the pending operations to exactly these bytes, as a machine handed
// over may hold them.
void SetPending(const std::string& bytes, DWORD type = REG_MULTI_SZ) {
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager",
                                             0, NULL, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, NULL, &key, NULL));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "PendingFileRenameOperations", 0, type,
                                            reinterpret_cast<const BYTE*>(bytes.data()), DWORD(bytes.size())));
    RegFlushKey(key);
    RegCloseKey(key);
}

// A REG_MULTI_SZ of these strings: each with its zero, and the list's own.
std::string MultiString(const std::vector<std::string>& strings) {
    std::string bytes;
    for (const auto& s : strings) bytes += s + '\0';
    return bytes + '\0';
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Pending() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS)
        return false;
    bool found = RegQueryValueExA(key, "PendingFileRenameOperations", NULL, NULL, NULL, NULL) == ERROR_SUCCESS;
    RegCloseKey(key);
    return found;
}

TEST(BootTool, CarriesOutAndClearsThePendingOperations) {
    auto drive = win32::machine::DriveC();
    ASSERT_TRUE(drive);
    fs::path dir = *drive / "boot";
    fs::create_directories(dir / "empty");
    fs::create_directories(dir / "full");
    for (const char* name : {"gone.txt", "from.txt", "over.txt", "kept.txt", "full/inner.txt"})
        std::ofstream(dir / name) << name;

    // Nothing pending: a restart changes nothing.
    EXPECT_EQ(0, Boot());

    const struct {
        const char* from;
        const char* to;
        DWORD flags;
    } operations[] = {
        {"C:\\boot\\GONE.TXT", NULL, 0},
        {"C:\\boot\\from.txt", "C:\\boot\\to.txt", 0},
        {"C:\\boot\\to.txt", "C:\\boot\\kept.txt", 0},  // kept.txt is there: not replaced
        {"C:\\boot\\over.txt", "C:\\boot\\kept.txt", MOVEFILE_REPLACE_EXISTING},
        {"C:\\boot\\empty", NULL, 0},
        {"C:\\boot\\full", NULL, 0},  // not empty: stays
    };
    for (const auto& o : operations)
        ASSERT_TRUE(MoveFileExA(o.from, o.to, o.flags | MOVEFILE_DELAY_UNTIL_REBOOT)) << o.from;
    EXPECT_TRUE(fs::exists(dir / "gone.txt"));
    ASSERT_TRUE(Pending());

    EXPECT_EQ(1, Boot()) << "two operations cannot be done";
    EXPECT_FALSE(fs::exists(dir / "gone.txt"));
    EXPECT_FALSE(fs::exists(dir / "from.txt"));
    EXPECT_TRUE(fs::exists(dir / "to.txt"));
    std::ifstream kept(dir / "kept.txt");
    std::string text;
    kept >> text;
    EXPECT_EQ("over.txt", text);
    EXPECT_FALSE(fs::exists(dir / "empty"));
    EXPECT_TRUE(fs::exists(dir / "full" / "inner.txt"));
    EXPECT_FALSE(Pending());

    // Done once: the next restart has nothing to do.
    EXPECT_EQ(0, Boot());
    EXPECT_TRUE(fs::exists(dir / "to.txt"));
}

// The value is data of the machine: the restart touches nothing but files
// of its own drive C:, never through a link in a folder on the way, and
// names on stderr what it drops.
TEST(BootTool, ActsOnlyOnFilesOfTheMachinesDriveC) {
    auto drive = win32::machine::DriveC();
    ASSERT_TRUE(drive);
    char outsideName[] = "/tmp/boot-outside-XXXXXX";
    ASSERT_TRUE(mkdtemp(outsideName));
    fs::path outside = outsideName;
    fs::path dir = *drive / "boot";
    fs::create_directories(dir);
    for (const char* name : {"precious", "victim", "behind", "cwdfile"}) std::ofstream(outside / name) << name;
    for (const char* name : {"mine.txt", "also.txt", "gone.txt", "plain.txt"}) std::ofstream(dir / name) << name;
    fs::create_directory_symlink(outside, *drive / "lnkd");
    fs::create_symlink(outside / "victim", dir / "lastlink");
    std::string z = "Z:" + outside.string();
    for (char& c : z)
        if (c == '/') c = '\\';

    const struct {
        std::string from, to;
        const char* why;
    } dropped[] = {
        {"\\??\\" + z + "\\precious", "", "not an absolute path on the machine's drive C:"},
        {z + "\\precious", "", "not an absolute path on the machine's drive C:"},
        {(outside / "victim").string(), "", "not an absolute path on the machine's drive C:"},
        {"cwdfile", "", "not an absolute path on the machine's drive C:"},
        {"\\??\\C:\\lnkd\\behind", "", "the folder C:\\lnkd on its way is a link"},
        {"\\??\\C:\\boot\\mine.txt", "\\??\\" + z + "\\moved", "the target is not an absolute path"},
        {"\\??\\C:\\boot\\also.txt", "!\\??\\C:\\lnkd\\moved", "the target is the folder C:\\lnkd on its way is a link"},
        {"\\??\\C:\\LNKD\\behind", "\\??\\C:\\boot\\taken", "the folder C:\\lnkd on its way is a link"},
        {"\\??\\C:\\", "", "not beneath the root of drive C:"},
    };
    std::vector<std::string> strings;
    for (const auto& d : dropped) strings.insert(strings.end(), {d.from, d.to});
    // Beside them, what is the machine's is done: both forms of a C: path,
    // and a link as the last component goes as itself.
    strings.insert(strings.end(), {"\\??\\C:\\boot\\gone.txt", "", "c:\\boot\\plain.txt", "C:\\boot\\renamed.txt",
                                   "\\??\\C:\\boot\\lastlink", ""});
    SetPending(MultiString(strings));

    Restart restart = BootIn(outside);
    EXPECT_EQ(1, restart.code);
    for (const char* name : {"precious", "victim", "behind", "cwdfile"})
        EXPECT_EQ(name, ReadAll(outside / name)) << name;
    EXPECT_FALSE(fs::exists(outside / "moved"));
    EXPECT_TRUE(fs::exists(dir / "mine.txt"));
    EXPECT_TRUE(fs::exists(dir / "also.txt"));
    EXPECT_FALSE(fs::exists(dir / "taken"));
    EXPECT_FALSE(fs::exists(dir / "gone.txt"));
    EXPECT_FALSE(fs::exists(dir / "plain.txt"));
    EXPECT_EQ("plain.txt", ReadAll(dir / "renamed.txt"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "lastlink")));
    EXPECT_FALSE(Pending());
    for (const auto& d : dropped) {
        std::string named = d.from + (d.to.empty() ? "" : " -> " + d.to);
        EXPECT_NE(std::string::npos, restart.err.find("win32-boot: " + named + ": " + d.why)) << named << "\n"
                                                                                               << restart.err;
    }
    EXPECT_EQ(std::size(dropped), size_t(std::count(restart.err.begin(), restart.err.end(), '\n'))) << restart.err;
    fs::remove_all(outside);
}

// A list that is not whole pairs is dropped as a whole, and cleared; an
// empty value asks for nothing.
TEST(BootTool, DropsAListThatIsNotPairsAndTakesAnEmptyOne) {
    auto drive = win32::machine::DriveC();
    ASSERT_TRUE(drive);
    const struct {
        std::string bytes;
        DWORD type;
        int code;
    } cases[] = {
        {MultiString({"\\??\\C:\\lone.txt"}), REG_MULTI_SZ, 1},
        {MultiString({"\\??\\C:\\lone.txt", "", "\\??\\C:\\lone.txt"}), REG_MULTI_SZ, 1},
        {std::string("\\??\\C:\\lone.txt\0\0\0", 18), REG_BINARY, 1},
        {"", REG_MULTI_SZ, 0},
        {std::string(1, '\0'), REG_MULTI_SZ, 0},
        {"", REG_BINARY, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case of " << c.bytes.size() << " bytes, type " << c.type);
        std::ofstream(*drive / "lone.txt") << "lone";
        SetPending(c.bytes, c.type);
        Restart restart = BootIn({});
        EXPECT_EQ(c.code, restart.code) << restart.err;
        EXPECT_TRUE(fs::exists(*drive / "lone.txt"));
        EXPECT_FALSE(Pending());
        if (c.code == 0) {
            EXPECT_EQ("", restart.err);
        } else {
            EXPECT_NE(std::string::npos, restart.err.find("win32-boot: PendingFileRenameOperations is not a list of pairs"))
                << restart.err;
        }
    }
}

}  // namespace
