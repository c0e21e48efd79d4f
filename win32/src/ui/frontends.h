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
};

std::unique_ptr<Frontend> MakeScriptFrontend(const std::string& path);
std::unique_ptr<Frontend> MakeTtyFrontend();
// Stops the program when no display can be opened.
std::unique_ptr<Frontend> MakeDesktopFrontend();

}  // namespace win32::ui
