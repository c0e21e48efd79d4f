#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

TEST(Directories, WindowsAndSystemFolders) {
    char buffer[MAX_PATH];
    UINT length = GetWindowsDirectoryA(buffer, sizeof buffer);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(length, strlen(buffer));
    EXPECT_STRCASEEQ("C:\\WINDOWS", buffer);

    length = GetSystemDirectoryA(buffer, sizeof buffer);
    ASSERT_GT(length, 0u);
    EXPECT_STRCASEEQ("C:\\WINDOWS\\system32", buffer);
}
