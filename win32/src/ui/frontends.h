// The frontends behind WaitForUser.
#pragma once

#include <memory>
#include <string>

namespace win32::ui {

class Frontend {
  public:
    virtual ~Frontend() = default;
    // Called each time the program waits; queues the user's next action.
    virtual void Wait() = 0;
    // Called while the program works between waits: shows what changed, for
    // a frontend that shows windows. Cheap, never waits for the user.
    virtual void Present() {}
};

std::unique_ptr<Frontend> MakeScriptFrontend(const std::string& path);
std::unique_ptr<Frontend> MakeTtyFrontend();
// Stops the program when no display can be opened.
std::unique_ptr<Frontend> MakeDesktopFrontend();
// The desktop's frontend when the desktop is wanted and its display open,
// else null; asks for the display only when it is wanted, and never stops
// the program.
Frontend* ShownDesktopFrontend();

}  // namespace win32::ui
