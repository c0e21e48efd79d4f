// The desktop frontend as the layer sees it: whether the programs use the
// desktop, and the frontend that waits there. The display itself is in the
// module libwin32-desktop.so (SDL2, Xlib), loaded only when the desktop is
// asked for or a display is set.
#include "ui/desktop.h"

#include "machine/held_changes.h"
#include "machine/host_module.h"
#include "ui/frontend.h"
#include "ui/frontends.h"
#include "ui/real_desktop.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace win32::ui {
namespace {

// The module's display; null with the reason when it cannot be loaded or
// the display cannot be opened. Never unloaded: SDL and Xlib keep state.
RealDesktop* OpenDisplay(std::string& why) {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!(x11 && *x11) && !(wayland && *wayland)) {
        why = "neither DISPLAY nor WAYLAND_DISPLAY is set";
        return nullptr;
    }
    auto* open = reinterpret_cast<OpenRealDesktopFunction*>(
        machine::HostModuleEntry("libwin32-desktop.so", "win32_open_real_desktop", why));
    if (!open) return nullptr;
    return open(&why);
}

bool wanted() {
    const char* ui = std::getenv("WIN32_UI");
    if (ui && std::strcmp(ui, "desktop") == 0) return true;
    if (ui && *ui) return false;
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

struct Opened {
    RealDesktop* desktop = nullptr;
    std::string why;
};

Opened& Display() {
    static Opened* opened = [] {
        auto* o = new Opened;
        if (wanted()) o->desktop = OpenDisplay(o->why);
        return o;
    }();
    return *opened;
}

class DesktopFrontend : public Frontend {
  public:
    explicit DesktopFrontend(RealDesktop& desktop) : desktop_(desktop) {}
    void Wait() override { desktop_.Wait(); }
    void Present() override {
        // The user sees this: the changes made before it reach the disk first.
        machine::SaveHeldChanges();
        desktop_.MaybePresent();
    }

  private:
    RealDesktop& desktop_;
};

}  // namespace

bool OnDesktop() {
    return Display().desktop != nullptr;
}

std::string DisplayFailure() {
    Opened& opened = Display();
    if (opened.desktop || opened.why.empty()) return "";
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    std::string named = x11 && *x11 ? "DISPLAY=" + std::string(x11)
                        : wayland && *wayland ? "WAYLAND_DISPLAY=" + std::string(wayland)
                                              : std::string();
    if (named.empty()) return "";
    return "the display " + named + " cannot be opened (" + opened.why + ")";
}

std::optional<SIZE> DesktopScreen() {
    if (RealDesktop* d = Display().desktop) return d->Screen();
    return std::nullopt;
}

Frontend* ShownDesktopFrontend() {
    // Nothing to show before the display was asked for: no window is shown yet.
    static const bool asked = wanted();
    if (!asked) return nullptr;
    static Frontend* frontend = Display().desktop ? new DesktopFrontend(*Display().desktop) : nullptr;
    return frontend;
}

std::unique_ptr<Frontend> MakeDesktopFrontend() {
    Opened& opened = Display();
    if (!opened.desktop) {
        const char* display = std::getenv("DISPLAY");
        Stop("WIN32_UI=desktop, but no display can be opened" +
             (display && *display ? " (DISPLAY=" + std::string(display) + ")" : std::string()) + ": " + opened.why);
    }
    return std::make_unique<DesktopFrontend>(*opened.desktop);
}

bool OpenOnDesktop(const std::string& hostPath) {
    std::string program;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start);
        candidate = (candidate.empty() ? "." : candidate) + "/xdg-open";
        if (access(candidate.c_str(), X_OK) == 0) {
            program = candidate;
            break;
        }
        start = end + 1;
    }
    if (program.empty()) return false;
    // Detached: its own session, no terminal input, none of our files; a
    // double fork leaves no child behind to wait for.
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        setsid();
        if (fork() != 0) _exit(0);
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
            if (null > STDERR_FILENO) close(null);
        }
        close_range(3, ~0U, 0);
        execl(program.c_str(), "xdg-open", hostPath.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

}  // namespace win32::ui
