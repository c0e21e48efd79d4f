// A folder of its own for each test, under the Windows Temp folder, removed
// with everything in it when the test ends. Its name is a valid 8.3 name,
// so that short paths under it are predictable.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

// A folder: attributes that are there (not INVALID_FILE_ATTRIBUTES, which
// has every bit set) and hold FILE_ATTRIBUTE_DIRECTORY.
inline testing::AssertionResult IsFolder(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return testing::AssertionFailure() << path << ": no attributes, error " << GetLastError();
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return testing::AssertionFailure() << path << ": not a folder, attributes " << attributes;
    return testing::AssertionSuccess();
}

class TempFolderTest : public testing::Test {
  protected:
    void SetUp() override {
        std::random_device random;
        for (int attempt = 0; attempt < 8 && folder_.empty(); ++attempt) {
            char name[MAX_PATH];
            std::snprintf(name, sizeof name, "C:\\WINDOWS\\Temp\\TV%06X", static_cast<unsigned>(random() & 0xFFFFFF));
            if (CreateDirectoryA(name, NULL)) folder_ = name;
        }
        ASSERT_FALSE(folder_.empty()) << "cannot create a test folder: " << GetLastError();
    }

    void TearDown() override {
        if (!folder_.empty()) RemoveTree(folder_);
    }

    // A path inside the test's folder.
    std::string Path(const std::string& name) const { return folder_ + "\\" + name; }

    static void RemoveTree(const std::string& folder) {
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                std::string name = found.cFileName;
                if (name == "." || name == "..") continue;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    RemoveTree(folder + "\\" + name);
                else
                    DeleteFileA((folder + "\\" + name).c_str());
            } while (FindNextFileA(search, &found));
            FindClose(search);
        }
        RemoveDirectoryA(folder.c_str());
    }

    std::string folder_;
};

// Files with known contents, made and read through the profile functions
// (the one way to write a file that Windows and the layer share here).
inline bool MakeFile(const std::string& path, const char* text) {
    return WritePrivateProfileStringA("file", "text", text, path.c_str()) != FALSE;
}

inline std::string FileText(const std::string& path) {
    char text[256];
    GetPrivateProfileStringA("file", "text", "<none>", text, sizeof text, path.c_str());
    return text;
}
