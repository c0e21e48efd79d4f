#include "machine/file_variables.h"

#include "machine/host_module.h"
#include "machine/root.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace win32::machine {
namespace {

constexpr const char* kFiles[] = {"WIN32_TRACE=", "WIN32_UI=script:", "WIN32_DESKTOP_SCREENSHOT="};

std::string Absolute(const char* path) {
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    return ec ? std::string(path) : p.string();
}

}  // namespace

std::string AnchoredEntry(const std::string& entry) {
    for (const char* prefix : kFiles) {
        size_t length = std::strlen(prefix);
        if (entry.size() > length && entry.compare(0, length, prefix) == 0)
            return prefix + Absolute(entry.c_str() + length);
    }
    return entry;
}

void AnchorFileVariables() {
    std::vector<std::string> changed;
    for (char** e = environ; e && *e; ++e) {
        std::string anchored = AnchoredEntry(*e);
        if (anchored != *e) changed.push_back(anchored);
    }
    for (const std::string& entry : changed) {
        size_t equals = entry.find('=');
        setenv(entry.substr(0, equals).c_str(), entry.c_str() + equals + 1, 1);
    }
    if (auto root = Root()) setenv("WIN32_ROOT", Absolute(root->c_str()).c_str(), 1);
    // The folders the layer's modules are looked for in, too.
    if (const char* modules = std::getenv("WIN32_MODULE_PATH"); modules && *modules) {
        std::string list = modules;
        std::string anchored;
        for (size_t start = 0; start <= list.size();) {
            size_t end = list.find(':', start);
            if (end == std::string::npos) end = list.size();
            if (!anchored.empty()) anchored += ':';
            if (end > start) anchored += Absolute(list.substr(start, end - start).c_str());
            start = end + 1;
        }
        setenv("WIN32_MODULE_PATH", anchored.c_str(), 1);
    }
}

std::vector<std::string> ChildEnvironment() {
    std::vector<std::string> env;
    // After clearenv there is no environment at all: environ is null.
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        if (entry.rfind("WIN32_ROOT=", 0) == 0 || entry.rfind("WIN32_MODULE_PATH=", 0) == 0) continue;
        env.push_back(AnchoredEntry(entry));
    }
    if (auto root = Root()) env.push_back("WIN32_ROOT=" + Absolute(root->c_str()));
    if (std::string modules = ModulePathForChild(); !modules.empty()) env.push_back("WIN32_MODULE_PATH=" + modules);
    return env;
}

}  // namespace win32::machine
