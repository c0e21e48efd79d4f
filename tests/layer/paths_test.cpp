// How Windows paths of the machine reach the host: drives, the working
// folder, lookup without case on a host that has case, names refused before
// the host sees them, devices, and an unusable machine folder.
#include <windows.h>

#include <gtest/gtest.h>

#include "machine/folder_index.h"
#include "machine/paths.h"
#include "machine/root.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <functional>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using win32::machine::ToHostPath;
using win32::machine::ToWindowsPath;

namespace {

class Paths : public testing::Test {
  protected:
    void SetUp() override {
        auto drive = win32::machine::DriveC();
        ASSERT_TRUE(drive);
        drive_ = *drive;
        // A host folder outside the machine, for Z: and the working folder.
        host_ = fs::path(std::getenv("WIN32_ROOT")).parent_path() /
                ("tevra-host-" + std::to_string(getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(host_);
        old_ = fs::current_path();
    }
    void TearDown() override {
        fs::current_path(old_);
        std::error_code ec;
        fs::remove_all(host_, ec);
    }

    static void Touch(const fs::path& file) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "x";
    }

    static fs::path Host(const char* windows) {
        auto path = ToHostPath(windows);
        EXPECT_EQ(DWORD{ERROR_SUCCESS}, path.error) << windows;
        return path.host;
    }

    static DWORD Error(const char* windows) { return ToHostPath(windows).error; }

    fs::path drive_;
    fs::path host_;
    fs::path old_;
};

TEST_F(Paths, Drives) {
    EXPECT_EQ(drive_, Host("C:\\"));
    EXPECT_EQ(drive_ / "WINDOWS" / "system32", Host("c:/windows\\SYSTEM32"));
    EXPECT_EQ(fs::path("/tmp"), Host("Z:\\tmp"));
    EXPECT_EQ(fs::path("/"), Host("z:\\"));
    EXPECT_EQ(DWORD{ERROR_PATH_NOT_FOUND}, Error("Q:\\file.txt"));
    EXPECT_EQ(DWORD{ERROR_PATH_NOT_FOUND}, Error(""));
    EXPECT_EQ(DWORD{ERROR_BAD_NETPATH}, Error("\\\\server\\share\\file.txt"));
    // \\?\ takes the path as it is.
    EXPECT_EQ(drive_ / "WINDOWS", Host("\\\\?\\C:\\WINDOWS"));
    EXPECT_EQ(DWORD{ERROR_INVALID_NAME}, Error("\\\\?\\C:\\WINDOWS\\..\\x"));

    EXPECT_EQ("C:\\", ToWindowsPath(drive_));
    EXPECT_EQ("C:\\WINDOWS\\system32", ToWindowsPath(drive_ / "WINDOWS" / "system32"));
    EXPECT_EQ("Z:\\", ToWindowsPath("/"));
    EXPECT_EQ("Z:\\usr\\share", ToWindowsPath("/usr/share/"));
}

TEST_F(Paths, DotsAndSeparators) {
    EXPECT_EQ(drive_ / "WINDOWS", Host("C:\\WINDOWS\\system32\\.."));
    EXPECT_EQ(drive_ / "WINDOWS", Host("C:\\..\\..\\WINDOWS"));  // ".." stops at the root
    EXPECT_EQ(drive_ / "WINDOWS" / "Temp", Host("C:\\\\WINDOWS\\.\\\\Temp\\"));
    EXPECT_EQ(drive_ / "name", Host("C:\\name. . ."));
    EXPECT_EQ(drive_ / "WINDOWS" / "x", Host("C:\\WINDOWS.\\x"));  // one dot of a folder goes
    EXPECT_EQ(drive_ / "a. " / "x", Host("C:\\a. \\x"));
    EXPECT_TRUE(ToHostPath("C:\\WINDOWS\\").folder);
}

TEST_F(Paths, RelativeToTheWorkingFolder) {
    fs::current_path(host_);
    char buffer[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryA(sizeof buffer, buffer), 0u);
    EXPECT_EQ(ToWindowsPath(host_), buffer);
    EXPECT_EQ('Z', buffer[0]);

    EXPECT_EQ(host_ / "sub" / "file.txt", Host("sub\\file.txt"));
    EXPECT_EQ(host_ / "file.txt", Host(".\\sub\\..\\file.txt"));
    EXPECT_EQ(host_.parent_path() / "x", Host("..\\x"));
    EXPECT_EQ(fs::path("/tmp"), Host("\\tmp"));  // the root of the current drive
    EXPECT_EQ(host_ / "y", Host("z:y"));         // the current drive's folder
    EXPECT_EQ(drive_ / "y", Host("C:y"));        // another drive's root

    // A change of working folder is seen at once; a name is found without
    // case in the folder the path starts from, also after "..".
    fs::create_directories(host_ / "one" / "Sub");
    fs::create_directories(host_ / "two" / "SUB");
    fs::current_path(host_ / "one");
    EXPECT_EQ(host_ / "one" / "Sub" / "f", Host("sub\\f"));
    fs::current_path(host_ / "two");
    EXPECT_EQ(host_ / "two" / "SUB" / "f", Host("sub\\f"));
    EXPECT_EQ(host_ / "one" / "Sub" / "f", Host("..\\ONE\\sub\\f"));
    fs::current_path(host_);

    // Inside drive_c the working folder is on C:.
    fs::create_directories(drive_ / "WINDOWS" / "Temp" / "work");
    fs::current_path(drive_ / "WINDOWS" / "Temp" / "work");
    ASSERT_GT(GetCurrentDirectoryA(sizeof buffer, buffer), 0u);
    EXPECT_STREQ("C:\\WINDOWS\\Temp\\work", buffer);
    EXPECT_EQ(drive_ / "WINDOWS" / "Temp" / "work" / "y", Host("C:y"));
    EXPECT_EQ(drive_ / "WINDOWS", Host("\\WINDOWS"));
    EXPECT_EQ(drive_, Host("..\\..\\..\\..\\.."));

    fs::current_path(drive_);
    ASSERT_GT(GetCurrentDirectoryA(sizeof buffer, buffer), 0u);
    EXPECT_STREQ("C:\\", buffer);
}

TEST_F(Paths, CaseInsensitiveOnACaseSensitiveHost) {
    Touch(drive_ / "Data" / "Sub" / "File.TXT");
    EXPECT_EQ(drive_ / "Data" / "Sub" / "File.TXT", Host("c:\\DATA\\sub\\file.txt"));
    // What is missing keeps the caller's case.
    EXPECT_EQ(drive_ / "Data" / "NewDir" / "New.txt", Host("C:\\data\\NewDir\\New.txt"));
    EXPECT_TRUE(CreateDirectoryA("C:\\data\\NewDir", NULL));
    EXPECT_TRUE(fs::is_directory(drive_ / "Data" / "NewDir"));

    // Of names that differ only in case, the one written wins, else always
    // the same one: the first in byte order.
    Touch(drive_ / "Data" / "twin");
    Touch(drive_ / "Data" / "TWIN");
    EXPECT_EQ(drive_ / "Data" / "twin", Host("C:\\Data\\twin"));
    EXPECT_EQ(drive_ / "Data" / "TWIN", Host("C:\\Data\\Twin"));
    // And so it stays while such names come and go.
    Touch(drive_ / "Data" / "Twin");
    EXPECT_EQ(drive_ / "Data" / "TWIN", Host("C:\\Data\\tWIN"));
    fs::remove(drive_ / "Data" / "TWIN");
    EXPECT_EQ(drive_ / "Data" / "Twin", Host("C:\\Data\\tWIN"));
    fs::remove(drive_ / "Data" / "Twin");
    EXPECT_EQ(drive_ / "Data" / "twin", Host("C:\\Data\\tWIN"));

    // The letters at both ends of the alphabet have case, in the first
    // eight of a name and after them.
    for (auto [lower, upper] : {std::pair{'a', 'A'}, {'z', 'Z'}, {'b', 'B'}, {'y', 'Y'}}) {
        std::string name = std::string(1, lower) + upper + "12345678" + lower + upper;
        Touch(drive_ / "Data" / name);
        std::string lookup = std::string("C:\\Data\\") + upper + lower + "12345678" + upper + lower;
        EXPECT_EQ(drive_ / "Data" / name, Host(lookup.c_str())) << name;
    }
    Touch(drive_ / "Data" / "az12345678az");
    EXPECT_EQ(drive_ / "Data" / "az12345678az", Host("C:\\Data\\AZ12345678AZ"));

    // Only letters have case, not the characters that differ from another
    // by the same bit, in the first eight of a name or after them.
    for (auto [one, other] : {std::pair{'@', '`'}, {'[', '{'}, {']', '}'}, {'^', '~'}}) {
        std::string name = std::string("k") + one + "1234567" + one;
        Touch(drive_ / "Data" / name);
        std::string lookup = std::string("C:\\Data\\K") + other + "1234567" + other;
        EXPECT_EQ(drive_ / "Data" / (std::string("K") + other + "1234567" + other), Host(lookup.c_str())) << name;
        EXPECT_EQ(drive_ / "Data" / name, Host(("C:\\Data\\K" + name.substr(1)).c_str())) << name;
    }

    // Characters of the ANSI code page are UTF-8 on the host.
    Touch(drive_ / "Data" / "caf\xc3\xa9.txt");
    EXPECT_EQ(drive_ / "Data" / "caf\xc3\xa9.txt", Host("C:\\Data\\CAF\xc9.TXT"));
    EXPECT_EQ("C:\\Data\\caf\xe9.txt", ToWindowsPath(drive_ / "Data" / "caf\xc3\xa9.txt"));
    EXPECT_EQ("C:\\Data\\?.txt", ToWindowsPath(drive_ / "Data" / "\xe2\x88\x9e.txt"));
}

// Runs f in another process and waits for it.
void InAnotherProcess(const std::function<void()>& f) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        f();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(Paths, LookupAmongManyNamesThatComeAndGo) {
    // Thousands of names made and removed in a random order, some by this
    // process and some by another: every lookup without case agrees with
    // what the folder holds.
    fs::path dir = drive_ / "Many";
    fs::create_directories(dir);
    std::mt19937 random(11);
    std::set<int> present;
    auto name = [](int n) { return "File" + std::to_string(n) + ".dat"; };
    for (int round = 0; round < 6; ++round) {
        std::vector<int> made, removed;
        for (int i = 0; i < 1500; ++i) {
            int n = static_cast<int>(random() % 3000);
            (present.count(n) ? removed : made).push_back(n);
        }
        auto change = [&] {
            for (int n : made) std::ofstream(dir / name(n)) << "x";
            for (int n : removed) fs::remove(dir / name(n));
        };
        if (round % 2)
            InAnotherProcess(change);
        else
            change();
        for (int n : made) present.insert(n);
        for (int n : removed) present.erase(n);
        for (int n = 0; n < 3000; n += 7) {
            std::string upper = "C:\\MANY\\FILE" + std::to_string(n) + ".DAT";
            auto path = ToHostPath(upper.c_str());
            ASSERT_EQ(DWORD{ERROR_SUCCESS}, path.error);
            EXPECT_EQ(!present.count(n), path.lastMissing) << n;
            if (present.count(n)) {
                EXPECT_EQ(dir / name(n), path.host) << n;
            }
        }
    }
}

TEST_F(Paths, LookupSeesOtherProcessesChanges) {
    // The folder's names are kept between lookups; another process changes
    // them in between, with names of other case.
    fs::path dir = drive_ / "Index";
    Touch(dir / "other");
    EXPECT_EQ(dir / "FILE.txt", Host("C:\\index\\FILE.txt"));

    InAnotherProcess([&] { std::ofstream(dir / "File.TXT") << "x"; });
    EXPECT_EQ(dir / "File.TXT", Host("C:\\index\\file.txt"));
    InAnotherProcess([&] { fs::rename(dir / "File.TXT", dir / "fILE.txt"); });
    EXPECT_EQ(dir / "fILE.txt", Host("C:\\index\\file.txt"));
    InAnotherProcess([&] { std::ofstream(dir / "FILE.TXT") << "x"; });
    EXPECT_EQ(dir / "FILE.TXT", Host("C:\\index\\file.txt"));
    // The other process looks up through the layer too.
    InAnotherProcess([&] {
        if (ToHostPath("C:\\INDEX\\file.txt").host != dir / "FILE.TXT") _exit(1);
        if (!DeleteFileA("C:\\index\\file.txt")) _exit(2);
    });
    EXPECT_EQ(dir / "fILE.txt", Host("C:\\index\\file.txt"));
    InAnotherProcess([&] { fs::remove(dir / "fILE.txt"); });
    EXPECT_EQ(dir / "fiLE.txt", Host("C:\\index\\fiLE.txt"));

    // Another folder takes the path: its names count, not the old one's.
    Touch(dir / "Kept.txt");
    EXPECT_EQ(dir / "Kept.txt", Host("C:\\index\\kept.TXT"));
    InAnotherProcess([&] {
        fs::rename(dir, drive_ / "Old");
        Touch(dir / "NEW.txt");
    });
    EXPECT_EQ(dir / "kept.TXT", Host("C:\\index\\kept.TXT"));
    EXPECT_EQ(dir / "NEW.txt", Host("C:\\index\\new.txt"));
    // The old folder, renamed, is still known by its names.
    EXPECT_EQ(drive_ / "Old" / "Kept.txt", Host("C:\\old\\KEPT.txt"));
}

TEST_F(Paths, LookupsAfterTheIndexStopsAskTheFolders) {
    // The index stops at a process's end; whatever looks up after that
    // sees the folder as it is, names made behind the layer's back too.
    fs::path dir = drive_ / "Stopped";
    Touch(dir / "Name.txt");
    InAnotherProcess([&] {
        if (ToHostPath("C:\\STOPPED\\NAME.TXT").host != dir / "Name.txt") _exit(1);
        win32::machine::StopFolderIndex();
        fs::rename(dir / "Name.txt", dir / "NAME.txt");
        std::ofstream(dir / "New.TXT") << "x";
        if (ToHostPath("C:\\stopped\\name.txt").host != dir / "NAME.txt") _exit(2);
        auto made = ToHostPath("C:\\stopped\\new.txt");
        if (made.host != dir / "New.TXT" || made.lastMissing) _exit(3);
        if (!DeleteFileA("C:\\stopped\\NEW.txt") || fs::exists(dir / "New.TXT")) _exit(4);
        if (!ToHostPath("C:\\stopped\\new.txt").lastMissing) _exit(5);
    });
}

TEST_F(Paths, RepeatedLookupSeesAFolderOnTheWayChange) {
    // The same path, asked again and again, while another process puts
    // other folders and names on its way: each answer is the folder's now.
    const char* asked = "C:\\deep\\mid\\leaf\\F.TXT";
    fs::path deep = drive_ / "Deep";
    Touch(deep / "Mid" / "Leaf" / "f.txt");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(deep / "Mid" / "Leaf" / "f.txt", Host(asked));
    InAnotherProcess([&] {
        fs::rename(deep / "Mid", deep / "Gone");
        Touch(deep / "MID" / "Leaf" / "F.txt");
    });
    EXPECT_EQ(deep / "MID" / "Leaf" / "F.txt", Host(asked));
    InAnotherProcess([&] { fs::rename(deep / "MID" / "Leaf", deep / "MID" / "LEAF"); });
    EXPECT_EQ(deep / "MID" / "LEAF" / "F.txt", Host(asked));
    InAnotherProcess([&] { fs::rename(deep / "MID" / "LEAF" / "F.txt", deep / "MID" / "LEAF" / "f.TXT"); });
    EXPECT_EQ(deep / "MID" / "LEAF" / "f.TXT", Host(asked));
    InAnotherProcess([&] { fs::remove_all(deep / "MID"); });
    auto gone = ToHostPath(asked);
    EXPECT_EQ(deep / "mid" / "leaf" / "F.TXT", gone.host);
    EXPECT_FALSE(gone.lastMissing);  // its folder is missing too
    Touch(deep / "mId" / "lEAF" / "F.TXT");
    EXPECT_EQ(deep / "mId" / "lEAF" / "F.TXT", Host(asked));
}

TEST_F(Paths, LookupThroughALinkSeesItsTargetChange) {
    // C:\Link leads out of the machine; what lies there changes under
    // another name and the lookup follows.
    Touch(host_ / "a" / "x.txt");
    fs::create_directory_symlink(host_ / "a", drive_ / "Link");
    EXPECT_EQ(drive_ / "Link" / "x.txt", Host("C:\\link\\X.TXT"));
    InAnotherProcess([&] {
        fs::rename(host_ / "a", host_ / "b");
        Touch(host_ / "a" / "X.TXT");
    });
    EXPECT_EQ(drive_ / "Link" / "X.TXT", Host("C:\\link\\x.txt"));
}

TEST_F(Paths, MachineFolderThatWentAway) {
    // Another machine in the same place: C: is the new one's drive.
    Touch(drive_ / "Old machine.txt");
    EXPECT_EQ(drive_ / "Old machine.txt", Host("C:\\OLD MACHINE.TXT"));
    fs::path root = drive_.parent_path();
    fs::rename(root, host_ / "gone");
    fs::create_directory(root);
    EXPECT_EQ(drive_ / "old machine.txt", Host("C:\\old machine.txt"));
    EXPECT_EQ(drive_ / "WINDOWS" / "system.ini", Host("C:\\windows\\SYSTEM.INI"));
    EXPECT_TRUE(fs::is_regular_file(drive_ / "WINDOWS" / "system.ini"));
}

TEST_F(Paths, MachineFolderMovedWithTheFolderAboveIt) {
    // The folder that holds the machine folder is renamed, and another
    // machine is made at the old path: C: is the new one's drive.
    std::string old = std::getenv("WIN32_ROOT");
    fs::path root = host_ / "outer" / "machine";
    fs::create_directories(root);
    setenv("WIN32_ROOT", root.c_str(), 1);
    auto drive = win32::machine::DriveC();
    ASSERT_TRUE(drive);
    Touch(*drive / "Old machine.txt");
    // Looked up again, from what the first lookup kept.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(*drive / "Old machine.txt", Host("C:\\OLD MACHINE.TXT"));
    fs::rename(host_ / "outer", host_ / "gone");
    fs::create_directories(root);
    EXPECT_EQ(*drive / "old machine.txt", Host("C:\\old machine.txt"));
    EXPECT_TRUE(fs::is_regular_file(*drive / "WINDOWS" / "system.ini"));
    setenv("WIN32_ROOT", old.c_str(), 1);
}

TEST_F(Paths, TheMachineFollowsEveryChangeOfTheEnvironment) {
    // Each step changes the environment in another way, and C: must be
    // the machine that the variables place after it.
    // One step clears the whole environment: all of it is put back at the end.
    std::vector<std::string> saved;
    for (char** entry = environ; entry && *entry; ++entry) saved.emplace_back(*entry);
    fs::path a = host_ / "a", b = host_ / "b", c = host_ / "c", data = host_ / "data", user = host_ / "user";
    // putenv keeps the caller's string, which its owner may edit in place.
    static char owned[512];
    auto own = [&](const fs::path& root) { std::snprintf(owned, sizeof owned, "WIN32_ROOT=%s", root.c_str()); };
    struct Step {
        const char* what;
        std::function<void()> change;
        fs::path root;
    } steps[] = {
        {"setenv", [&] { setenv("WIN32_ROOT", a.c_str(), 1); }, a},
        {"putenv", [&] { own(b); putenv(owned); }, b},
        {"edited in place, longer", [&] { own(b.string() + "-longer"); }, b.string() + "-longer"},
        {"edited in place, shorter", [&] { own(c); }, c},
        {"unset, a later variable set", [&] { unsetenv("WIN32_ROOT"); setenv("XDG_DATA_HOME", data.c_str(), 1); },
         data / "win32"},
        {"unset again", [&] { unsetenv("XDG_DATA_HOME"); setenv("HOME", user.c_str(), 1); },
         user / ".local" / "share" / "win32"},
        {"set back", [&] { setenv("WIN32_ROOT", a.c_str(), 1); }, a},
        // A new, shorter array of entries, perhaps where the old one was.
        {"cleared, then set", [&] { clearenv(); setenv("WIN32_ROOT", b.c_str(), 1); }, b},
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(step.root / "drive_c" / "WINDOWS", Host("C:\\windows")) << step.what;
        // Asked again with nothing changed, from what the first ask kept.
        EXPECT_EQ(step.root / "drive_c" / "WINDOWS", Host("C:\\windows")) << step.what;
    }
    clearenv();
    for (const std::string& entry : saved) {
        size_t equals = entry.find('=');
        if (equals != std::string::npos) setenv(entry.substr(0, equals).c_str(), entry.c_str() + equals + 1, 1);
    }
}

TEST_F(Paths, InvalidNamesNeverReachTheHost) {
    Touch(drive_ / "source.txt");
    fs::current_path(host_);
    std::string longName(256, 'n');
    // (A colon after the first letter would name a drive.)
    const std::string control =
        "a\x1f"
        "b";
    const std::string names[] = {"a*b", "a?b", "a<b", "a>b", "a|b", "a\"b", "name:stream", control, longName, "a*b\\c"};
    for (const auto& name : names) {
        SetLastError(0);
        EXPECT_FALSE(CreateDirectoryA(name.c_str(), NULL)) << name;
        EXPECT_EQ(DWORD{ERROR_INVALID_NAME}, GetLastError()) << name;
        EXPECT_FALSE(CopyFileA("C:\\source.txt", name.c_str(), FALSE)) << name;
        EXPECT_EQ(DWORD{ERROR_INVALID_NAME}, GetLastError()) << name;
    }
    EXPECT_TRUE(fs::is_empty(host_));
    // At most MAX_PATH characters.
    std::string tooLong = "C:\\" + std::string(MAX_PATH - 2, 'x');
    EXPECT_EQ(DWORD{ERROR_FILENAME_EXCED_RANGE}, Error(tooLong.c_str()));
    EXPECT_EQ(DWORD{ERROR_INVALID_NAME}, Error(tooLong.substr(0, MAX_PATH).c_str()));
    EXPECT_EQ(DWORD{ERROR_SUCCESS}, Error(("C:\\" + std::string(255, 'x')).c_str()));
    // What ".." takes away is never asked of; a name outside ASCII is.
    EXPECT_EQ(drive_ / "c", Host("C:\\a*b\\..\\c"));
    EXPECT_EQ(DWORD{ERROR_INVALID_NAME}, Error("C:\\\xe9*\\c"));
    EXPECT_EQ(DWORD{ERROR_INVALID_NAME}, Error("C:\\a|.\\c"));
    EXPECT_EQ(drive_ / "\xc3\xa9t\xc3\xa9", Host("C:\\\xe9t\xe9. "));
}

TEST_F(Paths, DeviceNamesNeverReachTheHost) {
    // Host files with device names, which Windows could not reach.
    for (const char* name : {"con.txt", "NUL", "aux", "com1.log", "lpt9", "prn .x"}) Touch(host_ / name);
    Touch(drive_ / "source.txt");
    std::string folder = ToWindowsPath(host_);
    for (const char* name :
         {"con.txt", "nul", "AUX", "com1.log", "LPT9", "prn .x", "CONIN$", "nul:", "COM\xB9", "lpt\xB2.txt"}) {
        std::string path = folder + "\\" + name;
        auto resolved = ToHostPath(path.c_str());
        EXPECT_TRUE(resolved.device) << name;
        EXPECT_TRUE(resolved.host.empty()) << name;
        SetLastError(0);
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(path.c_str())) << name;
        EXPECT_EQ(DWORD{ERROR_FILE_NOT_FOUND}, GetLastError()) << name;
        EXPECT_FALSE(DeleteFileA(path.c_str())) << name;
        EXPECT_EQ(DWORD{ERROR_ACCESS_DENIED}, GetLastError()) << name;
        EXPECT_FALSE(CopyFileA("C:\\source.txt", path.c_str(), FALSE)) << name;
        EXPECT_EQ(DWORD{ERROR_ACCESS_DENIED}, GetLastError()) << name;
        EXPECT_FALSE(WritePrivateProfileStringA("s", "k", "v", path.c_str())) << name;
        EXPECT_EQ(DWORD{ERROR_ACCESS_DENIED}, GetLastError()) << name;
    }
    EXPECT_TRUE(ToHostPath("\\\\.\\PhysicalDrive0").device);
    for (const char* name : {"con.txt", "NUL", "aux", "com1.log", "lpt9", "prn .x"}) {
        EXPECT_TRUE(fs::exists(host_ / name)) << name;
        EXPECT_EQ(1u, fs::file_size(host_ / name)) << name;
    }
    // Only the last component is a device; COM0 and COM10 are none.
    EXPECT_FALSE(ToHostPath((folder + "\\con\\x").c_str()).device);
    EXPECT_FALSE(ToHostPath((folder + "\\com0").c_str()).device);
    EXPECT_FALSE(ToHostPath((folder + "\\com10").c_str()).device);
    EXPECT_FALSE(ToHostPath((folder + "\\com\xB4").c_str()).device);
    EXPECT_FALSE(ToHostPath((folder + "\\console").c_str()).device);
}

TEST_F(Paths, MachineFolderThatIsAFile) {
    fs::path file = host_ / "machine";
    std::ofstream(file) << "not a machine";
    setenv("WIN32_ROOT", file.c_str(), 1);
    testing::internal::CaptureStderr();
    SetLastError(0);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("C:\\WINDOWS"));
    EXPECT_EQ(DWORD{ERROR_PATH_NOT_FOUND}, GetLastError());
    EXPECT_FALSE(CreateDirectoryA("C:\\new", NULL));
    EXPECT_EQ(DWORD{ERROR_PATH_NOT_FOUND}, GetLastError());
    EXPECT_FALSE(WritePrivateProfileStringA("boot", "SCRNSAVE.EXE", "x", "system.ini"));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find(file.string())) << err;
    EXPECT_NE(std::string::npos, err.find("not a folder")) << err;
    // The file stays as it was; Z: still works.
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ("not a machine", text);
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("Z:\\tmp"));
}

}  // namespace
