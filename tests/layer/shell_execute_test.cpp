// ShellExecuteA on the machine: programs start as detached host processes
// with the same machine, documents and the Control Panel are only traced.
#include <windows.h>

#include "machine/paths.h"
#include "ui_run.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace {

namespace fs = std::filesystem;

// Stands in for a program of the machine: notes how it was started, stays
// a while, then notes that it ended.
const char* kStandIn = R"SH(#!/bin/sh
{
  echo "root=$WIN32_ROOT"
  echo "pwd=$(pwd)"
  echo "args=$#:$1|$2"
  echo "stdin=$(readlink /proc/$$/fd/0)"
  echo "sid=$(cut -d' ' -f6 /proc/$$/stat)"
  echo "ui=$WIN32_UI"
  echo "trace=$WIN32_TRACE"
  echo "modules=$WIN32_MODULE_PATH"
} > "$TEVRA_MARK.tmp"
mv "$TEVRA_MARK.tmp" "$TEVRA_MARK"
sleep 1
echo ended > "$TEVRA_MARK.end"
)SH";

class ShellExecute : public ui_run::Scratch {
  protected:
    void SetUp() override {
        Scratch::SetUp();
        setenv("TEVRA_MARK", Path("mark").c_str(), 1);
        ASSERT_TRUE(CreateDirectoryA("C:\\WINDOWS\\Temp\\tools", NULL));
        tools_ = Host("C:\\WINDOWS\\Temp\\tools");
    }

    static fs::path Host(const char* windows) { return win32::machine::ToHostPath(windows).host; }

    void Put(const fs::path& path, const std::string& text, mode_t mode) {
        ui_run::Write(path, text);
        chmod(path.c_str(), mode);
    }

    // The stand-in's notes, once they are there.
    std::string Mark(const char* suffix = "", int seconds = 10) {
        fs::path mark = Path(std::string("mark") + suffix);
        for (int i = 0; i < seconds * 100 && !fs::exists(mark); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return ui_run::Read(mark);
    }

    fs::path tools_;
};

INT_PTR Code(HINSTANCE result) {
    return reinterpret_cast<INT_PTR>(result);
}

}  // namespace

TEST_F(ShellExecute, StartsAProgramDetachedAndReturnsAtOnce) {
    Put(tools_ / "uni.exe", kStandIn, 0755);
    auto start = std::chrono::steady_clock::now();
    INT_PTR result = Code(
        ShellExecuteA(NULL, "open", "C:\\WINDOWS\\Temp\\tools\\uni.exe", "one \"two three\"", NULL, SW_SHOWNORMAL));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GT(result, 32);
    EXPECT_LT(took, std::chrono::milliseconds(900)) << "it does not wait for the program";

    std::string mark = Mark();
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    EXPECT_NE(std::string::npos, mark.find("root=" + fs::absolute(std::getenv("WIN32_ROOT")).string() + "\n")) << mark;
    EXPECT_NE(std::string::npos, mark.find("pwd=" + std::string(cwd) + "\n")) << mark;
    EXPECT_NE(std::string::npos, mark.find("args=2:one|two three\n")) << mark;
    EXPECT_NE(std::string::npos, mark.find("stdin=/dev/null\n")) << mark;
    EXPECT_EQ(std::string::npos, mark.find("sid=" + std::to_string(getsid(0)) + "\n")) << "a session of its own";
    // It runs on after the call returned, and it is nobody's child here.
    EXPECT_FALSE(fs::exists(Path("mark.end")));
    EXPECT_EQ(-1, waitpid(-1, nullptr, WNOHANG));
    EXPECT_EQ(ECHILD, errno);
    EXPECT_EQ("ended\n", Mark(".end"));
}

TEST_F(ShellExecute, ARelativeNameIsFoundInTheFolderItStartsIn) {
    Put(tools_ / "tool.exe", kStandIn, 0755);
    EXPECT_GT(Code(ShellExecuteA(NULL, NULL, "tool.exe", NULL, "C:\\WINDOWS\\Temp\\tools", SW_SHOW)), 32);
    std::string mark = Mark();
    EXPECT_NE(std::string::npos, mark.find("pwd=" + tools_.string() + "\n")) << mark;
    EXPECT_NE(std::string::npos, mark.find("args=0:|\n")) << mark;
    Mark(".end");
}

TEST_F(ShellExecute, TheProgramIsToldFilesAsTheCallerMeantThemAndWhereItsModulesAre) {
    Put(tools_ / "tool.exe", kStandIn, 0755);
    // Named from here, into this test's folder.
    std::string trace = fs::relative(Path("trace.jsonl")).string();
    setenv("WIN32_UI", "script:answers.txt", 1);
    setenv("WIN32_TRACE", trace.c_str(), 1);
    setenv("WIN32_MODULE_PATH", "/elsewhere", 1);
    INT_PTR result = Code(ShellExecuteA(NULL, NULL, "tool.exe", NULL, "C:\\WINDOWS\\Temp\\tools", SW_SHOW));
    unsetenv("WIN32_UI");
    unsetenv("WIN32_TRACE");
    unsetenv("WIN32_MODULE_PATH");
    EXPECT_GT(result, 32);
    std::string mark = Mark();
    std::string here = fs::current_path().string();
    EXPECT_NE(std::string::npos, mark.find("ui=script:" + here + "/answers.txt\n")) << mark;
    EXPECT_NE(std::string::npos, mark.find("trace=" + here + "/" + trace + "\n")) << mark;
    // Where this program's modules are (the build's lib beside its bin),
    // for the program's own copy of the layer, before the folders it had.
    fs::path lib = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "lib";
    EXPECT_NE(std::string::npos, mark.find("modules=" + lib.string() + ":/elsewhere\n")) << mark;
    Mark(".end");
}

// A program that changes its working folder keeps the files and folders
// the variables name where they were meant: its own, and its children's.
TEST_F(ShellExecute, TheVariablesKeepTheirFilesWhenTheWorkingFolderChanges) {
    Put(tools_ / "tool.exe", kStandIn, 0755);
    std::string here = fs::current_path().string();
    setenv("WIN32_UI", "script:answers.txt", 1);
    setenv("WIN32_TRACE", "trace.jsonl", 1);
    setenv("WIN32_MODULE_PATH", "mods:/elsewhere", 1);
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\WINDOWS"));
    std::string ui = getenv("WIN32_UI"), trace = getenv("WIN32_TRACE"), modules = getenv("WIN32_MODULE_PATH");
    INT_PTR result = Code(ShellExecuteA(NULL, NULL, "tool.exe", NULL, "C:\\WINDOWS\\Temp\\tools", SW_SHOW));
    unsetenv("WIN32_UI");
    unsetenv("WIN32_TRACE");
    unsetenv("WIN32_MODULE_PATH");
    ASSERT_EQ(0, chdir(here.c_str()));
    EXPECT_EQ("script:" + here + "/answers.txt", ui);
    EXPECT_EQ(here + "/trace.jsonl", trace);
    EXPECT_EQ(here + "/mods:/elsewhere", modules);
    EXPECT_GT(result, 32);
    std::string mark = Mark();
    EXPECT_NE(std::string::npos, mark.find("ui=script:" + here + "/answers.txt\n")) << mark;
    EXPECT_NE(std::string::npos, mark.find("trace=" + here + "/trace.jsonl\n")) << mark;
    Mark(".end");
}

TEST_F(ShellExecute, AProgramStartedByOneThatAsksOnTheTerminalSharesTheTerminal) {
    Put(tools_ / "uni.exe", kStandIn, 0755);
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(0, grantpt(master));
    ASSERT_EQ(0, unlockpt(master));
    std::string terminal = ptsname(master);
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        // A session whose controlling terminal is the pseudo-terminal.
        if (setsid() < 0) _exit(2);
        int slave = open(terminal.c_str(), O_RDWR);
        if (slave < 0 || dup2(slave, STDIN_FILENO) < 0) _exit(2);
        setenv("WIN32_UI", "tty", 1);
        INT_PTR result = Code(ShellExecuteA(NULL, "open", "C:\\WINDOWS\\Temp\\tools\\uni.exe", NULL, NULL, SW_SHOW));
        ui_run::Write(Path("caller"), std::to_string(getsid(0)));
        // A session leader's end hangs its terminal up: stay until the
        // program has ended, as the shell of a terminal stays.
        for (int i = 0; i < 1000 && !fs::exists(Path("mark.end")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        _exit(result > 32 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string mark = Mark();
    EXPECT_NE(std::string::npos, mark.find("stdin=" + terminal + "\n")) << mark;
    EXPECT_NE(std::string::npos, mark.find("sid=" + ui_run::Read(Path("caller")) + "\n")) << "the caller's session";
    close(master);
}

TEST_F(ShellExecute, StartsAProgramFromAnEmptyEnvironment) {
    // Without WIN32_ROOT, HOME or any variable the machine is the one under
    // the working folder: here a link to this test's machine.
    fs::path home = Path("home");
    fs::create_directories(home / ".local" / "share");
    fs::create_symlink(fs::absolute(std::getenv("WIN32_ROOT")), home / ".local" / "share" / "win32");
    Put(tools_ / "bare.exe", "#!/bin/sh\necho \"root=$WIN32_ROOT\" > '" + Path("mark.tmp") + "'\nmv '" + Path("mark.tmp") +
                                 "' '" + Path("mark") + "'\n",
        0755);
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        // clearenv leaves no environment at all: environ is null.
        if (chdir(home.c_str()) != 0 || clearenv() != 0) _exit(2);
        INT_PTR result = Code(ShellExecuteA(NULL, "open", "C:\\WINDOWS\\Temp\\tools\\bare.exe", NULL, NULL, SW_SHOW));
        _exit(result > 32 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status)) << "the call crashed";
    EXPECT_EQ(0, WEXITSTATUS(status));
    // The program is told the same machine, by a path that holds wherever
    // it starts.
    std::string mark = Mark();
    ASSERT_EQ(0u, mark.find("root=")) << mark;
    fs::path told = mark.substr(5, mark.find('\n') - 5);
    EXPECT_TRUE(told.is_absolute()) << told;
    std::error_code ec;
    EXPECT_TRUE(fs::equivalent(told, std::getenv("WIN32_ROOT"), ec)) << told;
}

TEST_F(ShellExecute, DocumentsAndTheControlPanelAreOnlyTraced) {
    setenv("WIN32_TRACE", Path("trace.jsonl").c_str(), 1);
    ui_run::Write(Host("C:\\WINDOWS\\Temp") / "ReadMe.txt", "read me");
    EXPECT_GT(Code(ShellExecuteA(NULL, "Open", "control.exe", "desk.cpl ,1", NULL, SW_SHOW)), 32);
    EXPECT_GT(Code(ShellExecuteA(NULL, "open", "ReadMe.txt", NULL, "C:\\WINDOWS\\Temp", SW_SHOWNORMAL)), 32);
    EXPECT_EQ(SE_ERR_FNF, Code(ShellExecuteA(NULL, "open", "Missing.txt", NULL, "C:\\WINDOWS\\Temp", SW_SHOW)));
    EXPECT_EQ((std::vector<std::string>{
                  R"({"event":"shell","verb":"Open","file":"control.exe","params":"desk.cpl ,1"})",
                  R"({"event":"shell","verb":"open","file":"ReadMe.txt","params":null})",
                  R"({"event":"shell","verb":"open","file":"Missing.txt","params":null})",
              }),
              Trace());
    unsetenv("WIN32_TRACE");
}

TEST_F(ShellExecute, FailuresAreTheShellsErrorCodes) {
    Put(tools_ / "locked.exe", kStandIn, 0644);
    struct Case {
        const char* verb;
        const char* file;
        const char* folder;
        INT_PTR code;
    };
    const Case cases[] = {
        {"open", "C:\\WINDOWS\\Temp\\tools\\missing.exe", NULL, SE_ERR_FNF},
        {"open", "C:\\WINDOWS\\NoSuchFolder\\uni.exe", NULL, SE_ERR_PNF},
        {"open", "uni.exe", "C:\\WINDOWS\\NoSuchFolder", SE_ERR_PNF},
        {"open", "C:\\WINDOWS\\Temp\\tools\\locked.exe", NULL, SE_ERR_ACCESSDENIED},
        {"print", "C:\\WINDOWS\\Temp\\tools\\locked.exe", NULL, SE_ERR_NOASSOC},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.code, Code(ShellExecuteA(NULL, c.verb, c.file, NULL, c.folder, SW_SHOW))) << c.file;
    EXPECT_FALSE(fs::exists(Path("mark")));
}
