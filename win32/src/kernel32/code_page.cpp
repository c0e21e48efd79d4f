#include "machine/code_page.h"

#include <windows.h>

#include <cstring>
#include <vector>

using namespace win32::machine;

namespace {

bool IsAnsi(UINT codePage) {
    return codePage == CP_ACP || codePage == kAnsiCodePage;
}

// Copies the converted units out as Windows does: the length needed when
// `size` is 0, otherwise the length written, or 0 when it does not fit.
template <class Unit, class Out>
int Deliver(const std::vector<Unit>& units, Out* out, int size) {
    if (size == 0) return static_cast<int>(units.size());
    if (units.size() > static_cast<size_t>(size)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(out, units.data(), units.size() * sizeof(Unit));
    return static_cast<int>(units.size());
}

int Fail(DWORD error) {
    SetLastError(error);
    return 0;
}

}  // namespace

UINT WINAPI GetACP(void) {
    return kAnsiCodePage;
}

int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCCH lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar) {
    if (!lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
        (cchWideChar > 0 && !lpWideCharStr) || static_cast<const void*>(lpMultiByteStr) == lpWideCharStr)
        return Fail(ERROR_INVALID_PARAMETER);
    bool utf8 = CodePage == CP_UTF8;
    if (!utf8 && !IsAnsi(CodePage)) return Fail(ERROR_INVALID_PARAMETER);
    DWORD allowed = utf8 ? MB_ERR_INVALID_CHARS : MB_PRECOMPOSED | MB_ERR_INVALID_CHARS;
    if (dwFlags & ~allowed) return Fail(ERROR_INVALID_FLAGS);

    size_t length = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
    auto bytes = reinterpret_cast<const unsigned char*>(lpMultiByteStr);
    std::vector<WCHAR> units;
    units.reserve(length);
    for (size_t i = 0; i < length;) {
        if (!utf8) {
            units.push_back(AnsiToUnicode(bytes[i++]));
            continue;
        }
        Decoded d = DecodeUtf8(bytes + i, length - i);
        if (!d.valid && (dwFlags & MB_ERR_INVALID_CHARS)) return Fail(ERROR_NO_UNICODE_TRANSLATION);
        if (d.u >= 0x10000) {
            units.push_back(static_cast<WCHAR>(0xD800 + ((d.u - 0x10000) >> 10)));
            units.push_back(static_cast<WCHAR>(0xDC00 + ((d.u - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<WCHAR>(d.u));
        }
        i += d.length;
    }
    return Deliver(units, lpWideCharStr, cchWideChar);
}

int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCCH lpDefaultChar, LPBOOL lpUsedDefaultChar) {
    if (!lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
        (cbMultiByte > 0 && !lpMultiByteStr) || static_cast<const void*>(lpWideCharStr) == lpMultiByteStr)
        return Fail(ERROR_INVALID_PARAMETER);
    bool utf8 = CodePage == CP_UTF8;
    if (!utf8 && !IsAnsi(CodePage)) return Fail(ERROR_INVALID_PARAMETER);
    // UTF-8 has every character, so it takes no default character.
    if (utf8 && (lpDefaultChar || lpUsedDefaultChar)) return Fail(ERROR_INVALID_PARAMETER);
    DWORD allowed = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    if (dwFlags & ~allowed) return Fail(ERROR_INVALID_FLAGS);

    size_t length = static_cast<size_t>(cchWideChar);
    if (cchWideChar == -1) {
        length = 0;
        while (lpWideCharStr[length]) ++length;
        ++length;
    }
    char fallback = lpDefaultChar ? *lpDefaultChar : '?';
    bool usedDefault = false;
    std::vector<char> out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        char32_t u = lpWideCharStr[i];
        bool lone = false;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < length && lpWideCharStr[i + 1] >= 0xDC00 &&
            lpWideCharStr[i + 1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (lpWideCharStr[++i] - 0xDC00);
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            lone = true;
        }
        if (utf8) {
            if (lone && (dwFlags & WC_ERR_INVALID_CHARS)) return Fail(ERROR_NO_UNICODE_TRANSLATION);
            std::string encoded;
            AppendUtf8(encoded, lone ? kReplacement : u);
            out.insert(out.end(), encoded.begin(), encoded.end());
            continue;
        }
        int c = lone ? -1 : UnicodeToAnsi(u, !(dwFlags & WC_NO_BEST_FIT_CHARS));
        if (c < 0) usedDefault = true;
        out.push_back(c < 0 ? fallback : static_cast<char>(c));
    }
    if (lpUsedDefaultChar) *lpUsedDefaultChar = usedDefault;
    return Deliver(out, lpMultiByteStr, cbMultiByte);
}
