#include "machine/host_module.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace win32::machine {
namespace {

namespace fs = std::filesystem;

// The modules of this build, one of which marks the folder that holds them.
constexpr const char* kModules[] = {"libwin32-desktop.so", "libwin32-fontconfig.so"};

// The folders a module is looked for in, in order.
std::vector<fs::path> Folders() {
    std::vector<fs::path> folders;
    std::error_code ec;
    fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        folders.push_back(program.parent_path());
        folders.push_back(program.parent_path().parent_path() / "lib");
    }
    const char* path = std::getenv("WIN32_MODULE_PATH");
    std::string list = path ? path : "";
    for (size_t start = 0; start < list.size();) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        if (end > start) folders.emplace_back(list.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

bool IsFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

}  // namespace

void* HostModuleEntry(const char* name, const char* entry, std::string& why) {
    std::string looked;
    fs::path found;
    for (const fs::path& folder : Folders()) {
        if (IsFile(folder / name)) {
            found = folder / name;
            break;
        }
        looked += (looked.empty() ? "" : ", ") + folder.string();
    }
    if (found.empty()) {
        why = std::string("the module ") + name + " is in none of the folders it is looked for in (" + looked +
              "; WIN32_MODULE_PATH adds folders)";
        return nullptr;
    }
    void* module = dlopen(found.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* error = dlerror();
        why = "cannot load " + (error ? std::string(error) : found.string());
        return nullptr;
    }
    void* function = dlsym(module, entry);
    if (!function) why = "the module " + found.string() + " has no " + entry;
    return function;
}

std::string ModulePathForChild() {
    const char* own = std::getenv("WIN32_MODULE_PATH");
    std::string rest = own ? own : "";
    for (const fs::path& folder : Folders()) {
        for (const char* module : kModules) {
            if (!IsFile(folder / module)) continue;
            std::error_code ec;
            fs::path absolute = fs::absolute(folder, ec);
            std::string first = (ec ? folder : absolute.lexically_normal()).string();
            if (!first.empty() && first.back() == '/' && first.size() > 1) first.pop_back();
            if (rest == first || rest.rfind(first + ":", 0) == 0) return rest;
            return rest.empty() ? first : first + ":" + rest;
        }
    }
    return rest;
}

}  // namespace win32::machine
