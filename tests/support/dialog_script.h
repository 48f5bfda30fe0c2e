// Scripted runs of form dialogs: while a dialog of this thread is open, a thread timer that the
// dialog's own message loop dispatches plays one step per tick, posting keys and clicks or checking
// the dialog's state.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "toolkit/form_dialog.h"

namespace olvarin::test {

using Step = std::function<void(HWND dialog, FormDialog& state)>;

struct ScriptRun {
    size_t stepsRun = 0;
    size_t stepCount = 0;
    // A dialog (or a modal loop without one) outlived the script and was closed.
    bool watchdog = false;
    bool finished() const { return stepsRun == stepCount && !watchdog; }
};

// Calls open, which shows form dialogs modally (one after another, or none), while the steps play.
ScriptRun runScript(std::vector<Step> steps, const std::function<void()>& open);
// Inside a step: play the same step again at the next tick (to wait for something).
void repeatStep();

// The open form dialog of this thread, or null.
HWND openFormDialog();

// Keys and characters go where a real keyboard would send them: the focused window.
Step key(UINT vk);
Step type(const std::wstring& text);
Step shiftTab();
Step releaseShift();
void clickAt(HWND window, POINT point);
POINT centre(const RECT& r);
Step clickOk();
Step clickCancel();
Step clickSideButton(size_t field);
inline Step check(Step body) { return body; }

// The field whose EDIT has the keyboard focus, or -1.
int focusedField(const FormDialog& state);

}  // namespace olvarin::test
