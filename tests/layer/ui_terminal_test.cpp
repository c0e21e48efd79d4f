// WIN32_UI=tty and the program without a frontend: answers from standard
// input, and never a hang when nobody can answer.
#include "ui_run.h"

using ui_run::Outcome;

TEST(UiTerminal, WithoutATerminalOrAScriptTheProgramStopsAtItsFirstWait) {
    Outcome run = ui_run::Run({UI_PROGRAM}, {});
    EXPECT_EQ(3, run.code);
    EXPECT_EQ(1, std::count(run.err.begin(), run.err.end(), '\n')) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("WIN32_UI=tty")) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("WIN32_UI=script:FILE")) << run.err;
}

TEST(UiTerminal, EndOfInputStopsTheProgram) {
    Outcome run = ui_run::Run({UI_PROGRAM}, {"WIN32_UI=tty"});
    EXPECT_EQ(3, run.code);
    EXPECT_NE(std::string::npos, run.err.find("standard input ended")) << run.err;
}

TEST(UiTerminal, TheUserChoosesAmongTheEnabledButtonsAndTheBoxesButtons) {
    // Disable (3), then the choices are Ask, Disable, Quit: Ask (1), Yes (1),
    // and Quit (3).
    Outcome run = ui_run::Run({UI_PROGRAM}, {"WIN32_UI=tty"}, std::string("3\n1\n1\n3\n"));
    EXPECT_EQ(7, run.code) << run.err;
    const std::string& out = run.out;
    size_t first = out.find("[Layer Test Program]\n  Ready\n  1) Greet\n  2) Ask\n  3) Disable\n  4) Quit\n");
    ASSERT_NE(std::string::npos, first) << out;
    size_t second = out.find("[Layer Test Program]\n  Ready\n  1) Ask\n  2) Disable\n  3) Quit\n", first + 1);
    EXPECT_NE(std::string::npos, second) << out;
    size_t box = out.find("[Question]\n  Really?\n  1) Yes\n  2) No\n", second);
    EXPECT_NE(std::string::npos, box) << out;
    EXPECT_NE(std::string::npos, out.find("[Layer Test Program]\n  Yes\n", box)) << out;
}

TEST(UiTerminal, AChoiceThatIsNoneIsAskedAgain) {
    Outcome run = ui_run::Run({UI_PROGRAM}, {"WIN32_UI=tty"}, std::string("9\nx\n4\n"));
    EXPECT_EQ(7, run.code) << run.err;
    EXPECT_NE(std::string::npos, run.out.find("Please answer with one of the choices."));
}

TEST(UiTerminal, TenAnswersInARowThatAreNoneStopTheProgram) {
    struct Case {
        std::string input;
        int code;
    };
    auto repeat = [](int n, const std::string& line) {
        std::string out;
        for (int i = 0; i < n; ++i) out += line;
        return out;
    };
    const Case cases[] = {
        {repeat(9, "y\n") + "4\n", 7},  // nine wrong, then Quit
        // Disable (3) starts the count again; then Quit is choice 3.
        {repeat(9, "y\n") + "3\n" + repeat(9, "9\n") + "3\n", 7},
        {repeat(10, "y\n") + "4\n", 3},  // the tenth wrong one stops it
    };
    for (const Case& c : cases) {
        Outcome run = ui_run::Run({UI_PROGRAM}, {"WIN32_UI=tty"}, c.input);
        EXPECT_EQ(c.code, run.code) << c.input << run.err;
        if (c.code == 3) {
            EXPECT_NE(std::string::npos, run.err.find("10 answers in a row")) << run.err;
        }
    }
    // The endless form: yes never ends, so only the count can stop it.
    Outcome run =
        ui_run::Run({"/bin/sh", "-c", std::string("yes | ") + UI_PROGRAM}, {"WIN32_UI=tty"}, std::nullopt, 10);
    EXPECT_EQ(3, run.code) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("10 answers in a row")) << run.err;
    EXPECT_LT(run.out.size(), 100000u);
}

TEST(UiTerminal, EnterAlonePressesTheDefaultButton) {
    // Enter: Greet, the window's default push button. Ask (2), then Enter in
    // the box: Yes, its default. Ask again and No (2): a number still
    // chooses. Quit (4).
    Outcome run = ui_run::Run({UI_PROGRAM}, {"WIN32_UI=tty"}, std::string("\n2\n\n2\n2\n4\n"));
    EXPECT_EQ(7, run.code) << run.err;
    const std::string& out = run.out;
    size_t hello = out.find("[Layer Test Program]\n  Hello\n");
    ASSERT_NE(std::string::npos, hello) << out;
    size_t yes = out.find("[Layer Test Program]\n  Yes\n", hello);
    ASSERT_NE(std::string::npos, yes) << out;
    EXPECT_NE(std::string::npos, out.find("[Layer Test Program]\n  No\n", yes)) << out;
    EXPECT_EQ(std::string::npos, out.find("Please answer")) << out;
}

// An answer is the whole line: a NUL byte in it, or more of it than any
// answer needs, makes it none of the choices, never a shorter one.
TEST(UiTerminal, ALineHoldingANulOrOverlongIsNoAnswer) {
    using namespace std::string_literals;
    const std::string inputs[] = {
        "2\0junk\n4\n"s,                        // not Ask
        std::string(5000, '\0') + "\n4\n",      // not Enter (Greet)
        std::string(1023, 'x') + "2\n4\n",       // not Ask, from the line's end
    };
    for (const std::string& input : inputs) {
        Outcome run = ui_run::Run({UI_PROGRAM}, {"WIN32_UI=tty"}, input);
        EXPECT_EQ(7, run.code) << run.err;
        EXPECT_NE(std::string::npos, run.out.find("Please answer with one of the choices.")) << run.out;
        EXPECT_EQ(std::string::npos, run.out.find("[Question]")) << run.out;
        EXPECT_EQ(std::string::npos, run.out.find("  Hello\n")) << run.out;
    }
}
