#include "engine_fixture.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "../support/machine_kind.h"
#include "engine.h"

namespace fs = std::filesystem;

namespace engine_test {

fs::path MachineFile(const std::string& windowsPath) {
#ifdef _WIN32
    return fs::path(windowsPath);
#else
    // The layer keeps C:\ in the machine folder; the engine creates every
    // name with the case the test uses.
    std::string rest = windowsPath.substr(3);
    for (char& c : rest)
        if (c == '\\') c = '/';
    // Where 64-bit Windows keeps a 32-bit program's system folder.
    if (OnWin64() && rest.rfind("WINDOWS/system32", 0) == 0) rest.replace(0, 16, "WINDOWS/SysWOW64");
    return fs::path(std::getenv("WIN32_ROOT")) / "drive_c" / rest;
#endif
}

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string SystemDir() {
    char buffer[MAX_PATH];
    GetSystemDirectoryA(buffer, sizeof buffer);
    return buffer;
}

std::string FilesSystemDir() {
    if (!OnWin64()) return SystemDir();
    char buffer[MAX_PATH];
    UINT length = GetSystemWow64DirectoryA(buffer, sizeof buffer);
    EXPECT_TRUE(length > 0 && length < sizeof buffer);
    return buffer;
}

void DeleteKeyTree(HKEY root, const char* subKey) {
    HKEY key;
    if (RegOpenKeyExA(root, subKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
    std::vector<std::string> children;
    char name[256];
    for (DWORD i = 0;; i++) {
        DWORD size = sizeof name;
        if (RegEnumKeyExA(key, i, name, &size, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) break;
        children.push_back(name);
    }
    RegCloseKey(key);
    for (const std::string& child : children) DeleteKeyTree(root, (std::string(subKey) + "\\" + child).c_str());
    RegDeleteKeyA(root, subKey);
}

RegValue QueryValue(HKEY root, const char* subKey, const char* name) {
    RegValue value;
    HKEY key;
    if (RegOpenKeyExA(root, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return value;
    DWORD size = 0;
    if (RegQueryValueExA(key, name, NULL, &value.type, NULL, &size) == ERROR_SUCCESS) {
        value.bytes.resize(size);
        if (RegQueryValueExA(key, name, NULL, &value.type, reinterpret_cast<BYTE*>(value.bytes.data()), &size) ==
            ERROR_SUCCESS) {
            value.bytes.resize(size);
            value.found = true;
        }
    }
    RegCloseKey(key);
    return value;
}

void RemoveInstallation() {
    std::error_code ec;
    std::string sys = SystemDir();
    fs::remove_all(MachineFile(sys + "\\Tevra"), ec);
    fs::remove(MachineFile(sys + "\\Tevra Screen Saver.scr"), ec);
    fs::remove(MachineFile(sys + "\\FreeImage.dll"), ec);
    DeleteKeyTree(HKEY_LOCAL_MACHINE, "Software\\Tevra");
    DeleteKeyTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tevra");
}

std::vector<std::string>& EngineTest::StatusTexts() {
    static std::vector<std::string> texts;
    return texts;
}

static LRESULT CALLBACK LabelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETTEXT) EngineTest::StatusTexts().push_back(reinterpret_cast<const char*>(lParam));
    return DefWindowProcA(window, message, wParam, lParam);
}

void EngineTest::SetUp() {
    distribution_ = fs::temp_directory_path() / ("tevra-dist-" + std::to_string(std::random_device{}()));
    fs::remove_all(distribution_);
    fs::create_directories(distribution_);
    previousFolder_ = fs::current_path();
    fs::current_path(distribution_);
    RemoveInstallation();

    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = LabelProc;
    windowClass.hInstance = GetModuleHandleA(NULL);
    windowClass.lpszClassName = "TevraTestLabel";
    RegisterClassExA(&windowClass);  // already there after the first test of a process
    label_ = CreateWindowExA(0, "TevraTestLabel", "", WS_POPUP, 0, 0, 10, 10, NULL, NULL, GetModuleHandleA(NULL), NULL);
    ASSERT_NE(nullptr, label_);
    StatusTexts().clear();
    g_statusLabel = label_;
}

void EngineTest::TearDown() {
    g_statusLabel = NULL;
    if (label_) DestroyWindow(label_);
    fs::current_path(previousFolder_);
    std::error_code ec;
    fs::remove_all(distribution_, ec);
    RemoveInstallation();
}

void EngineTest::AddSource(const std::string& relative, const std::string& bytes) {
    WriteBytes(Source(relative), bytes);
}

fs::path EngineTest::Source(const std::string& relative) const {
    return distribution_ / fs::path(relative);
}

}  // namespace engine_test
