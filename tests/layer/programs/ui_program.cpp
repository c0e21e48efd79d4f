// A small GUI program for the layer's frontend tests: a captioned window
// with a sunken label and four buttons.
//   Greet   sets the label to "Hello"
//   Ask     asks Yes/No and shows the answer in the label
//   Disable disables Greet
//   Quit    quits with exit code 7
// Closing the window (Alt+F4) destroys it and quits with exit code 0.
#include <windows.h>

#include <string.h>

#define IDC_LABEL 100
#define IDC_GREET 201
#define IDC_ASK 202
#define IDC_DISABLE 203
#define IDC_QUIT 204

static HWND g_label;
static HWND g_greet;

static HWND Control(HWND parent, const char* cls, const char* text, DWORD style, int x, int y, int w, int h, int id) {
    HWND control = CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent, (HMENU)(INT_PTR)id,
                                   GetModuleHandleA(NULL), NULL);
    SendMessageA(control, WM_SETFONT, (WPARAM)GetStockObject(DEFAULT_GUI_FONT), 0);
    return control;
}

static LRESULT CALLBACK ProgramProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            g_label = Control(window, "STATIC", "Ready", SS_CENTER | SS_SUNKEN, 10, 10, 280, 40, IDC_LABEL);
            g_greet = Control(window, "BUTTON", "Greet", BS_DEFPUSHBUTTON, 10, 70, 60, 23, IDC_GREET);
            Control(window, "BUTTON", "Ask", BS_PUSHBUTTON, 80, 70, 60, 23, IDC_ASK);
            Control(window, "BUTTON", "Disable", BS_PUSHBUTTON, 150, 70, 60, 23, IDC_DISABLE);
            Control(window, "BUTTON", "Quit", BS_PUSHBUTTON, 220, 70, 60, 23, IDC_QUIT);
            return 0;
        case WM_COMMAND:
            if (HIWORD(wParam) != BN_CLICKED) return 0;
            switch (LOWORD(wParam)) {
                case IDC_GREET:
                    SetWindowTextA(g_label, "Hello");
                    break;
                case IDC_ASK: {
                    int answer = MessageBoxA(window, "Really?", "Question", MB_YESNO | MB_ICONQUESTION);
                    SetWindowTextA(g_label, answer == IDYES ? "Yes" : "No");
                    break;
                }
                case IDC_DISABLE:
                    EnableWindow(g_greet, FALSE);
                    break;
                case IDC_QUIT:
                    PostQuitMessage(7);
                    break;
            }
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    WNDCLASSEXA wc;
    memset(&wc, 0, sizeof wc);
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = ProgramProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(NULL, IDI_APPLICATION);
    wc.hCursor = LoadCursorA(NULL, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    wc.lpszClassName = "UiProgram";
    if (!RegisterClassExA(&wc)) return 1;
    HWND window = CreateWindowExA(0, "UiProgram", "Layer Test Program", WS_POPUP | WS_CAPTION | WS_SYSMENU, 100, 80,
                                  306, 130, NULL, NULL, instance, NULL);
    if (!window) return 1;
    ShowWindow(window, showCommand);
    UpdateWindow(window);
    MSG message;
    message.wParam = 0;
    while (GetMessageA(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return (int)message.wParam;
}
