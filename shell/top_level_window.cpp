#include "top_level_window.h"

#define WINDOW_WIDTH 400
#define WINDOW_HEIGHT 200

int RunTopLevelWindow(HINSTANCE instance, WNDPROC windowProc, const char* caption, int showCommand, bool show) {
    WNDCLASSEXA windowClass;
    windowClass.cbSize = sizeof(WNDCLASSEXA);
    windowClass.style = 0;
    windowClass.lpfnWndProc = windowProc;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(NULL, IDI_APPLICATION);
    windowClass.hCursor = LoadCursorA(NULL, IDC_ARROW);
    windowClass.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    windowClass.lpszMenuName = NULL;
    windowClass.lpszClassName = "myWindowClass";
    windowClass.hIconSm = LoadIconA(NULL, IDI_APPLICATION);

    if (!RegisterClassExA(&windowClass)) {
        MessageBoxA(NULL, "Window Registration Failed!", "Error!", MB_ICONEXCLAMATION | MB_OK);
        return 0;
    }

    HWND window = CreateWindowExA(0, "myWindowClass", caption, WS_POPUPWINDOW,
                                  GetSystemMetrics(SM_CXFULLSCREEN) / 2 - WINDOW_WIDTH / 2,
                                  GetSystemMetrics(SM_CYFULLSCREEN) / 2 - WINDOW_HEIGHT / 2, WINDOW_WIDTH,
                                  WINDOW_HEIGHT, NULL, NULL, instance, NULL);
    if (window == NULL) {
        MessageBoxA(NULL, "Window Creation Failed!", "Error!", MB_ICONEXCLAMATION | MB_OK);
        return 0;
    }

    if (show) ShowWindow(window, showCommand);
    UpdateWindow(window);

    MSG message;
    message.wParam = 0;
    while (GetMessageA(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return (int)message.wParam;
}
