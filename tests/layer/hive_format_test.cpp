// The hive file's text: exactly what is written, and what is read back.
#include <windows.h>

#include <gtest/gtest.h>

#include "file_bytes.h"

#include "advapi32/hive.h"
#include "advapi32/names.h"
#include "machine/root.h"

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace reg = win32::advapi32;

namespace {

// The size is given by hand so that zeros can be part of the data. Bytes("def", 4) takes in the
// literal's own terminating zero, Bytes("ab", 2) leaves it out.
std::vector<BYTE> Bytes(const char* data, size_t size) {
    return std::vector<BYTE>(data, data + size);
}

// A file of the machine root, made first so that the machine is complete.
std::string RootFile(const char* name) {
    // Gives the empty string, with a failure recorded, when there is no root.
    auto root = win32::machine::Root();
    EXPECT_TRUE(root);
    return root ? (*root / name).string() : std::string();
}

// The cast to unsigned char matters: tolower is undefined for the negative values a plain char may
// have above 0x7F.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Compares two trees key by key, including the order of values and sub keys. The size checks are
// ASSERTs because the loops index both sides. An ASSERT ends only the current level, so sibling
// keys are still compared. path shows where in the tree a difference is.
void ExpectSameTree(const reg::Key& a, const reg::Key& b, const std::string& path = "") {
    EXPECT_EQ(a.name, b.name) << path;
    ASSERT_EQ(a.values.size(), b.values.size()) << path;
    for (size_t i = 0; i < a.values.size(); ++i) {
        EXPECT_EQ(a.values[i].name, b.values[i].name) << path;
        EXPECT_EQ(a.values[i].type, b.values[i].type) << path << " " << a.values[i].name;
        EXPECT_EQ(a.values[i].data, b.values[i].data) << path << " " << a.values[i].name;
    }
    ASSERT_EQ(a.subkeys.size(), b.subkeys.size()) << path;
    for (size_t i = 0; i < a.subkeys.size(); ++i)
        ExpectSameTree(*a.subkeys[i], *b.subkeys[i], path + "\\" + a.subkeys[i]->name);
}

TEST(HiveFormat, WritesEveryTypeAsRegeditDoesAndReadsItBack) {
    reg::Key root;
    // Ensure returns the key and makes it if it is missing; the later calls for "Software" reach
    // this same key.
    reg::Key& settings = root.Ensure("Software").Ensure("Tevra").Ensure("Settings");
    settings.SetValue("Song", REG_SZ, Bytes("C:\\WINDOWS\\x", 13));
    // Quotes and backslashes are escaped in names just as in text. The data is a lone zero, the
    // empty string, and is written as \"\".
    settings.SetValue("Say \"hi\"\\now", REG_SZ, Bytes("", 1));
    // The value without a name is written as @.
    settings.SetValue("", REG_SZ, Bytes("def", 4));
    settings.SetValue("SpinRate", REG_BINARY, Bytes("\x0a\0\0\0", 4));
    // The same four bytes as SpinRate, but as a DWORD they become one little-endian number,
    // 0000000a.
    settings.SetValue("Count", REG_DWORD, Bytes("\x0a\0\0\0", 4));
    // Two bytes are no whole DWORD, so the value is written as hex(4) with its bytes kept.
    settings.SetValue("Short", REG_DWORD, Bytes("\x01\x02", 2));
    // Memory holds one byte a character, the file UTF-16: the four bytes of "%A%" and its zero
    // become eight.
    settings.SetValue("Path", REG_EXPAND_SZ, Bytes("%A%", 4));
    // Five bytes, with the literal's own zero closing the list, become ten in the file.
    settings.SetValue("List", REG_MULTI_SZ, Bytes("a\0b\0", 5));
    settings.SetValue("Nothing", REG_NONE, {});
    // Quoted text stands for a string with its terminating zero. This one has none, so it needs
    // hex(1) to come back at the same length.
    settings.SetValue("NoZero", REG_SZ, Bytes("ab", 2));
    // A line break inside quotes would split the line, so this string goes out as hex(1) too.
    settings.SetValue("Lines", REG_SZ, Bytes("a\r\nb", 5));
    // Quoted text keeps the byte 0x80 as it is. In the hex(2) value below, the same byte is
    // converted to the euro sign's UTF-16 unit 20AC and written low byte first, ac,20.
    settings.SetValue("Euro", REG_SZ, Bytes("\x80", 2));
    settings.SetValue("EuroPath", REG_EXPAND_SZ, Bytes("\x80\xe9", 3));
    settings.SetValue("Big", REG_QWORD, Bytes("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
    settings.Ensure("Zed");
    // Made in the order Beta, alpha but written alpha, Beta: sub keys are sorted without regard to
    // case, where plain byte order would put 'B' first. Values stay in the order they were set.
    root.Ensure("Software").Ensure("Beta");
    root.Ensure("Software").Ensure("alpha");

    const std::string expected =
        "Windows Registry Editor Version 5.00\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\Software]\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\Software\\alpha]\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Beta]\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Tevra]\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Tevra\\Settings]\n"
        "\"Song\"=\"C:\\\\WINDOWS\\\\x\"\n"
        "\"Say \\\"hi\\\"\\\\now\"=\"\"\n"
        "@=\"def\"\n"
        "\"SpinRate\"=hex:0a,00,00,00\n"
        "\"Count\"=dword:0000000a\n"
        "\"Short\"=hex(4):01,02\n"
        "\"Path\"=hex(2):25,00,41,00,25,00,00,00\n"
        "\"List\"=hex(7):61,00,00,00,62,00,00,00,00,00\n"
        "\"Nothing\"=hex(0):\n"
        "\"NoZero\"=hex(1):61,00,62,00\n"
        "\"Lines\"=hex(1):61,00,0d,00,0a,00,62,00,00,00\n"
        "\"Euro\"=\"\x80\"\n"
        "\"EuroPath\"=hex(2):ac,20,e9,00,00,00\n"
        "\"Big\"=hex(b):01,02,03,04,05,06,07,08\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Tevra\\Settings\\Zed]\n"
        "\n";
    std::string text = reg::SerializeHive(root, "HKEY_LOCAL_MACHINE");
    EXPECT_EQ(expected, text);

    reg::Key parsed;
    // ParseHive returns an error or nothing, so false is success.
    ASSERT_FALSE(reg::ParseHive(text, "HKEY_LOCAL_MACHINE", parsed));
    ExpectSameTree(root, parsed);
    // Writing the parsed tree again must give the same text, so repeated saves do not change a
    // hive.
    EXPECT_EQ(text, reg::SerializeHive(parsed, "HKEY_LOCAL_MACHINE"));
}

TEST(HiveFormat, EveryByteSurvivesInEveryStringType) {
    std::vector<BYTE> all;
    // 1 to 255; zero is left out here and added once at the end of the \"terminated\" copy.
    for (int i = 1; i < 256; ++i) all.push_back(static_cast<BYTE>(i));
    reg::Key root;
    reg::Key& key = root.Ensure("Bytes");
    // The last number is none of the named REG_ types; such a type must keep its number and its
    // bytes as well. Each type is stored with and without the closing zero, ten values in all.
    for (DWORD type :
         {DWORD(REG_SZ), DWORD(REG_EXPAND_SZ), DWORD(REG_MULTI_SZ), DWORD(REG_BINARY), DWORD(0x12345678)}) {
        key.SetValue("plain " + std::to_string(type), type, all);
        std::vector<BYTE> terminated = all;
        terminated.push_back(0);
        key.SetValue("terminated " + std::to_string(type), type, terminated);
    }
    std::string text = reg::SerializeHive(root, "HKEY_CURRENT_USER");
    // Wrapped as regedit wraps: no line much longer than 80 characters.
    std::istringstream lines(text);
    // The limit covers the whole line as it stands in the file, including the name, the indent and
    // the closing backslash of a continued line.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
    reg::Key parsed;
    ASSERT_FALSE(reg::ParseHive(text, "HKEY_CURRENT_USER", parsed));
    ExpectSameTree(root, parsed);
}

TEST(HiveFormat, ReadsRegeditTextWithCrlfAndContinuations) {
    const std::string text =
        "Windows Registry Editor Version 5.00\r\n"
        "\r\n"
        "; exported by hand\r\n"
        "[HKEY_USERS\\.DEFAULT\\Software\\Tevra]\r\n"
        "\"Data\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\r\n"
        "  16,17,18\r\n"
        "\"Text\"=\"a \\\"b\\\" \\\\ c\"\r\n"
        "@=dword:FFFFFFFF\r\n"
        "\"Empty\"=hex:\r\n"
        "\r\n"
        "[hkey_users\\.default\\SOFTWARE\\tevra\\Sub]\r\n"
        "\"Exp\" = HEX(2):25,00,41,00,\\\r\n"
        "    25,00,00,00\r\n"
        "\r\n"
        "[HKEY_USERS\\.DEFAULT\\Software\\Tevra]\r\n"
        "\"TEXT\"=\"again\"\r\n";
    reg::Key root;
    auto error = reg::ParseHive(text, "HKEY_USERS\\.DEFAULT", root);
    ASSERT_FALSE(error) << error->line << ": " << error->message;
    // The second header spells the path in other cases, yet it must join the tree already there.
    // The first spelling seen is the one kept.
    ASSERT_EQ(1u, root.subkeys.size());
    EXPECT_EQ("Software", root.subkeys[0]->name);
    reg::Key* tevra = root.Find("software")->Find("TEVRA");
    ASSERT_TRUE(tevra);
    // Data, Text, the unnamed value and Empty. \"TEXT\" in the repeated block replaces \"Text\"
    // instead of adding a fifth.
    ASSERT_EQ(4u, tevra->values.size());
    std::vector<BYTE> counting;
    // The first line holds 00 to 15 in hex, 22 bytes, and the continued line adds 16, 17 and 18,
    // so 25 bytes count up without a gap at the join.
    for (int i = 0; i <= 0x18; ++i) counting.push_back(static_cast<BYTE>(i));
    EXPECT_EQ(counting, tevra->FindValue("Data")->data);
    // The replaced value stays in second place under its old spelling and takes only the new data.
    EXPECT_EQ("Text", tevra->values[1].name);
    EXPECT_EQ(Bytes("again", 6), tevra->values[1].data);
    EXPECT_EQ(DWORD(REG_DWORD), tevra->FindValue("")->type);
    EXPECT_EQ(Bytes("\xff\xff\xff\xff", 4), tevra->FindValue("")->data);
    EXPECT_TRUE(tevra->FindValue("Empty")->data.empty());
    // Blanks around the equals sign, HEX in capitals and a deeper indent are accepted. The eight
    // UTF-16 bytes come back as the four bytes of \"%A%\" with its zero.
    reg::RegValue* exp = tevra->Find("Sub")->FindValue("Exp");
    ASSERT_TRUE(exp);
    EXPECT_EQ(DWORD(REG_EXPAND_SZ), exp->type);
    EXPECT_EQ(Bytes("%A%", 4), exp->data);
}

TEST(HiveFormat, ErrorsNameTheLine) {
    const std::string head = "Windows Registry Editor Version 5.00\n\n";
    struct Case {
        std::string text;
        int line;
    } cases[] = {
        {"", 1},
        {"REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software]\n", 1},
        {"\xff\xfeW\0i\0", 1},
        {head + "\"v\"=\"x\"\n", 3},
        {head + "[HKEY_LOCAL_MACHINE\\Software\n", 3},
        {head + "[HKEY_LOCAL_MACHINE\\Software]\n\"v\"=\"open\n", 4},
        {head + "[HKEY_LOCAL_MACHINE\\Software]\n\"v\"=\"x\" y\n", 4},
        {head + "[HKEY_LOCAL_MACHINE\\Software]\n\"v\" \"x\"\n", 4},
        {head + "[HKEY_LOCAL_MACHINE\\Software]\n\"v\"=dword:1234567890\n", 4},
        {head + "[HKEY_LOCAL_MACHINE\\Software]\n\"v\"=hex:01,0g\n", 4},
        {head + "[HKEY_LOCAL_MACHINE\\Software]\n\"v\"=hex(2):41\n", 4},
        {head + "[HKEY_LOCAL_MACHINE\\Software]\n\"v\"=str:x\n", 4},
        {head + "[HKEY_LOCAL_MACHINE\\Software]\n\n\"v\"=hex:01,\\\n", 5},
        {head + "[HKEY_LOCAL_MACHINE\\Software]\n\"v\"=-\n", 4},
        {head + "[-HKEY_LOCAL_MACHINE\\Software]\n", 3},
        {head + "[HKEY_LOCAL_MACHINE\\Software]\n\n[HKEY_CURRENT_USER\\Software]\n", 5},
        {head + "[HKEY_LOCAL_MACHINE\\Software\\\\Tevra]\n", 3},
        {head + "[HKEY_LOCAL_MACHINEX\\Software]\n", 3},
        {head + "[HKEY_LOCAL_MACHINE\\Software]\ngarbage\n", 4},
        // Cut short: the layer ends every hive with a line break.
        {head + "[HKEY_LOCAL_MACHINE\\Software]\n\"v\"=hex:01,02", 4},
        {head + "[HKEY_LOCAL_MACHINE\\Software]\n\"v\"=dword:0000", 4},
        {head + "[HKEY_LOCAL_MACHINE\\Software]\n\"v\"=\"x\"\n\n[HKEY_LOCAL_MACHINE\\Software\\Tevra]", 6},
    };
    // Besides broken syntax, the cases cover forms regedit knows but a hive may not hold, such as
    // deleting a value with =- or a key with [-. A root must match as a whole name:
    // HKEY_LOCAL_MACHINEX is refused although it begins with the right one. One byte in hex(2) is
    // half a UTF-16 unit and is refused as well.
    for (const Case& c : cases) {
        reg::Key root;
        auto error = reg::ParseHive(c.text, "HKEY_LOCAL_MACHINE", root);
        ASSERT_TRUE(error) << c.text;
        EXPECT_EQ(c.line, error->line) << c.text;
        EXPECT_FALSE(error->message.empty());
    }
}

// Repeats a name with backslashes between, so Chain(\"k\", 3) is k\k\k.
std::string Chain(const std::string& name, size_t levels) {
    std::string path;
    for (size_t i = 0; i < levels; ++i) path += (i ? "\\" : "") + name;
    return path;
}

// Windows keeps keys to 255 characters a name and 512 levels below the
// predefined key; a hive with a key beyond either is corrupt.
TEST(HiveFormat, KeysBeyondTheLimitsOfWindowsAreCorrupt) {
    const std::string head = "Windows Registry Editor Version 5.00\n\n";
    struct Case {
        const char* root;
        std::string path;
        // Whether the path keeps within both limits. Under HKEY_USERS the .DEFAULT key already
        // uses up one level, so 511 more fit there and 512 do not.
        bool fits;
    } cases[] = {
        {"HKEY_LOCAL_MACHINE", Chain("k", 512), true},
        {"HKEY_LOCAL_MACHINE", Chain("k", 513), false},
        {"HKEY_LOCAL_MACHINE", Chain("k", 100000), false},
        {"HKEY_USERS\\.DEFAULT", Chain("k", 511), true},
        {"HKEY_USERS\\.DEFAULT", Chain("k", 512), false},
        {"HKEY_LOCAL_MACHINE", "Software\\" + std::string(255, 'n'), true},
        {"HKEY_LOCAL_MACHINE", "Software\\" + std::string(256, 'n'), false},
        {"HKEY_LOCAL_MACHINE", std::string(2000, 'n') + "\\x", false},
    };
    for (const Case& c : cases) {
        std::string text = head + "[" + c.root + "\\Software]\n\"v\"=\"x\"\n\n[" + c.root + "\\" + c.path + "]\n";
        reg::Key root;
        auto error = reg::ParseHive(text, c.root, root);
        SCOPED_TRACE(std::string(c.root) + " " + std::to_string(c.path.size()));
        if (!c.fits) {
            ASSERT_TRUE(error);
            EXPECT_EQ(6, error->line);
            continue;
        }
        ASSERT_FALSE(error) << error->message;
        // The deepest hive there may be is written and read back.
        std::string written = reg::SerializeHive(root, c.root);
        reg::Key again;
        ASSERT_FALSE(reg::ParseHive(written, c.root, again));
        EXPECT_EQ(written, reg::SerializeHive(again, c.root));
        // Finding the header shows that the deep key was really kept; two texts that both lacked
        // it would be equal too.
        EXPECT_NE(std::string::npos, written.find("[" + std::string(c.root) + "\\" + c.path + "]\n"));
    }
}

// A hive is read in time that grows with its text, not faster: keys with
// many sub keys and values, and keys that come back in many blocks, in any
// order.
TEST(HiveFormat, ManyKeysAndValuesInAnyOrderReadAsOneTree) {
    std::string text = "Windows Registry Editor Version 5.00\n\n";
    const int kKeys = 20000;
    // Counts down from 19999 to 0, so the keys arrive far from their sorted order, and the block
    // for Many itself comes back 20,000 times in between.
    for (int i = kKeys; i-- > 0;) {
        text += "[HKEY_CURRENT_USER\\Many\\K" + std::to_string(i) + "]\n";
        text += "\"V" + std::to_string(i) + "\"=dword:00000001\n\n";
        text +=
            "[HKEY_CURRENT_USER\\Many]\n\"v" + std::to_string(i % 1000) + "\"=dword:" + std::to_string(i % 10) + "\n\n";
    }
    reg::Key root;
    auto error = reg::ParseHive(text, "HKEY_CURRENT_USER", root);
    ASSERT_FALSE(error) << error->line << ": " << error->message;
    reg::Key* many = root.Find("many");
    ASSERT_TRUE(many);
    // The repeated blocks must all have gone into one key, with each numbered sub key present.
    ASSERT_EQ(size_t(kKeys), many->subkeys.size());
    // Strictly less than, so the sub keys are sorted and no name occurs twice. The order is that
    // of the names, not the numbers: K10 comes before K2.
    for (size_t i = 1; i < many->subkeys.size(); ++i)
        ASSERT_LT(reg::CompareNames(many->subkeys[i - 1]->name, many->subkeys[i]->name), 0);
    // The names repeat after 1000, so the 20,000 value lines leave 1000 values. The first line
    // read has i = 19999, and 19999 % 1000 = 999 makes v999 the first.
    ASSERT_EQ(1000u, many->values.size());
    // First seen first; the last line of a name wins.
    EXPECT_EQ("v999", many->values[0].name);
    // The file gives a single digit, dword:1, which fills a whole DWORD, lowest byte first.
    EXPECT_EQ(Bytes("\x01\0\0\0", 4), many->FindValue("v1")->data);
    EXPECT_EQ(Bytes("\x00\0\0\0", 4), many->FindValue("v0")->data);
    // Found through a lower-case name although the file says K123.
    ASSERT_TRUE(many->Find("k123"));
    EXPECT_EQ("V123", many->Find("k123")->values[0].name);
}

TEST(HiveFormat, StringBytesFromTheFileReachTheCallerExactly) {
    // A string without its terminating zero, as another program may store it.
    WriteFile(RootFile("system.reg"),
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Tevra]\n"
              "\"NoZero\"=hex(1):61,00,62,00\n");
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Tevra", 0, KEY_ALL_ACCESS, &key));
    // The 0xCC bytes show how far the call writes: after the two bytes of \"ab\" the third must
    // still be 0xCC, so no zero was added, and the size returned must be 2.
    BYTE data[8] = {0xCC, 0xCC, 0xCC, 0xCC};
    DWORD type = 0, size = sizeof data;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "NoZero", NULL, &type, data, &size));
    EXPECT_EQ(DWORD(REG_SZ), type);
    EXPECT_EQ(2u, size);
    EXPECT_EQ(Bytes("ab\xCC", 3), std::vector<BYTE>(data, data + 3));
    // A later save keeps them as they were.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Other", 0, REG_DWORD, (const BYTE*)"\1\0\0\0", 4));
    RegCloseKey(key);
    // The search text starts and ends with a line break, so the line must stand whole: still
    // hex(1) and not turned into quoted text, which would give it a terminating zero.
    EXPECT_NE(std::string::npos, ReadFile(RootFile("system.reg")).find("\n\"NoZero\"=hex(1):61,00,62,00\n"));
}

TEST(HiveFormat, EachPredefinedKeyWritesItsFile) {
    struct Case {
        HKEY root;
        const char* file;
        // The key's line in the file. It names the place where the key is stored, which for
        // HKEY_CLASSES_ROOT and HKEY_CURRENT_CONFIG is a path below HKEY_LOCAL_MACHINE.
        const char* header;
    } cases[] = {
        {HKEY_LOCAL_MACHINE, "system.reg", "[HKEY_LOCAL_MACHINE\\Software\\T]"},
        {HKEY_CURRENT_USER, "user.reg", "[HKEY_CURRENT_USER\\Software\\T]"},
        {HKEY_CLASSES_ROOT, "system.reg", "[HKEY_LOCAL_MACHINE\\Software\\Classes\\Software\\T]"},
        {HKEY_CURRENT_CONFIG, "system.reg",
         "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\T]"},
        {HKEY_USERS, "userdef.reg", "[HKEY_USERS\\.DEFAULT\\Software\\T]"},
        {HKEY_USERS, "user.reg", "[HKEY_CURRENT_USER\\Software\\T2]"},
    };
    for (const Case& c : cases) {
        // HKEY_USERS leads to two files: its .DEFAULT key is kept in userdef.reg, the key named by
        // the user's SID in user.reg. The file expected therefore picks the sub key; the other
        // roots share one path.
        const char* sub = c.root != HKEY_USERS                ? "Software\\T"
                          : std::string(c.file) == "user.reg" ? "S-1-5-21-0-0-0-1000\\Software\\T2"
                                                              : ".DEFAULT\\Software\\T";
        HKEY key;
        ASSERT_EQ(ERROR_SUCCESS,
                  RegCreateKeyExA(c.root, sub, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, NULL, &key, NULL));
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Where", 0, REG_SZ, (const BYTE*)"here", 5));
        // Forces the save, because the file is read directly right after.
        ASSERT_EQ(ERROR_SUCCESS, RegFlushKey(key));
        RegCloseKey(key);
        // The machine starts with some of these keys, spelled as on Windows.
        std::string text = Lower(ReadFile(RootFile(c.file)));
        // Both sides are in lower case, since a key that already existed keeps its own spelling.
        // The value must follow its header at once, so it is known to belong to this key.
        EXPECT_NE(std::string::npos, text.find(Lower(std::string("\n") + c.header + "\n\"Where\"=\"here\"\n")))
            << c.header << "\n"
            << text;
    }
    // HKEY_CURRENT_USER and the user's key in HKEY_USERS are one key.
    HKEY key;
    // T2 was made only through HKEY_USERS, so opening it from here proves that both paths lead to
    // the same key.
    EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\T2", 0, KEY_READ, &key));
    RegCloseKey(key);
}

}  // namespace
