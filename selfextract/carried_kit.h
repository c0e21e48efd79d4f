// The kit TevraSetup.exe carries at the end of its own file, and its
// unpacking into a folder.
//
// The file ends with a trailer of 24 bytes (a signed file with its
// Authenticode certificate table after that):
//   u32 size of the block before it, u32 CRC-32 of the block,
//   u32 number of entries, u32 format (1), the 8 bytes "TevraKit".
// The block holds the entries, folders before what they hold, each:
//   u8 kind (1 folder, 2 file), u8 0, u16 name length, u32 size,
//   u32 compressed size, u32 CRC-32 of the contents, the name (relative,
//   '\' between folders, Windows-1252), the contents as one zlib stream.
// All numbers are little-endian.
#pragma once

#include <windows.h>

enum UnpackResult { UNPACK_DONE, UNPACK_DAMAGED, UNPACK_FAILED };

// Reads the program's own file and checks the kit it carries as a whole
// (trailer, block checksum, entries, setup.exe among them).
UnpackResult LoadCarriedKit(void);

// Unpacks the loaded kit into an existing empty folder, checking every
// file against its checksum.
UnpackResult UnpackCarriedKit(const char* folder);

// Frees the loaded kit.
void FreeCarriedKit(void);
