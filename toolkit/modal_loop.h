// The modal loops of the UI thread (form dialogs, popup menus, and the system's own: the window
// menu, moving and sizing). A dialog that an event wants to show waits until none runs: opened
// inside another loop, it would end by enabling the main window behind a dialog that is still open.
#pragma once

#include <windows.h>

#include <functional>

namespace olvarin {

// Counts one modal loop for its lifetime. When the last one ends, the waiting dialogs are opened
// from the thread's message loop, one at a time.
class ModalLoopScope {
public:
    ModalLoopScope();
    ~ModalLoopScope();
    ModalLoopScope(const ModalLoopScope&) = delete;
    ModalLoopScope& operator=(const ModalLoopScope&) = delete;
};

bool modalLoopRunning();

// Runs open now when no modal loop runs, else once, after the last loop has ended. A later call
// with the same owner and a non-zero kind replaces one that still waits.
void openWhenNoModalLoop(const void* owner, int kind, std::function<void()> open);
// The same for a dialog over window, which also waits while that window is minimised: a dialog
// would bring the window back and take the keyboard from whatever the user is doing. Meanwhile the
// window's taskbar button flashes; the dialog opens when the user restores the window.
void openWhenNoModalLoop(const void* owner, int kind, HWND window, std::function<void()> open);

// Fed every message of the main window: counts the system's modal loops that the window only
// learns of by messages (its window menu, moving and sizing it), and wakes the waiting dialogs
// when the window is restored.
void followModalLoopMessage(HWND window, UINT message, WPARAM wParam);

// Forgets what owner still has waiting (the owner is going away).
void dropWaitingDialogs(const void* owner);

}  // namespace olvarin
