// The real Olvarin.exe started as a child of the test, driven and watched from outside the way a
// user works with it: clicks on its controls, menu commands and keys in; list rows, event-log
// lines, window pixels and the clipboard out; at the end its exit code and whether any of its
// threads outlived it.
//
//   OlvarinProcess olvarin;                          // http_proxy=http://127.0.0.1:9: no traffic leaves
//   ASSERT_TRUE(olvarin.waitForWindow()) << olvarin.error();
//   olvarin.click(IdServerSwitch);                    // as the BN_CLICKED of that control
//   EXPECT_TRUE(olvarin.waitForLogLine(L"Service sshd: running."));
//   olvarin.close();                                  // the title bar's close box
//   EXPECT_TRUE(olvarin.waitForExit(5000));
//   EXPECT_EQ(olvarin.exitCode(), 0u);
//   EXPECT_EQ(olvarin.threadsLeft(), 0);
//
// Every test that starts it shows a window and shares the desktop, so its ctest entry holds the
// RESOURCE_LOCK "desktop_input" (and "sshd_service;port_22" when it uses those).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/handles.h"
#include "view/view_impl.h"

namespace olvarin::test {

struct OlvarinOptions {
    // The program to start; empty: the Olvarin.exe beside the test program.
    std::wstring program;
    // After the program's path on its command line, e.g. L"/status".
    std::wstring arguments;
    // Where WinINet sends every request: by default a closed loopback port, so nothing leaves the
    // machine. A loopback listener here holds the program's requests as that listener likes.
    std::wstring httpProxy = L"http://127.0.0.1:9";
    // More NAME=value pairs for the child's environment.
    std::vector<std::wstring> environment;
};

// The window's client area as 0x00RRGGBB values, row by row.
struct WindowPixels {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    COLORREF at(int x, int y) const {
        const uint32_t v = pixels[static_cast<size_t>(y) * width + x];
        return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    }
    // Pixels in the rectangle (client coordinates, clipped) whose colour passes the test.
    int count(RECT area, const std::function<bool(COLORREF)>& test) const;
    // Whether the text shows anywhere in the picture as the program paints it: drawn here by the
    // same painter in the font style (toolkit/painter.h), colour and DPI on the background, then
    // found by the shape of its glyphs (a pixel of blur either way allowed).
    bool showsText(const std::wstring& text, int textStyle, COLORREF colour, COLORREF background, int dpi = 96) const;
};

// A top-level window of the process (a dialog, a message box, the main window).
struct ProcessWindow {
    HWND hwnd = nullptr;
    std::wstring className;
    std::wstring title;
};

class OlvarinProcess {
public:
    explicit OlvarinProcess(const OlvarinOptions& options = {});
    // A child still running is closed as the user does, then ended after 10 s.
    ~OlvarinProcess();
    OlvarinProcess(const OlvarinProcess&) = delete;
    OlvarinProcess& operator=(const OlvarinProcess&) = delete;

    bool started() const { return process_.get() != nullptr; }
    // Why it did not start or why the window was not found.
    const std::wstring& error() const { return error_; }
    DWORD processId() const { return processId_; }
    HANDLE processHandle() const { return process_.get(); }

    // --- The main window ---
    // Waits for the visible "Olvarin.Main" window of this process and for its first idle moment
    // (generous: a loaded machine starts a GUI program slowly).
    bool waitForWindow(int timeoutMs = 60000);
    HWND window() const { return window_; }
    // Whether the main window still exists and is visible.
    bool windowVisible() const;
    // Waits until the UI thread answers (it has handled what was posted before).
    bool idle(int timeoutMs = 10000) const;
    // The top-level windows the process shows now.
    std::vector<ProcessWindow> topLevelWindows() const;

    // --- Driving ---
    // A click on a control or a menu command: WM_COMMAND posted to the main window, then idle().
    void click(int controlId) const;
    void menuCommand(int commandId) const { click(commandId); }
    // A key pressed and released as real input after bringing the window to the front.
    void pressKey(WORD virtualKey) const;
    // The title bar's close box: WM_CLOSE posted.
    void close() const;

    // --- Observing ---
    // The rows of one of the window's list controls, one column of each, read across the process
    // boundary as assistive tools read them.
    std::vector<std::wstring> listRows(int listId, int column = 0) const;
    // The Activity page's event lines, newest first.
    std::vector<std::wstring> logLines() const { return listRows(IdEventsList); }
    // Polls the event log until a line satisfies the test; returns it, or empty after the time-out.
    std::wstring waitForLogLine(const std::function<bool(const std::wstring&)>& test, int timeoutMs = 30000) const;
    // The same for a line that contains the text.
    std::wstring waitForLogLine(const std::wstring& part, int timeoutMs = 30000) const;
    // The caption of a control (buttons, switches).
    std::wstring controlText(int controlId) const;
    // The client area as it is on the screen now; empty when it cannot be read.
    WindowPixels capture() const;

    // --- The end ---
    // Waits for the process to end; true when it did.
    bool waitForExit(int timeoutMs);
    // The exit code once it ended, STILL_ACTIVE before.
    DWORD exitCode() const;
    // Threads of the process that exist now (0 once it has ended and every thread with it).
    int threadsLeft() const;

private:
    UniqueHandle process_;
    DWORD processId_ = 0;
    HWND window_ = nullptr;
    std::wstring error_;
};

// Polls the condition every 50 ms until it holds or the time is up; true when it held.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs);

// Clicks one of the window's Copy buttons until the clipboard holds the expected text, as a user
// told "The clipboard is busy. Try again." does: another program (under Wine, its clipboard
// manager) may hold the clipboard for a moment. Returns what the clipboard holds at the end.
std::wstring copyWithButton(const OlvarinProcess& olvarin, int controlId, const std::wstring& expected,
                            int attempts = 5);

// Whether the tests run under Wine rather than Windows.
bool runningUnderWine();

}  // namespace olvarin::test
