// The application object of the window mode. It takes every Request of the view on the UI thread,
// runs it on one of its executors (the worker, the activity thread, the update thread, a detached
// public-address thread, or the UI thread itself) and hands each result back to the window as a
// posted AppEvent, which it turns into calls on the View.
//
// The main window's procedure calls, in this order:
//   WM_NCCREATE      attachWindow(window)
//   WM_CREATE        onCreate()            builds the View and starts everything
//   WM_TIMER         onTimer(id)           timers 2 (update check), 3 (close after an update) and
//                                          4 (the start-up work that waits for the first paint)
//   WM_DPICHANGED    onDpiChanged(rect)
//   WM_APP+1         deliverEvent(lParam)
//   WM_DESTROY       onDestroy(), then PostQuitMessage(0)
//   anything else    handleViewMessage(...), else DefWindowProcW
#pragma once

#include <windows.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app_records.h"
#include "app/common.h"
#include "app/update_check.h"
#include "app/update_install.h"
#include "sessions/session_monitor.h"
#include "view/view.h"

namespace olvarin {

// The back-end operations the executors run, bound to the real ones by systemAppOperations().
// Tests replace those that Wine cannot run or that would reach beyond the test machine.
struct AppOperations {
    std::function<Result(const LogCallback& log)> enableServer;
    std::function<Result(const LogCallback& log)> disableServer;
    std::function<Result(bool powerShell)> setDefaultShell;
    std::function<ServerState()> queryServerState;
    // The self-test of a running sshd (port 22, 5 s per probe).
    std::function<SelfTestResult(const ServerState& state, const LogCallback& log)> runSelfTest;

    std::function<Result(bool on, const LogCallback& log)> setPasswordAuthentication;
    std::function<Result(bool on, const LogCallback& log)> setPubkeyAuthentication;
    std::function<Result(const std::wstring& user, const std::wstring& keyText, const std::wstring& name)>
        importPublicKey;
    std::function<Result(const KeyEntry& key)> revokeKey;
    std::function<Result(const std::wstring& user, const std::wstring& name, const std::wstring& savePath,
                         CreatedKey& created, const LogCallback& log, bool rsa)>
        createKeyPair;
    std::function<KeyInventory()> readKeyInventory;

    std::function<std::vector<Account>()> listAccounts;
    std::function<Result(const std::wstring& name, const std::wstring& fullName, const std::wstring& password,
                         bool administrator)>
        createAccount;
    std::function<Result(const std::wstring& name, const std::wstring& password)> setPassword;
    std::function<Result(const std::wstring& name, bool on)> setAdministrator;
    std::function<Result(const std::wstring& name, bool on)> setAccountEnabled;
    std::function<Result(const std::wstring& name)> deleteAccount;

    std::function<Result(const Session& session)> disconnectSession;
    std::function<Result(std::wstring& address)> detectPublicAddress;

    std::function<update::UpdateCheck()> checkForUpdate;
    std::function<void()> removeOldDownloads;
    std::function<Result(const update::Release& release, const update::PercentCallback& percent,
                         const LogCallback& log)>
        installUpdate;

    // Sets the process-wide shutdown flag at WM_DESTROY and ends the network calls in flight.
    std::function<void()> requestShutdown;
};

AppOperations systemAppOperations();

// The timers of the main window that the App owns (the view owns 1 and 5).
constexpr UINT_PTR kUpdateCheckTimer = 2;
constexpr UINT kUpdateCheckMs = 43'200'000;  // 12 hours
constexpr UINT_PTR kCloseAfterInstallTimer = 3;
constexpr UINT kCloseAfterInstallMs = 1500;
// Fires once. A timer comes only when the queue is empty and nothing is left to paint, so what it
// starts waits until the window has been shown.
constexpr UINT_PTR kAfterFirstPaintTimer = 4;

// The program's icon resource.
constexpr int kProgramIconId = 101;

// One DWM attribute of the window frame, set as a 4-byte value.
struct FrameAttribute {
    DWORD attribute;
    DWORD value;
};
// The frame attributes for the view's theme on that Windows build, in the order they are applied.
std::array<FrameAttribute, 5> windowFrameAttributes(bool dark, uint32_t build);

// Hands a newly loaded icon of one size (ICON_BIG or ICON_SMALL) to the window and destroys the
// one it replaces. An icon that did not load changes nothing, so the window never holds a
// destroyed icon.
void keepLoadedIcon(HWND window, WPARAM size, HICON loaded, HICON& kept);

// One byte per UTF-16 code unit: ASCII stays, anything else becomes "?".
std::string toAscii(const std::wstring& text);

// The log line App::submit writes for a request, empty for the kinds that log nothing.
std::wstring requestLogLine(const Request& request);

// The AppEvents posted to the window and not yet handled. Any process can post WM_APP+1 to the
// window, so only a value found here is ever treated as an event.
class EventMailbox {
public:
    EventMailbox() = default;
    ~EventMailbox();
    EventMailbox(const EventMailbox&) = delete;
    EventMailbox& operator=(const EventMailbox&) = delete;

    // Takes the event and posts it as WM_APP+1. False when the mailbox is closed or the post
    // failed; the event is deleted then.
    bool post(HWND window, AppEvent* event);
    // The event when the value is one this mailbox posted and has not handed out yet.
    std::unique_ptr<AppEvent> take(LPARAM value);
    // Deletes every event still outstanding and refuses later posts.
    void close();
    size_t outstanding();

private:
    std::mutex mutex_;
    std::vector<AppEvent*> events_;
    bool closed_ = false;
};

class App;

// The thread bodies. Each works on its own copy of its inputs and reports only by posting.
void postProgress(App& app, const std::wstring& line);
void activityJob(App* app, Request request);
void publicAddressJob(HWND window, std::shared_ptr<EventMailbox> mailbox,
                      std::function<Result(std::wstring&)> detect);
void updateCheckJob(App* app, bool manual, bool promptAllowed);
void installJob(App* app, update::Release release);
void postDownloadProgress(App* app, int percent);

class App {
public:
    App();
    // With other back-end operations and a session monitor over its own history file and system.
    App(AppOperations operations, const std::wstring& historyPath, SessionMonitorSystem sessionSystem);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // --- What the window procedure calls (UI thread) ---
    void attachWindow(HWND window);
    void onCreate();
    void onDestroy();
    // True for the App's own timers (2, 3 and 4), which it has handled.
    bool onTimer(UINT_PTR id);
    void onDpiChanged(const RECT& suggested);
    // WM_APP+1: handles and deletes an event this App posted; any other value is ignored (false).
    bool deliverEvent(LPARAM value);
    // The default path: the view's answer, false when there is no view or it did not handle it.
    bool handleViewMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // The view between onCreate and onDestroy, else null (for the start page).
    View* currentView() const { return view.get(); }

    // --- Requests and events ---
    void submit(const Request& request);
    void run();
    void publishState(const std::wstring& text);
    void onEvent(AppEvent& event);
    void post(AppEventKind kind, std::wstring text, ServerState state, bool ok, std::vector<Account> accounts);
    bool postEvent(AppEvent* event);

    // --- Activity and public address ---
    void queueActivityRequest(const Request& request);
    void startNextActivityRequest();
    void onSessionsEvent(AppEvent& event);
    void startPublicAddressDetection(bool userInitiated);

    // --- Self-update ---
    void checkForUpdates(bool manual, bool promptAllowed);
    void installUpdate();
    void skipVersion(const std::wstring& version);
    void onUpdateChecked(const update::UpdateCheck& check, bool manual, bool promptAllowed);
    void onUpdateInstalled(bool ok, const std::wstring& message);
    void startUpdateThread(update::Release release);

    // --- Window frame ---
    void applyWindowFrameTheme();
    void loadWindowIcons();

    // Events posted and not yet handled (none once the window is destroyed).
    size_t pendingEventCount() const { return mailbox->outstanding(); }

private:
    friend void postProgress(App& app, const std::wstring& line);
    friend void activityJob(App* app, Request request);
    friend void updateCheckJob(App* app, bool manual, bool promptAllowed);
    friend void installJob(App* app, update::Release release);
    friend void postDownloadProgress(App* app, int percent);

    void performOnWorker(Request& request);
    void queueForWorker(const Request& request);
    // The start-up work that waits for the first paint: the address detection, then the automatic
    // update check when it is on.
    void afterFirstPaint();
    // Whether the view should stay busy: busy requests, the view-only busy kinds or an install.
    bool viewBusy() const { return busy > 0 || quietBusy > 0 || installing; }

    const AppOperations operations;
    HWND hwnd = nullptr;
    std::unique_ptr<View> view;
    std::thread worker;
    std::thread updateThread;
    std::thread activityThread;
    std::mutex queueMutex;
    std::condition_variable queueChanged;
    std::deque<Request> requests;
    bool stopping = false;
    bool firstState = true;
    // Busy requests (kinds 0, 1, 15 to 19, 21 to 25) still waiting for their ActionResult.
    int busy = 0;
    // Kinds 2 and 20, which make the view busy without holding back an update install.
    int quietBusy = 0;
    // For each worker request that will post an ActionResult, in order: whether it counts in busy.
    std::deque<bool> actionResultCounts;
    bool updateRunning = false;
    bool installing = false;
    bool installAfterAction = false;
    std::optional<update::Release> pendingRelease;
    UpdateInfo updateInfo;
    std::unique_ptr<SessionMonitor> sessionMonitor;
    std::deque<Request> activityRequests;
    bool activityRunning = false;
    bool closing = false;
    std::wstring lastSessionsError;
    bool addressDetectRunning = false;
    bool addressDetectUserInitiated = false;
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
    // While a DPI change moves the window to the system's rectangle: no minimum size applies.
    bool takingSuggestedRect = false;
    // Shared with the detached address thread, which may outlive the App.
    std::shared_ptr<EventMailbox> mailbox = std::make_shared<EventMailbox>();
};

}  // namespace olvarin
