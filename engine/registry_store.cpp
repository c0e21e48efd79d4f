#include "registry_store.h"

#include <stdio.h>
#include <string.h>

HKEY g_rootKey = NULL;
char g_currentSubKey[REGISTRY_SUBKEY_SIZE] = "";

bool SelectRootKey(HKEY root) {
    if (root != HKEY_CLASSES_ROOT && root != HKEY_CURRENT_USER && root != HKEY_LOCAL_MACHINE && root != HKEY_USERS)
        return false;
    g_rootKey = root;
    return true;
}

bool CreateCurrentKey(const char* subKey) {
    // A path that does not fit would be cut short and name another key.
    if (strlen(subKey) >= REGISTRY_SUBKEY_SIZE) return false;
    HKEY key;
    DWORD disposition;
    if (RegCreateKeyExA(g_rootKey, subKey, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, NULL, &key,
                        &disposition) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    snprintf(g_currentSubKey, sizeof g_currentSubKey, "%s", subKey);
    return true;
}

bool ExchangeStringValue(const char* name, char* text, bool read) {
    HKEY key;
    if (RegOpenKeyExA(g_rootKey, g_currentSubKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return false;
    LONG result;
    if (read) {
        DWORD type;
        DWORD size = REGISTRY_STRING_SIZE;
        result = RegQueryValueExA(key, name, NULL, &type, (BYTE*)text, &size);
        // The stored bytes need not end with a zero; the caller's text must.
        if (result == ERROR_SUCCESS) {
            if (size == 0 || text[size - 1] != '\0') {
                if (size < REGISTRY_STRING_SIZE)
                    text[size] = '\0';
                else
                    result = ERROR_MORE_DATA;
            }
        }
        if (result != ERROR_SUCCESS) text[REGISTRY_STRING_SIZE - 1] = '\0';
    } else {
        result = RegSetValueExA(key, name, 0, REG_SZ, (const BYTE*)text, (DWORD)strlen(text) + 1);
    }
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

bool ExchangeBinaryValue(const char* name, void* data, bool read) {
    HKEY key;
    if (RegOpenKeyExA(g_rootKey, g_currentSubKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return false;
    LONG result;
    if (read) {
        DWORD type;
        DWORD size = 4;
        result = RegQueryValueExA(key, name, NULL, &type, (BYTE*)data, &size);
    } else {
        result = RegSetValueExA(key, name, 0, REG_BINARY, (const BYTE*)data, 4);
    }
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}
