// win32-reg: looks at and changes the emulated machine's registry the way
// reg.exe does, through the layer's registry functions.
//
//   win32-reg query  <key> [/v <name> | /ve] [/s]
//   win32-reg export <key> <file> [/y]
//   win32-reg import <file>
//   win32-reg delete <key> [/v <name> | /ve | /va] [/f]
//
// Each takes /reg:32 or /reg:64 as well: on a 64-bit machine the tool is a
// 64-bit program, as reg.exe is there, and sees the 64-bit view of the
// registry unless /reg:32 asks for the one the kit's 32-bit programs see.
//
// Keys are written "HKLM\Software\Tevra" or "HKEY_LOCAL_MACHINE\Software\Tevra".
// Exit code 0 on success, 1 on failure with a message on stderr.
#include <windows.h>

#include "advapi32/hive.h"
#include "advapi32/names.h"
#include "advapi32/reg_format.h"
#include "advapi32/registry.h"
#include "advapi32/roots.h"
#include "machine/kind.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace reg = win32::advapi32;

namespace {

int Usage() {
    std::fputs(
        "usage: win32-reg query  <key> [/v <name> | /ve] [/s]\n"
        "       win32-reg export <key> <file> [/y]\n"
        "       win32-reg import <file>\n"
        "       win32-reg delete <key> [/v <name> | /ve | /va] [/f]\n"
        "Each takes /reg:32 or /reg:64: the view of a 64-bit machine's registry (64-bit by default).\n"
        "A key is written as HKLM\\Software\\Tevra or HKEY_LOCAL_MACHINE\\Software\\Tevra\n"
        "(roots HKLM, HKCU, HKCR, HKU, HKCC).\n",
        stderr);
    return 1;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "ERROR: %s\n", message.c_str());
    return 1;
}

std::string ErrorText(LONG error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_KEY_DELETED:
            return "The system was unable to find the specified registry key or value.";
        case ERROR_ACCESS_DENIED:
            return "Access is denied.";
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_PARAMETER:
            return "Invalid key name.";
        case ERROR_REGISTRY_CORRUPT:
            return "The registry hive file is corrupt (see the message above).";
        case ERROR_CANTOPEN:
            return "There is no usable machine folder (see the message above).";
        case ERROR_REGISTRY_IO_FAILED:
            return "The registry hive file could not be read or written.";
        default:
            return "The registry call failed with error " + std::to_string(error) + ".";
    }
}

// A key named on the command line: its root and the path under it.
struct KeyName {
    HKEY root = nullptr;
    std::vector<std::string> parts;
};

bool ParseKeyName(const std::string& text, KeyName& out) {
    std::string path = text;
    while (!path.empty() && path.back() == '\\') path.pop_back();
    auto parts = reg::SplitKeyPath(path);
    if (!parts) return false;
    auto root = reg::PredefinedKeyByName((*parts)[0]);
    if (!root) return false;
    out.root = *root;
    out.parts.assign(parts->begin() + 1, parts->end());
    return true;
}

std::string Join(const std::vector<std::string>& parts, size_t count) {
    std::string out;
    for (size_t i = 0; i < count && i < parts.size(); ++i) {
        if (i) out += '\\';
        out += parts[i];
    }
    return out;
}

// Closes a key on every path out.
class OpenedKey {
  public:
    OpenedKey() = default;
    OpenedKey(const OpenedKey&) = delete;
    OpenedKey& operator=(const OpenedKey&) = delete;
    ~OpenedKey() {
        if (key_) RegCloseKey(key_);
    }
    LONG Open(HKEY parent, const std::string& sub, REGSAM access) {
        return RegOpenKeyExA(parent, sub.c_str(), 0, access, &key_);
    }
    LONG Create(HKEY parent, const std::string& sub) {
        return RegCreateKeyExA(parent, sub.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key_,
                               nullptr);
    }
    HKEY get() const { return key_; }

  private:
    HKEY key_ = nullptr;
};

LONG SubKeyName(HKEY key, DWORD index, std::string& name) {
    char buffer[1024];
    DWORD size = sizeof buffer;
    LONG result = RegEnumKeyExA(key, index, buffer, &size, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_SUCCESS) name.assign(buffer, size);
    return result;
}

LONG SubKeyNames(HKEY key, std::vector<std::string>& names) {
    names.clear();
    for (DWORD i = 0;; ++i) {
        std::string name;
        LONG result = SubKeyName(key, i, name);
        if (result == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
        if (result != ERROR_SUCCESS) return result;
        names.push_back(std::move(name));
    }
}

LONG Values(HKEY key, std::vector<reg::RegValue>& values) {
    values.clear();
    for (DWORD i = 0;; ++i) {
        std::vector<char> name(16384);
        DWORD nameSize = static_cast<DWORD>(name.size());
        DWORD type = 0, size = 0;
        LONG result = RegEnumValueA(key, i, name.data(), &nameSize, nullptr, &type, nullptr, &size);
        if (result == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
        if (result != ERROR_SUCCESS) return result;
        reg::RegValue value{std::string(name.data(), nameSize), type, std::vector<BYTE>(size)};
        result = RegQueryValueExA(key, value.name.c_str(), nullptr, &type, value.data.data(), &size);
        if (result != ERROR_SUCCESS) return result;
        value.data.resize(size);
        values.push_back(std::move(value));
    }
}

// The key's path with the names as stored, found by enumerating each level.
std::string StoredPath(const KeyName& key) {
    std::string path = reg::PredefinedKeyName(key.root);
    for (size_t i = 0; i < key.parts.size(); ++i) {
        std::string name = key.parts[i];
        OpenedKey parent;
        std::vector<std::string> names;
        if (parent.Open(key.root, Join(key.parts, i), KEY_READ) == ERROR_SUCCESS &&
            SubKeyNames(parent.get(), names) == ERROR_SUCCESS) {
            for (const std::string& stored : names)
                if (reg::SameName(stored, name)) name = stored;
        }
        path += "\\" + name;
    }
    return path;
}

std::string TypeName(DWORD type) {
    switch (type) {
        case REG_NONE:
            return "REG_NONE";
        case REG_SZ:
            return "REG_SZ";
        case REG_EXPAND_SZ:
            return "REG_EXPAND_SZ";
        case REG_BINARY:
            return "REG_BINARY";
        case REG_DWORD:
            return "REG_DWORD";
        case REG_DWORD_BIG_ENDIAN:
            return "REG_DWORD_BIG_ENDIAN";
        case REG_LINK:
            return "REG_LINK";
        case REG_MULTI_SZ:
            return "REG_MULTI_SZ";
        case REG_RESOURCE_LIST:
            return "REG_RESOURCE_LIST";
        case REG_QWORD:
            return "REG_QWORD";
        default:
            return "0x" + [&] {
                char buffer[16];
                std::snprintf(buffer, sizeof buffer, "%x", static_cast<unsigned>(type));
                return std::string(buffer);
            }();
    }
}

// The data as reg.exe shows it.
std::string ShowData(const reg::RegValue& value) {
    const std::vector<BYTE>& d = value.data;
    char buffer[32];
    auto text = [&](size_t from) {
        std::string s;
        for (size_t i = from; i < d.size() && d[i]; ++i) s += static_cast<char>(d[i]);
        return s;
    };
    if ((value.type == REG_DWORD || value.type == REG_DWORD_BIG_ENDIAN) && d.size() == 4) {
        DWORD n = value.type == REG_DWORD ? (d[0] | d[1] << 8 | d[2] << 16 | static_cast<DWORD>(d[3]) << 24)
                                          : (d[3] | d[2] << 8 | d[1] << 16 | static_cast<DWORD>(d[0]) << 24);
        std::snprintf(buffer, sizeof buffer, "0x%x", static_cast<unsigned>(n));
        return buffer;
    }
    if (value.type == REG_QWORD && d.size() == 8) {
        unsigned long long n = 0;
        for (int i = 7; i >= 0; --i) n = n << 8 | d[static_cast<size_t>(i)];
        std::snprintf(buffer, sizeof buffer, "0x%llx", n);
        return buffer;
    }
    if (value.type == REG_SZ || value.type == REG_EXPAND_SZ) return text(0);
    if (value.type == REG_MULTI_SZ) {
        std::string out;
        for (size_t i = 0; i < d.size() && d[i];) {
            std::string part = text(i);
            if (!out.empty()) out += "\\0";
            out += part;
            i += part.size() + 1;
        }
        return out;
    }
    std::string out;
    for (BYTE b : d) {
        std::snprintf(buffer, sizeof buffer, "%02X", b);
        out += buffer;
    }
    return out;
}

void PrintValue(const reg::RegValue& value) {
    std::printf("    %s    %s    %s\n", value.name.empty() ? "(Default)" : value.name.c_str(),
                TypeName(value.type).c_str(), ShowData(value).c_str());
}

// Keys are visited depth first with a stack of our own, each path opened
// from the root: a tree may be 512 levels deep.
LONG ShowKey(HKEY key, const std::string& path, std::vector<std::string>& subkeys) {
    std::vector<reg::RegValue> values;
    if (LONG result = Values(key, values); result != ERROR_SUCCESS) return result;
    if (LONG result = SubKeyNames(key, subkeys); result != ERROR_SUCCESS) return result;
    std::printf("\n%s\n", path.c_str());
    for (const reg::RegValue& value : values) PrintValue(value);
    return ERROR_SUCCESS;
}

LONG QueryKey(HKEY key, const std::string& path, bool recurse) {
    std::vector<std::string> subkeys;
    if (LONG result = ShowKey(key, path, subkeys); result != ERROR_SUCCESS) return result;
    if (!recurse) {
        if (!subkeys.empty()) std::printf("\n");
        for (const std::string& sub : subkeys) std::printf("%s\\%s\n", path.c_str(), sub.c_str());
        return ERROR_SUCCESS;
    }
    // (relative path, shown path), next first.
    std::vector<std::pair<std::string, std::string>> pending;
    for (auto it = subkeys.rbegin(); it != subkeys.rend(); ++it) pending.emplace_back(*it, path + "\\" + *it);
    while (!pending.empty()) {
        auto [sub, shown] = std::move(pending.back());
        pending.pop_back();
        OpenedKey child;
        if (LONG result = child.Open(key, sub, KEY_READ); result != ERROR_SUCCESS) return result;
        if (LONG result = ShowKey(child.get(), shown, subkeys); result != ERROR_SUCCESS) return result;
        for (auto it = subkeys.rbegin(); it != subkeys.rend(); ++it)
            pending.emplace_back(sub + "\\" + *it, shown + "\\" + *it);
    }
    return ERROR_SUCCESS;
}

int Query(const std::vector<std::string>& args) {
    if (args.empty()) return Usage();
    KeyName name;
    if (!ParseKeyName(args[0], name)) return Fail("Invalid key name.");
    const char* valueName = nullptr;
    std::string valueArg;
    bool recurse = false;
    for (size_t i = 1; i < args.size(); ++i) {
        if (reg::SameName(args[i], "/v") && i + 1 < args.size()) {
            valueArg = args[++i];
            valueName = valueArg.c_str();
        } else if (reg::SameName(args[i], "/ve")) {
            valueArg.clear();
            valueName = valueArg.c_str();
        } else if (reg::SameName(args[i], "/s")) {
            recurse = true;
        } else {
            return Usage();
        }
    }
    OpenedKey key;
    if (LONG result = key.Open(name.root, Join(name.parts, name.parts.size()), KEY_READ); result != ERROR_SUCCESS)
        return Fail(ErrorText(result));
    std::string path = StoredPath(name);
    if (!valueName) {
        LONG result = QueryKey(key.get(), path, recurse);
        return result == ERROR_SUCCESS ? 0 : Fail(ErrorText(result));
    }
    reg::RegValue value{valueName, 0, {}};
    std::vector<reg::RegValue> stored;
    if (Values(key.get(), stored) == ERROR_SUCCESS)
        for (const reg::RegValue& v : stored)
            if (reg::SameName(v.name, value.name)) value.name = v.name;
    DWORD size = 0;
    LONG result = RegQueryValueExA(key.get(), valueName, nullptr, &value.type, nullptr, &size);
    if (result == ERROR_SUCCESS) {
        value.data.resize(size);
        result = RegQueryValueExA(key.get(), valueName, nullptr, &value.type, value.data.data(), &size);
    }
    if (result != ERROR_SUCCESS) return Fail(ErrorText(result));
    value.data.resize(size);
    std::printf("\n%s\n", path.c_str());
    PrintValue(value);
    std::printf("\n");
    return 0;
}

LONG ExportKey(HKEY key, const std::string& path, std::string& out) {
    std::vector<std::pair<std::string, std::string>> pending{{"", path}};
    std::vector<reg::RegValue> values;
    std::vector<std::string> subkeys;
    while (!pending.empty()) {
        auto [sub, shown] = std::move(pending.back());
        pending.pop_back();
        OpenedKey child;
        if (LONG result = child.Open(key, sub, KEY_READ); result != ERROR_SUCCESS) return result;
        if (LONG result = Values(child.get(), values); result != ERROR_SUCCESS) return result;
        if (LONG result = SubKeyNames(child.get(), subkeys); result != ERROR_SUCCESS) return result;
        reg::AppendKeyHeader(out, shown);
        for (const reg::RegValue& value : values) reg::AppendValue(out, value);
        out += '\n';
        for (auto it = subkeys.rbegin(); it != subkeys.rend(); ++it)
            pending.emplace_back(sub.empty() ? *it : sub + "\\" + *it, shown + "\\" + *it);
    }
    return ERROR_SUCCESS;
}

int Export(const std::vector<std::string>& args) {
    if (args.size() < 2 || args.size() > 3 || (args.size() == 3 && !reg::SameName(args[2], "/y"))) return Usage();
    KeyName name;
    if (!ParseKeyName(args[0], name)) return Fail("Invalid key name.");
    OpenedKey key;
    if (LONG result = key.Open(name.root, Join(name.parts, name.parts.size()), KEY_READ); result != ERROR_SUCCESS)
        return Fail(ErrorText(result));
    std::string out(reg::kRegFileSignature);
    out += "\n\n";
    if (LONG result = ExportKey(key.get(), StoredPath(name), out); result != ERROR_SUCCESS)
        return Fail(ErrorText(result));
    std::ofstream file(args[1], std::ios::binary | std::ios::trunc);
    file << out;
    file.close();
    if (!file) return Fail("Cannot write " + args[1] + ": " + std::strerror(errno));
    std::printf("The operation completed successfully.\n");
    return 0;
}

// Deletes a key with everything under it, deepest first: each key's sub
// keys go before it, found again each time, with a stack of our own.
LONG DeleteTree(HKEY parent, const std::string& sub) {
    std::vector<std::string> pending{sub};
    std::vector<std::string> subkeys;
    while (!pending.empty()) {
        std::string path = pending.back();
        {
            OpenedKey key;
            if (LONG result = key.Open(parent, path, KEY_ALL_ACCESS); result != ERROR_SUCCESS) return result;
            if (LONG result = SubKeyNames(key.get(), subkeys); result != ERROR_SUCCESS) return result;
        }
        if (!subkeys.empty()) {
            for (const std::string& child : subkeys) pending.push_back(path + "\\" + child);
            continue;
        }
        if (LONG result = RegDeleteKeyA(parent, path.c_str()); result != ERROR_SUCCESS) return result;
        pending.pop_back();
    }
    return ERROR_SUCCESS;
}

int Import(const std::vector<std::string>& args) {
    if (args.size() != 1) return Usage();
    std::ifstream file(args[0], std::ios::binary);
    if (!file) return Fail("Cannot open " + args[0] + ": " + std::strerror(errno));
    std::stringstream text;
    text << file.rdbuf();
    std::vector<reg::RegFileKey> blocks;
    if (auto error = reg::ParseRegFile(text.str(), true, blocks))
        return Fail(args[0] + " line " + std::to_string(error->line) + ": " + error->message);
    // Every key is checked before anything changes: a key name longer than
    // Windows allows, or a key deeper, is refused as Windows refuses it.
    std::vector<KeyName> names(blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
        const reg::RegFileKey& block = blocks[i];
        auto where = [&] { return args[0] + " line " + std::to_string(block.line) + ": "; };
        if (!ParseKeyName(block.path, names[i])) return Fail(where() + "invalid key name " + block.path);
        if (block.remove) continue;
        if (auto problem = reg::KeyPathProblem(names[i].parts, reg::PredefinedPlace(names[i].root)->path.size()))
            return Fail(where() + ErrorText(ERROR_INVALID_PARAMETER) + " (" + *problem + ")");
    }
    for (size_t i = 0; i < blocks.size(); ++i) {
        const reg::RegFileKey& block = blocks[i];
        const KeyName& name = names[i];
        auto where = [&] { return args[0] + " line " + std::to_string(block.line) + ": "; };
        std::string sub = Join(name.parts, name.parts.size());
        if (block.remove) {
            LONG result = DeleteTree(name.root, sub);
            if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) return Fail(where() + ErrorText(result));
            continue;
        }
        OpenedKey key;
        if (LONG result = key.Create(name.root, sub); result != ERROR_SUCCESS) return Fail(where() + ErrorText(result));
        for (const std::string& gone : block.removedValues) {
            LONG result = RegDeleteValueA(key.get(), gone.c_str());
            if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) return Fail(where() + ErrorText(result));
        }
        for (const reg::RegValue& value : block.values) {
            LONG result = reg::SetValueExact(key.get(), value.name.c_str(), value.type, value.data.data(),
                                             static_cast<DWORD>(value.data.size()));
            if (result != ERROR_SUCCESS) return Fail(where() + ErrorText(result));
        }
    }
    std::printf("The operation completed successfully.\n");
    return 0;
}

int Delete(const std::vector<std::string>& args) {
    if (args.empty()) return Usage();
    KeyName name;
    if (!ParseKeyName(args[0], name)) return Fail("Invalid key name.");
    enum { Tree, OneValue, AllValues } what = Tree;
    std::string valueName;
    for (size_t i = 1; i < args.size(); ++i) {
        if (reg::SameName(args[i], "/v") && i + 1 < args.size()) {
            what = OneValue;
            valueName = args[++i];
        } else if (reg::SameName(args[i], "/ve")) {
            what = OneValue;
            valueName.clear();
        } else if (reg::SameName(args[i], "/va")) {
            what = AllValues;
        } else if (!reg::SameName(args[i], "/f")) {
            return Usage();
        }
    }
    std::string sub = Join(name.parts, name.parts.size());
    LONG result;
    if (what == Tree) {
        result = name.parts.empty() ? ERROR_ACCESS_DENIED : DeleteTree(name.root, sub);
    } else {
        OpenedKey key;
        result = key.Open(name.root, sub, KEY_ALL_ACCESS);
        if (result == ERROR_SUCCESS && what == OneValue) result = RegDeleteValueA(key.get(), valueName.c_str());
        if (result == ERROR_SUCCESS && what == AllValues) {
            std::vector<reg::RegValue> values;
            result = Values(key.get(), values);
            for (size_t i = 0; result == ERROR_SUCCESS && i < values.size(); ++i)
                result = RegDeleteValueA(key.get(), values[i].name.c_str());
        }
    }
    if (result != ERROR_SUCCESS) return Fail(ErrorText(result));
    std::printf("The operation completed successfully.\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    std::string command = argv[1];
    std::vector<std::string> args;
    bool view64 = true;
    for (int i = 2; i < argc; ++i) {
        if (reg::SameName(argv[i], "/reg:32"))
            view64 = false;
        else if (reg::SameName(argv[i], "/reg:64"))
            view64 = true;
        else
            args.emplace_back(argv[i]);
    }
    if (view64) win32::machine::MarkProcessAs64Bit();
    if (reg::SameName(command, "query")) return Query(args);
    if (reg::SameName(command, "export")) return Export(args);
    if (reg::SameName(command, "import")) return Import(args);
    if (reg::SameName(command, "delete")) return Delete(args);
    return Usage();
}
