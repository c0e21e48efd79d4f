// SHELL32: ShellExecute.
#pragma once

#include "windef.h"
