// Runs the layer's GUI test program (or another program) as the user's
// frontends see it: with WIN32_UI, WIN32_TRACE and a standard input of the
// test's choosing, and collects its exit code and output.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace ui_run {

struct Outcome {
    int code = -1;  // the exit code, or -1 when killed
    std::string out;
    std::string err;
};

inline std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void Write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Runs `args` with the caller's environment less the frontend variables,
// plus `env` ("NAME=value", in place of the caller's NAME). Standard input
// is `input` through a pipe, or /dev/null. A run that takes longer than
// the timeout is killed.
inline Outcome Run(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::optional<std::string>& input = std::nullopt, int timeoutSeconds = 20) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        bool frontend = false;
        for (const char* name : {"WIN32_UI=", "WIN32_TRACE=", "WIN32_SCREEN=", "DISPLAY=", "WAYLAND_DISPLAY="})
            frontend = frontend || entry.rfind(name, 0) == 0;
        bool given = false;
        for (const std::string& extra : env) {
            size_t name = extra.find('=');
            given = given || (name != std::string::npos && entry.compare(0, name + 1, extra, 0, name + 1) == 0);
        }
        if (!frontend && !given) environment.push_back(entry);
    }
    environment.insert(environment.end(), env.begin(), env.end());
    // In the sanitizer build the leak checker's statistics are no message of the program's.
    if (!std::getenv("LSAN_OPTIONS")) environment.push_back("LSAN_OPTIONS=print_suppressions=0");
    std::vector<char*> argv, envp;
    std::vector<std::string> argsCopy = args;
    for (auto& a : argsCopy) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err)) return {};
    pid_t pid = fork();
    if (pid == 0) {
        if (input) {
            dup2(in[0], 0);
        } else {
            int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
        }
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (input) {
        // Small inputs fit the pipe; the program reads them when it wants.
        // It may also end without reading them (some tests check just that):
        // then its closed pipe must not kill the test with SIGPIPE.
        sigset_t pipeSignal, old;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
        if (write(in[1], input->data(), input->size()) < 0 && errno == EPIPE) {
            timespec now{};
            sigtimedwait(&pipeSignal, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    close(in[1]);
    Outcome outcome;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        if (poll(fds, 2, 100) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? outcome.out : outcome.err).append(buffer, size_t(n));
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    if (open > 0) kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

// A folder of the test's own for scripts, traces and pictures.
class Scratch : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "ui-test-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(pattern.data()));
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        if (!std::getenv("TEVRA_KEEP_ROOT")) std::filesystem::remove_all(dir_, ec);
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // Runs the GUI test program with a script, tracing into trace.jsonl.
    Outcome RunScript(const std::string& script, std::vector<std::string> env = {}) {
        Write(Path("script.txt"), script);
        env.push_back("WIN32_UI=script:" + Path("script.txt"));
        env.push_back("WIN32_TRACE=" + Path("trace.jsonl"));
        return ui_run::Run({UI_PROGRAM}, env);
    }
    std::vector<std::string> Trace() const { return Lines(Read(dir_ / "trace.jsonl")); }

    std::filesystem::path dir_;
};

}  // namespace ui_run
