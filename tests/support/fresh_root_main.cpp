// Test main of the native build: every test process gets a machine of its
// own, so tests never see each other's files or registry, a cache folder
// of its own instead of the user's, and no display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/win32-root-XXXXXX";
    std::string cache = std::string(tmp && *tmp ? tmp : "/tmp") + "/win32-cache-XXXXXX";
    if (!mkdtemp(pattern.data()) || !mkdtemp(cache.data())) {
        perror("mkdtemp");
        return 2;
    }
    setenv("WIN32_ROOT", pattern.c_str(), 1);
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    // The layer runs headless here, whatever display the developer has: the
    // desktop frontend would change the screen's size.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    int result = RUN_ALL_TESTS();
    if (!std::getenv("TEVRA_KEEP_ROOT")) {
        std::error_code ec;
        std::filesystem::remove_all(pattern, ec);
        std::filesystem::remove_all(cache, ec);
    }
    return result;
}
