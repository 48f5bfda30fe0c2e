// The modal loops of the UI thread (form dialogs, popup menus). A dialog that an event wants to show
// waits until none runs: opened inside another loop, it would end by enabling the main window behind
// a dialog that is still open.
#pragma once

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

// Forgets what owner still has waiting (the owner is going away).
void dropWaitingDialogs(const void* owner);

}  // namespace olvarin
