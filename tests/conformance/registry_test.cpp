// The registry functions as Windows documents them. Each test works under a
// key of its own in HKEY_CURRENT_USER\Software\TevraTest and removes it.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "wine.h"

namespace {

// Deletes a key and everything under it.
LONG DeleteTree(HKEY parent, const char* subKey) {
    HKEY key;
    LONG result = RegOpenKeyExA(parent, subKey, 0, KEY_ALL_ACCESS, &key);
    if (result != ERROR_SUCCESS) return result;
    char name[256];
    DWORD size = sizeof name;
    while (RegEnumKeyExA(key, 0, name, &size, NULL, NULL, NULL, NULL) == ERROR_SUCCESS) {
        if (DeleteTree(key, name) != ERROR_SUCCESS) break;
        size = sizeof name;
    }
    RegCloseKey(key);
    return RegDeleteKeyA(parent, subKey);
}

std::vector<std::string> SubKeys(HKEY key) {
    std::vector<std::string> names;
    char name[256];
    for (DWORD i = 0;; ++i) {
        DWORD size = sizeof name;
        LONG result = RegEnumKeyExA(key, i, name, &size, NULL, NULL, NULL, NULL);
        if (result != ERROR_SUCCESS) {
            EXPECT_EQ(ERROR_NO_MORE_ITEMS, result);
            return names;
        }
        EXPECT_EQ(strlen(name), size);
        names.push_back(name);
    }
}

std::vector<BYTE> Bytes(const char* data, size_t size) {
    return std::vector<BYTE>(data, data + size);
}

class Registry : public testing::Test {
  protected:
    void SetUp() override {
        path_ = std::string("Software\\TevraTest\\") + testing::UnitTest::GetInstance()->current_test_info()->name();
        DeleteTree(HKEY_CURRENT_USER, path_.c_str());
        DWORD disposition = 0;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, NULL, REG_OPTION_NON_VOLATILE,
                                                 KEY_ALL_ACCESS, NULL, &key_, &disposition));
        EXPECT_EQ(REG_CREATED_NEW_KEY, disposition);
    }
    void TearDown() override {
        RegCloseKey(key_);
        EXPECT_EQ(ERROR_SUCCESS, DeleteTree(HKEY_CURRENT_USER, path_.c_str()));
        RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\TevraTest");  // fails while other tests' keys are there
    }

    LONG Create(const char* subKey, HKEY* result, DWORD* disposition = NULL, HKEY parent = NULL) {
        return RegCreateKeyExA(parent ? parent : key_, subKey, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, NULL,
                               result, disposition);
    }
    void MakeKey(const char* subKey) {
        HKEY key;
        ASSERT_EQ(ERROR_SUCCESS, Create(subKey, &key));
        RegCloseKey(key);
    }
    LONG Set(const char* name, DWORD type, const std::vector<BYTE>& data, HKEY key = NULL) {
        return RegSetValueExA(key ? key : key_, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
    }
    // The type and bytes of a value, read with a buffer of just the right size.
    LONG Get(const char* name, DWORD& type, std::vector<BYTE>& data, HKEY key = NULL) {
        DWORD size = 0;
        LONG result = RegQueryValueExA(key ? key : key_, name, NULL, &type, NULL, &size);
        if (result != ERROR_SUCCESS) return result;
        data.assign(size, 0xCC);
        result = RegQueryValueExA(key ? key : key_, name, NULL, &type, data.data(), &size);
        data.resize(size);
        return result;
    }

    std::string path_;
    HKEY key_ = NULL;
};

TEST_F(Registry, CreateMakesIntermediateKeysAndReportsDisposition) {
    HKEY key;
    DWORD disposition = 0;
    ASSERT_EQ(ERROR_SUCCESS, Create("One\\Two\\Three", &key, &disposition));
    EXPECT_EQ(REG_CREATED_NEW_KEY, disposition);
    RegCloseKey(key);
    ASSERT_EQ(ERROR_SUCCESS, Create("one\\TWO\\three", &key, &disposition));
    EXPECT_EQ(REG_OPENED_EXISTING_KEY, disposition);
    RegCloseKey(key);
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(key_, "One\\Two", 0, KEY_READ, &key));
    EXPECT_EQ(std::vector<std::string>{"Three"}, SubKeys(key));
    RegCloseKey(key);
    // An empty sub key is the key itself: nothing is created. Wine reports
    // REG_CREATED_NEW_KEY for it all the same.
    ASSERT_EQ(ERROR_SUCCESS, Create("", &key, &disposition));
    if (!RunningOnWine()) {
        EXPECT_EQ(REG_OPENED_EXISTING_KEY, disposition);
    }
    EXPECT_EQ(std::vector<std::string>{"One"}, SubKeys(key));
    RegCloseKey(key);
}

// A key name has at most 255 characters, and a key lies at most 512 levels
// below its root key; one more of either is refused. (Windows lets a name
// of 256 characters through; the layer keeps to the documented 255.) The
// deep chain is made a few levels at a time, as one call may make at most
// 32.
TEST_F(Registry, CreateRefusesNamesAndDepthsBeyondTheLimits) {
    HKEY key;
    std::string longest(255, 'n');
    ASSERT_EQ(ERROR_SUCCESS, Create(longest.c_str(), &key));
    RegCloseKey(key);
    char name[300];
    DWORD size = sizeof name;
    ASSERT_EQ(ERROR_SUCCESS, RegEnumKeyExA(key_, 0, name, &size, NULL, NULL, NULL, NULL));
    EXPECT_EQ(255u, size);
    // Wine 8 gives ERROR_MORE_DATA for a long name and has no depth limit.
    if (RunningOnWine()) GTEST_SKIP() << "Wine does not keep to the limits";
    std::string tooLong(256, 'n');
    key = NULL;
    EXPECT_EQ(ERROR_INVALID_PARAMETER, Create(tooLong.c_str(), &key));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, Create(("deeper\\" + tooLong).c_str(), &key));
    EXPECT_EQ(NULL, key);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(key_, "deeper", 0, KEY_READ, &key));

    // This test's key is Software\TevraTest\<name>, 3 levels below
    // HKEY_CURRENT_USER: 509 more make the deepest key there may be.
    const int kOwnDepth = 3;
    const int kBelow = 512 - kOwnDepth;
    HKEY at = key_;
    for (int made = 0; made < kBelow;) {
        int step = kBelow - made < 30 ? kBelow - made : 30;
        std::string chain;
        for (int i = 0; i < step; ++i) chain += i ? "\\d" : "d";
        HKEY next;
        ASSERT_EQ(ERROR_SUCCESS, Create(chain.c_str(), &next, NULL, at)) << made + step + kOwnDepth << " levels";
        if (at != key_) RegCloseKey(at);
        at = next;
        made += step;
    }
    // The 513th level is refused.
    key = NULL;
    EXPECT_EQ(ERROR_INVALID_PARAMETER, Create("d", &key, NULL, at));
    EXPECT_EQ(NULL, key);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(at, "d", 0, KEY_READ, &key));
    RegCloseKey(at);
    // The chain goes again, deepest key first.
    std::string path;
    for (int i = 0; i < kBelow; ++i) path += i ? "\\d" : "d";
    while (!path.empty()) {
        ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyA(key_, path.c_str())) << path.size();
        path.resize(path.size() > 1 ? path.size() - 2 : 0);
    }
}

TEST_F(Registry, OpenFindsOnlyExistingKeys) {
    MakeKey("Present");
    HKEY key = (HKEY)1;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(key_, "Absent", 0, KEY_READ, &key));
    EXPECT_EQ(NULL, key);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(key_, "Present\\Absent", 0, KEY_READ, &key));
    // A trailing backslash names the same key; a leading one is no relative path.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(key_, "Present\\", 0, KEY_READ, &key));
    RegCloseKey(key);
    EXPECT_EQ(ERROR_BAD_PATHNAME, RegOpenKeyExA(key_, "\\Present", 0, KEY_READ, &key));
    EXPECT_EQ(ERROR_BAD_PATHNAME, Create("\\Present", &key));
}

TEST_F(Registry, NullOrEmptySubKeyOpensTheSameKeyAgain) {
    for (const char* subKey : {(const char*)NULL, ""}) {
        HKEY again;
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(key_, subKey, 0, KEY_ALL_ACCESS, &again));
        ASSERT_EQ(ERROR_SUCCESS, Set("Through", REG_DWORD, Bytes("\x07\0\0\0", 4), again));
        EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(again));
        DWORD type;
        std::vector<BYTE> data;
        ASSERT_EQ(ERROR_SUCCESS, Get("Through", type, data));
        EXPECT_EQ(Bytes("\x07\0\0\0", 4), data);
        ASSERT_EQ(ERROR_SUCCESS, RegDeleteValueA(key_, "Through"));
    }
}

TEST_F(Registry, NamesIgnoreCaseAndKeepIt) {
    MakeKey("MixedCase");
    MakeKey("MIXEDCASE");
    EXPECT_EQ(std::vector<std::string>{"MixedCase"}, SubKeys(key_));
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(key_, "mixedcase", 0, KEY_READ, &key));
    RegCloseKey(key);

    ASSERT_EQ(ERROR_SUCCESS, Set("ValueName", REG_SZ, Bytes("one", 4)));
    ASSERT_EQ(ERROR_SUCCESS, Set("VALUENAME", REG_SZ, Bytes("two", 4)));
    DWORD type;
    std::vector<BYTE> data;
    ASSERT_EQ(ERROR_SUCCESS, Get("valuename", type, data));
    EXPECT_EQ(Bytes("two", 4), data);
    char name[32];
    DWORD size = sizeof name;
    ASSERT_EQ(ERROR_SUCCESS, RegEnumValueA(key_, 0, name, &size, NULL, NULL, NULL, NULL));
    EXPECT_STREQ("ValueName", name);
    size = sizeof name;
    EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumValueA(key_, 1, name, &size, NULL, NULL, NULL, NULL));
}

TEST_F(Registry, ValuesKeepTheirTypeAndBytes) {
    struct Case {
        const char* name;
        DWORD type;
        std::vector<BYTE> data;
    } cases[] = {
        {"String", REG_SZ, Bytes("C:\\WINDOWS\\\"quoted\"", 20)},
        {"Empty string", REG_SZ, Bytes("", 1)},
        {"Binary", REG_BINARY, Bytes("\x0a\0\0\0", 4)},
        {"Binary with zeros", REG_BINARY, Bytes("\0\xff\0\x80\0", 5)},
        {"No data", REG_BINARY, {}},
        {"Dword", REG_DWORD, Bytes("\x78\x56\x34\x12", 4)},
        {"Expand", REG_EXPAND_SZ, Bytes("%SystemRoot%\\x", 15)},
        {"Multi", REG_MULTI_SZ, Bytes("one\0two\0", 9)},
        {"None", REG_NONE, Bytes("\x01\x02", 2)},
        {"Qword", REG_QWORD, Bytes("\x01\x02\x03\x04\x05\x06\x07\x08", 8)},
        {"Own type", 0x1234, Bytes("\x05", 1)},
    };
    for (const Case& c : cases) ASSERT_EQ(ERROR_SUCCESS, Set(c.name, c.type, c.data)) << c.name;
    for (const Case& c : cases) {
        DWORD type = 0;
        std::vector<BYTE> data;
        ASSERT_EQ(ERROR_SUCCESS, Get(c.name, type, data)) << c.name;
        EXPECT_EQ(c.type, type) << c.name;
        EXPECT_EQ(c.data, data) << c.name;
    }
    // A value set again takes the new type and data.
    ASSERT_EQ(ERROR_SUCCESS, Set("String", REG_BINARY, Bytes("\x01", 1)));
    DWORD type;
    std::vector<BYTE> data;
    ASSERT_EQ(ERROR_SUCCESS, Get("String", type, data));
    EXPECT_EQ(DWORD(REG_BINARY), type);
    EXPECT_EQ(Bytes("\x01", 1), data);
}

TEST_F(Registry, AnsiStringWithoutTerminatorGetsOne) {
    // RegSetValueExA stores a string type with a terminating zero even when
    // the caller's size left it out; other types keep their exact size.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key_, "Short", 0, REG_SZ, (const BYTE*)"abc", 3));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key_, "Inner zero", 0, REG_SZ, (const BYTE*)"a\0b", 3));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key_, "Nothing", 0, REG_SZ, (const BYTE*)"abc", 0));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key_, "Binary", 0, REG_BINARY, (const BYTE*)"abc", 3));
    DWORD type;
    std::vector<BYTE> data;
    ASSERT_EQ(ERROR_SUCCESS, Get("Short", type, data));
    EXPECT_EQ(Bytes("abc", 4), data);
    ASSERT_EQ(ERROR_SUCCESS, Get("Inner zero", type, data));
    EXPECT_EQ(Bytes("a\0b", 4), data);
    ASSERT_EQ(ERROR_SUCCESS, Get("Nothing", type, data));
    EXPECT_EQ(DWORD(REG_SZ), type);
    EXPECT_TRUE(data.empty());
    ASSERT_EQ(ERROR_SUCCESS, Get("Binary", type, data));
    EXPECT_EQ(Bytes("abc", 3), data);
}

TEST_F(Registry, QueryReportsSizesAndShortBuffers) {
    ASSERT_EQ(ERROR_SUCCESS, Set("Text", REG_SZ, Bytes("hello", 6)));
    DWORD type = 0, size = 0;
    // No buffer: the size is the answer.
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key_, "Text", NULL, &type, NULL, &size));
    EXPECT_EQ(DWORD(REG_SZ), type);
    EXPECT_EQ(6u, size);
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key_, "Text", NULL, NULL, NULL, NULL));
    // A short buffer: ERROR_MORE_DATA and the size needed.
    char buffer[16];
    type = 0;
    size = 5;
    EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueExA(key_, "Text", NULL, &type, (BYTE*)buffer, &size));
    EXPECT_EQ(6u, size);
    EXPECT_EQ(DWORD(REG_SZ), type);
    // Exactly enough.
    size = 6;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key_, "Text", NULL, NULL, (BYTE*)buffer, &size));
    EXPECT_STREQ("hello", buffer);
    EXPECT_EQ(6u, size);

    size = sizeof buffer;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExA(key_, "Missing", NULL, &type, (BYTE*)buffer, &size));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegQueryValueExA(key_, "Text", NULL, &type, (BYTE*)buffer, NULL));
    DWORD reserved = 0;
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegQueryValueExA(key_, "Text", &reserved, &type, (BYTE*)buffer, &size));
    // Data must be readable when its size says there is some.
    EXPECT_EQ(ERROR_NOACCESS, RegSetValueExA(key_, "Text", 0, REG_BINARY, NULL, 4));
}

TEST_F(Registry, NullOrEmptyValueNameIsTheDefaultValue) {
    DWORD size = 0;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExA(key_, NULL, NULL, NULL, NULL, &size));
    ASSERT_EQ(ERROR_SUCCESS, Set(NULL, REG_SZ, Bytes("default", 8)));
    DWORD type;
    std::vector<BYTE> data;
    ASSERT_EQ(ERROR_SUCCESS, Get("", type, data));
    EXPECT_EQ(Bytes("default", 8), data);
    // It is listed with an empty name; a value named "@" is another one.
    ASSERT_EQ(ERROR_SUCCESS, Set("@", REG_SZ, Bytes("at", 3)));
    char name[8] = "x";
    DWORD nameSize = sizeof name;
    ASSERT_EQ(ERROR_SUCCESS, RegEnumValueA(key_, 0, name, &nameSize, NULL, NULL, NULL, NULL));
    EXPECT_STREQ("", name);
    EXPECT_EQ(0u, nameSize);
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteValueA(key_, ""));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExA(key_, NULL, NULL, NULL, NULL, &size));
    ASSERT_EQ(ERROR_SUCCESS, Get("@", type, data));
    EXPECT_EQ(Bytes("at", 3), data);
}

TEST_F(Registry, DeleteValue) {
    ASSERT_EQ(ERROR_SUCCESS, Set("Doomed", REG_DWORD, Bytes("\1\0\0\0", 4)));
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteValueA(key_, "DOOMED"));
    DWORD size = 0;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExA(key_, "Doomed", NULL, NULL, NULL, &size));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteValueA(key_, "Doomed"));
}

TEST_F(Registry, DeleteKeyRefusesAKeyWithSubKeys) {
    MakeKey("Parent\\Child");
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyA(key_, "Parent"));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(key_, "parent\\child"));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(key_, "Parent"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteKeyA(key_, "Parent"));
    EXPECT_TRUE(SubKeys(key_).empty());
    // An empty sub key deletes the key of the handle itself.
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, Create("Self", &key));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(key, ""));
    RegCloseKey(key);
    EXPECT_TRUE(SubKeys(key_).empty());
}

TEST_F(Registry, EnumKeysInNameOrder) {
    for (const char* name : {"b", "A", "c", "B2", "a1"}) MakeKey(name);
    EXPECT_EQ((std::vector<std::string>{"A", "a1", "b", "B2", "c"}), SubKeys(key_));
    // The buffer must hold the name and its terminating zero.
    char name[8];
    DWORD size = 2;
    EXPECT_EQ(ERROR_MORE_DATA, RegEnumKeyExA(key_, 3, name, &size, NULL, NULL, NULL, NULL));
    size = 3;
    ASSERT_EQ(ERROR_SUCCESS, RegEnumKeyExA(key_, 3, name, &size, NULL, NULL, NULL, NULL));
    EXPECT_STREQ("B2", name);
    EXPECT_EQ(2u, size);
    size = sizeof name;
    EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumKeyExA(key_, 5, name, &size, NULL, NULL, NULL, NULL));
    // A key without sub keys has nothing to list.
    HKEY leaf;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(key_, "c", 0, KEY_READ, &leaf));
    size = sizeof name;
    EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumKeyExA(leaf, 0, name, &size, NULL, NULL, NULL, NULL));
    RegCloseKey(leaf);
}

TEST_F(Registry, EnumValues) {
    ASSERT_EQ(ERROR_SUCCESS, Set("zeta", REG_SZ, Bytes("last letter", 12)));
    ASSERT_EQ(ERROR_SUCCESS, Set("alpha", REG_BINARY, Bytes("\1\2\3", 3)));
    ASSERT_EQ(ERROR_SUCCESS, Set("Mid", REG_DWORD, Bytes("\4\0\0\0", 4)));
    std::vector<std::string> names;
    char name[16];
    BYTE data[16];
    for (DWORD i = 0;; ++i) {
        DWORD nameSize = sizeof name, type = 0, size = sizeof data;
        LONG result = RegEnumValueA(key_, i, name, &nameSize, NULL, &type, data, &size);
        if (result == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(ERROR_SUCCESS, result);
        EXPECT_EQ(strlen(name), nameSize);
        DWORD queriedType = 0, queriedSize = 0;
        ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key_, name, NULL, &queriedType, NULL, &queriedSize));
        EXPECT_EQ(queriedType, type);
        EXPECT_EQ(queriedSize, size);
        names.push_back(name);
    }
    // Windows lists values in the order they were made; Wine sorts them by name.
    if (!RunningOnWine()) {
        EXPECT_EQ((std::vector<std::string>{"zeta", "alpha", "Mid"}), names);
    }
    EXPECT_EQ(3u, names.size());

    // A short name buffer, or a short data buffer with the size needed.
    DWORD nameSize = 4, size = sizeof data;
    EXPECT_EQ(ERROR_MORE_DATA, RegEnumValueA(key_, 0, name, &nameSize, NULL, NULL, data, &size));
    nameSize = sizeof name;
    size = 2;
    DWORD index = 0;
    while (names[index] != "zeta") ++index;
    EXPECT_EQ(ERROR_MORE_DATA, RegEnumValueA(key_, index, name, &nameSize, NULL, NULL, data, &size));
    EXPECT_EQ(12u, size);
}

TEST_F(Registry, InvalidHandles) {
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, Create("Closed", &key));
    ASSERT_EQ(ERROR_SUCCESS, RegCloseKey(key));
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(key));
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegSetValueExA(key, "x", 0, REG_SZ, (const BYTE*)"", 1));
    DWORD size = 0;
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegQueryValueExA(key, "x", NULL, NULL, NULL, &size));
    HKEY sub;
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegOpenKeyExA(key, NULL, 0, KEY_READ, &sub));
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegOpenKeyExA(NULL, "Software", 0, KEY_READ, &sub));
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(NULL));
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegFlushKey(key));
    // The predefined keys need no closing, and closing one does no harm.
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(HKEY_CURRENT_USER));
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, KEY_READ, &sub));
    RegCloseKey(sub);
}

TEST_F(Registry, HandleOfADeletedKey) {
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, Create("Gone", &key));
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyA(key_, "Gone"));
    char name[16];
    DWORD size = sizeof name, nameSize = sizeof name;
    HKEY sub;
    EXPECT_EQ(ERROR_KEY_DELETED, RegSetValueExA(key, "x", 0, REG_SZ, (const BYTE*)"", 1));
    EXPECT_EQ(ERROR_KEY_DELETED, RegQueryValueExA(key, "x", NULL, NULL, NULL, &size));
    EXPECT_EQ(ERROR_KEY_DELETED, RegDeleteValueA(key, "x"));
    EXPECT_EQ(ERROR_KEY_DELETED, RegEnumKeyExA(key, 0, name, &nameSize, NULL, NULL, NULL, NULL));
    EXPECT_EQ(ERROR_KEY_DELETED, RegEnumValueA(key, 0, name, &nameSize, NULL, NULL, NULL, NULL));
    EXPECT_EQ(ERROR_KEY_DELETED, Create("Child", &sub, NULL, key));
    EXPECT_EQ(ERROR_KEY_DELETED, RegOpenKeyExA(key, "", 0, KEY_READ, &sub));
    EXPECT_EQ(ERROR_KEY_DELETED, RegDeleteKeyA(key, ""));
    // A new key of the same name is another key.
    MakeKey("Gone");
    EXPECT_EQ(ERROR_KEY_DELETED, RegSetValueExA(key, "x", 0, REG_SZ, (const BYTE*)"", 1));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
}

TEST_F(Registry, HandleAccessIsChecked) {
    MakeKey("Sub");
    ASSERT_EQ(ERROR_SUCCESS, Set("Value", REG_SZ, Bytes("v", 2)));
    HKEY reader, writer;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(key_, "", 0, KEY_READ, &reader));
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(key_, "", 0, KEY_SET_VALUE, &writer));
    EXPECT_EQ(ERROR_ACCESS_DENIED, Set("Value", REG_SZ, Bytes("w", 2), reader));
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteValueA(reader, "Value"));
    DWORD size = 0;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(reader, "Value", NULL, NULL, NULL, &size));
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegQueryValueExA(writer, "Value", NULL, NULL, NULL, &size));
    char name[16];
    DWORD nameSize = sizeof name;
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegEnumKeyExA(writer, 0, name, &nameSize, NULL, NULL, NULL, NULL));
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegEnumValueA(writer, 0, name, &nameSize, NULL, NULL, NULL, NULL));
    EXPECT_EQ(ERROR_SUCCESS, Set("Value", REG_SZ, Bytes("w", 2), writer));
    // Sub keys are made and deleted under the rights to the key itself, not the handle's.
    HKEY sub;
    ASSERT_EQ(ERROR_SUCCESS, Create("Made", &sub, NULL, reader));
    RegCloseKey(sub);
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(reader, "Made"));
    RegCloseKey(reader);
    RegCloseKey(writer);
}

TEST(RegistryRoots, LocalMachineSoftware) {
    // The kit writes under HKEY_LOCAL_MACHINE\Software (on Windows this needs an administrator).
    HKEY key;
    DWORD disposition = 0;
    DeleteTree(HKEY_LOCAL_MACHINE, "Software\\TevraTest");
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\TevraTest\\Settings", 0, NULL,
                                             REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, NULL, &key, &disposition));
    EXPECT_EQ(REG_CREATED_NEW_KEY, disposition);
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Play", 0, REG_BINARY, (const BYTE*)"\1\0\0\0", 4));
    RegCloseKey(key);
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\TEVRATEST\\SETTINGS", 0, KEY_ALL_ACCESS, &key));
    BYTE data[4] = {0};
    DWORD type = 0, size = sizeof data;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "play", NULL, &type, data, &size));
    EXPECT_EQ(DWORD(REG_BINARY), type);
    EXPECT_EQ(4u, size);
    EXPECT_EQ(1, data[0]);
    RegCloseKey(key);
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\TevraTest\\Settings"));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\TevraTest"));
}

TEST(RegistryRoots, PredefinedKeysOpenAndStay) {
    for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS, HKEY_CURRENT_CONFIG}) {
        HKEY key;
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(root, "", 0, KEY_READ, &key));
        char name[256];
        DWORD size = sizeof name;
        LONG result = RegEnumKeyExA(key, 0, name, &size, NULL, NULL, NULL, NULL);
        EXPECT_TRUE(result == ERROR_SUCCESS || result == ERROR_NO_MORE_ITEMS) << result;
        EXPECT_EQ(ERROR_SUCCESS, RegFlushKey(key));
        EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
        EXPECT_EQ(ERROR_SUCCESS, RegFlushKey(root));
        EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyA(root, ""));
    }
}

TEST(RegistryRoots, UsersHoldsDefaultAndTheCurrentUser) {
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_USERS, ".DEFAULT", 0, KEY_READ, &key));
    RegCloseKey(key);
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyA(HKEY_USERS, ".DEFAULT"));
    // HKEY_CURRENT_USER is one of the keys of HKEY_USERS, under the user's SID.
    const char* path = "Software\\TevraTest\\UsersHoldsDefaultAndTheCurrentUser";
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                             NULL, &key, NULL));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Mark", 0, REG_SZ, (const BYTE*)"here", 5));
    RegCloseKey(key);
    int found = 0;
    std::vector<std::string> users = SubKeys(HKEY_USERS);
    for (const std::string& user : users) {
        std::string full = user + "\\" + path;
        if (RegOpenKeyExA(HKEY_USERS, full.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
        char data[8] = "";
        DWORD size = sizeof data;
        if (RegQueryValueExA(key, "Mark", NULL, NULL, (BYTE*)data, &size) == ERROR_SUCCESS && !strcmp(data, "here"))
            ++found;
        RegCloseKey(key);
    }
    EXPECT_EQ(1, found);
    EXPECT_EQ(ERROR_SUCCESS, DeleteTree(HKEY_CURRENT_USER, path));
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\TevraTest");
}

TEST(RegistryRoots, NoNewKeysDirectlyUnderUsersOrLocalMachine) {
    // Only hives are mounted there. Wine lets anything be made, and the key
    // would then stay in its prefix.
    if (RunningOnWine()) GTEST_SKIP() << "Wine creates keys directly under HKEY_USERS and HKEY_LOCAL_MACHINE";
    HKEY key;
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegCreateKeyExA(HKEY_USERS, "TevraTest", 0, NULL, REG_OPTION_NON_VOLATILE,
                                                   KEY_ALL_ACCESS, NULL, &key, NULL));
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "TevraTest", 0, NULL, REG_OPTION_NON_VOLATILE,
                                                   KEY_ALL_ACCESS, NULL, &key, NULL));
}

TEST(RegistryRoots, ClassesRootIsTheMachinesClasses) {
    const char* ext = ".tevratest";
    DeleteTree(HKEY_CLASSES_ROOT, ext);
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CLASSES_ROOT, ext, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                             NULL, &key, NULL));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, NULL, 0, REG_SZ, (const BYTE*)"TevraFile", 10));
    RegCloseKey(key);
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Classes\\.tevratest", 0, KEY_ALL_ACCESS, &key));
    char data[16] = "";
    DWORD size = sizeof data;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, NULL, NULL, NULL, (BYTE*)data, &size));
    EXPECT_STREQ("TevraFile", data);
    RegCloseKey(key);
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_CLASSES_ROOT, ext));
}

}  // namespace
