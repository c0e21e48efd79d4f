// The trace: one JSON object per line for every event a user could see,
// appended in order, and whole whenever the program waits or ends.
#include "ui/trace.h"
#include "ui_run.h"

#include <cstdlib>
#include <functional>

namespace {

class TraceEvents : public ui_run::Scratch {};

}  // namespace

TEST_F(TraceEvents, ARunIsTracedLineByLine) {
    // What an earlier program wrote stays: the trace is appended to.
    ui_run::Write(Path("trace.jsonl"), "{\"event\":\"earlier\"}\n");
    ui_run::Outcome run = RunScript("click Disable\nclick Ask\nanswer No\nclose\n");
    ASSERT_EQ(0, run.code) << run.err;
    EXPECT_EQ(
        (std::vector<std::string>{
            R"({"event":"earlier"})",
            R"({"event":"window","title":"Layer Test Program","x":100,"y":80,"width":306,"height":130,"visible":false})",
            R"({"event":"text","id":100,"text":"Ready"})",
            R"({"event":"text","id":201,"text":"Greet"})",
            R"({"event":"text","id":202,"text":"Ask"})",
            R"({"event":"text","id":203,"text":"Disable"})",
            R"({"event":"text","id":204,"text":"Quit"})",
            R"({"event":"enable","text":"Greet","enabled":false})",
            R"({"event":"messagebox","caption":"Question","text":"Really?","type":36,"answer":"No"})",
            R"({"event":"text","id":100,"text":"No"})",
            R"({"event":"exit","code":0})",
        }),
        Trace());
}

TEST(TraceJson, StringsAreEscapedAndAnsiTextBecomesUtf8) {
    using win32::ui::trace::JsonString;
    EXPECT_EQ(R"("plain")", JsonString("plain"));
    EXPECT_EQ(R"("a\"b\\c\nd\te\rf\u0001\u001f\u007f")", JsonString("a\"b\\c\nd\te\rf\x01\x1f\x7f"));
    // Windows-1252: the euro sign, e acute, and an unassigned byte, which the
    // code page gives as the C1 control of its value.
    EXPECT_EQ("\"\xE2\x82\xAC\xC3\xA9\\u0081\\u009d\"", JsonString("\x80\xE9\x81\x9D"));
    EXPECT_EQ(R"("C:\\WINDOWS\\system32")", JsonString("C:\\WINDOWS\\system32"));
}

// Texts are written out in batches, but never held back while the program
// waits for the user: whoever reads the trace then sees everything so far.
TEST_F(TraceEvents, ThePartSoFarIsWrittenWhenTheProgramWaits) {
    int input[2];
    ASSERT_EQ(0, pipe(input));
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        if ((std::strncmp(*e, "WIN32_", 6) != 0 || std::strncmp(*e, "WIN32_ROOT=", 11) == 0) &&
            std::strncmp(*e, "DISPLAY=", 8) != 0)
            environment.push_back(*e);
    environment.push_back("WIN32_UI=tty");
    environment.push_back("WIN32_TRACE=" + Path("trace.jsonl"));
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    char program[] = UI_PROGRAM;
    char* argv[] = {program, nullptr};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(input[0], 0);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        close(input[0]);
        close(input[1]);
        execve(program, argv, envp.data());
        _exit(127);
    }
    close(input[0]);
    const std::vector<std::string> shown{
        R"({"event":"window","title":"Layer Test Program","x":100,"y":80,"width":306,"height":130,"visible":false})",
        R"({"event":"text","id":100,"text":"Ready"})",
        R"({"event":"text","id":201,"text":"Greet"})",
        R"({"event":"text","id":202,"text":"Ask"})",
        R"({"event":"text","id":203,"text":"Disable"})",
        R"({"event":"text","id":204,"text":"Quit"})",
    };
    // The program is waiting on its input, which stays open, once the
    // trace is whole; give it ten seconds to get there.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Trace() != shown && std::chrono::steady_clock::now() < deadline) usleep(10000);
    EXPECT_EQ(shown, Trace());
    close(input[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    EXPECT_EQ(R"({"event":"exit","code":3})", Trace().back());
}

// The file is the one WIN32_TRACE names at each event, however the
// variable was changed in between.
TEST_F(TraceEvents, EventsFollowTheVariableAsItChanges) {
    const char* before = std::getenv("WIN32_TRACE");
    const std::string saved = before ? before : "";
    std::string putValue = "WIN32_TRACE=" + Path("c.jsonl");
    const struct {
        const char* step;
        std::function<void()> change;
    } kSteps[] = {
        {"set a", [&] { setenv("WIN32_TRACE", Path("a.jsonl").c_str(), 1); }},
        {"set b", [&] { setenv("WIN32_TRACE", Path("b.jsonl").c_str(), 1); }},
        {"a variable before it goes", [&] { unsetenv("TEVRA_TRACE_TEST_FIRST"); }},
        {"unset", [&] { unsetenv("WIN32_TRACE"); }},
        // Its entry was the last one: where it was is now the end of the list.
        {"still unset", [] {}},
        {"others added", [&] { setenv("TEVRA_TRACE_TEST_OTHER", "1", 1); }},
        {"put c", [&] { putenv(putValue.data()); }},
        {"set a again", [&] { setenv("WIN32_TRACE", Path("a.jsonl").c_str(), 1); }},
    };
    setenv("TEVRA_TRACE_TEST_FIRST", "1", 1);
    for (const auto& s : kSteps) {
        s.change();
        win32::ui::trace::Text(7, s.step);
    }
    win32::ui::trace::Flush();
    if (saved.empty())
        unsetenv("WIN32_TRACE");
    else
        setenv("WIN32_TRACE", saved.c_str(), 1);
    unsetenv("TEVRA_TRACE_TEST_OTHER");
    auto line = [](const char* step) { return std::string(R"({"event":"text","id":7,"text":")") + step + "\"}"; };
    EXPECT_EQ((std::vector<std::string>{line("set a"), line("set a again")}),
              ui_run::Lines(ui_run::Read(Path("a.jsonl"))));
    EXPECT_EQ((std::vector<std::string>{line("set b"), line("a variable before it goes")}),
              ui_run::Lines(ui_run::Read(Path("b.jsonl"))));
    EXPECT_EQ((std::vector<std::string>{line("put c")}), ui_run::Lines(ui_run::Read(Path("c.jsonl"))));
}
