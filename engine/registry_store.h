// Reads and writes named values of one current registry key. No handle is
// held between calls: each operation opens and closes the key.
#pragma once

#include <windows.h>

#define REGISTRY_SUBKEY_SIZE 260
// A string value read back holds at most this many bytes, its zero included.
#define REGISTRY_STRING_SIZE 255

extern HKEY g_rootKey;
extern char g_currentSubKey[REGISTRY_SUBKEY_SIZE];

bool SelectRootKey(HKEY root);
bool CreateCurrentKey(const char* subKey);
// Writes text (read false) or reads the value into text, which holds
// REGISTRY_STRING_SIZE bytes (read true).
bool ExchangeStringValue(const char* name, char* text, bool read);
// The same for a 4-byte binary value.
bool ExchangeBinaryValue(const char* name, void* data, bool read);
