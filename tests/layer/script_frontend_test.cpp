// WIN32_UI=script:FILE drives a program through real input: its sections,
// its actions, and the stops with exit code 3 and one message.
#include "ui_run.h"

#include <sys/stat.h>

#include <algorithm>

using ui_run::Outcome;

namespace {

class ScriptFrontend : public ui_run::Scratch {
  protected:
    bool Traced(const std::string& line) const {
        auto trace = Trace();
        return std::find(trace.begin(), trace.end(), line) != trace.end();
    }
};

const std::string kHello = R"({"event":"text","id":100,"text":"Hello"})";

}  // namespace

TEST_F(ScriptFrontend, AProgramReadsItsOwnSection) {
    // The section names the program without case, with or without ".exe".
    for (const char* header : {"[ui_program]", "[UI_PROGRAM.EXE]"}) {
        Outcome run =
            RunScript(std::string("[other]\nclick Quit\n") + header + "\nclick Greet\nclick Quit\n[x]\nclose\n");
        EXPECT_EQ(7, run.code) << header << run.err;
        EXPECT_TRUE(Traced(kHello)) << header;
    }
}

TEST_F(ScriptFrontend, WithoutItsSectionTheLinesBeforeTheFirstCount) {
    Outcome run = RunScript("# greets, then quits\nclick Greet\n\nclick Quit\n[other]\nclose\n");
    EXPECT_EQ(7, run.code) << run.err;
    EXPECT_TRUE(Traced(kHello));
}

TEST_F(ScriptFrontend, AnswersMessageBoxesClicksByIdAndCloses) {
    Outcome run = RunScript("click Ask\nanswer No\nclick #202\nanswer yes\nclick #201\nclose\n");
    // Closing destroys the window, whose WM_DESTROY quits with 0.
    EXPECT_EQ(0, run.code) << run.err;
    EXPECT_TRUE(Traced(R"({"event":"messagebox","caption":"Question","text":"Really?","type":36,"answer":"No"})"));
    EXPECT_TRUE(Traced(R"({"event":"messagebox","caption":"Question","text":"Really?","type":36,"answer":"Yes"})"));
    EXPECT_TRUE(Traced(R"({"event":"text","id":100,"text":"Yes"})"));
    EXPECT_TRUE(Traced(kHello));
}

TEST_F(ScriptFrontend, ADisabledButtonTakesNoClick) {
    Outcome run = RunScript("click Disable\nclick Greet\nclick Quit\n");
    EXPECT_EQ(7, run.code) << run.err;
    EXPECT_TRUE(Traced(R"({"event":"enable","text":"Greet","enabled":false})"));
    EXPECT_FALSE(Traced(kHello));
}

TEST_F(ScriptFrontend, WhatDoesNotFitTheScreenStopsTheProgram) {
    struct Case {
        std::string script;
        int line;
        const char* says;
    };
    using namespace std::string_literals;
    const Case cases[] = {
        {"click Nothing\n", 1, "no button Nothing"},
        // A NUL byte is no end of the line, but makes it no script line.
        {"click Quit\0garbage\n"s, 1, "holds a NUL byte"},
        {"click Ask\nanswer Yes\0No\n"s, 2, "holds a NUL byte"},
        {"# a comment\0\nclick Quit\n"s, 1, "holds a NUL byte"},
        // 2^32 + 204 is no Quit (#204).
        {"click #4294967500\n", 1, "no button #4294967500"},
        {"click #99999999999999999999999999\n", 1, "no button #99999999999999999999999999"},
        // CR, LF and CRLF each end one line.
        {"\r\n\rfrobnicate now\r", 3, "is not an action"},
        {"screenshot /dev/full\n", 1, "cannot write the screenshot /dev/full"},
        {"click Greet\nanswer OK\n", 2, "no message box is open"},
        {"click Ask\nclick Greet\n", 2, "is open: answer it first"},
        {"click Ask\nanswer Maybe\n", 2, "has no button Maybe"},
        {"\n\nfrobnicate now\n", 3, "is not an action"},
        {"click Greet\n", 1, "the script ends here"},
        {"# nothing to do\n", 1, "the script ends here"},
        {"[ui_program]\nclick Greet\n\n[other]\nclick Quit\n", 3, "the script ends here"},
    };
    for (const Case& c : cases) {
        Outcome run = RunScript(c.script);
        EXPECT_EQ(3, run.code) << c.script;
        // One message, naming the script and the line.
        EXPECT_EQ(1, std::count(run.err.begin(), run.err.end(), '\n')) << run.err;
        EXPECT_NE(std::string::npos, run.err.find(Path("script.txt") + ", line " + std::to_string(c.line) + ":"))
            << c.script << run.err;
        EXPECT_NE(std::string::npos, run.err.find(c.says)) << c.script << run.err;
        auto trace = Trace();
        ASSERT_FALSE(trace.empty());
        EXPECT_EQ(R"({"event":"exit","code":3})", trace.back()) << c.script;
    }
}

// As Notepad writes them: a byte order mark first, and any of the three
// line ends.
TEST_F(ScriptFrontend, TakesAByteOrderMarkAndEveryLineEnd) {
    for (const char* script : {"\xEF\xBB\xBF" "click Greet\r\nclick Quit\r\n", "click Greet\rclick Quit\r",
                               "\xEF\xBB\xBF" "# greets\rclick Greet\n\r\nclick Quit"}) {
        Outcome run = RunScript(script);
        EXPECT_EQ(7, run.code) << script << run.err;
        EXPECT_TRUE(Traced(kHello)) << script;
    }
}

TEST_F(ScriptFrontend, AMissingScriptOrAnUnknownFrontendStopsTheProgram) {
    Outcome run = ui_run::Run({UI_PROGRAM}, {"WIN32_UI=script:" + Path("missing.txt")});
    EXPECT_EQ(3, run.code);
    EXPECT_NE(std::string::npos, run.err.find(Path("missing.txt"))) << run.err;
    run = ui_run::Run({UI_PROGRAM}, {"WIN32_UI=window"});
    EXPECT_EQ(3, run.code);
    EXPECT_NE(std::string::npos, run.err.find("WIN32_UI=window")) << run.err;
}

TEST_F(ScriptFrontend, AScriptThatIsNoRegularFileOrTooLargeStopsTheProgramAtOnce) {
    ASSERT_EQ(0, mkfifo(Path("fifo").c_str(), 0600));
    std::filesystem::create_directory(Path("folder"));
    ui_run::Write(Path("large.txt"), std::string(1024 * 1024 + 1, '#'));
    struct Case {
        std::string path;
        const char* says;
    };
    const Case cases[] = {
        {Path("fifo"), "not a regular file"},  // no writer: an open that blocks would never end
        {"/dev/zero", "not a regular file"},   // endless: a reader without a bound grows for ever
        {Path("folder"), "not a regular file"},
        {Path("large.txt"), "larger than 1 MiB"},
    };
    for (const Case& c : cases) {
        Outcome run = ui_run::Run({UI_PROGRAM}, {"WIN32_UI=script:" + c.path}, std::nullopt, 5);
        EXPECT_EQ(3, run.code) << c.path << run.err;
        EXPECT_EQ(1, std::count(run.err.begin(), run.err.end(), '\n')) << run.err;
        EXPECT_NE(std::string::npos, run.err.find("cannot read the script " + c.path + ": ")) << run.err;
        EXPECT_NE(std::string::npos, run.err.find(c.says)) << c.path << run.err;
    }
    // Exactly 1 MiB is still a script.
    std::string action = "click Quit\n";
    Outcome run = RunScript(std::string(1024 * 1024 - action.size() - 1, '#') + "\n" + action);
    EXPECT_EQ(7, run.code) << run.err;
}
