// Copies the files that a component list names.
#pragma once

// At most this many names are read from one list (and the rest of its
// count line before them), so that a huge count cannot keep setup busy for
// hours; any count up to it is followed to the letter.
#define LIST_NAME_CAP 65536

// Copies every file named by the list from sourceFolder into targetFolder,
// showing a status line after each. A NULL targetFolder reads the list all
// the same and fails every copy. False when the list gave no count or a
// listed name was refused or not copied.
bool CopyListedFiles(const char* listFile, const char* sourceFolder, const char* targetFolder);

// True for a plain file name that cannot leave its folder or name a device.
bool IsPlainFileName(const char* name);
