#include "support/dialog_script.h"

namespace olvarin::test {

namespace {

struct Script {
    std::vector<Step> steps;
    size_t next = 0;
    int spareTicks = 0;
    bool watchdog = false;
    bool quitPosted = false;
};
// One scripted run at a time.
Script* script = nullptr;

BOOL CALLBACK findDialogWindow(HWND window, LPARAM found) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (std::wstring(name) != formDialogClassName) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

HWND keyTarget(HWND dialog) {
    HWND focus = GetFocus();
    return focus ? focus : dialog;
}

void setShift(bool down) {
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_SHIFT] = down ? 0x80 : 0;
    SetKeyboardState(keys);
}

void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
    if (!script) return;
    HWND dialog = openFormDialog();
    auto* state = dialog ? reinterpret_cast<FormDialog*>(GetWindowLongPtrW(dialog, GWLP_USERDATA)) : nullptr;
    if (state && script->next < script->steps.size()) {
        script->spareTicks = 0;
        Step step = script->steps[script->next++];
        step(dialog, *state);
    } else if (++script->spareTicks > 100) {
        // Fails instead of hanging the run.
        script->watchdog = true;
        if (dialog) {
            PostMessageW(dialog, WM_CLOSE, 0, 0);
        } else if (!script->quitPosted) {
            script->quitPosted = true;
            PostQuitMessage(0);
        }
    }
}

}  // namespace

ScriptRun runScript(std::vector<Step> steps, const std::function<void()>& open) {
    Script run;
    run.steps = std::move(steps);
    Script* outer = script;
    script = &run;
    const UINT_PTR timer = SetTimer(nullptr, 0, 15, tick);
    open();
    KillTimer(nullptr, timer);
    script = outer;
    // A quit posted by the watchdog must not end the test program's later loops.
    MSG msg;
    if (run.quitPosted) PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    return {run.next, run.steps.size(), run.watchdog};
}

void repeatStep() {
    if (script && script->next > 0) --script->next;
}

HWND openFormDialog() {
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), findDialogWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

Step key(UINT vk) {
    return [vk](HWND dialog, FormDialog&) { PostMessageW(keyTarget(dialog), WM_KEYDOWN, vk, 1); };
}

Step type(const std::wstring& text) {
    return [text](HWND dialog, FormDialog&) {
        for (wchar_t c : text) PostMessageW(keyTarget(dialog), WM_CHAR, c, 1);
    };
}

Step shiftTab() {
    return [](HWND dialog, FormDialog&) {
        setShift(true);
        PostMessageW(keyTarget(dialog), WM_KEYDOWN, VK_TAB, 1);
    };
}

Step releaseShift() {
    return [](HWND, FormDialog&) { setShift(false); };
}

void clickAt(HWND window, POINT p) {
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
    PostMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
}

POINT centre(const RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

Step clickOk() {
    return [](HWND dialog, FormDialog& s) { clickAt(dialog, centre(s.okRect)); };
}

Step clickCancel() {
    return [](HWND dialog, FormDialog& s) { clickAt(dialog, centre(s.cancelRect)); };
}

Step clickSideButton(size_t field) {
    return [field](HWND dialog, FormDialog& s) { clickAt(dialog, centre(s.sideButtonRects[field])); };
}

int focusedField(const FormDialog& s) {
    HWND focus = GetFocus();
    for (size_t i = 0; i < s.edits.size(); ++i)
        if (s.edits[i] == focus) return static_cast<int>(i);
    return -1;
}

}  // namespace olvarin::test
