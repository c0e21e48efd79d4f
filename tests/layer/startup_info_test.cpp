// The start-up information of a program the host started: no window state
// asked for, so the start-up code passes SW_SHOWDEFAULT to WinMain.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

TEST(StartupInfo, AHostProcessAsksForNoWindowState) {
    STARTUPINFOA info;
    std::memset(&info, 0x5a, sizeof info);
    GetStartupInfoA(&info);
    EXPECT_EQ(sizeof info, info.cb);
    EXPECT_EQ(0u, info.dwFlags);
    EXPECT_EQ(0, info.wShowWindow);
    EXPECT_STREQ("WinSta0\\Default", info.lpDesktop);
}
