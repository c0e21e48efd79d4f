// Processes and waits: CreateProcessA, WaitForSingleObject,
// GetExitCodeProcess, CloseHandle on a process, and what a program learns
// about itself and its temporary folder (GetTempPathA, GetProcAddress,
// GetCurrentProcessId).
#include <windows.h>

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "temp_folder.h"
#include "wine.h"

namespace {

class Processes : public TempFolderTest {
  protected:
    // Starts the child program with `arguments` through its quoted path;
    // false with the error when CreateProcessA fails.
    bool Start(const std::string& arguments, PROCESS_INFORMATION* info, const char* folder = NULL) {
        std::string line = "\"" CHILD_PROGRAM "\" " + arguments;
        return Run(NULL, line, info, folder);
    }

    static bool Run(const char* application, std::string line, PROCESS_INFORMATION* info, const char* folder = NULL) {
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        *info = PROCESS_INFORMATION{};
        return CreateProcessA(application, line.empty() ? NULL : &line[0], NULL, NULL, FALSE, 0, NULL, folder, &startup,
                              info) != FALSE;
    }

    // Waits for the child, closes its handles and gives its exit code.
    static DWORD Finish(PROCESS_INFORMATION* info) {
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(info->hProcess, 10000));
        DWORD code = 0xDEADBEEF;
        EXPECT_TRUE(GetExitCodeProcess(info->hProcess, &code));
        EXPECT_TRUE(CloseHandle(info->hThread));
        EXPECT_TRUE(CloseHandle(info->hProcess));
        return code;
    }

    static std::string ReadAll(const std::string& path) {
        HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
        if (file == INVALID_HANDLE_VALUE) return "<missing>";
        char bytes[4096];
        DWORD got = 0;
        ReadFile(file, bytes, sizeof bytes, &got, NULL);
        CloseHandle(file);
        return std::string(bytes, got);
    }
};

TEST_F(Processes, AChildEndsWithItsExitCodeAndStaysSignalled) {
    PROCESS_INFORMATION info;
    ASSERT_TRUE(Start("exit 42", &info)) << GetLastError();
    EXPECT_NE(nullptr, info.hProcess);
    EXPECT_NE(nullptr, info.hThread);
    EXPECT_NE(0u, info.dwProcessId);
    EXPECT_NE(GetCurrentProcessId(), info.dwProcessId);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(info.hProcess, INFINITE));
    // An ended process stays signalled, and so does its primary thread.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(info.hProcess, 0));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(info.hThread, 0));
    EXPECT_EQ(42u, Finish(&info));

    // Closed handles are no longer there.
    DWORD code = 0;
    SetLastError(0);
    EXPECT_FALSE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
    SetLastError(0);
    EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(info.hProcess, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(info.hProcess));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
}

TEST_F(Processes, ARunningChildIsStillActiveUntilItEnds) {
    std::string go = Path("go");
    PROCESS_INFORMATION info;
    ASSERT_TRUE(Start("wait " + go, &info)) << GetLastError();
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(info.hProcess, 50));
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(info.hThread, 0));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(static_cast<DWORD>(STILL_ACTIVE), code);
    ASSERT_TRUE(MakeFile(go, "go"));
    EXPECT_EQ(7u, Finish(&info));
}

TEST_F(Processes, TheChildGetsItsFolderAndItsArguments) {
    std::string record = Path("record.txt");
    PROCESS_INFORMATION info;
    ASSERT_TRUE(Start("record " + record + " plain \"two words\" a\\\"quote \"\"", &info, folder_.c_str()))
        << GetLastError();
    EXPECT_EQ(0u, Finish(&info));
    EXPECT_EQ(folder_ + "\nplain\ntwo words\na\"quote\n\n", ReadAll(record));
}

TEST_F(Processes, AnUnquotedPathWithBlanksIsFoundWordByWord) {
    // "C:\...\with blanks\child exit 5": the module is the shortest run of
    // words that names a file, with ".exe" added.
    ASSERT_TRUE(CreateDirectoryA(Path("with blanks").c_str(), NULL));
    std::string copy = Path("with blanks\\child.exe");
    ASSERT_TRUE(CopyFileA(CHILD_PROGRAM, copy.c_str(), FALSE)) << GetLastError();
    PROCESS_INFORMATION info;
    // Found and started with the command line as it was given: its C
    // runtime splits the path's words into arguments of their own, so the
    // child sees no verb it knows. Wine hands the child a command line with
    // the found path quoted instead, so the child reads "exit 5" there.
    ASSERT_TRUE(Run(NULL, Path("with blanks\\child exit 5"), &info)) << GetLastError();
    EXPECT_EQ(RunningOnWine() ? 5u : 99u, Finish(&info));
    // With an application name, the command line is only the arguments.
    ASSERT_TRUE(Run(copy.c_str(), "anything exit 6", &info)) << GetLastError();
    EXPECT_EQ(6u, Finish(&info));
}

TEST_F(Processes, WhatCannotBeStartedSaysWhy) {
    ASSERT_TRUE(MakeFile(Path("text.exe"), "not a program"));
    struct Case {
        const char* what;
        std::string application;
        std::string line;
        std::string folder;
        DWORD error;
    };
    const std::vector<Case> cases = {
        {"a missing program", "", "\"" + Path("missing.exe") + "\"", "", ERROR_FILE_NOT_FOUND},
        // A command line's program is searched for: not found, whatever
        // was missing; an application name is opened as it is.
        {"a missing folder", "", "\"" + Path("nowhere\\missing.exe") + "\"", "", ERROR_FILE_NOT_FOUND},
        {"a named application in a missing folder", Path("nowhere\\missing.exe"), "x", "", ERROR_PATH_NOT_FOUND},
        {"a file that is no program", "", "\"" + Path("text.exe") + "\"", "", ERROR_BAD_EXE_FORMAT},
        {"a missing working folder", "", "\"" CHILD_PROGRAM "\" exit 0", Path("nowhere"), ERROR_DIRECTORY},
        {"an application name without its extension", Path("text"), "x", "", ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        PROCESS_INFORMATION info;
        SetLastError(0);
        EXPECT_FALSE(Run(c.application.empty() ? NULL : c.application.c_str(), c.line, &info,
                         c.folder.empty() ? NULL : c.folder.c_str()))
            << c.what;
        EXPECT_EQ(c.error, GetLastError()) << c.what;
    }
}

TEST(TempPath, IsAnExistingFolderEndingWithABackslash) {
    char path[MAX_PATH];
    DWORD length = GetTempPathA(sizeof path, path);
    ASSERT_GT(length, 3u);
    ASSERT_LT(length, sizeof path);
    EXPECT_EQ(length, strlen(path));
    EXPECT_EQ('\\', path[length - 1]);
    EXPECT_TRUE(IsFolder(path));
    // Too small a buffer (even by the zero alone) gets the size needed.
    char small[MAX_PATH];
    EXPECT_EQ(length + 1, GetTempPathA(length, small));
    EXPECT_EQ(length + 1, GetTempPathA(0, NULL));
}

TEST(ProcAddress, TheProgramExportsNothingByThatName) {
    SetLastError(0);
    EXPECT_EQ(nullptr, GetProcAddress(GetModuleHandleA(NULL), "NoSuchFunctionAnywhere"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PROC_NOT_FOUND), GetLastError());
}

TEST(Waits, AHandleOfNothingFails) {
    SetLastError(0);
    EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7FF0)), 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
}

}  // namespace
