// Frames and captions in the classic look.
#include "user32/look.h"
#include "user32/painting.h"

#include <algorithm>

namespace win32::user32 {
namespace {

COLORREF Mix(COLORREF a, COLORREF b, int num, int den) {
    auto channel = [&](int ca, int cb) { return ca + (cb - ca) * num / std::max(den, 1); };
    return RGB(channel(GetRValue(a), GetRValue(b)), channel(GetGValue(a), GetGValue(b)),
               channel(GetBValue(a), GetBValue(b)));
}

void Fill(HDC dc, int left, int top, int right, int bottom, int color) {
    RECT r{left, top, right, bottom};
    FillRect(dc, &r, GetSysColorBrush(color));
}

// Two-pixel-thick diagonals, 8 x 7, the classic close glyph.
void CloseGlyph(HDC dc, int x, int y, COLORREF color) {
    for (int i = 0; i < 7; ++i) {
        SetPixel(dc, x + i, y + i, color);
        SetPixel(dc, x + i + 1, y + i, color);
        SetPixel(dc, x + 6 - i, y + i, color);
        SetPixel(dc, x + 7 - i, y + i, color);
    }
}

void CaptionBox(HDC dc, RECT box) {
    DrawEdge(dc, &box, EDGE_RAISED, BF_RECT | BF_SOFT | BF_MIDDLE);
}

void PaintCaption(HDC dc, const Window& window, RECT bar) {
    bool active = window.captionActive;
    COLORREF from = GetSysColor(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
    COLORREF to = GetSysColor(active ? COLOR_GRADIENTACTIVECAPTION : COLOR_GRADIENTINACTIVECAPTION);
    int width = bar.right - bar.left;
    for (int x = 0; x < width; ++x) {
        HBRUSH brush = CreateSolidBrush(Mix(from, to, x, width - 1));
        RECT column{bar.left + x, bar.top, bar.left + x + 1, bar.bottom};
        FillRect(dc, &column, brush);
        DeleteObject(brush);
    }

    int right = bar.right;
    if (window.style & WS_SYSMENU) {
        RECT close{bar.right - 2 - 16, bar.top + 2, bar.right - 2, bar.top + 16};
        DrawCloseBox(dc, close, !window.closeDisabled && !(window.cls->style & CS_NOCLOSE));
        right = close.left - 2;
        if (window.style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) {
            RECT maxBox{close.left - 2 - 16, close.top, close.left - 2, close.bottom};
            RECT minBox{maxBox.left - 16, close.top, maxBox.left, close.bottom};
            CaptionBox(dc, maxBox);
            CaptionBox(dc, minBox);
            // Maximise: a window outline with a thick top; minimise: a bar.
            HBRUSH text = GetSysColorBrush(COLOR_BTNTEXT);
            RECT outline{maxBox.left + 3, maxBox.top + 2, maxBox.left + 12, maxBox.top + 11};
            FrameRect(dc, &outline, text);
            RECT top{outline.left, outline.top + 1, outline.right, outline.top + 2};
            FillRect(dc, &top, text);
            RECT line{minBox.left + 4, minBox.top + 9, minBox.left + 10, minBox.top + 11};
            FillRect(dc, &line, text);
            right = minBox.left - 2;
        }
        // Dialog frames have no icon in the caption.
        if (!(window.exStyle & (WS_EX_DLGMODALFRAME | WS_EX_TOOLWINDOW))) {
            HICON icon = window.cls->iconSm ? window.cls->iconSm : window.cls->icon;
            if (!icon) icon = LoadIconA(nullptr, IDI_APPLICATION);
            DrawStockIcon(dc, bar.left + 2, bar.top + 1, icon, 16);
            bar.left += 18;
        }
    }
    RECT textRect{bar.left + 2, bar.top, right, bar.bottom};
    HGDIOBJ old = SelectObject(dc, CaptionFont());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
    DrawTextA(dc, window.text.c_str(), -1, &textRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
}

}  // namespace

HFONT CaptionFont() {
    static HFONT font = CreateFontA(-11, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS, "MS Sans Serif");
    return font;
}

HFONT MessageFont() {
    return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

void DrawCloseBox(HDC dc, RECT box, bool enabled) {
    CaptionBox(dc, box);
    int x = box.left + 4, y = box.top + 3;
    if (enabled) {
        CloseGlyph(dc, x, y, GetSysColor(COLOR_BTNTEXT));
    } else {
        CloseGlyph(dc, x + 1, y + 1, GetSysColor(COLOR_BTNHIGHLIGHT));
        CloseGlyph(dc, x, y, GetSysColor(COLOR_BTNSHADOW));
    }
}

void PaintFrame(const Window& window) {
    HDC dc = MakeWindowDC(window);
    RECT r{0, 0, window.rect.right - window.rect.left, window.rect.bottom - window.rect.top};
    DWORD style = window.style, ex = window.exStyle;
    if (style & WS_THICKFRAME) {
        DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_ADJUST);
        for (int i = 0; i < 2; ++i) {
            FrameRect(dc, &r, GetSysColorBrush(window.captionActive ? COLOR_ACTIVEBORDER : COLOR_INACTIVEBORDER));
            InflateRect(&r, -1, -1);
        }
    } else if ((style & WS_DLGFRAME) || (ex & WS_EX_DLGMODALFRAME)) {
        DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_ADJUST);
        FrameRect(dc, &r, GetSysColorBrush(COLOR_3DFACE));
        InflateRect(&r, -1, -1);
    } else if (style & WS_BORDER) {
        FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
        InflateRect(&r, -1, -1);
    }
    if (HasCaption(style)) {
        RECT bar{r.left, r.top, r.right, r.top + 18};
        PaintCaption(dc, window, bar);
        Fill(dc, r.left, r.top + 18, r.right, r.top + 19, COLOR_3DFACE);
        r.top += 19;
    }
    if (ex & WS_EX_CLIENTEDGE) DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    if (ex & WS_EX_STATICEDGE) DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
    gdi::DestroySurfaceDC(dc);
}

}  // namespace win32::user32
