#pragma once

#include <windows.h>

namespace dravik::win32 {

// Whether the message is input that a hold drops: keys, mouse buttons and wheels meant for any window of the
// program. Moving the pointer, painting, timers and the main window's frame (its caption, minimise and close
// boxes, system menu, Alt+F4) are not: the window can still be moved, minimised and asked to close.
bool isHeldInput(const MSG& message);

// Dispatches every message waiting in the thread's queue, then returns. While holdInput, input is dropped (a
// WM_QUIT met on the way is put back for the message loop). Keyboard navigation goes to the dialog manager of
// mainWindow first.
void dispatchWaitingMessages(HWND mainWindow, bool holdInput);

// Removes the input waiting in the thread's queue, when a hold ends: clicks and keys made during a long command
// do not run after it either.
void discardWaitingInput();

// The message loop of the program, until WM_QUIT; returns its exit code.
int runMessageLoop(HWND mainWindow);

// What the main window does with a message before it is dispatched: Enter on a focused push button clicks it,
// then the dialog manager moves the focus with Tab and the arrow keys. The same holds in a window that the main
// window owns and that keeps its controls as a dialog does (WS_EX_CONTROLPARENT). True when the message was
// handled.
bool preTranslateMessage(HWND mainWindow, MSG& message);

} // namespace dravik::win32
