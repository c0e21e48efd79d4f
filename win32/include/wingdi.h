// GDI32: device contexts, brushes, bitmaps, fonts, text colours.
#pragma once

#include "windef.h"
