// What the hive files stand up to: processes killed while writing, several
// processes writing at once, files that do not parse, roots that are no
// machine folder.
#include <windows.h>

#include <gtest/gtest.h>

#include "file_bytes.h"

#include "advapi32/hive.h"
#include "machine/root.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace reg = win32::advapi32;

namespace {

// The path of a file in the machine root. Asking for the root comes first because its folder may
// still have to be set up. Without a root the test is marked failed and the empty string comes
// back, but the caller goes on running.
std::string RootFile(const char* name) {
    auto root = win32::machine::Root();
    EXPECT_TRUE(root);
    return root ? (*root / name).string() : std::string();
}

// Sends stderr to a file until Finish, which gives what was written.
class StderrCapture {
  public:
    // Redirects file descriptor 2 itself rather than the stderr stream, so text written past stdio
    // is caught as well. mkstemp fills in the XXXXXX in place, which is why path_ must already
    // hold its final pattern.
    StderrCapture() {
        const char* tmp = std::getenv("TMPDIR");
        path_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/stderr-XXXXXX";
        int fd = mkstemp(path_.data());
        // Text still buffered belongs to the old stderr and has to leave before the descriptor
        // changes.
        std::fflush(stderr);
        saved_ = dup(2);
        dup2(fd, 2);
        close(fd);
    }
    // An ASSERT that returns early from a test still gets stderr back this way.
    ~StderrCapture() { Finish(); }
    // Puts stderr back, then reads and removes the file. It may be called again: once saved_ is -1
    // it just returns the text kept from the first call, which is what happens when the destructor
    // follows an explicit Finish.
    std::string Finish() {
        if (saved_ < 0) return text_;
        // Flushed while descriptor 2 still points at the file, or the last lines would go to the
        // real stderr and be missing from the text.
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
        text_ = ReadFile(path_);
        unlink(path_.c_str());
        return text_;
    }

  private:
    std::string path_;
    std::string text_;
    // A duplicate of the original stderr while capturing, -1 otherwise.
    int saved_ = -1;
};

// Counts line breaks, so a last line without one is not counted: "a\nb" gives 1.
int Lines(const std::string& text) {
    int lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

// Opens the key or makes it, along with the parents it lacks, with full access. The caller closes
// the handle.
LONG CreateKey(HKEY root, const char* path, HKEY* key) {
    return RegCreateKeyExA(root, path, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, NULL, key, NULL);
}

TEST(HiveDurability, WritersKilledAtAnyMomentLeaveAParseableHive) {
    std::string hive = RootFile("system.reg");
    // The seed changes from run to run and is printed when a round fails, so that its pauses can
    // be produced again.
    unsigned seed = static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::mt19937 random(seed);
    // In microseconds: a child lives between half a millisecond and 25 milliseconds before it is
    // killed.
    std::uniform_int_distribution<int> pause(500, 25000);
    for (int round = 0; round < 25; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Big values, so that a save takes long enough to be cut short.
            std::string text(30000, static_cast<char>('a' + round % 26));
            HKEY key;
            if (CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tevra\\Crash", &key) != ERROR_SUCCESS) _exit(1);
            // Runs until SIGKILL. The six names are used over and over, so the hive levels off at
            // about 180,000 characters of values instead of growing with each save.
            for (unsigned n = 0;; ++n) {
                std::string name = "Value" + std::to_string(n % 6);
                RegSetValueExA(key, name.c_str(), 0, REG_SZ, (const BYTE*)text.c_str(),
                               static_cast<DWORD>(text.size() + 1));
            }
        }
        usleep(static_cast<useconds_t>(pause(random)));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        // The child has no normal way out but _exit(1) when its key cannot be made; a status that
        // is not a signal means it never got to writing.
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round;
        // The file is parsed directly into a new tree, not through the registry calls, so what is
        // judged is exactly what the killed process left on disk.
        reg::Key root;
        auto error = reg::ParseHive(ReadFile(hive), "HKEY_LOCAL_MACHINE", root);
        ASSERT_FALSE(error) << "round " << round << " (seed " << seed << "): line " << error->line << ": "
                            << error->message;
    }
    HKEY key;
    // The key exists only if some child's save was completed before its kill. Writing to it shows
    // that the hive is still usable after 25 killed writers.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tevra\\Crash", 0, KEY_ALL_ACCESS, &key));
    EXPECT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "After", 0, REG_DWORD, (const BYTE*)"\1\0\0\0", 4));
    RegCloseKey(key);
}

TEST(HiveDurability, ProcessesWritingAtOnceLoseNoUpdate) {
    constexpr int kWriters = 4;
    constexpr int kValues = 30;
    // The machine folder is set up before the fork, so that the children compete over the hive and
    // not over making the folder.
    ASSERT_TRUE(win32::machine::Root());
    // The pipe is a starting gate. Nothing is ever written to it; read returns 0 once the last
    // write end is closed.
    int start[2];
    ASSERT_EQ(0, pipe(start));
    pid_t children[kWriters];
    for (int w = 0; w < kWriters; ++w) {
        children[w] = fork();
        ASSERT_GE(children[w], 0);
        if (children[w] == 0) {
            // The child inherits a write end too. If it stayed open, the child would wait for
            // itself and never see the end of the pipe.
            close(start[1]);
            char c;
            while (read(start[0], &c, 1) > 0) {
            }
            int failures = 0;
            for (int n = 0; n < kValues; ++n) {
                HKEY key;
                std::string sub = "Software\\Tevra\\Shared\\Writer" + std::to_string(w) + "\\Key" + std::to_string(n);
                if (CreateKey(HKEY_CURRENT_USER, "Software\\Tevra\\Shared", &key) != ERROR_SUCCESS) {
                    ++failures;
                    continue;
                }
                std::string name = "W" + std::to_string(w) + "-" + std::to_string(n);
                // Tells writers and turns apart: writer 2 stores 2007 on turn 7. With 30 turns,
                // numbers of different writers cannot meet.
                DWORD data = static_cast<DWORD>(w * 1000 + n);
                failures += RegSetValueExA(key, name.c_str(), 0, REG_DWORD, (const BYTE*)&data, 4) != ERROR_SUCCESS;
                RegCloseKey(key);
                // On turns 0, 5, 10, 15, 20 and 25 a sub key is made as well, so new keys are
                // merged between processes along with new values.
                if (n % 5 == 0) {
                    failures += CreateKey(HKEY_CURRENT_USER, sub.c_str(), &key) != ERROR_SUCCESS;
                    RegCloseKey(key);
                }
            }
            // _exit skips the save a program's end makes.
            failures += RegFlushKey(HKEY_CURRENT_USER) != ERROR_SUCCESS;
            // Failed EXPECTs in a child would not reach the parent's results, so the count of
            // failures travels as the exit status.
            _exit(failures ? 1 : 0);
        }
    }
    close(start[0]);
    close(start[1]);  // all start together
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Tevra\\Shared", 0, KEY_READ, &key));
    // All writers have ended by now. Each of the 4 * 30 values must be there with its own number,
    // so no save may have overwritten what another process stored in between.
    for (int w = 0; w < kWriters; ++w) {
        for (int n = 0; n < kValues; ++n) {
            std::string name = "W" + std::to_string(w) + "-" + std::to_string(n);
            DWORD data = 0, size = sizeof data;
            ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, name.c_str(), NULL, NULL, (BYTE*)&data, &size)) << name;
            EXPECT_EQ(DWORD(w * 1000 + n), data);
        }
        for (int n = 0; n < kValues; n += 5) {
            HKEY sub;
            std::string path = "Writer" + std::to_string(w) + "\\Key" + std::to_string(n);
            EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExA(key, path.c_str(), 0, KEY_READ, &sub)) << path;
            RegCloseKey(sub);
        }
    }
    RegCloseKey(key);
}

// A burst of changes may wait in memory, but never past the next thing the
// process does that another one could see: a process killed right after
// that has saved the whole burst.
TEST(HiveDurability, ABurstIsSavedBeforeTheProcessDoesAnythingElse) {
    std::string hive = RootFile("system.reg");
    // C:\held-marker as the host sees it, for removal at the end.
    std::string marker = std::string(std::getenv("WIN32_ROOT")) + "/drive_c/held-marker";
    struct Case {
        const char* name;
        // What the child does once the burst is made. Only this step may bring the values to disk.
        void (*after)(HANDLE file);
    } cases[] = {
        {"a path call", [](HANDLE) { GetFileAttributesA("C:\\held-marker"); }},
        {"a write to an open file",
         [](HANDLE file) {
             DWORD written = 0;
             WriteFile(file, "x", 1, &written, NULL);
         }},
        {"RegFlushKey", [](HANDLE) { RegFlushKey(HKEY_LOCAL_MACHINE); }},
        {"the program's end", [](HANDLE) { std::exit(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Opened before the first change: opening a file later would itself be a path call and
            // could save the burst ahead of the step being tried.
            HANDLE file = CreateFileA("C:\\held-marker", GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
            HKEY key;
            if (CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tevra\\Burst", &key) != ERROR_SUCCESS) _exit(1);
            for (const char* name : {"First", "Second", "Third"})
                RegSetValueExA(key, name, 0, REG_SZ, (const BYTE*)c.name, static_cast<DWORD>(strlen(c.name) + 1));
            c.after(file);
            // SIGKILL runs no exit handlers, so values held only in memory are lost here. The case
            // that calls std::exit never gets this far.
            kill(getpid(), SIGKILL);
        }
        int status = 0;
        waitpid(child, &status, 0);
        std::string text = ReadFile(hive);
        // The stored text is the case's own name, so values left by an earlier case cannot pass
        // for this one's.
        for (const char* name : {"First", "Second", "Third"})
            EXPECT_NE(std::string::npos, text.find("\"" + std::string(name) + "\"=\"" + c.name + "\"")) << name;
        // The lock went with the process.
        HKEY key;
        ASSERT_EQ(ERROR_SUCCESS, CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tevra\\Burst", &key));
        // Deleting a value the child stored shows that the parent sees the child's save and can
        // change the hive itself.
        EXPECT_EQ(ERROR_SUCCESS, RegDeleteValueA(key, "Third"));
        RegCloseKey(key);
    }
    std::remove(marker.c_str());
}

// What the README promises of a burst: its first change is in the file when
// the call returns, a later one only when the process next does something
// another process could see.
TEST(HiveDurability, OnlyTheFirstChangeOfABurstIsInTheFileAtOnce) {
    std::string hive = RootFile("system.reg");
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tevra", &key));
    RegFlushKey(key);
    const char text[] = "kept";
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Held", 0, REG_SZ, (const BYTE*)text, sizeof text));
    EXPECT_NE(std::string::npos, ReadFile(hive).find("\"Held\"=\"kept\""));
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteValueA(key, "Held"));
    EXPECT_NE(std::string::npos, ReadFile(hive).find("\"Held\"=\"kept\"")) << "held in memory";
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExA(key, "Held", NULL, NULL, NULL, NULL)) << "but read from there";
    GetFileAttributesA("C:\\");
    EXPECT_EQ(std::string::npos, ReadFile(hive).find("\"Held\"")) << "saved before a path call";
    RegCloseKey(key);
}

TEST(HiveDurability, CorruptHiveFailsCleanlyAndStaysUntouched) {
    std::string hive = RootFile("system.reg");
    const std::string head = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n";
    std::string deep = "[HKEY_LOCAL_MACHINE\\SOFTWARE";
    for (int i = 0; i < 100000; ++i) deep += "\\k";
    struct Case {
        std::string text;
        // The part of the message that names the place, searched for in what was told.
        const char* line;
    } cases[] = {
        {head + "\"Broken\"=hex:0z\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tevra]\r\n", "line 4"},
        // One key 100,000 levels deep, and one name of 2,000 characters.
        {head + "\r\n" + deep + "]\r\n", "line 5"},
        {head + "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\" + std::string(2000, 'n') + "]\r\n", "line 5"},
        // Cut in the middle of its last value line.
        {head + "\"Big\"=hex:01,02,03,\\\r\n  04,05,0", "line 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        WriteFile(hive, c.text);
        // Capturing starts before the first call on the bad hive, since the message is expected
        // once and not again for the calls that follow.
        StderrCapture capture;
        HKEY key = NULL;
        char name[64];
        DWORD size = sizeof name;
        EXPECT_EQ(ERROR_REGISTRY_CORRUPT, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &key));
        EXPECT_EQ(ERROR_REGISTRY_CORRUPT, CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tevra\\New", &key));
        EXPECT_EQ(ERROR_REGISTRY_CORRUPT, RegEnumKeyExA(HKEY_LOCAL_MACHINE, 0, name, &size, NULL, NULL, NULL, NULL));
        // HKEY_CLASSES_ROOT is kept in system.reg as well, so it fails along with
        // HKEY_LOCAL_MACHINE.
        EXPECT_EQ(ERROR_REGISTRY_CORRUPT, RegSetValueExA(HKEY_CLASSES_ROOT, "x", 0, REG_SZ, (const BYTE*)"", 1));
        EXPECT_EQ(ERROR_REGISTRY_CORRUPT, RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tevra"));
        // The user's hive is another file, and works.
        ASSERT_EQ(ERROR_SUCCESS, CreateKey(HKEY_CURRENT_USER, "Software\\Tevra", &key));
        RegCloseKey(key);
        std::string told = capture.Finish();
        // Compared inside EXPECT_TRUE, so a mismatch does not print both texts, one of which is
        // over 200,000 characters long. The failed create, set and delete must not have written
        // anything.
        EXPECT_TRUE(c.text == ReadFile(hive));
        EXPECT_EQ(1, Lines(told)) << told;
        EXPECT_NE(std::string::npos, told.find(hive)) << told;
        EXPECT_NE(std::string::npos, told.find(c.line)) << told;
    }
}

TEST(HiveDurability, HiveThatCannotBeReadFailsCalls) {
    std::string hive = RootFile("user.reg");
    ASSERT_EQ(0, unlink(hive.c_str()));
    // A folder in the file's place cannot be read by any user, root included, which would not hold
    // for a file without read permission. The result is an I/O failure, not a corrupt hive.
    ASSERT_EQ(0, mkdir(hive.c_str(), 0755));
    StderrCapture capture;
    HKEY key;
    EXPECT_EQ(ERROR_REGISTRY_IO_FAILED, RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key));
    EXPECT_EQ(ERROR_REGISTRY_IO_FAILED, CreateKey(HKEY_CURRENT_USER, "Software\\Tevra", &key));
    std::string told = capture.Finish();
    EXPECT_EQ(1, Lines(told)) << told;
    EXPECT_NE(std::string::npos, told.find(hive)) << told;
}

// A hive file without its owner's write bit is a hive loaded read-only: it
// reads, opens for writing, and refuses every change, for root too.
TEST(HiveDurability, AReadOnlyHiveIsReadAndNeverChanged) {
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, CreateKey(HKEY_CURRENT_USER, "Software\\Tevra\\Sub", &key));
    RegCloseKey(key);
    std::string hive = RootFile("user.reg");
    std::string before = ReadFile(hive);
    ASSERT_EQ(0, chmod(hive.c_str(), 0444));
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Tevra", 0, KEY_ALL_ACCESS, &key));
    char name[16];
    DWORD size = sizeof name;
    EXPECT_EQ(ERROR_SUCCESS, RegEnumKeyExA(key, 0, name, &size, NULL, NULL, NULL, NULL));
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyA(key, "Sub"));
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegSetValueExA(key, "v", 0, REG_SZ, (const BYTE*)"x", 2));
    RegCloseKey(key);
    EXPECT_EQ(before, ReadFile(hive));
    ASSERT_EQ(0, chmod(hive.c_str(), 0644));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Tevra\\Sub"));
}

TEST(HiveDurability, RootThatIsAFileIsReportedAndCallsFail) {
    // Copied into a string, because the setenv below may invalidate the pointer getenv returned.
    std::string folder = std::getenv("WIN32_ROOT");
    std::string file = folder + "/not-a-folder";
    WriteFile(file, "data");
    setenv("WIN32_ROOT", file.c_str(), 1);
    StderrCapture capture;
    HKEY key;
    EXPECT_EQ(ERROR_CANTOPEN, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &key));
    EXPECT_EQ(ERROR_CANTOPEN, CreateKey(HKEY_CURRENT_USER, "Software\\Tevra", &key));
    EXPECT_EQ(ERROR_CANTOPEN, RegSetValueExA(HKEY_CURRENT_USER, "x", 0, REG_SZ, (const BYTE*)"", 1));
    std::string told = capture.Finish();
    // Put back before the checks, so that whatever runs next finds its machine folder again.
    setenv("WIN32_ROOT", folder.c_str(), 1);
    EXPECT_NE(std::string::npos, told.find(file)) << told;
    // The file standing where the folder should be is left as it was.
    EXPECT_EQ("data", ReadFile(file));
}

}  // namespace
