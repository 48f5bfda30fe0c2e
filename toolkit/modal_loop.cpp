#include "toolkit/modal_loop.h"

#include <algorithm>
#include <deque>

namespace olvarin {

namespace {

struct Waiting {
    const void* owner = nullptr;
    int kind = 0;
    HWND window = nullptr;  // waits while this window is minimised; null: never
    std::function<void()> open;
};

// UI thread only.
int depth = 0;
std::deque<Waiting> waiting;
UINT_PTR wakeTimer = 0;
// The system's loops are known by a window's enter and exit messages: a window with its window menu
// open, or being moved or sized. A popup menu of the program's own (TPM_NONOTIFY) sends neither
// message and is counted by its scope; were it to send them, the same span would be marked twice,
// not counted twice. A window destroyed inside its loop never sends the exit: it no longer counts.
HWND menuLoopWindow = nullptr;
HWND sizeMoveWindow = nullptr;

bool systemLoopRunning() {
    return (menuLoopWindow && IsWindow(menuLoopWindow)) || (sizeMoveWindow && IsWindow(sizeMoveWindow));
}

bool anyLoopRunning() { return depth > 0 || systemLoopRunning(); }

bool minimised(HWND window) { return window && IsWindow(window) && IsIconic(window); }

void askForTheUser(HWND window) {
    // Until the window comes to the foreground.
    FLASHWINFO flash{};
    flash.cbSize = sizeof(flash);
    flash.hwnd = window;
    flash.dwFlags = FLASHW_TRAY | FLASHW_TIMERNOFG;
    FlashWindowEx(&flash);
}

void CALLBACK wake(HWND, UINT, UINT_PTR id, DWORD);

void scheduleWake() {
    if (wakeTimer || waiting.empty()) return;
    // A thread timer reaches its procedure from whichever loop dispatches next, so the dialog opens
    // once the code that ran the ended loop has returned, not inside it.
    wakeTimer = SetTimer(nullptr, 0, 0, wake);
}

void CALLBACK wake(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    if (id == wakeTimer) wakeTimer = 0;
    if (anyLoopRunning() || waiting.empty()) return;
    // Restoring the window wakes it again.
    if (minimised(waiting.front().window)) return;
    Waiting next = std::move(waiting.front());
    waiting.pop_front();
    next.open();
    scheduleWake();
}

}  // namespace

ModalLoopScope::ModalLoopScope() { ++depth; }

ModalLoopScope::~ModalLoopScope() {
    if (--depth == 0) scheduleWake();
}

bool modalLoopRunning() { return anyLoopRunning(); }

void openWhenNoModalLoop(const void* owner, int kind, std::function<void()> open) {
    openWhenNoModalLoop(owner, kind, nullptr, std::move(open));
}

void openWhenNoModalLoop(const void* owner, int kind, HWND window, std::function<void()> open) {
    const bool windowMinimised = minimised(window);
    if (windowMinimised) askForTheUser(window);
    if (!anyLoopRunning() && waiting.empty() && !windowMinimised) {
        open();
        return;
    }
    if (kind != 0) {
        for (Waiting& entry : waiting) {
            if (entry.owner == owner && entry.kind == kind) {
                entry.open = std::move(open);
                return;
            }
        }
    }
    waiting.push_back({owner, kind, window, std::move(open)});
    if (!anyLoopRunning()) scheduleWake();
}

void followModalLoopMessage(HWND window, UINT message, WPARAM wParam) {
    switch (message) {
    case WM_ENTERMENULOOP:
        menuLoopWindow = window;
        break;
    case WM_EXITMENULOOP:
        if (menuLoopWindow == window) menuLoopWindow = nullptr;
        if (!anyLoopRunning()) scheduleWake();
        break;
    case WM_ENTERSIZEMOVE:
        sizeMoveWindow = window;
        break;
    case WM_EXITSIZEMOVE:
        if (sizeMoveWindow == window) sizeMoveWindow = nullptr;
        if (!anyLoopRunning()) scheduleWake();
        break;
    case WM_SIZE:
        if (wParam != SIZE_MINIMIZED && !anyLoopRunning()) scheduleWake();
        break;
    default:
        break;
    }
}

void dropWaitingDialogs(const void* owner) {
    std::erase_if(waiting, [owner](const Waiting& entry) { return entry.owner == owner; });
}

}  // namespace olvarin
