#include "machine/host_module.h"

#include <dlfcn.h>

namespace win32::machine {

void* HostModuleEntry(const char* path, const char* entry, std::string& why) {
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* error = dlerror();
        why = std::string("cannot load ") + (error ? error : path);
        return nullptr;
    }
    void* function = dlsym(module, entry);
    if (!function) why = std::string("the module ") + path + " has no " + entry;
    return function;
}

}  // namespace win32::machine
