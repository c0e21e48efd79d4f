// USER32: windows, messages, controls, message boxes, system metrics.
#pragma once

#include "windef.h"
