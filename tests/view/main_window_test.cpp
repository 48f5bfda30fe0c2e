// The real Olvarin.exe opens its main window: class, title and client size, the page and tab each
// start-page switch asks for, and closing the window ends the process with 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/handles.h"
#include "app/main_window.h"
#include "app/system.h"
#include "support/saved_registry_value.h"
#include "view/view_impl.h"

namespace olvarin {
namespace {

// Bounds both the search for the main window, polled every 50 ms for up to 1200 passes, and the
// wait in close() for the process to end.
constexpr DWORD kWaitMs = 60000;

// The program's requests to the internet go to a closed port on this machine.
void keepTrafficLocal() {
    // The child inherits these settings because CreateProcessW below gets a null environment.
    // Setting them in the test process is therefore enough.
    SetEnvironmentVariableW(L"http_proxy", L"http://127.0.0.1:9");
    SetEnvironmentVariableW(L"no_proxy", L"127.0.0.1,localhost");
}

// Carries the process id into the EnumWindows callback and carries the matching window back out.
// The constructor resets found before each pass.
struct WindowSearch {
    DWORD processId;
    HWND found = nullptr;
};

// Returning TRUE keeps EnumWindows going past windows of other processes or other classes.
// Returning FALSE stops it at the first top-level window of the process that has the main window
// class.
BOOL CALLBACK findMainWindow(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<WindowSearch*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (owner != search->processId || std::wstring(name) != mainWindowClassName) return TRUE;
    search->found = window;
    return FALSE;
}

// One Olvarin.exe with its main window shown.
class Running {
public:
    // If CreateProcessW fails, process_ and window_ stay empty and window() is null, which each
    // test asserts on. /noelevate always comes before the test's own arguments.
    explicit Running(const std::wstring& arguments) {
        keepTrafficLocal();
        const std::wstring program = exeDirectory() + L"Olvarin.exe";
        // CreateProcessW may write into its command-line buffer, so a writable std::wstring buffer
        // is passed, not a c_str().
        std::wstring commandLine = L"\"" + program + L"\" /noelevate " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &info))
            return;
        // Only the process handle is kept, in process_, so that close() and the destructor can
        // wait on it or end it.
        CloseHandle(info.hThread);
        process_.reset(info.hProcess);
        WindowSearch search{info.dwProcessId};
        // Each pass accepts only a visible window. The 50 ms wait on the process doubles as the
        // pause between passes and ends the loop early if the process has already exited.
        for (DWORD waited = 0; waited < kWaitMs; waited += 50) {
            search.found = nullptr;
            EnumWindows(findMainWindow, reinterpret_cast<LPARAM>(&search));
            if (search.found && IsWindowVisible(search.found)) break;
            if (WaitForSingleObject(process_.get(), 50) == WAIT_OBJECT_0) break;
        }
        // The last search decides: a timeout, or a process that exited without a visible window,
        // leaves window_ null.
        window_ = search.found && IsWindowVisible(search.found) ? search.found : nullptr;
    }
    ~Running() {
        // A zero-timeout wait tells a running process (WAIT_TIMEOUT) from one that has ended. Only
        // a running one is killed, with code 99, so a failed assertion leaves no Olvarin.exe
        // behind. After close() this does nothing.
        if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) TerminateProcess(process_.get(), 99);
    }

    HWND window() const { return window_; }
    // Looks the control up by id among window_'s children. IsWindowVisible is also false while any
    // parent is hidden, so a control on a hidden page reads as not shown.
    bool shows(int id) const {
        HWND control = GetDlgItem(window_, id);
        return control && IsWindowVisible(control);
    }
    // Closes the window as the user does and waits for the process; its exit code, or -1.
    long close() {
        // Posting returns at once, and the program handles WM_CLOSE on its own thread. The exit
        // code is read only after the wait shows the process has ended.
        PostMessageW(window_, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(process_.get(), kWaitMs) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        GetExitCodeProcess(process_.get(), &code);
        return static_cast<long>(code);
    }

private:
    UniqueHandle process_;
    HWND window_ = nullptr;
};

// Fixture for the tests that start the real program and compare its window rectangles with values
// computed in this process.
class MainWindow : public ::testing::Test {
protected:
    // Window rectangles of the program's own DPI, as it sees them.
    static void SetUpTestSuite() { SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2); }
};

// The primary monitor is the one at (0, 0). rcWork leaves out the taskbar, which is the area
// centredInWorkArea is given.
RECT primaryWorkArea() {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
    return monitor.rcWork;
}

TEST_F(MainWindow, OpensWithClassTitleAndClientSizeAndClosesWithZero) {
    Running olvarin(L"");
    ASSERT_NE(olvarin.window(), nullptr) << "the main window opened";
    wchar_t title[64] = {};
    GetWindowTextW(olvarin.window(), title, 64);
    EXPECT_EQ(std::wstring(title), L"Olvarin");
    EXPECT_TRUE(GetWindowLongPtrW(olvarin.window(), GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
    EXPECT_EQ(GetWindowLongPtrW(olvarin.window(), GWL_STYLE) & (WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN),
              WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN);
    RECT client{};
    GetClientRect(olvarin.window(), &client);
    EXPECT_EQ(client.right, 1120);
    EXPECT_EQ(client.bottom, 720);
    RECT frame{};
    GetWindowRect(olvarin.window(), &frame);
    // The expected position assumes a 96-dpi session, the same assumption behind the 1120 x 720
    // client size checked above.
    const RECT expected = centredInWorkArea(mainWindowSize(96), primaryWorkArea());
    EXPECT_EQ(frame.left, expected.left);
    EXPECT_EQ(frame.top, expected.top);

    int children = 0;
    // Counts only direct children: GW_CHILD and then the GW_HWNDNEXT siblings. Controls nested
    // inside a child are not counted.
    for (HWND child = GetWindow(olvarin.window(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) ++children;
    EXPECT_EQ(children, 59 + 1) << "59 controls and the About panel";
    EXPECT_TRUE(olvarin.shows(IdServerSwitch)) << "the Overview";
    EXPECT_EQ(olvarin.close(), 0);
}

// Each case starts its own process. shown must be visible, and every id in hidden must not be. The
// cases cover switches in mixed case, two switches at once, and an unknown argument that leaves
// the Overview's server switch shown.
TEST_F(MainWindow, StartPageSwitchesChooseThePageAndTab) {
    struct Case {
        const wchar_t* arguments;
        int shown;                // a control only that page and tab shows
        std::vector<int> hidden;  // controls of the other tabs and pages
    };
    const Case cases[] = {
        {L"/ssh", IdAddUserButton, {IdGenerateKeyPairButton, IdServerSwitch}},
        {L"/USERS", IdAddUserButton, {IdGenerateKeyPairButton}},
        {L"/keys", IdGenerateKeyPairButton, {IdAddUserButton}},
        {L"/Login", IdGenerateKeyPairButton, {IdAddUserButton}},
        {L"/keys /users", IdGenerateKeyPairButton, {IdAddUserButton}},
        {L"/settings", IdThemeDropdown, {IdAddAddressButton}},
        {L"/addresses", IdAddAddressButton, {IdThemeDropdown}},
        {L"/activity", IdBlockSessionAddressButton, {IdCopyAllEventsButton, IdBlockAddressButton}},
        {L"/connections", IdBlockSessionAddressButton, {IdCopyAllEventsButton}},
        {L"/about", IdAboutPanel, {IdServerSwitch, IdAddUserButton}},
        {L"/ssh /about", IdAboutPanel, {IdAddUserButton}},
        {L"unknown", IdServerSwitch, {IdAddUserButton}},
    };
    for (const Case& c : cases) {
        // The wide arguments are narrowed one character at a time for the trace. This is exact
        // here because every case is plain ASCII.
        SCOPED_TRACE(std::string(c.arguments, c.arguments + wcslen(c.arguments)));
        Running olvarin(c.arguments);
        ASSERT_NE(olvarin.window(), nullptr);
        EXPECT_TRUE(olvarin.shows(c.shown));
        for (int id : c.hidden) EXPECT_FALSE(olvarin.shows(id)) << id;
        EXPECT_EQ(olvarin.close(), 0);
    }
}

// At 144 dpi the client area asks for 1680 x 1080 pixels; the window stays within the work area.
TEST_F(MainWindow, At144DpiIsScaledAndHeldWithinTheWorkArea) {
    test::SavedRegistryValue logPixels(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels");
    // LogPixels reads 144 only while the program starts. It is set back to 96 straight after,
    // before any assertion can return early.
    logPixels.setDword(144);
    Running olvarin(L"/about");
    logPixels.setDword(96);
    ASSERT_NE(olvarin.window(), nullptr);
    const RECT expected = centredInWorkArea(mainWindowSize(144), primaryWorkArea());
    RECT frame{};
    GetWindowRect(olvarin.window(), &frame);
    EXPECT_EQ(frame.left, expected.left);
    EXPECT_EQ(frame.top, expected.top);
    EXPECT_EQ(frame.right, expected.right);
    EXPECT_EQ(frame.bottom, expected.bottom);
    RECT client{};
    GetClientRect(olvarin.window(), &client);
    EXPECT_GT(client.right, 1120) << "scaled past the 96-dpi size";
    const SIZE outer = mainWindowSize(144);
    // The exact 1680 x 1080 client is checked only along an axis where the outer size fits. Where
    // the work area clamps the window, as with a 1040-pixel-high work area, the client is smaller.
    if (outer.cx <= expected.right - expected.left) {
        EXPECT_EQ(client.right, 1680);
    }
    if (outer.cy <= expected.bottom - expected.top) {
        EXPECT_EQ(client.bottom, 1080);
    }
    EXPECT_TRUE(olvarin.shows(IdAboutPanel));
    EXPECT_EQ(olvarin.close(), 0);
}

// Worked example from the first case: (1920 - 1136) / 2 = 392, and 392 + 1136 = 1528. (1040 - 759)
// / 2 rounds down to 140, and 140 + 759 = 899. In the second case the height of 1119 exceeds 1040,
// so top and bottom clamp to the work area. In the fourth, left = -1280 + 240 = -1040 and top = 40
// + 192 = 232.
TEST(MainWindowPlace, CentredInTheWorkAreaAndHeldWithinIt) {
    struct Case {
        SIZE size;
        RECT workArea;
        RECT expected;
    };
    const Case cases[] = {
        {{1136, 759}, {0, 0, 1920, 1040}, {392, 140, 1528, 899}},
        {{1696, 1119}, {0, 0, 1920, 1040}, {112, 0, 1808, 1040}},  // 144 dpi on a 1080-pixel screen
        {{1696, 1119}, {0, 0, 1400, 900}, {0, 0, 1400, 900}},
        {{800, 600}, {-1280, 40, 0, 1024}, {-1040, 232, -240, 832}},  // a work area off the origin
    };
    for (const Case& c : cases) {
        const RECT r = centredInWorkArea(c.size, c.workArea);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
    // The outer size must be larger than the scaled client of 1680 x 1080 from MulDiv, so it
    // covers more than the client area.
    EXPECT_GT(mainWindowSize(144).cx, MulDiv(1120, 144, 96));
    EXPECT_GT(mainWindowSize(144).cy, MulDiv(720, 144, 96));
}

}  // namespace
}  // namespace olvarin
