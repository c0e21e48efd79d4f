// What the open file handles of this process tell other file functions.
#pragma once

#include <sys/stat.h>

namespace win32::kernel32 {

// Whether a handle of this process has the file open without
// FILE_SHARE_DELETE: Windows then refuses to delete or rename it.
bool OpenWithoutDeleteSharing(const struct stat& st);

}  // namespace win32::kernel32
