#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine_fixture.h"
#include "registry_store.h"

using namespace engine_test;

namespace {

const char kTestKey[] = "Software\\TevraTest\\Store";

class RegistryStoreTest : public testing::Test {
  protected:
    void SetUp() override {
        g_rootKey = NULL;
        g_currentSubKey[0] = '\0';
        DeleteKeyTree(HKEY_CURRENT_USER, "Software\\TevraTest");
    }
    void TearDown() override { DeleteKeyTree(HKEY_CURRENT_USER, "Software\\TevraTest"); }

    void Store(const char* name, DWORD type, const std::string& bytes) {
        HKEY key;
        ASSERT_EQ(ERROR_SUCCESS,
                  RegCreateKeyExA(HKEY_CURRENT_USER, kTestKey, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL));
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                                                static_cast<DWORD>(bytes.size())));
        RegCloseKey(key);
    }
};

TEST_F(RegistryStoreTest, AcceptsOnlyTheFourRoots) {
    for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS}) {
        EXPECT_TRUE(SelectRootKey(root));
        EXPECT_EQ(root, g_rootKey);
    }
    HKEY ordinary;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_CURRENT_USER, kTestKey, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &ordinary, NULL));
    for (HKEY refused : {HKEY_CURRENT_CONFIG, ordinary, static_cast<HKEY>(NULL)}) {
        EXPECT_FALSE(SelectRootKey(refused));
        EXPECT_EQ(HKEY_USERS, g_rootKey);
    }
    RegCloseKey(ordinary);
}

TEST_F(RegistryStoreTest, NothingWorksBeforeARootIsSelected) {
    char text[REGISTRY_STRING_SIZE] = "x";
    int number = 1;
    EXPECT_FALSE(CreateCurrentKey(kTestKey));
    EXPECT_FALSE(ExchangeStringValue("Name", text, false));
    EXPECT_FALSE(ExchangeBinaryValue("Number", &number, false));
    EXPECT_STREQ("", g_currentSubKey);
}

TEST_F(RegistryStoreTest, WritesAndReadsBothKindsOnTheCurrentKey) {
    ASSERT_TRUE(SelectRootKey(HKEY_CURRENT_USER));
    ASSERT_TRUE(CreateCurrentKey(kTestKey));
    EXPECT_STREQ(kTestKey, g_currentSubKey);

    char text[REGISTRY_STRING_SIZE] = "";
    EXPECT_TRUE(ExchangeStringValue("Empty", text, false));
    RegValue empty = QueryValue(HKEY_CURRENT_USER, kTestKey, "Empty");
    EXPECT_EQ(DWORD(REG_SZ), empty.type);
    EXPECT_EQ(std::string(1, '\0'), empty.bytes);

    int number = 0x01020304;
    EXPECT_TRUE(ExchangeBinaryValue("Number", &number, false));
    RegValue binary = QueryValue(HKEY_CURRENT_USER, kTestKey, "Number");
    EXPECT_EQ(DWORD(REG_BINARY), binary.type);
    EXPECT_EQ(std::string("\x04\x03\x02\x01", 4), binary.bytes);

    int readBack = 0;
    EXPECT_TRUE(ExchangeBinaryValue("Number", &readBack, true));
    EXPECT_EQ(number, readBack);
    EXPECT_FALSE(ExchangeBinaryValue("Missing", &readBack, true));
}

TEST_F(RegistryStoreTest, BinaryReadsTakeAtMostFourBytes) {
    ASSERT_TRUE(SelectRootKey(HKEY_CURRENT_USER));
    ASSERT_TRUE(CreateCurrentKey(kTestKey));
    Store("Long", REG_BINARY, std::string("\x01\x02\x03\x04\x05\x06", 6));
    Store("Short", REG_BINARY, std::string("\x07\x08", 2));
    unsigned char data[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_FALSE(ExchangeBinaryValue("Long", data, true));
    EXPECT_TRUE(ExchangeBinaryValue("Short", data, true));
    EXPECT_EQ(0x07, data[0]);
    EXPECT_EQ(0x08, data[1]);
    EXPECT_EQ(0xAA, data[2]);
}

TEST_F(RegistryStoreTest, StringReadsFitTheBufferAndEndWithAZero) {
    ASSERT_TRUE(SelectRootKey(HKEY_CURRENT_USER));
    ASSERT_TRUE(CreateCurrentKey(kTestKey));
    const std::string fits(254, 'f');
    const std::string tooLong(255, 'l');
    Store("Fits", REG_SZ, fits + '\0');
    Store("TooLong", REG_SZ, tooLong + '\0');
    Store("NoZero", REG_SZ, "abc");
    Store("FullNoZero", REG_SZ, std::string(255, 'z'));

    char text[REGISTRY_STRING_SIZE + 1];
    text[REGISTRY_STRING_SIZE] = 'G';  // guard: the store never writes past 255 bytes
    EXPECT_TRUE(ExchangeStringValue("Fits", text, true));
    EXPECT_EQ(fits, text);
    EXPECT_FALSE(ExchangeStringValue("TooLong", text, true));
    EXPECT_LT(strlen(text), size_t(REGISTRY_STRING_SIZE));
    memset(text, 'x', REGISTRY_STRING_SIZE);
    EXPECT_TRUE(ExchangeStringValue("NoZero", text, true));
    EXPECT_STREQ("abc", text);
    EXPECT_FALSE(ExchangeStringValue("FullNoZero", text, true));
    EXPECT_LT(strlen(text), size_t(REGISTRY_STRING_SIZE));
    EXPECT_EQ('G', text[REGISTRY_STRING_SIZE]);
}

TEST_F(RegistryStoreTest, ValuesGoToTheRootBeforeAnyKeyIsCreated) {
    ASSERT_TRUE(SelectRootKey(HKEY_CURRENT_USER));
    char text[REGISTRY_STRING_SIZE] = "on the root";
    ASSERT_TRUE(ExchangeStringValue("TevraTestRootValue", text, false));
    RegValue value = QueryValue(HKEY_CURRENT_USER, "", "TevraTestRootValue");
    EXPECT_EQ(std::string("on the root") + '\0', value.bytes);
    HKEY root;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, NULL, 0, KEY_ALL_ACCESS, &root));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteValueA(root, "TevraTestRootValue"));
    RegCloseKey(root);
}

TEST_F(RegistryStoreTest, AFailedCreateKeepsTheCurrentKey) {
    ASSERT_TRUE(SelectRootKey(HKEY_CURRENT_USER));
    ASSERT_TRUE(CreateCurrentKey(kTestKey));
    std::string tooLong = std::string(kTestKey) + "\\" + std::string(259 - strlen(kTestKey), 'k');
    ASSERT_EQ(260u, tooLong.size());
    EXPECT_FALSE(CreateCurrentKey(tooLong.c_str()));
    EXPECT_STREQ(kTestKey, g_currentSubKey);

    std::string longest = tooLong.substr(0, 259);
    EXPECT_TRUE(CreateCurrentKey(longest.c_str()));
    EXPECT_STREQ(longest.c_str(), g_currentSubKey);
    char text[REGISTRY_STRING_SIZE] = "deep";
    EXPECT_TRUE(ExchangeStringValue("Deep", text, false));
    EXPECT_EQ(std::string("deep") + '\0', QueryValue(HKEY_CURRENT_USER, longest.c_str(), "Deep").bytes);
}

}  // namespace
