// The INI functions over a fuzzed file. Whatever the file holds, reading
// ends and fits its buffer; a value written reads back, and leaves every
// other section's values as they were; a value deleted is gone.
#include <windows.h>

#include "fuzz_machine.h"
#include "machine/root.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

void Check(bool ok) {
    if (!ok) abort();
}

// A list of zero-terminated names, or nothing when it did not fit.
bool List(const char* section, std::vector<std::string>& names) {
    static char buffer[65536];
    std::memset(buffer, 'X', sizeof buffer);
    DWORD n = GetPrivateProfileStringA(section, NULL, "", buffer, sizeof buffer, "fuzz.ini");
    // The names, each with its zero, then one more zero that n leaves out.
    Check(n < sizeof buffer && buffer[n] == '\0' && (n == 0 || buffer[n - 1] == '\0'));
    if (n == sizeof buffer - 2) return false;
    names.clear();
    for (const char* p = buffer; *p; p += std::strlen(p) + 1) names.emplace_back(p);
    return true;
}

std::string Get(const char* section, const char* key) {
    static char buffer[65536];
    DWORD n = GetPrivateProfileStringA(section, key, "<none>", buffer, sizeof buffer, "fuzz.ini");
    Check(n < sizeof buffer && buffer[n] == '\0');
    return std::string(buffer, n);
}

// Section names match without regard to case or surrounding blanks.
bool Same(std::string a, std::string b) {
    for (std::string* s : {&a, &b}) {
        while (!s->empty() && (s->back() == ' ' || s->back() == '\t')) s->pop_back();
        while (!s->empty() && (s->front() == ' ' || s->front() == '\t')) s->erase(0, 1);
        for (char& c : *s)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    std::filesystem::path windows = FuzzMachine() / "drive_c" / "WINDOWS";
    WriteHostFile(windows / "fuzz.ini", input, size);
    std::vector<std::string> sections, keys;
    if (!List(NULL, sections)) return 0;
    std::map<std::pair<std::string, std::string>, std::string> before;
    for (size_t s = 0; s < sections.size() && s < 50; ++s) {
        if (Same(sections[s], "~fuzz") || !List(sections[s].c_str(), keys)) continue;
        for (size_t k = 0; k < keys.size() && k < 50; ++k)
            before.emplace(std::pair{sections[s], keys[k]}, Get(sections[s].c_str(), keys[k].c_str()));
    }
    Check(WritePrivateProfileStringA("~fuzz", "~key", "written", "fuzz.ini"));
    Check(Get("~fuzz", "~key") == "written");
    for (const auto& [where, value] : before) Check(Get(where.first.c_str(), where.second.c_str()) == value);
    Check(WritePrivateProfileStringA("~fuzz", "~key", NULL, "fuzz.ini"));
    Check(Get("~fuzz", "~key") == "<none>");
    return 0;
}
