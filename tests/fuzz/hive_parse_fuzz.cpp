// Feeds arbitrary text to the hive parser. Whatever parses must write back
// to text that parses to the same tree and writes to the same text again;
// nothing may crash, recurse without bound or take longer than its size.
#include "advapi32/hive.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace reg = win32::advapi32;

namespace {

// Compared with a stack of our own: trees may be 512 levels deep.
bool SameTree(const reg::Key& a, const reg::Key& b) {
    std::vector<std::pair<const reg::Key*, const reg::Key*>> pending{{&a, &b}};
    while (!pending.empty()) {
        auto [x, y] = pending.back();
        pending.pop_back();
        if (x->name != y->name || x->values.size() != y->values.size() || x->subkeys.size() != y->subkeys.size())
            return false;
        for (size_t i = 0; i < x->values.size(); ++i) {
            const reg::RegValue& u = x->values[i];
            const reg::RegValue& v = y->values[i];
            if (u.name != v.name || u.type != v.type || u.data != v.data) return false;
        }
        for (size_t i = 0; i < x->subkeys.size(); ++i) pending.emplace_back(x->subkeys[i].get(), y->subkeys[i].get());
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // The first byte picks the hive, so that both kinds of root are tried.
    const char* rootPath = size && (data[0] & 1) ? "HKEY_USERS\\.DEFAULT" : "HKEY_LOCAL_MACHINE";
    reg::Key tree;
    if (reg::ParseHive(text, rootPath, tree)) return 0;
    std::string written = reg::SerializeHive(tree, rootPath);
    reg::Key again;
    if (reg::ParseHive(written, rootPath, again)) abort();
    if (!SameTree(tree, again)) abort();
    if (reg::SerializeHive(again, rootPath) != written) abort();
    return 0;
}
