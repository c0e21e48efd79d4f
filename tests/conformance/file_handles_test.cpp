// Files opened by CreateFileA and used through their handle.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "temp_folder.h"
#include "wine.h"

namespace {

class FileHandles : public TempFolderTest {
  protected:
    void TearDown() override {
        // A read-only file would keep the test's folder.
        for (const char* name : {"file.txt", "readonly.txt"})
            SetFileAttributesA(Path(name).c_str(), FILE_ATTRIBUTE_NORMAL);
        TempFolderTest::TearDown();
    }

    static HANDLE Open(const std::string& path, DWORD access, DWORD share, DWORD disposition, DWORD attributes = 0) {
        return CreateFileA(path.c_str(), access, share, NULL, disposition, attributes | FILE_ATTRIBUTE_NORMAL, NULL);
    }

    // Writes a whole file through a handle.
    static bool Write(const std::string& path, const std::string& text) {
        HANDLE file = Open(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
        if (file == INVALID_HANDLE_VALUE) return false;
        DWORD written = 0;
        BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, NULL);
        CloseHandle(file);
        return ok && written == text.size();
    }

    // The whole file, or "<none>" when it cannot be opened.
    static std::string Read(const std::string& path) {
        HANDLE file = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
        if (file == INVALID_HANDLE_VALUE) return "<none>";
        std::string text;
        char buffer[7];
        DWORD got = 0;
        while (ReadFile(file, buffer, sizeof buffer, &got, NULL) && got > 0) text.append(buffer, got);
        CloseHandle(file);
        return text;
    }
};

TEST_F(FileHandles, CreationDispositions) {
    struct Case {
        DWORD disposition;
        bool existing;
        bool opens;
        DWORD error;  // after a failure, or after a success where it tells what happened
        const char* after;
    } cases[] = {
        {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
        {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "<none>"},
        {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
        {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "<none>"},
        {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
    };
    for (const auto& c : cases) {
        std::string path = Path("file.txt");
        DeleteFileA(path.c_str());
        if (c.existing) {
            ASSERT_TRUE(Write(path, "old"));
        }
        SetLastError(0xDEAD);
        HANDLE file = Open(path, GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
        DWORD error = GetLastError();
        std::string what = std::to_string(c.disposition) + (c.existing ? " on a file" : " on nothing");
        EXPECT_EQ(c.opens, file != INVALID_HANDLE_VALUE) << what;
        // CREATE_ALWAYS and OPEN_ALWAYS say whether the file was there;
        // the other successes leave the error undefined.
        bool tells = !c.opens || c.disposition == CREATE_ALWAYS || c.disposition == OPEN_ALWAYS;
        if (tells) {
            EXPECT_EQ(c.error, error) << what;
        }
        if (file != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(file));
        }
        EXPECT_EQ(c.after, Read(path)) << what;
    }
}

TEST_F(FileHandles, MissingFoldersAndNames) {
    struct Case {
        const char* name;
        DWORD disposition;
        DWORD error;
    } cases[] = {
        {"nodir\\file.txt", OPEN_EXISTING, ERROR_PATH_NOT_FOUND}, {"nodir\\file.txt", CREATE_NEW, ERROR_PATH_NOT_FOUND},
        {"nodir\\file.txt", CREATE_ALWAYS, ERROR_PATH_NOT_FOUND}, {"a*b.txt", OPEN_ALWAYS, ERROR_INVALID_NAME},
        {"a<b.txt", OPEN_EXISTING, ERROR_INVALID_NAME},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_EQ(INVALID_HANDLE_VALUE, Open(Path(c.name), GENERIC_READ, 0, c.disposition)) << c.name;
        EXPECT_EQ(c.error, GetLastError()) << c.name;
    }
    SetLastError(0);
    EXPECT_EQ(INVALID_HANDLE_VALUE, Open(Path("nodir\\file.txt"), GENERIC_READ, 0, 0));
    EXPECT_EQ(DWORD{ERROR_INVALID_PARAMETER}, GetLastError());
}

TEST_F(FileHandles, NamesAreFoundWithoutCase) {
    ASSERT_TRUE(Write(Path("FRAMES.CFG"), "2\r\n"));
    EXPECT_EQ("2\r\n", Read(Path("frames.cfg")));
    // The name is taken, in whatever case it is asked for.
    SetLastError(0);
    EXPECT_EQ(INVALID_HANDLE_VALUE, Open(Path("frames.cfg"), GENERIC_READ, FILE_SHARE_READ, CREATE_NEW));
    EXPECT_EQ(DWORD{ERROR_FILE_EXISTS}, GetLastError());
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(Path("*.cfg").c_str(), &found);
    ASSERT_NE(INVALID_HANDLE_VALUE, search);
    EXPECT_STREQ("FRAMES.CFG", found.cFileName);
    EXPECT_FALSE(FindNextFileA(search, &found)) << "a second list: " << found.cFileName;
    FindClose(search);
}

TEST_F(FileHandles, ReadWriteAndMove) {
    HANDLE file = Open(Path("file.txt"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(file, "hello world", 11, &done, NULL));
    EXPECT_EQ(11u, done);
    DWORD high = 0xDEAD;
    EXPECT_EQ(11u, GetFileSize(file, &high));
    EXPECT_EQ(0u, high);

    // At the end a read succeeds with nothing.
    char buffer[16] = {};
    EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, NULL));
    EXPECT_EQ(0u, done);

    struct Move {
        LONG distance;
        DWORD method;
        DWORD position;
        const char* next;  // the bytes read from there, up to 5
    } moves[] = {
        {0, FILE_BEGIN, 0, "hello"},    {1, FILE_CURRENT, 6, "world"}, {-5, FILE_END, 6, "world"},
        {-7, FILE_CURRENT, 4, "o wor"}, {20, FILE_BEGIN, 20, ""},
    };
    for (const auto& m : moves) {
        EXPECT_EQ(m.position, SetFilePointer(file, m.distance, NULL, m.method)) << m.distance << " " << m.method;
        std::memset(buffer, 0, sizeof buffer);
        EXPECT_TRUE(ReadFile(file, buffer, 5, &done, NULL));
        EXPECT_STREQ(m.next, buffer) << m.distance << " " << m.method;
    }

    // Before the start the pointer stays where it was.
    DWORD before = SetFilePointer(file, 0, NULL, FILE_CURRENT);
    SetLastError(0);
    EXPECT_EQ(INVALID_SET_FILE_POINTER, SetFilePointer(file, -100, NULL, FILE_CURRENT));
    EXPECT_EQ(DWORD{ERROR_NEGATIVE_SEEK}, GetLastError());
    EXPECT_EQ(before, SetFilePointer(file, 0, NULL, FILE_CURRENT));
    SetLastError(0);
    EXPECT_EQ(INVALID_SET_FILE_POINTER, SetFilePointer(file, 0, NULL, 3));
    EXPECT_EQ(DWORD{ERROR_INVALID_PARAMETER}, GetLastError());

    // The high half moves the pointer by a 64-bit distance; -1 and -3 make -3.
    LONG moveHigh = -1;
    EXPECT_EQ(8u, SetFilePointer(file, -3, &moveHigh, FILE_END));
    EXPECT_EQ(0, moveHigh);

    // Writing past the end fills the gap with zeros.
    EXPECT_EQ(14u, SetFilePointer(file, 14, NULL, FILE_BEGIN));
    ASSERT_TRUE(WriteFile(file, "!", 1, &done, NULL));
    EXPECT_EQ(15u, GetFileSize(file, NULL));
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(std::string("hello world\0\0\0!", 15), Read(Path("file.txt")));
}

TEST_F(FileHandles, AccessOfAHandle) {
    ASSERT_TRUE(Write(Path("file.txt"), "text"));
    char buffer[8];
    DWORD done = 0xDEAD;
    HANDLE reader = Open(Path("file.txt"), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    ASSERT_NE(INVALID_HANDLE_VALUE, reader);
    SetLastError(0);
    EXPECT_FALSE(WriteFile(reader, "x", 1, &done, NULL));
    EXPECT_EQ(DWORD{ERROR_ACCESS_DENIED}, GetLastError());
    EXPECT_EQ(0u, done);
    HANDLE writer = Open(Path("file.txt"), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    ASSERT_NE(INVALID_HANDLE_VALUE, writer);
    SetLastError(0);
    EXPECT_FALSE(ReadFile(writer, buffer, sizeof buffer, &done, NULL));
    EXPECT_EQ(DWORD{ERROR_ACCESS_DENIED}, GetLastError());
    // What one handle writes, another reads.
    EXPECT_TRUE(WriteFile(writer, "T", 1, &done, NULL));
    EXPECT_TRUE(ReadFile(reader, buffer, 4, &done, NULL));
    EXPECT_EQ("Text", std::string(buffer, done));
    EXPECT_TRUE(CloseHandle(writer));
    EXPECT_TRUE(CloseHandle(reader));

    // A folder is no file to open.
    ASSERT_TRUE(CreateDirectoryA(Path("dir").c_str(), NULL));
    SetLastError(0);
    EXPECT_EQ(INVALID_HANDLE_VALUE, Open(Path("dir"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
    EXPECT_EQ(DWORD{ERROR_ACCESS_DENIED}, GetLastError());
}

TEST_F(FileHandles, ReadOnlyFiles) {
    std::string path = Path("readonly.txt");
    HANDLE created = Open(path, GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_READONLY);
    ASSERT_NE(INVALID_HANDLE_VALUE, created);
    // The handle that created it may still write.
    DWORD done = 0;
    EXPECT_TRUE(WriteFile(created, "kept", 4, &done, NULL));
    EXPECT_TRUE(CloseHandle(created));
    DWORD attributes = GetFileAttributesA(path.c_str());
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, attributes) << GetLastError();
    EXPECT_NE(0u, attributes & FILE_ATTRIBUTE_READONLY);

    struct Case {
        DWORD access;
        DWORD disposition;
        bool opens;
    } cases[] = {
        {GENERIC_READ, OPEN_EXISTING, true},       {GENERIC_WRITE, OPEN_EXISTING, false},
        {GENERIC_READ, OPEN_ALWAYS, true},         {GENERIC_WRITE, CREATE_ALWAYS, false},
        {GENERIC_WRITE, TRUNCATE_EXISTING, false},
    };
    // Wine keeps the attribute in the host's write bits, which do not stop
    // a test run as root from writing.
    bool enforced = !RunningOnWine();
    for (const auto& c : cases) {
        if (!enforced) break;
        SetLastError(0);
        HANDLE file = Open(path, c.access, FILE_SHARE_READ, c.disposition);
        EXPECT_EQ(c.opens, file != INVALID_HANDLE_VALUE) << c.access << " " << c.disposition;
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        else
            EXPECT_EQ(DWORD{ERROR_ACCESS_DENIED}, GetLastError()) << c.access << " " << c.disposition;
    }
    if (enforced) {
        EXPECT_EQ("kept", Read(path));
    }
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(Write(path, "changed"));
}

TEST_F(FileHandles, ShareModes) {
    ASSERT_TRUE(Write(Path("file.txt"), "shared"));
    struct Case {
        DWORD firstAccess, firstShare, secondAccess, secondShare;
        bool opens;
    } cases[] = {
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ, false},
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, 0, false},
        {GENERIC_READ, 0, GENERIC_READ, FILE_SHARE_READ, false},
        {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, false},
        {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_WRITE, FILE_SHARE_READ, true},
    };
    for (const auto& c : cases) {
        HANDLE first = Open(Path("file.txt"), c.firstAccess, c.firstShare, OPEN_EXISTING);
        ASSERT_NE(INVALID_HANDLE_VALUE, first);
        SetLastError(0);
        HANDLE second = Open(Path("file.txt"), c.secondAccess, c.secondShare, OPEN_EXISTING);
        std::string what = std::to_string(c.firstAccess >> 30) + "/" + std::to_string(c.firstShare) + " then " +
                           std::to_string(c.secondAccess >> 30) + "/" + std::to_string(c.secondShare);
        EXPECT_EQ(c.opens, second != INVALID_HANDLE_VALUE) << what;
        if (second != INVALID_HANDLE_VALUE)
            CloseHandle(second);
        else
            EXPECT_EQ(DWORD{ERROR_SHARING_VIOLATION}, GetLastError()) << what;
        CloseHandle(first);
    }
    // A refused replacement leaves the file as it was.
    HANDLE reader = Open(Path("file.txt"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(INVALID_HANDLE_VALUE, reader);
    EXPECT_EQ(INVALID_HANDLE_VALUE, Open(Path("file.txt"), GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS));
    CloseHandle(reader);
    EXPECT_EQ("shared", Read(Path("file.txt")));
}

TEST_F(FileHandles, AnOpenFileIsNotDeletedWithoutSharingDelete) {
    ASSERT_TRUE(Write(Path("file.txt"), "open"));
    HANDLE file = Open(Path("file.txt"), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    SetLastError(0);
    EXPECT_FALSE(DeleteFileA(Path("file.txt").c_str()));
    EXPECT_EQ(DWORD{ERROR_SHARING_VIOLATION}, GetLastError());
    SetLastError(0);
    EXPECT_FALSE(MoveFileExA(Path("file.txt").c_str(), Path("moved.txt").c_str(), 0));
    EXPECT_EQ(DWORD{ERROR_SHARING_VIOLATION}, GetLastError());
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ("open", Read(Path("file.txt")));
    EXPECT_TRUE(DeleteFileA(Path("file.txt").c_str()));
}

TEST_F(FileHandles, ClosedHandles) {
    HANDLE file = Open(Path("file.txt"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    ASSERT_TRUE(CloseHandle(file));
    char buffer[4];
    DWORD done = 0;
    // The closed handle, and one that was never open.
    for (HANDLE handle : {file, HANDLE(NULL)}) {
        SetLastError(0);
        EXPECT_FALSE(ReadFile(handle, buffer, sizeof buffer, &done, NULL));
        EXPECT_EQ(DWORD{ERROR_INVALID_HANDLE}, GetLastError());
        SetLastError(0);
        EXPECT_FALSE(WriteFile(handle, "x", 1, &done, NULL));
        EXPECT_EQ(DWORD{ERROR_INVALID_HANDLE}, GetLastError());
        SetLastError(0);
        EXPECT_EQ(INVALID_FILE_SIZE, GetFileSize(handle, NULL));
        EXPECT_EQ(DWORD{ERROR_INVALID_HANDLE}, GetLastError());
        SetLastError(0);
        EXPECT_EQ(INVALID_SET_FILE_POINTER, SetFilePointer(handle, 0, NULL, FILE_BEGIN));
        EXPECT_EQ(DWORD{ERROR_INVALID_HANDLE}, GetLastError());
        SetLastError(0);
        EXPECT_FALSE(CloseHandle(handle));
        EXPECT_EQ(DWORD{ERROR_INVALID_HANDLE}, GetLastError());
    }
    // The file stays closed: it can be opened without sharing.
    HANDLE again = Open(Path("file.txt"), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
    EXPECT_NE(INVALID_HANDLE_VALUE, again);
    CloseHandle(again);
}

}  // namespace
