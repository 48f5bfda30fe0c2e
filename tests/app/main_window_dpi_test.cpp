// The main window's own procedure with the real App and View: a DPI change moves the window to the
// system's suggested rectangle exactly, and the first size is the one of the DPI the window gets
// from its monitor. Wine gives every window 96 dpi, so the view's stored DPI stands in for the
// monitor a window is leaving.
#include "app/main_window.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/app.h"
#include "app/data_folder.h"
#include "app/system.h"
#include "support/paths.h"
#include "view/view_impl.h"

namespace olvarin {
namespace {

// Back ends that answer at once with nothing: these tests look at the window only.
AppOperations quietOperations() {
    AppOperations o;
    const Result done{true, L""};
    o.enableServer = [done](const LogCallback&) { return done; };
    o.disableServer = [done](const LogCallback&) { return done; };
    o.setDefaultShell = [done](bool) { return done; };
    o.queryServerState = [] { return ServerState{}; };
    o.runSelfTest = [](const ServerState&, const LogCallback&) { return SelfTestResult{}; };
    o.setPasswordAuthentication = [done](bool, const LogCallback&) { return done; };
    o.setPubkeyAuthentication = [done](bool, const LogCallback&) { return done; };
    o.importPublicKey = [done](const std::wstring&, const std::wstring&, const std::wstring&) { return done; };
    o.revokeKey = [done](const KeyEntry&) { return done; };
    o.createKeyPair = [done](const std::wstring&, const std::wstring&, const std::wstring&, CreatedKey&,
                             const LogCallback&, bool) { return done; };
    o.readKeyInventory = [] { return KeyInventory{}; };
    o.listAccounts = [] { return std::vector<Account>{}; };
    o.createAccount = [done](const std::wstring&, const std::wstring&, const std::wstring&, bool) { return done; };
    o.setPassword = [done](const std::wstring&, const std::wstring&) { return done; };
    o.setAdministrator = [done](const std::wstring&, bool) { return done; };
    o.setAccountEnabled = [done](const std::wstring&, bool) { return done; };
    o.deleteAccount = [done](const std::wstring&) { return done; };
    o.disconnectSession = [done](const Session&) { return done; };
    o.detectPublicAddress = [done](std::wstring&) { return done; };
    o.checkForUpdate = [] { return update::UpdateCheck{}; };
    o.removeOldDownloads = [] {};
    o.installUpdate = [done](const update::Release&, const update::PercentCallback&, const LogCallback&) {
        return done;
    };
    o.requestShutdown = [] {};
    return o;
}

SessionMonitorSystem quietSessions(const test::TempFolder& folder) {
    SessionMonitorSystem s;
    s.tcp.tableIpv4 = [](std::vector<unsigned char>&) { return false; };
    s.tcp.tableIpv6 = [](std::vector<unsigned char>&) { return false; };
    s.tcp.counters = [](const TcpRow&) { return TcpCounters{}; };
    s.tcp.setTcpEntry = [](const TcpRow&) { return 0u; };
    s.eventChannel.newestRecordId = [] { return (uint64_t)0; };
    s.eventChannel.forEachEvent = [](const std::wstring&, const ChannelEventSink&) { return true; };
    s.sshdLogPath = folder.file(L"sshd.log");
    s.blockAddress = [](const std::wstring&) { return Result{true, L""}; };
    s.unblockAddress = [](const std::wstring&) { return Result{true, L""}; };
    s.listBlockedAddresses = [] { return std::vector<BlockedAddress>{}; };
    s.inspectFolder = inspectFolder;
    s.now = [] { return nowFileTime(); };
    s.tick = [] { return (uint64_t)GetTickCount64(); };
    return s;
}

RECT primaryWorkArea() {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
    return monitor.rcWork;
}

RECT windowRect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

std::string text(const RECT& r) {
    return "{" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + "}";
}

// One App in a window of the class Olvarin.Main, created as wWinMain creates it.
class MainWindowDpi : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = windowProcedure;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = mainWindowClassName;
        RegisterClassExW(&wc);
    }
    void TearDown() override { close(); }

    void open(const RECT& r) {
        app = std::make_unique<App>(quietOperations(), folder.file(L"connections.tsv"), quietSessions(folder));
        window = CreateWindowExW(mainWindowExStyle, mainWindowClassName, mainWindowTitle, mainWindowStyle, r.left,
                                 r.top, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), app.get());
    }
    void close() {
        if (window) DestroyWindow(window);
        window = nullptr;
        app.reset();
        // The procedure ends the message loop at WM_DESTROY, as in the program.
        MSG quit;
        while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    }
    View::Impl& view() { return app->currentView()->impl(); }

    test::TempFolder folder;
    std::unique_ptr<App> app;
    HWND window = nullptr;
};

// 150 % -> 100 % -> 150 % -> 100 %: each step takes the suggested rectangle as it is, so the window
// comes back to its first size. The sizes fit the test's 1400 x 900 screen and are therefore below
// the smallest window of either DPI; on Windows the system suggests them from a window that was
// no smaller than that, and clamping them is what made the window grow.
TEST_F(MainWindowDpi, ADpiChangeTakesTheSuggestedRectangleExactly) {
    open(centredInWorkArea(mainWindowSize(96), primaryWorkArea()));
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(GetDpiForWindow(window), 96u);
    const RECT at150{4, 10, 4 + 1392, 10 + 870};
    const RECT at100{236, 155, 236 + 928, 155 + 580};
    SetWindowPos(window, nullptr, at150.left, at150.top, at150.right - at150.left, at150.bottom - at150.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_EQ(text(windowRect(window)), text(at150));

    const struct {
        int leaving, arriving;
        RECT suggested;
    } steps[] = {{144, 96, at100}, {96, 144, at150}, {144, 96, at100}};
    for (const auto& step : steps) {
        SCOPED_TRACE(std::to_string(step.leaving) + " dpi to " + std::to_string(step.arriving));
        // Until dpiChanged runs, the view's DPI is the one of the monitor the window leaves.
        view().dpi = step.leaving;
        view().applyFonts();
        SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(step.arriving, step.arriving),
                     reinterpret_cast<LPARAM>(&step.suggested));
        EXPECT_EQ(text(windowRect(window)), text(step.suggested));
        EXPECT_EQ(view().dpi, 96) << "the window's own DPI, read at dpiChanged";
    }

    // Afterwards the smallest window is the view's again.
    SetWindowPos(window, nullptr, 0, 0, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 1000);
    EXPECT_EQ(client.bottom, 640);
}

// The first rectangle is computed at the system DPI, which keeps its sign-in value when the
// monitor's scale changes; the window is made again at the DPI it got, before the view lays out.
TEST_F(MainWindowDpi, TheFirstSizeIsTheOneOfTheWindowsOwnDpi) {
    const RECT workArea = primaryWorkArea();
    for (int systemDpi : {96, 120, 144}) {
        SCOPED_TRACE(systemDpi);
        open(centredInWorkArea(mainWindowSize(systemDpi), workArea));
        ASSERT_NE(window, nullptr);
        const int dpi = static_cast<int>(GetDpiForWindow(window));
        EXPECT_EQ(text(windowRect(window)), text(centredInWorkArea(mainWindowSize(dpi), workArea)));
        RECT client{};
        GetClientRect(window, &client);
        EXPECT_EQ(client.right, MulDiv(1120, dpi, 96));
        EXPECT_EQ(client.bottom, MulDiv(720, dpi, 96));
        EXPECT_EQ(view().statusBarRect.bottom, client.bottom - MulDiv(10, dpi, 96)) << "laid out at that size";
        close();
    }
}

}  // namespace
}  // namespace olvarin
