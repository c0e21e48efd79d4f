// The thread's message queue: posted messages, input from the user, the
// quit flag, and the synthesised WM_PAINT, retrieved in the order Windows
// uses: posted messages, then WM_QUIT, then input, then painting.
#pragma once

#include <windows.h>

namespace win32::user32 {

enum class Fetched { Message, Nothing, Error };

// One retrieval step of GetMessageA/PeekMessageA. With `wait`, an empty
// queue with nothing to paint means the program waits for the user: the
// user's frontend is asked for input (or ends the program).
Fetched FetchMessage(MSG& msg, HWND filter, UINT first, UINT last, bool remove, bool wait);

// Queues input as the mouse and keyboard would.
void PostInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Where the mouse was last.
POINT& Cursor();

// The window that has the mouse captured (SetCapture), or null.
HWND CaptureWindow();
// Keys as the thread has seen them in the messages it took off the queue.
void NoteKeyMessage(const MSG& msg);

}  // namespace win32::user32
