// A fresh distribution folder as the current folder, an installation state
// cleared before and after each test, and a status label that records what
// the engine shows.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace engine_test {

// Host path of a file of the machine, for reading its bytes.
std::filesystem::path MachineFile(const std::string& windowsPath);

std::string ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::string& bytes);

// The system folder as the machine names it, e.g. "C:\WINDOWS\system32".
std::string SystemDir();

// Where the system folder's files really are: on 64-bit Windows, where a
// 32-bit program's system folder is redirected (C:\WINDOWS\SysWOW64).
std::string FilesSystemDir();

// Deletes a registry key with all its sub keys; a missing key is fine.
void DeleteKeyTree(HKEY root, const char* subKey);

struct RegValue {
    DWORD type = 0;
    std::string bytes;
    bool found = false;
};
RegValue QueryValue(HKEY root, const char* subKey, const char* name);

// Everything the engine installs, removed from the machine.
void RemoveInstallation();

class EngineTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a file of the distribution folder (relative, '/' separated).
    void AddSource(const std::string& relative, const std::string& bytes);
    std::filesystem::path Source(const std::string& relative) const;

  public:
    // The texts the status label was given, in order.
    static std::vector<std::string>& StatusTexts();

  protected:
    std::filesystem::path distribution_;
    std::filesystem::path previousFolder_;
    HWND label_ = NULL;
};

}  // namespace engine_test
