// Test main of the native build: every test gets a machine of its own, so
// tests never see each other's files or registry, a home and a cache folder
// of its own instead of the user's, no display and no terminal. That holds whether ctest runs one
// test per process or the program runs them all in one.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

class FreshRootPerTest : public testing::EmptyTestEventListener {
  public:
    void OnTestStart(const testing::TestInfo&) override {
        const char* tmp = std::getenv("TMPDIR");
        std::string folder = tmp && *tmp ? tmp : "/tmp";
        root_ = folder + "/win32-root-XXXXXX";
        cache_ = folder + "/win32-cache-XXXXXX";
        home_ = folder + "/win32-home-XXXXXX";
        if (!mkdtemp(root_.data()) || !mkdtemp(cache_.data()) || !mkdtemp(home_.data())) {
            std::perror("mkdtemp");
            std::exit(2);
        }
        setenv("WIN32_ROOT", root_.c_str(), 1);
        setenv("XDG_CACHE_HOME", cache_.c_str(), 1);
        setenv("HOME", home_.c_str(), 1);
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
    }

    void OnTestEnd(const testing::TestInfo&) override {
        // Registry changes the layer still holds go to this test's machine,
        // not to the next one's.
        RegFlushKey(HKEY_LOCAL_MACHINE);
        if (std::getenv("TEVRA_KEEP_ROOT")) return;
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
        std::filesystem::remove_all(cache_, ec);
        std::filesystem::remove_all(home_, ec);
    }

  private:
    std::string root_;
    std::string cache_;
    std::string home_;
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshRootPerTest);
    // The layer runs headless here, whatever display the developer has: the
    // desktop frontend would change the screen's size.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // Nor the developer's terminal: a program the layer starts shares the
    // terminal it asks on, and a test that wants one makes its own.
    int null = open("/dev/null", O_RDONLY);
    if (null >= 0 && null != STDIN_FILENO) {
        dup2(null, STDIN_FILENO);
        close(null);
    }
    return RUN_ALL_TESTS();
}
