// The variables that name files for the layer: WIN32_TRACE, the script of
// WIN32_UI=script:, WIN32_DESKTOP_SCREENSHOT, the machine itself and the
// folders of the layer's modules. A relative one is meant from the folder
// the command started in, however the working folder changes after that.
#pragma once

#include <string>

namespace win32::machine {

// An environment entry ("NAME=value") with the file it names made absolute
// from the current working folder; any other entry as it is. WIN32_ROOT is
// not among them: the machine is named by Root().
std::string AnchoredEntry(const std::string& entry);

// Makes this process's own entries absolute (WIN32_ROOT too, from Root(),
// and each folder of WIN32_MODULE_PATH), before the working folder changes.
void AnchorFileVariables();

}  // namespace win32::machine
