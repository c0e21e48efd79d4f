#include "list_reader.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

struct Memory {
    const std::string* text;
    size_t position;
};

int ReadMemoryByte(void* source) {
    auto* memory = static_cast<Memory*>(source);
    if (memory->position >= memory->text->size()) return -1;
    return static_cast<unsigned char>((*memory->text)[memory->position++]);
}

struct Reading {
    bool readable;
    int count;
    std::vector<std::string> names;  // the first `reads` names
};

Reading Read(const std::string& text, int reads) {
    Memory memory{&text, 0};
    ListStream stream;
    OpenListStream(&stream, ReadMemoryByte, &memory);
    Reading reading;
    reading.count = ReadListCount(&stream, &reading.readable);
    for (int i = 0; i < reads; i++) {
        char name[LIST_NAME_SIZE];
        ReadListName(&stream, name);
        reading.names.push_back(name);
    }
    return reading;
}

struct Case {
    const char* what;
    std::string text;
    bool readable;
    int count;
    std::vector<std::string> names;
};

const std::string k127(127, 'a');
const std::string k200 = std::string(127, 'b') + std::string(73, 'c');

const Case kCases[] = {
    {"two names after the count line", "2\nGlass.tvr\nRed.tvr\n", true, 2, {"", "Glass.tvr", "Red.tvr"}},
    {"a name right after the count", "1Glass.tvr\nRed.tvr\n", true, 1, {"Glass.tvr", "Red.tvr"}},
    {"zero", "0\n", true, 0, {""}},
    {"negative", "-3\nGlass.tvr\n", true, -3, {"", "Glass.tvr"}},
    {"leading zero is octal", "010\n", true, 8, {""}},
    {"octal stops at 8 and 9", "018\n", true, 1, {"8"}},
    {"zero alone before a name", "0Glass.tvr", true, 0, {"Glass.tvr"}},
    {"hexadecimal", "0x12\n", true, 18, {""}},
    {"hexadecimal upper case", "0XfF\n", true, 255, {""}},
    {"0x without a digit is no number", "0xg\n", false, 0, {}},
    {"plus sign", "+2\nA\nB\n", true, 2, {"", "A", "B"}},
    {"sign only first", "+-2\n", false, 0, {}},
    {"sign alone", "-\n", false, 0, {}},
    {"blank after the sign", "- 2\n", false, 0, {}},
    {"leading white space and empty lines", " \t\r\n\n  3\n", true, 3, {""}},
    {"a letter first", "Glass.tvr\n", false, 0, {}},
    {"empty file", "", false, 0, {}},
    {"only white space", " \n\r\n\t", false, 0, {}},
    {"saturates high", "99999999999\n", true, INT_MAX, {""}},
    {"saturates low", "-99999999999\n", true, INT_MIN, {""}},
    {"largest", "2147483647\n", true, INT_MAX, {""}},
    {"smallest", "-2147483648\n", true, INT_MIN, {""}},
    {"hexadecimal saturates", "0x80000000\n", true, INT_MAX, {""}},
    {"fifteen characters at most", "1234567890123456\n", true, INT_MAX, {"6"}},
    {"the width counts sign and prefix", "-0x0000000000001\n", true, 0, {"1"}},
    {"short of its count", "4\nA\nB\n", true, 4, {"", "A", "B", "", ""}},
    {"CR LF ends a line", "2\r\nA\r\nB\r\n", true, 2, {"", "A", "B"}},
    {"a lone CR stays in the line", "2\nA\rB\nC\n", true, 2, {"", "A\rB", "C"}},
    {"CR CR LF", "1\nA\r\r\n", true, 1, {"", "A\r"}},
    {"a CR at the end stays", "1\nA\r", true, 1, {"", "A\r"}},
    {"Ctrl-Z ends the file", "2\nA\x1a\nB\n", true, 2, {"", "A", ""}},
    {"Ctrl-Z before the count",
     "\x1a"
     "2\n",
     false,
     0,
     {}},
    {"a 127-character line", "2\n" + k127 + "\nB\n", true, 2, {"", k127, ""}},
    {"a 200-character line", "2\n" + k200 + "\n", true, 2, {"", k200.substr(0, 127), k200.substr(127)}},
    {"blanks are kept", "1\n  Glass.tvr \n", true, 1, {"", "  Glass.tvr "}},
};

TEST(ListReader, Cases) {
    for (const Case& c : kCases) {
        Reading reading = Read(c.text, static_cast<int>(c.names.size()));
        EXPECT_EQ(c.readable, reading.readable) << c.what;
        EXPECT_EQ(c.count, reading.count) << c.what;
        EXPECT_EQ(c.names, reading.names) << c.what;
    }
}

TEST(ListReader, ReadsPastTheEndStayEmpty) {
    Reading reading = Read("1\nA", 5);
    EXPECT_EQ((std::vector<std::string>{"", "A", "", "", ""}), reading.names);
}

}  // namespace
