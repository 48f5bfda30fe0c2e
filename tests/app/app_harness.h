// The App under test: a hidden top-level window whose procedure calls the App as the main window's
// does, the recording View, back-end stand-ins that record which thread ran them, and a session
// monitor over recorded TCP tables, an in-memory firewall and a temporary history file.
//
// Include in exactly one .cpp of a test program (it brings the recording View).
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/system.h"
#include "app/update_check.h"
#include "support/fake_firewall.h"
#include "support/paths.h"
#include "support/recorded_tcp.h"
#include "tests/app/recording_view.h"

namespace olvarin::test {

// A request as the view sends it: the kind and the slots most kinds use.
inline Request makeRequest(RequestKind kind, const std::wstring& name = L"", bool flag = false) {
    Request request;
    request.kind = kind;
    request.name = name;
    request.flag = flag;
    return request;
}

// The View calls from index from on, one per line, for failure messages.
inline std::wstring joinedCalls(size_t from = 0) {
    std::wstring out;
    for (const std::wstring& text : viewRecord().texts(from)) out += L"\n  " + text;
    return out;
}

// Dispatches the UI thread's messages until done() holds or the time is up.
inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 15000) {
    ULONGLONG end = GetTickCount64() + (ULONGLONG)timeoutMs;
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (done()) return true;
        if (GetTickCount64() >= end) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

inline void pumpFor(int ms) {
    pumpUntil([] { return false; }, ms);
}

// Holds named operations back until the test lets them go (or the program shuts down).
class Gate {
public:
    void hold(const std::wstring& name) {
        std::lock_guard<std::mutex> lock(mutex_);
        held_.insert(name);
    }
    void release(const std::wstring& name) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            held_.erase(name);
        }
        changed_.notify_all();
    }
    // True once a caller waits at name.
    bool waiting(const std::wstring& name) {
        std::lock_guard<std::mutex> lock(mutex_);
        return waiting_.count(name) > 0;
    }
    void pass(const std::wstring& name) {
        std::unique_lock<std::mutex> lock(mutex_);
        while (held_.count(name) && !shutdownRequested()) {
            waiting_.insert(name);
            changed_.wait_for(lock, std::chrono::milliseconds(20));
        }
        waiting_.erase(name);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::wstring> held_;
    std::set<std::wstring> waiting_;
};

struct OpCall {
    std::wstring name;
    std::wstring arguments;
    DWORD thread = 0;
};

// Stand-ins for every back-end operation of the App: each records its call and its thread, passes
// the gate and answers from the fields below (read under the lock).
struct StandIns {
    std::mutex mutex;
    std::vector<OpCall> calls;
    Gate gate;

    std::map<std::wstring, Result> results;        // by operation name; else {true, name + " done."}
    std::map<std::wstring, std::vector<std::wstring>> lines;  // progress lines an operation reports
    ServerState state;
    SelfTestResult selfTest;
    std::vector<Account> accounts;
    KeyInventory keys;
    CreatedKey createdKey;
    std::wstring detectedAddress = L"203.0.113.50";
    update::UpdateCheck check;
    std::vector<int> percents;  // what an install reports before it answers

    // The address detection runs on a thread the App does not join: it must be over before these
    // stand-ins go away with their test.
    std::atomic<int> detachedCalls{0};
    ~StandIns() {
        for (int waited = 0; detachedCalls > 0 && waited < 30000; waited += 10) Sleep(10);
    }

    StandIns() {
        accounts = {{L"alice", L"", false, true}, {L"bob", L"", false, false}};
        keys.loaded = true;
        keys.keys.resize(1);
        selfTest.kind = kSelfTestPassed;
        check.state = 1;
        check.message = L"Olvarin 1.1.32 is up to date.";
        results[L"detectPublicAddress"] = {true, L"Public IP address: 203.0.113.50."};
    }

    // Records the call, passes the gate, reports the operation's lines and returns its result.
    Result run(const std::wstring& name, const std::wstring& arguments = L"", const LogCallback& log = {}) {
        std::vector<std::wstring> said;
        {
            std::lock_guard<std::mutex> lock(mutex);
            calls.push_back({name, arguments, GetCurrentThreadId()});
            said = lines[name];
        }
        gate.pass(name);
        if (log)
            for (const std::wstring& line : said) log(line);
        std::lock_guard<std::mutex> lock(mutex);
        auto found = results.find(name);
        return found != results.end() ? found->second : Result{true, name + L" done."};
    }

    DWORD threadOf(const std::wstring& name) {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto call = calls.rbegin(); call != calls.rend(); ++call)
            if (call->name == name) return call->thread;
        return 0;
    }
    size_t count(const std::wstring& name) {
        std::lock_guard<std::mutex> lock(mutex);
        size_t n = 0;
        for (const OpCall& call : calls) n += call.name == name;
        return n;
    }
    std::vector<OpCall> callsCopy() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    template <typename T>
    T read(const T& field) {
        std::lock_guard<std::mutex> lock(mutex);
        return field;
    }

    AppOperations operations() {
        AppOperations o;
        o.enableServer = [this](const LogCallback& log) { return run(L"enableServer", L"", log); };
        o.disableServer = [this](const LogCallback& log) { return run(L"disableServer", L"", log); };
        o.setDefaultShell = [this](bool powerShell) { return run(L"setDefaultShell", flagText(powerShell)); };
        o.queryServerState = [this] {
            run(L"queryServerState");
            return read(state);
        };
        o.runSelfTest = [this](const ServerState&, const LogCallback& log) {
            run(L"runSelfTest", L"", log);
            return read(selfTest);
        };
        o.setPasswordAuthentication = [this](bool on, const LogCallback& log) {
            return run(L"setPasswordAuthentication", flagText(on), log);
        };
        o.setPubkeyAuthentication = [this](bool on, const LogCallback& log) {
            return run(L"setPubkeyAuthentication", flagText(on), log);
        };
        o.importPublicKey = [this](const std::wstring& user, const std::wstring& keyText, const std::wstring& name) {
            return run(L"importPublicKey", user + L"|" + keyText + L"|" + name);
        };
        o.revokeKey = [this](const KeyEntry& key) { return run(L"revokeKey", key.fingerprint); };
        o.createKeyPair = [this](const std::wstring& user, const std::wstring& name, const std::wstring& savePath,
                                 CreatedKey& created, const LogCallback& log, bool rsa) {
            Result r = run(L"createKeyPair", user + L"|" + name + L"|" + savePath + L"|" + flagText(rsa), log);
            created = read(createdKey);
            created.user = user;
            return r;
        };
        o.readKeyInventory = [this] {
            run(L"readKeyInventory");
            return read(keys);
        };
        o.listAccounts = [this] {
            run(L"listAccounts");
            return read(accounts);
        };
        o.createAccount = [this](const std::wstring& name, const std::wstring& fullName, const std::wstring& password,
                                 bool administrator) {
            return run(L"createAccount", name + L"|" + fullName + L"|" + password + L"|" + flagText(administrator));
        };
        o.setPassword = [this](const std::wstring& name, const std::wstring& password) {
            return run(L"setPassword", name + L"|" + password);
        };
        o.setAdministrator = [this](const std::wstring& name, bool on) {
            return run(L"setAdministrator", name + L"|" + flagText(on));
        };
        o.setAccountEnabled = [this](const std::wstring& name, bool on) {
            return run(L"setAccountEnabled", name + L"|" + flagText(on));
        };
        o.deleteAccount = [this](const std::wstring& name) { return run(L"deleteAccount", name); };
        o.disconnectSession = [this](const Session& session) {
            return run(L"disconnectSession", session.address + L"|" + std::to_wstring(session.port));
        };
        o.detectPublicAddress = [this](std::wstring& address) {
            ++detachedCalls;
            Result r = run(L"detectPublicAddress");
            address = read(detectedAddress);
            --detachedCalls;  // nothing of this object is touched after this
            return r;
        };
        o.checkForUpdate = [this] {
            run(L"checkForUpdate");
            return read(check);
        };
        o.removeOldDownloads = [this] { run(L"removeOldDownloads"); };
        o.installUpdate = [this](const update::Release& release, const update::PercentCallback& percent,
                                 const LogCallback& log) {
            std::string version = release.version;
            for (int p : read(percents)) percent(p);
            return run(L"installUpdate", update::bytesToWide(version), log);
        };
        o.requestShutdown = [this] { run(L"requestShutdown"); };
        return o;
    }
};

// A session monitor's surroundings: recorded TCP tables, an in-memory firewall, no event channel
// and a history file in a temporary folder. Snapshots can be held at the gate "snapshot".
struct SessionsRig {
    TempFolder folder;
    RecordedTcp tcp;
    FakeFirewall firewall;
    Gate gate;
    std::atomic<int> snapshots{0};
    std::atomic<DWORD> snapshotThread{0};
    int64_t now = parseIsoUtc(L"2025-03-07T09:05:00Z");

    std::wstring historyPath() const { return folder.file(L"connections.tsv"); }

    SessionMonitorSystem system() {
        SessionMonitorSystem s;
        s.tcp = tcp.access();
        TcpAccess recorded = s.tcp;
        s.tcp.tableIpv4 = [this, recorded](std::vector<unsigned char>& buffer) {
            snapshotThread = GetCurrentThreadId();
            gate.pass(L"snapshot");
            ++snapshots;
            return recorded.tableIpv4(buffer);
        };
        s.eventChannel.newestRecordId = [] { return (uint64_t)0; };
        s.eventChannel.forEachEvent = [](const std::wstring&, const ChannelEventSink&) { return true; };
        s.sshdLogPath = folder.file(L"sshd.log");
        s.blockAddress = [this](const std::wstring& address) {
            FirewallAccess access = firewall.access();
            return blockAddress(address, access, now);
        };
        s.unblockAddress = [this](const std::wstring& address) {
            FirewallAccess access = firewall.access();
            return unblockAddress(address, access);
        };
        s.listBlockedAddresses = [this] {
            FirewallAccess access = firewall.access();
            return listBlockedAddresses(access);
        };
        s.inspectFolder = inspectFolder;
        s.now = [this] { return now; };
        s.tick = [] { return (uint64_t)GetTickCount64(); };
        return s;
    }
};

// WM_APP+1 values the App refused as not its own.
inline int& refusedEventMessages() {
    static int count = 0;
    return count;
}

// What the main window's procedure does with the App, without PostQuitMessage (a test runs many
// windows on one thread).
inline LRESULT CALLBACK appWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* app = reinterpret_cast<App*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_NCCREATE:
        app = static_cast<App*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        app->attachWindow(window);
        SetWindowLongPtrW(window, GWLP_USERDATA, (LONG_PTR)app);
        break;
    case WM_CREATE:
        app->onCreate();
        return 0;
    case WM_DESTROY:
        if (app) app->onDestroy();
        return 0;
    case WM_TIMER:
        if (app && app->onTimer(wParam)) return 0;
        break;
    case WM_DPICHANGED:
        if (app) app->onDpiChanged(*reinterpret_cast<const RECT*>(lParam));
        return 0;
    case kAppEventMessage:
        if (app && !app->deliverEvent(lParam)) ++refusedEventMessages();
        return 0;
    default:
        break;
    }
    LRESULT result = 0;
    if (app && app->handleViewMessage(message, wParam, lParam, &result)) return result;
    return DefWindowProcW(window, message, wParam, lParam);
}

// One App in its window. The automatic update check at start is switched off unless asked for;
// the setting is restored afterwards.
class AppWindow {
public:
    AppWindow(AppOperations operations, SessionsRig& rig)
        : app(std::move(operations), rig.historyPath(), rig.system()), uiThread(GetCurrentThreadId()) {}
    ~AppWindow() {
        destroy();
        update::setAutoCheck(autoCheckBefore);
    }

    void create(bool autoCheck = false) {
        autoCheckBefore = update::autoCheckEnabled();
        update::setAutoCheck(autoCheck);
        viewRecord() = ViewRecord();
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = appWindowProcedure;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"Olvarin.AppTest";
        RegisterClassExW(&wc);
        window = CreateWindowExW(WS_EX_CONTROLPARENT, L"Olvarin.AppTest", L"Olvarin", WS_OVERLAPPEDWINDOW, 100, 100,
                                 800, 600, nullptr, nullptr, GetModuleHandleW(nullptr), &app);
    }

    void destroy() {
        if (window && IsWindow(window)) DestroyWindow(window);
        window = nullptr;
    }

    // Every View call so far came from the UI thread.
    bool viewCallsOnUiThread() const {
        for (const ViewCall& call : viewRecord().calls)
            if (call.thread != uiThread) return false;
        return true;
    }

    App app;
    HWND window = nullptr;
    DWORD uiThread;

private:
    bool autoCheckBefore = true;
};

}  // namespace olvarin::test
