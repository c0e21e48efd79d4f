// The variables that name files for the layer: WIN32_TRACE, the script of
// WIN32_UI=script:, WIN32_DESKTOP_SCREENSHOT, the machine itself and the
// folders of the layer's modules. A relative one is meant from the folder
// the command started in, however the working folder changes after that.
#pragma once

#include <string>
#include <vector>

namespace win32::machine {

// An environment entry ("NAME=value") with the file it names made absolute
// from the current working folder; any other entry as it is. WIN32_ROOT is
// not among them: the machine is named by Root().
std::string AnchoredEntry(const std::string& entry);

// Makes this process's own entries absolute (WIN32_ROOT too, from Root(),
// and each folder of WIN32_MODULE_PATH), before the working folder changes.
void AnchorFileVariables();

// The caller's environment for a program that starts in a folder of its
// own: the files the variables name (and a machine found from the working
// folder, which no variable names) are named absolutely, as they were meant
// from ours, and its copy of the layer finds the modules where ours are.
std::vector<std::string> ChildEnvironment();

}  // namespace win32::machine
