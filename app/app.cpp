#include "app/app.h"

#include <windows.h>
#include <commctrl.h>
#include <dwmapi.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "app/http.h"
#include "app/settings.h"
#include "app/system.h"
#include "app/text.h"
#include "server/self_test.h"
#include "server/server_state.h"
#include "server/server_switch.h"
#include "sessions/addresses.h"
#include "sessions/live_connections.h"
#include "signin/accounts.h"
#include "signin/auth_switch.h"
#include "signin/authorized_keys.h"
#include "signin/key_generation.h"
#include "signin/key_inventory.h"
#include "toolkit/dark_mode.h"

namespace olvarin {

namespace {

constexpr uint16_t kSshPort = 22;
constexpr int kSelfTestTimeoutMs = 5000;
constexpr int kMinimumSessionSeconds = 10;

// DWM attributes of the window frame (not all of them are in every SDK's headers); the dark mode's
// number depends on the build.
constexpr DWORD kDwmCornerPreference = 33;
constexpr DWORD kDwmBorderColour = 34;
constexpr DWORD kDwmCaptionColour = 35;
constexpr DWORD kDwmCaptionTextColour = 36;
constexpr DWORD kDwmRoundCorners = 2;

bool isWorkerKind(RequestKind kind) {
    switch (kind) {
    case RequestKind::EnableServer:
    case RequestKind::DisableServer:
    case RequestKind::SetDefaultShell:
    case RequestKind::RefreshStatus:
    case RequestKind::RefreshKeys:
    case RequestKind::SetPasswordAuthentication:
    case RequestKind::SetPubkeyAuthentication:
    case RequestKind::ImportPublicKey:
    case RequestKind::RevokeKey:
    case RequestKind::GenerateKeyPair:
    case RequestKind::RefreshAccounts:
    case RequestKind::CreateAccount:
    case RequestKind::ChangePassword:
    case RequestKind::ChangeRole:
    case RequestKind::SetAccountEnabled:
    case RequestKind::DeleteAccount:
        return true;
    default:
        return false;
    }
}

// The kinds that set busy until their ActionResult arrives.
bool isBusyKind(RequestKind kind) {
    int k = (int)kind;
    return k == 0 || k == 1 || (k >= 15 && k <= 19) || (k >= 21 && k <= 25);
}

bool postsActionResult(RequestKind kind) {
    return isWorkerKind(kind) && kind != RequestKind::RefreshStatus && kind != RequestKind::RefreshKeys &&
           kind != RequestKind::RefreshAccounts;
}

std::wstring localTimeText() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    wchar_t text[32];
    swprintf(text, 32, L"%04u-%02u-%02u %02u:%02u", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute);
    return text;
}

// The program's icon at that size through LoadIconWithScaleDown, which the MinGW import library
// lacks. comctl32 is no Known DLL: the name goes to the manifest's common controls or System32.
HICON loadProgramIcon(int width, int height) {
    using LoadIconWithScaleDownFunction = HRESULT(WINAPI*)(HINSTANCE, PCWSTR, int, int, HICON*);
    static const auto loadIcon = [] {
        HMODULE comctl = GetModuleHandleW(L"comctl32.dll");
        if (!comctl) comctl = LoadLibraryExW(L"comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        return comctl ? (LoadIconWithScaleDownFunction)(void*)GetProcAddress(comctl, "LoadIconWithScaleDown")
                      : nullptr;
    }();
    HICON icon = nullptr;
    if (!loadIcon || FAILED(loadIcon(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kProgramIconId), width, height, &icon)))
        return nullptr;
    return icon;
}

void joinIfRunning(std::thread& thread) {
    if (thread.joinable()) thread.join();
}

}  // namespace

AppOperations systemAppOperations() {
    AppOperations o;
    o.enableServer = [](const LogCallback& log) { return enableServer(log); };
    o.disableServer = [](const LogCallback& log) { return disableServer(log); };
    o.setDefaultShell = [](bool powerShell) { return setDefaultShell(powerShell); };
    o.queryServerState = [] { return queryServerState(); };
    o.runSelfTest = [](const ServerState& state, const LogCallback& log) {
        return runSelfTest(state, log, kSshPort, kSelfTestTimeoutMs);
    };
    o.setPasswordAuthentication = [](bool on, const LogCallback& log) { return setPasswordAuthentication(on, log); };
    o.setPubkeyAuthentication = [](bool on, const LogCallback& log) { return setPubkeyAuthentication(on, log); };
    o.importPublicKey = [](const std::wstring& user, const std::wstring& keyText, const std::wstring& name) {
        return importPublicKey(user, keyText, name);
    };
    o.revokeKey = [](const KeyEntry& key) { return revokeKey(key); };
    o.createKeyPair = [](const std::wstring& user, const std::wstring& name, const std::wstring& savePath,
                         CreatedKey& created, const LogCallback& log, bool rsa) {
        return createKeyPair(user, name, savePath, created, log, rsa);
    };
    o.readKeyInventory = [] { return readKeyInventory(); };
    o.listAccounts = [] { return listAccounts(); };
    o.createAccount = [](const std::wstring& name, const std::wstring& fullName, const std::wstring& password,
                         bool administrator) { return createAccount(name, fullName, password, administrator); };
    o.setPassword = [](const std::wstring& name, const std::wstring& password) { return setPassword(name, password); };
    o.setAdministrator = [](const std::wstring& name, bool on) { return setAdministrator(name, on); };
    o.setAccountEnabled = [](const std::wstring& name, bool on) { return setAccountEnabled(name, on); };
    o.deleteAccount = [](const std::wstring& name) { return deleteAccount(name); };
    o.disconnectSession = [](const Session& session) { return disconnectSession(session); };
    o.detectPublicAddress = [](std::wstring& address) { return detectPublicAddress(address); };
    o.checkForUpdate = [] { return update::checkForUpdate(); };
    o.removeOldDownloads = [] { update::removeOldDownloads(); };
    o.installUpdate = [](const update::Release& release, const update::PercentCallback& percent,
                         const LogCallback& log) { return update::install(release, percent, log); };
    o.requestShutdown = [] {
        requestShutdown();
        // A check or detection waiting on a silent server would hold the window's end for the
        // full time-out.
        closeOpenInternetHandles();
    };
    return o;
}

std::array<FrameAttribute, 5> windowFrameAttributes(bool dark, uint32_t build) {
    return {{
        {darkModeCalls(build, dark).titleBarAttribute, dark ? (DWORD)TRUE : (DWORD)FALSE},
        {kDwmCaptionColour, dark ? 0x202020u : 0xF3F3F3u},
        {kDwmCaptionTextColour, dark ? 0xFFFFFFu : 0x1B1B1Bu},
        {kDwmBorderColour, dark ? 0x3A3A3Au : 0xE5E5E5u},
        {kDwmCornerPreference, kDwmRoundCorners},
    }};
}

void keepLoadedIcon(HWND window, WPARAM size, HICON loaded, HICON& kept) {
    if (!loaded) return;
    SendMessageW(window, WM_SETICON, size, (LPARAM)loaded);
    if (kept) DestroyIcon(kept);
    kept = loaded;
}

std::string toAscii(const std::wstring& text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (wchar_t c : text) bytes += c < 128 ? (char)c : '?';
    return bytes;
}

std::wstring requestLogLine(const Request& request) {
    const std::wstring& name = request.name;
    switch (request.kind) {
    case RequestKind::EnableServer:
        return L"Enabling the SSH server\u2026";
    case RequestKind::DisableServer:
        return L"Disabling the SSH server\u2026";
    case RequestKind::SetDefaultShell:
        return request.flag ? L"Setting the default shell to PowerShell\u2026"
                            : L"Setting the default shell to Command Prompt\u2026";
    case RequestKind::SetPasswordAuthentication:
        return request.flag ? L"Turning password authentication on\u2026"
                            : L"Turning password authentication off\u2026";
    case RequestKind::SetPubkeyAuthentication:
        return request.flag ? L"Turning public key authentication on\u2026"
                            : L"Turning public key authentication off\u2026";
    case RequestKind::ImportPublicKey:
        return L"Importing a public key for " + name + L"\u2026";
    case RequestKind::RevokeKey:
        return request.key.comment.empty()
                   ? L"Revoking key " + request.key.fingerprint + L"\u2026"
                   : L"Revoking key \u201C" + displayText(request.key.comment) + L"\u201D\u2026";
    case RequestKind::GenerateKeyPair:
        return L"Generating key pair \u201C" + displayText(request.label) + L"\u201D (" +
               (request.keyText == L"rsa" ? L"RSA 4096" : L"Ed25519") + L") for " + name + L"\u2026";
    case RequestKind::CreateAccount:
        return L"Creating account " + name + L"\u2026";
    case RequestKind::ChangePassword:
        return L"Changing the password of " + name + L"\u2026";
    case RequestKind::ChangeRole:
        return request.flag ? L"Adding " + name + L" to Administrators\u2026"
                            : L"Removing " + name + L" from Administrators\u2026";
    case RequestKind::SetAccountEnabled:
        return (request.flag ? L"Enabling " : L"Disabling ") + name + L"\u2026";
    case RequestKind::DeleteAccount:
        return L"Deleting " + name + L"\u2026";
    default:
        return {};
    }
}

// --- EventMailbox ---

EventMailbox::~EventMailbox() { close(); }

bool EventMailbox::post(HWND window, AppEvent* event) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Posted under the lock, so close() cannot delete the event between its entry and its post.
    if (!closed_) {
        events_.push_back(event);
        if (PostMessageW(window, kAppEventMessage, 0, (LPARAM)event)) return true;
        events_.pop_back();
    }
    delete event;
    return false;
}

std::unique_ptr<AppEvent> EventMailbox::take(LPARAM value) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Compared as numbers: a value from elsewhere is never used as a pointer.
    auto found = std::find_if(events_.begin(), events_.end(),
                              [value](AppEvent* event) { return (LPARAM)event == value; });
    if (found == events_.end()) return nullptr;
    std::unique_ptr<AppEvent> event(*found);
    events_.erase(found);
    return event;
}

void EventMailbox::close() {
    std::vector<AppEvent*> left;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        left.swap(events_);
    }
    for (AppEvent* event : left) delete event;
}

size_t EventMailbox::outstanding() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_.size();
}

// --- Construction and the window's life ---

App::App() : App(systemAppOperations(), L"", systemSessionMonitor()) {}

App::App(AppOperations operations, const std::wstring& historyPath, SessionMonitorSystem sessionSystem)
    : operations(std::move(operations)),
      sessionMonitor(std::make_unique<SessionMonitor>(historyPath, kSshPort, true, kMinimumSessionSeconds,
                                                      std::move(sessionSystem))) {}

App::~App() {
    // The window's destruction has joined the threads; this covers an App whose window never
    // reached WM_DESTROY.
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        stopping = true;
    }
    queueChanged.notify_all();
    closing = true;
    joinIfRunning(worker);
    joinIfRunning(updateThread);
    joinIfRunning(activityThread);
    mailbox->close();
    for (Request& request : requests) wipeText(request.password);
}

void App::attachWindow(HWND window) { hwnd = window; }

void App::onCreate() {
    view = std::make_unique<View>(hwnd, [this](const Request& request) { submit(request); });
    view->create();
    view->setInstallContext(update::isInstalledCopy(), isElevated());
    applyWindowFrameTheme();
    loadWindowIcons();
    worker = std::thread(&App::run, this);
    Request refresh;
    refresh.kind = RequestKind::RefreshSessions;
    queueActivityRequest(refresh);
    // The address detection and the automatic update check are not needed for the first picture,
    // and the check's busy state would lay the whole window out again before it is shown.
    SetTimer(hwnd, kAfterFirstPaintTimer, USER_TIMER_MINIMUM, nullptr);
    SetTimer(hwnd, kUpdateCheckTimer, kUpdateCheckMs, nullptr);
}

void App::afterFirstPaint() {
    startPublicAddressDetection(false);
    if (update::autoCheckEnabled()) checkForUpdates(false, true);
}

void App::onDestroy() {
    KillTimer(hwnd, kAfterFirstPaintTimer);
    KillTimer(hwnd, kUpdateCheckTimer);
    if (operations.requestShutdown) operations.requestShutdown();
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        stopping = true;
    }
    queueChanged.notify_all();
    closing = true;
    activityRequests.clear();
    joinIfRunning(worker);
    joinIfRunning(updateThread);
    joinIfRunning(activityThread);
    view.reset();
    // Events still in the window's queue are never dispatched now.
    mailbox->close();
    if (bigIcon) DestroyIcon(bigIcon);
    if (smallIcon) DestroyIcon(smallIcon);
    bigIcon = smallIcon = nullptr;
}

bool App::onTimer(UINT_PTR id) {
    if (id == kUpdateCheckTimer) {
        if (view && view->updateState() == 0 && update::autoCheckEnabled()) checkForUpdates(false, true);
        return true;
    }
    if (id == kAfterFirstPaintTimer) {
        KillTimer(hwnd, kAfterFirstPaintTimer);
        if (view) afterFirstPaint();
        return true;
    }
    if (id == kCloseAfterInstallTimer) {
        KillTimer(hwnd, kCloseAfterInstallTimer);
        DestroyWindow(hwnd);
        return true;
    }
    return false;
}

void App::onDpiChanged(const RECT& suggested) {
    // The window takes the rectangle exactly: clamped to a minimum, it would come back larger
    // from every move to another monitor and back.
    takingSuggestedRect = true;
    SetWindowPos(hwnd, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    takingSuggestedRect = false;
    if (!view) return;
    view->dpiChanged();
    loadWindowIcons();
}

bool App::deliverEvent(LPARAM value) {
    std::unique_ptr<AppEvent> event = mailbox->take(value);
    if (!event) return false;
    if (view) onEvent(*event);
    return true;
}

bool App::handleViewMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == WM_GETMINMAXINFO && takingSuggestedRect) return false;
    return view && view->handleMessage(message, wParam, lParam, result);
}

// --- Requests ---

void App::submit(const Request& request) {
    if (installing && request.kind != RequestKind::ThemeChanged) return;
    if (!view) return;
    std::wstring line = requestLogLine(request);
    if (!line.empty()) view->log(line);

    if (isWorkerKind(request.kind)) {
        if (isBusyKind(request.kind)) {
            ++busy;
            view->setBusy(true, L"");
        } else if (request.kind == RequestKind::SetDefaultShell) {
            ++quietBusy;
            view->setBusy(true, L"Setting the default shell\u2026");
        } else if (request.kind == RequestKind::RefreshAccounts) {
            ++quietBusy;
            view->setBusy(true, L"Reading accounts\u2026");
        }
        if (postsActionResult(request.kind)) actionResultCounts.push_back(isBusyKind(request.kind));
        queueForWorker(request);
        return;
    }
    switch (request.kind) {
    case RequestKind::ThemeChanged:
        applyWindowFrameTheme();
        break;
    case RequestKind::CheckForUpdates:
        checkForUpdates(true, request.flag);
        break;
    case RequestKind::InstallUpdate:
        installUpdate();
        break;
    case RequestKind::SkipVersion:
        skipVersion(request.name);
        break;
    case RequestKind::DetectPublicAddress:
        startPublicAddressDetection(request.flag);
        break;
    case RequestKind::RefreshSessions:
    case RequestKind::DisconnectSession:
    case RequestKind::ClearHistory:
    case RequestKind::BlockAddress:
    case RequestKind::UnblockAddress:
        queueActivityRequest(request);
        break;
    default:
        break;  // no such kind is ever sent
    }
}

void App::queueForWorker(const Request& request) {
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        requests.push_back(request);
    }
    queueChanged.notify_all();
}

void App::run() {
    publishState(L"");
    for (;;) {
        Request request;
        {
            std::unique_lock<std::mutex> lock(queueMutex);
            queueChanged.wait(lock, [this] { return stopping || !requests.empty(); });
            if (stopping) {
                for (Request& dropped : requests) wipeText(dropped.password);
                requests.clear();
                return;
            }
            request = std::move(requests.front());
            wipeText(requests.front().password);
            requests.pop_front();
        }
        performOnWorker(request);
    }
}

void App::performOnWorker(Request& request) {
    LogCallback progress = [this](const std::wstring& line) { postProgress(*this, line); };
    const AppOperations& o = operations;
    Result result{true, L""};
    CreatedKey created;
    switch (request.kind) {
    case RequestKind::EnableServer:
        result = o.enableServer(progress);
        break;
    case RequestKind::DisableServer:
        result = o.disableServer(progress);
        break;
    case RequestKind::SetDefaultShell:
        result = o.setDefaultShell(request.flag);
        break;
    case RequestKind::SetPasswordAuthentication:
        result = o.setPasswordAuthentication(request.flag, progress);
        break;
    case RequestKind::SetPubkeyAuthentication:
        result = o.setPubkeyAuthentication(request.flag, progress);
        break;
    case RequestKind::ImportPublicKey:
        result = o.importPublicKey(request.name, request.keyText, request.label);
        break;
    case RequestKind::RevokeKey:
        result = o.revokeKey(request.key);
        break;
    case RequestKind::GenerateKeyPair:
        result = o.createKeyPair(request.name, request.label, request.path, created, progress,
                                 request.keyText == L"rsa");
        break;
    case RequestKind::CreateAccount:
        result = o.createAccount(request.name, request.label, request.password, request.flag);
        break;
    case RequestKind::ChangePassword:
        result = o.setPassword(request.name, request.password);
        break;
    case RequestKind::ChangeRole:
        result = o.setAdministrator(request.name, request.flag);
        break;
    case RequestKind::SetAccountEnabled:
        result = o.setAccountEnabled(request.name, request.flag);
        break;
    case RequestKind::DeleteAccount:
        result = o.deleteAccount(request.name);
        break;
    default:
        break;  // the refreshes run no operation
    }
    wipeText(request.password);

    int kind = (int)request.kind;
    if (postsActionResult(request.kind)) post(AppEventKind::ActionResult, result.message, {}, result.ok, {});
    if (kind >= 14 && kind <= 19) {
        auto keys = std::make_unique<AppEvent>();
        keys->kind = AppEventKind::Keys;
        keys->keys = o.readKeyInventory();
        postEvent(keys.release());
        if (request.kind == RequestKind::GenerateKeyPair && result.ok) {
            auto key = std::make_unique<AppEvent>();
            key->kind = AppEventKind::KeyCreated;
            key->createdKey = created;
            postEvent(key.release());
        }
        if (kind == 15 || kind == 16) publishState(L"");
    }
    if (kind <= 3) publishState(request.kind == RequestKind::RefreshStatus ? L"Refreshed." : L"");
    if (kind >= 20) {
        post(AppEventKind::Accounts, request.kind == RequestKind::RefreshAccounts ? L"Accounts refreshed." : L"", {},
             true, o.listAccounts());
    }
}

void App::publishState(const std::wstring& text) {
    ServerState state = operations.queryServerState();
    if (state.running) {
        state.selfTest.kind = kSelfTestRunning;
        post(AppEventKind::State, text, state, true, {});
        LogCallback progress = [this](const std::wstring& line) { postProgress(*this, line); };
        state.selfTest = operations.runSelfTest(state, progress);
        post(AppEventKind::State, L"", std::move(state), true, {});
    } else {
        post(AppEventKind::State, text, std::move(state), true, {});
    }
}

void App::post(AppEventKind kind, std::wstring text, ServerState state, bool ok, std::vector<Account> accounts) {
    auto event = std::make_unique<AppEvent>();
    event->kind = kind;
    event->text = std::move(text);
    event->serverState = std::move(state);
    event->ok = ok;
    event->accounts = std::move(accounts);
    postEvent(event.release());
}

bool App::postEvent(AppEvent* event) { return mailbox->post(hwnd, event); }

void postProgress(App& app, const std::wstring& line) { app.post(AppEventKind::Progress, line, {}, true, {}); }

void App::onEvent(AppEvent& event) {
    switch (event.kind) {
    case AppEventKind::Progress:
        view->log(event.text);
        if (busy > 0) view->setBusy(true, event.text);
        break;
    case AppEventKind::State:
        view->setServerState(event.serverState);
        if (firstState) {
            firstState = false;
            view->log(L"Ready. Turn the SSH server on or off on Overview.");
        }
        if (!event.text.empty()) view->setBusy(viewBusy(), event.text);
        break;
    case AppEventKind::ActionResult: {
        view->log(event.ok ? event.text : L"Error: " + event.text);
        bool counted = true;
        if (!actionResultCounts.empty()) {
            counted = actionResultCounts.front();
            actionResultCounts.pop_front();
        }
        int& outstanding = counted ? busy : quietBusy;
        if (outstanding > 0) --outstanding;
        view->setBusy(viewBusy(), event.text);
        if (installAfterAction && busy == 0) installUpdate();
        break;
    }
    case AppEventKind::Accounts:
        view->setUsers(event.accounts);
        if (!event.text.empty()) {
            // Only the refresh of kind 20 names itself; it ends that request's busy view.
            if (quietBusy > 0) --quietBusy;
            view->setBusy(viewBusy(), event.text);
        }
        break;
    case AppEventKind::UpdateChecked:
        onUpdateChecked(event.updateCheck, event.manual, event.promptAllowed);
        break;
    case AppEventKind::DownloadProgress:
        view->setUpdateState(3, L"", event.percent);
        break;
    case AppEventKind::UpdateInstalled:
        onUpdateInstalled(event.ok, event.text);
        break;
    case AppEventKind::Sessions:
        onSessionsEvent(event);
        break;
    case AppEventKind::Keys:
        view->setAuthAndKeys(event.keys);
        break;
    case AppEventKind::KeyCreated:
        view->showCreatedKey(event.createdKey);
        break;
    case AppEventKind::PublicAddress: {
        addressDetectRunning = false;
        bool userInitiated = std::exchange(addressDetectUserInitiated, false);
        view->publicIpResult(event.address, event.ok, event.text, userInitiated);
        break;
    }
    default:
        break;
    }
}

// --- Activity and public address ---

void App::queueActivityRequest(const Request& request) {
    if (request.kind == RequestKind::RefreshSessions &&
        std::any_of(activityRequests.begin(), activityRequests.end(),
                    [](const Request& waiting) { return waiting.kind == RequestKind::RefreshSessions; }))
        return;
    activityRequests.push_back(request);
    startNextActivityRequest();
}

void App::startNextActivityRequest() {
    if (activityRunning || activityRequests.empty() || closing) return;
    Request next = std::move(activityRequests.front());
    activityRequests.pop_front();
    joinIfRunning(activityThread);
    activityRunning = true;
    activityThread = std::thread(activityJob, this, std::move(next));
}

void activityJob(App* app, Request request) {
    auto event = std::make_unique<AppEvent>();
    event->kind = AppEventKind::Sessions;
    event->manual = request.kind != RequestKind::RefreshSessions;
    Result result{true, L"Connections refreshed."};
    switch (request.kind) {
    case RequestKind::DisconnectSession:
        result = app->operations.disconnectSession(request.session);
        break;
    case RequestKind::ClearHistory:
        result = app->sessionMonitor->clearHistory();
        break;
    case RequestKind::BlockAddress:
        result = app->sessionMonitor->banAddress(request.name);
        break;
    case RequestKind::UnblockAddress:
        result = app->sessionMonitor->unbanAddress(request.name);
        break;
    default:
        break;
    }
    event->ok = result.ok;
    event->text = std::move(result.message);
    event->sessions = app->sessionMonitor->snapshot();
    app->postEvent(event.release());
}

void App::onSessionsEvent(AppEvent& event) {
    activityRunning = false;
    const std::wstring& error = event.sessions.historyError;
    if (!error.empty() && error != lastSessionsError) view->log(error);
    lastSessionsError = error;
    if (event.manual) {
        std::wstring report = event.ok ? event.text : L"Error: " + event.text;
        view->log(report);
        view->setStatus(report);
    }
    view->setSessions(event.sessions);
    startNextActivityRequest();
}

void App::startPublicAddressDetection(bool userInitiated) {
    addressDetectUserInitiated = addressDetectUserInitiated || userInitiated;
    if (addressDetectRunning || closing) return;
    addressDetectRunning = true;
    std::thread(publicAddressJob, hwnd, mailbox, operations.detectPublicAddress).detach();
}

void publicAddressJob(HWND window, std::shared_ptr<EventMailbox> mailbox,
                      std::function<Result(std::wstring&)> detect) {
    auto event = std::make_unique<AppEvent>();
    event->kind = AppEventKind::PublicAddress;
    Result result = detect(event->address);
    event->ok = result.ok;
    event->text = std::move(result.message);
    // When the window is gone (or closing) the mailbox deletes the event.
    mailbox->post(window, event.release());
}

// --- Self-update ---

void App::checkForUpdates(bool manual, bool promptAllowed) {
    if (updateRunning || installing) return;
    view->setUpdateState(1, L"", 0);
    joinIfRunning(updateThread);
    updateRunning = true;
    updateThread = std::thread(updateCheckJob, this, manual, promptAllowed);
}

void updateCheckJob(App* app, bool manual, bool promptAllowed) {
    if (!manual) app->operations.removeOldDownloads();
    auto event = std::make_unique<AppEvent>();
    event->kind = AppEventKind::UpdateChecked;
    event->updateCheck = app->operations.checkForUpdate();
    event->manual = manual;
    event->promptAllowed = promptAllowed;
    app->postEvent(event.release());
}

void App::onUpdateChecked(const update::UpdateCheck& check, bool manual, bool promptAllowed) {
    updateRunning = false;
    updateInfo.message = check.message;
    updateInfo.lastChecked = localTimeText();
    updateInfo.failed = check.state == 0;
    updateInfo.upToDate = check.state == 1;
    updateInfo.setupUrl = check.state == 2 ? updateBaseUrl + update::bytesToWide(check.release.fileName) : L"";
    view->setUpdateInfo(updateInfo);

    if (check.state == 2) {
        const update::Release& release = check.release;
        pendingRelease = release;
        std::wstring version = update::bytesToWide(release.version);
        view->setUpdateState(2, version, 0);
        view->log(release.required ? check.message + L" This update is required and installs now." : check.message);
        if (release.required) {
            installUpdate();
        } else if (promptAllowed && (manual || update::skippedVersion() != release.version)) {
            view->showUpdateAvailable(version);
        }
        return;
    }
    view->setUpdateState(0, L"", 0);
    if (manual) {
        view->log(check.message);
        view->setStatus(check.message);
    }
}

void App::installUpdate() {
    if (updateRunning || installing || !pendingRelease) {
        // A deferred install that cannot start now is given up, so that it does not fire after some
        // later, unrelated action.
        if (std::exchange(installAfterAction, false))
            view->log(L"The update was not started because another update task was running.");
        return;
    }
    if (busy > 0) {
        installAfterAction = true;
        view->setStatus(L"The update starts when the current action is finished.");
        return;
    }
    installing = true;
    installAfterAction = false;
    if (updateInfo.failed) {
        updateInfo.failed = false;
        updateInfo.message.clear();
        view->setUpdateInfo(updateInfo);
    }
    update::Release release = *pendingRelease;
    view->setUpdateState(3, update::bytesToWide(release.version), 0);
    view->setBusy(true, L"Updating Olvarin\u2026");
    startUpdateThread(std::move(release));
}

void App::startUpdateThread(update::Release release) {
    joinIfRunning(updateThread);
    updateRunning = true;
    updateThread = std::thread(installJob, this, std::move(release));
}

void installJob(App* app, update::Release release) {
    Result result = app->operations.installUpdate(
        release, [app](int percent) { postDownloadProgress(app, percent); },
        [app](const std::wstring& line) { postProgress(*app, line); });
    auto event = std::make_unique<AppEvent>();
    event->kind = AppEventKind::UpdateInstalled;
    event->ok = result.ok;
    event->text = std::move(result.message);
    app->postEvent(event.release());
}

void postDownloadProgress(App* app, int percent) {
    auto event = std::make_unique<AppEvent>();
    event->kind = AppEventKind::DownloadProgress;
    event->percent = percent;
    app->postEvent(event.release());
}

void App::onUpdateInstalled(bool ok, const std::wstring& message) {
    updateRunning = false;
    view->log(ok ? message : L"Update failed: " + message);
    if (ok) {
        view->setUpdateState(4, L"", 0);
        view->setBusy(true, L"Installing the update\u2026");
        SetTimer(hwnd, kCloseAfterInstallTimer, kCloseAfterInstallMs, nullptr);
        return;
    }
    installing = false;
    updateInfo.failed = true;
    updateInfo.message = L"Update failed: " + message;
    view->setUpdateInfo(updateInfo);
    view->setUpdateState(2, L"", 0);
    view->setBusy(viewBusy(), L"Update failed: " + message);
}

void App::skipVersion(const std::wstring& version) {
    update::setSkippedVersion(toAscii(version));
    view->log(L"Version " + version + L" will not be offered at start-up again. The version button still shows it.");
}

// --- Window frame ---

void App::applyWindowFrameTheme() {
    static const uint32_t build = windowsBuild();
    bool dark = view && view->isDark();
    for (FrameAttribute a : windowFrameAttributes(dark, build))
        DwmSetWindowAttribute(hwnd, a.attribute, &a.value, sizeof(a.value));
}

void App::loadWindowIcons() {
    UINT dpi = GetDpiForWindow(hwnd);
    HICON big = loadProgramIcon(GetSystemMetricsForDpi(SM_CXICON, dpi), GetSystemMetricsForDpi(SM_CYICON, dpi));
    HICON small = loadProgramIcon(GetSystemMetricsForDpi(SM_CXSMICON, dpi), GetSystemMetricsForDpi(SM_CYSMICON, dpi));
    keepLoadedIcon(hwnd, ICON_BIG, big, bigIcon);
    keepLoadedIcon(hwnd, ICON_SMALL, small, smallIcon);
}

}  // namespace olvarin
