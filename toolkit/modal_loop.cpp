#include "toolkit/modal_loop.h"

#include <windows.h>

#include <algorithm>
#include <deque>

namespace olvarin {

namespace {

struct Waiting {
    const void* owner = nullptr;
    int kind = 0;
    std::function<void()> open;
};

// UI thread only.
int depth = 0;
std::deque<Waiting> waiting;
UINT_PTR wakeTimer = 0;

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
    if (depth > 0 || waiting.empty()) return;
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

bool modalLoopRunning() { return depth > 0; }

void openWhenNoModalLoop(const void* owner, int kind, std::function<void()> open) {
    if (depth == 0 && waiting.empty()) {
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
    waiting.push_back({owner, kind, std::move(open)});
    if (depth == 0) scheduleWake();
}

void dropWaitingDialogs(const void* owner) {
    std::erase_if(waiting, [owner](const Waiting& entry) { return entry.owner == owner; });
}

}  // namespace olvarin
