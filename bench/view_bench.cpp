// The UI thread's share of the window with a full history: one sessions refresh (the snapshot
// handed to the view, then the visible page painted: the Overview, and the Activity page's
// sessions list) and one full repaint of each page. Runs with Direct2D, then again with GDI only,
// with 200 and with 2000 history sessions. Prints median and maximum; passes or fails nothing.

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/system.h"
#include "view/view.h"
#include "view/view_impl.h"

#include "bench/clock.h"
#include "bench/history_sessions.h"

using namespace olvarin;

namespace {

constexpr int kRuns = 60;
constexpr int64_t kSecond = 10'000'000;

LRESULT CALLBACK hostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* view = reinterpret_cast<View*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    LRESULT result = 0;
    if (view && view->handleMessage(message, wParam, lParam, &result)) return result;
    return DefWindowProcW(window, message, wParam, lParam);
}

SessionsSnapshot snapshot(int historyCount) {
    SessionsSnapshot s;
    s.loaded = true;
    s.logSources = L"sshd.log";
    s.historyPath = L"C:\\ProgramData\\Olvarin\\connections.tsv";
    const int64_t now = nowFileTime();
    for (int i = 0; i < 200; ++i) {
        Session live;
        live.user = i % 5 == 0 ? L"" : L"user" + std::to_wstring(i % 17);
        live.address = benchAddress(i);
        live.port = static_cast<uint16_t>(40000 + i);
        live.method = L"publickey";
        live.started = now - (i + 1) * 30 * kSecond;
        live.signingIn = i % 5 == 0;
        live.failures = i % 5 == 0 ? 2 : 0;
        live.localAddress = L"192.0.2.1";
        live.localPort = 22;
        live.hasTraffic = true;
        live.receivedRate = 1000.0 * i;
        live.sentRate = 300.0 * i;
        s.live.push_back(live);
    }
    for (int i = 0; i < historyCount; ++i) s.history.push_back(benchHistorySession(i, now, 90));
    for (int i = 0; i < 100; ++i) s.blocked.push_back(BlockedAddress{benchAddress(i * 3 + 7), now - i * kSecond, i % 4 != 0});
    return s;
}

struct Figures {
    double median = 0, max = 0;
    double setterMedian = 0;  // of which View::setSessions
};

Figures measure(const std::vector<double>& samples) {
    std::vector<double> sorted = samples;
    std::sort(sorted.begin(), sorted.end());
    return {sorted[sorted.size() / 2], sorted.back()};
}

double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

void pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

class Bench {
public:
    Bench() {
        INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_LISTVIEW_CLASSES};
        InitCommonControlsEx(&icc);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = hostProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = L"OlvarinViewBench";
        RegisterClassExW(&wc);
        RECT r{0, 0, 1280, 800};
        AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
        window_ = CreateWindowExW(0, wc.lpszClassName, L"Olvarin view bench", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0,
                                  0, r.right - r.left, r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
        view_ = std::make_unique<View>(window_, [](const Request&) {});
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view_.get()));
        view_->create();
        KillTimer(window_, 5);
        ShowWindow(window_, SW_SHOWNORMAL);
        ServerState state;
        state.installed = true;
        state.running = true;
        state.firewallOpen = true;
        state.sshRuleEnabled = true;
        state.currentProfiles = 2;
        state.startType = 2;
        state.addresses = {L"192.168.1.20"};
        state.adapterNames = {L"Ethernet"};
        state.userName = L"ann";
        state.selfTest.kind = 2;
        state.selfTest.greeting = L"SSH-2.0-OpenSSH_for_Windows_9.5";
        view_->setServerState(state);
        pump();
    }
    ~Bench() {
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        view_.reset();
        DestroyWindow(window_);
    }

    void paintNow() { RedrawWindow(window_, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN); }

    // One second's refresh: the snapshot (same counts, new rates) and the repaint it causes.
    Figures refreshes(int page, int tab, SessionsSnapshot s) {
        view_->selectPage(page);
        if (page == 3) view_->selectActivityTab(tab);
        view_->setSessions(s);
        paintNow();
        pump();
        std::vector<double> times, setter;
        for (int i = 0; i < kRuns; ++i) {
            s.receivedRate = 1000.0 * (i % 17);
            s.sentRate = 400.0 * (i % 11);
            for (size_t k = 0; k < s.live.size(); ++k) s.live[k].receivedRate = 100.0 * ((i + k) % 29);
            Sleep(1);
            const double start = nowMs();
            view_->setSessions(s);
            const double stored = nowMs();
            paintNow();
            times.push_back(nowMs() - start);
            setter.push_back(stored - start);
            pump();
        }
        Figures f = measure(times);
        f.setterMedian = median(setter);
        return f;
    }

    // The whole window painted again on one page.
    Figures repaints(int page, int tab) {
        view_->selectPage(page);
        if (page == 1) view_->selectSshTab(tab);
        if (page == 2) view_->selectSettingsTab(tab);
        if (page == 3) view_->selectActivityTab(tab);
        paintNow();
        pump();
        std::vector<double> times;
        for (int i = 0; i < kRuns; ++i) {
            const double start = nowMs();
            RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
            times.push_back(nowMs() - start);
            pump();
        }
        return measure(times);
    }

    View& view() { return *view_; }

private:
    HWND window_ = nullptr;
    std::unique_ptr<View> view_;
};

void run(const char* painterName) {
    Bench bench;
    std::vector<Account> accounts;
    for (int i = 0; i < 20; ++i) accounts.push_back(Account{L"user" + std::to_wstring(i), L"User " + std::to_wstring(i), i % 7 == 0, i % 5 == 0});
    bench.view().setUsers(accounts);
    for (int history : {200, 2000}) {
        const SessionsSnapshot s = snapshot(history);
        const Figures overview = bench.refreshes(0, 0, s);
        const Figures activity = bench.refreshes(3, 1, s);
        std::printf("%-8s history %4d  refresh, Overview shown:          median %6.2f ms  max %6.2f ms  "
                    "(setSessions %5.2f ms)\n",
                    painterName, history, overview.median, overview.max, overview.setterMedian);
        std::printf("%-8s history %4d  refresh, Activity sessions shown: median %6.2f ms  max %6.2f ms  "
                    "(setSessions %5.2f ms)\n",
                    painterName, history, activity.median, activity.max, activity.setterMedian);
    }
    struct PageCase {
        const char* name;
        int page, tab;
    };
    const PageCase pages[] = {{"Overview", 0, 0},           {"SSH, Users", 1, 0},         {"SSH, Keys", 1, 1},
                              {"Settings, General", 2, 0},  {"Settings, Addresses", 2, 1}, {"Activity, Events", 3, 0},
                              {"Activity, Sessions", 3, 1}, {"Activity, Blocked", 3, 2}};
    for (const PageCase& p : pages) {
        const Figures f = bench.repaints(p.page, p.tab);
        std::printf("%-8s history 2000  full repaint, %-20s median %6.2f ms  max %6.2f ms\n", painterName, p.name,
                    f.median, f.max);
    }
    std::fflush(stdout);
}

// The painter's renderer is fixed per process: GDI runs in a second process of this program.
void runWithGdi() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(path) + L"\" gdi";
    SetEnvironmentVariableW(L"MERRIK_NO_D2D", L"1");
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        std::printf("GDI run not started: error %lu\n", GetLastError());
        return;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "gdi") {
        run("GDI");
        return 0;
    }
    std::printf("UI-thread time at 96 dpi, 200 live sessions, 100 blocked addresses, %d runs each\n", kRuns);
    std::fflush(stdout);
    run("Direct2D");
    runWithGdi();
    return 0;
}
