// The App's requests end to end in a real window: what submit logs and marks busy, which thread
// runs each kind, the events that come back and what they do to the View. Back ends are
// stand-ins here (their own tests cover them); the session monitor is the real one.
#include "tests/app/app_harness.h"

#include <gtest/gtest.h>

#include <optional>

#include "app/text.h"
#include "app/update_check.h"

using namespace olvarin;
using namespace olvarin::test;

namespace {

enum class Executor { none, ui, worker, activity, update, detached };

struct KindCase {
    Request request;
    std::vector<std::wstring> atSubmit;  // View calls made inside submit
    std::wstring operation;              // the stand-in that runs ("snapshot": only the monitor)
    Executor executor;
    std::vector<std::wstring> after;     // View calls of the events that follow, in order
    std::optional<Result> result = std::nullopt;  // the operation's answer when not the stand-in's default
    std::vector<std::wstring> lines = {};  // progress lines the operation reports
};

const std::wstring kNotRunning = L"setServerState|running=0|selfTest=0";
const std::wstring kPassword = L"S3cret-pass!";
const std::wstring kNewPassword = L"N3w-secret#2";

std::vector<KindCase> kindCases() {
    std::vector<KindCase> cases;
    using K = RequestKind;
    cases.push_back({makeRequest(K::EnableServer),
                     {L"log|Enabling the SSH server\u2026", L"setBusy|1|"},
                     L"enableServer",
                     Executor::worker,
                     {L"log|Service sshd: running.", L"setBusy|1|Service sshd: running.", L"log|SSH server enabled.",
                      L"setBusy|0|SSH server enabled.", kNotRunning},
                     Result{true, L"SSH server enabled."},
                     {L"Service sshd: running."}});
    cases.push_back({makeRequest(K::DisableServer),
                     {L"log|Disabling the SSH server\u2026", L"setBusy|1|"},
                     L"disableServer",
                     Executor::worker,
                     {L"log|Error: Cannot stop sshd: access denied.", L"setBusy|0|Cannot stop sshd: access denied.",
                      kNotRunning},
                     Result{false, L"Cannot stop sshd: access denied."}});
    cases.push_back({makeRequest(K::SetDefaultShell, L"", true),
                     {L"log|Setting the default shell to PowerShell\u2026", L"setBusy|1|Setting the default shell\u2026"},
                     L"setDefaultShell",
                     Executor::worker,
                     {L"log|setDefaultShell done.", L"setBusy|0|setDefaultShell done.", kNotRunning}});
    cases.push_back({makeRequest(K::SetDefaultShell, L"", false),
                     {L"log|Setting the default shell to Command Prompt\u2026",
                      L"setBusy|1|Setting the default shell\u2026"},
                     L"setDefaultShell",
                     Executor::worker,
                     {L"log|setDefaultShell done.", L"setBusy|0|setDefaultShell done.", kNotRunning}});
    cases.push_back({makeRequest(K::RefreshStatus), {}, L"queryServerState", Executor::worker,
                     {kNotRunning, L"setBusy|0|Refreshed."}});
    cases.push_back({makeRequest(K::ThemeChanged), {L"isDark"}, L"", Executor::ui, {}});
    cases.push_back({makeRequest(K::CheckForUpdates, L"", true),
                     {L"setUpdateState|1||0"},
                     L"checkForUpdate",
                     Executor::update,
                     {L"setUpdateInfo|Olvarin 1.1.32 is up to date.|failed=0|upToDate=1|", L"setUpdateState|0||0",
                      L"log|Olvarin 1.1.32 is up to date.", L"setStatus|Olvarin 1.1.32 is up to date."}});
    // Nothing has been offered, so there is nothing to install.
    cases.push_back({makeRequest(K::InstallUpdate, L"2.0.0"), {}, L"", Executor::none, {}});
    cases.push_back({makeRequest(K::SkipVersion, L"9.9.9"),
                     {L"log|Version 9.9.9 will not be offered at start-up again. The version button still shows it."},
                     L"",
                     Executor::ui,
                     {}});
    cases.push_back({makeRequest(K::DetectPublicAddress, L"", true), {}, L"detectPublicAddress", Executor::detached,
                     {L"publicIpResult|203.0.113.50|1|Public IP address: 203.0.113.50.|1"},
                     Result{true, L"Public IP address: 203.0.113.50."}});
    cases.push_back({makeRequest(K::RefreshSessions), {}, L"snapshot", Executor::activity, {L"setSessions|live=0|blocked=0"}});
    {
        KindCase c{makeRequest(K::DisconnectSession), {}, L"disconnectSession", Executor::activity,
                   {L"log|Disconnected 198.51.100.7:50022.", L"setStatus|Disconnected 198.51.100.7:50022.",
                    L"setSessions|live=0|blocked=0"},
                   Result{true, L"Disconnected 198.51.100.7:50022."}};
        c.request.session.address = L"198.51.100.7";
        c.request.session.port = 50022;
        cases.push_back(c);
    }
    const std::wstring cleared = L"Connection history cleared. The Windows event log was not changed.";
    cases.push_back({makeRequest(K::ClearHistory), {}, L"snapshot", Executor::activity,
                     {L"log|" + cleared, L"setStatus|" + cleared, L"setSessions|live=0|blocked=0"}});
    const std::wstring blocked = L"Blocked 203.0.113.7: Windows Firewall blocks SSH from it.";
    cases.push_back({makeRequest(K::BlockAddress, L"203.0.113.7"), {}, L"snapshot", Executor::activity,
                     {L"log|" + blocked, L"setStatus|" + blocked, L"setSessions|live=0|blocked=1"}});
    const std::wstring unblocked = L"Unblocked 203.0.113.7: it can connect over SSH again.";
    cases.push_back({makeRequest(K::UnblockAddress, L"203.0.113.7"), {}, L"snapshot", Executor::activity,
                     {L"log|" + unblocked, L"setStatus|" + unblocked, L"setSessions|live=0|blocked=0"}});
    cases.push_back({makeRequest(K::UnblockAddress, L"198.51.100.1"), {}, L"snapshot", Executor::activity,
                     {L"log|Error: 198.51.100.1 is not blocked.", L"setStatus|Error: 198.51.100.1 is not blocked.",
                      L"setSessions|live=0|blocked=0"}});
    cases.push_back({makeRequest(K::RefreshKeys), {}, L"readKeyInventory", Executor::worker, {L"setAuthAndKeys|keys=1"}});
    cases.push_back({makeRequest(K::SetPasswordAuthentication, L"", true),
                     {L"log|Turning password authentication on\u2026", L"setBusy|1|"},
                     L"setPasswordAuthentication",
                     Executor::worker,
                     {L"log|Backup saved.", L"setBusy|1|Backup saved.", L"log|setPasswordAuthentication done.",
                      L"setBusy|0|setPasswordAuthentication done.", L"setAuthAndKeys|keys=1", kNotRunning},
                     std::nullopt,
                     {L"Backup saved."}});
    cases.push_back({makeRequest(K::SetPubkeyAuthentication, L"", false),
                     {L"log|Turning public key authentication off\u2026", L"setBusy|1|"},
                     L"setPubkeyAuthentication",
                     Executor::worker,
                     {L"log|setPubkeyAuthentication done.", L"setBusy|0|setPubkeyAuthentication done.",
                      L"setAuthAndKeys|keys=1", kNotRunning}});
    {
        KindCase c{makeRequest(K::ImportPublicKey, L"alice"),
                   {L"log|Importing a public key for alice\u2026", L"setBusy|1|"},
                   L"importPublicKey",
                   Executor::worker,
                   {L"log|importPublicKey done.", L"setBusy|0|importPublicKey done.", L"setAuthAndKeys|keys=1"}};
        c.request.label = L"laptop";
        c.request.keyText = L"ssh-ed25519 AAAAC3Nz";
        cases.push_back(c);
    }
    {
        KindCase c{makeRequest(K::RevokeKey),
                   {L"log|Revoking key \u201Cwork laptop\u201D\u2026", L"setBusy|1|"},
                   L"revokeKey",
                   Executor::worker,
                   {L"log|Error: Cannot revoke: access denied.", L"setBusy|0|Cannot revoke: access denied.",
                    L"setAuthAndKeys|keys=1"},
                   Result{false, L"Cannot revoke: access denied."}};
        c.request.key.comment = L"work laptop";
        c.request.key.fingerprint = L"SHA256:abc";
        cases.push_back(c);
    }
    {
        // A comment read from a file is logged made safe to draw.
        KindCase c{makeRequest(K::RevokeKey),
                   {L"log|Revoking key \u201C\uFFFDpotpal\uFFFD\u201D\u2026", L"setBusy|1|"},
                   L"revokeKey",
                   Executor::worker,
                   {L"log|revokeKey done.", L"setBusy|0|revokeKey done.", L"setAuthAndKeys|keys=1"}};
        c.request.key.comment = L"\u202Epotpal\u2028";
        c.request.key.fingerprint = L"SHA256:abc";
        cases.push_back(c);
    }
    {
        KindCase c{makeRequest(K::RevokeKey), {L"log|Revoking key SHA256:abc\u2026", L"setBusy|1|"}, L"revokeKey",
                   Executor::worker,
                   {L"log|revokeKey done.", L"setBusy|0|revokeKey done.", L"setAuthAndKeys|keys=1"}};
        c.request.key.fingerprint = L"SHA256:abc";
        cases.push_back(c);
    }
    {
        KindCase c{makeRequest(K::GenerateKeyPair, L"alice"),
                   {L"log|Generating key pair \u201Claptop\u201D (RSA 4096) for alice\u2026", L"setBusy|1|"},
                   L"createKeyPair",
                   Executor::worker,
                   {L"log|createKeyPair done.", L"setBusy|0|createKeyPair done.", L"setAuthAndKeys|keys=1",
                    L"showCreatedKey|alice"}};
        c.request.label = L"laptop";
        c.request.keyText = L"rsa";
        c.request.path = L"C:\\keys\\laptop";
        cases.push_back(c);
    }
    {
        // Only the exact text "rsa" asks for RSA; a failed generation shows no key.
        KindCase c{makeRequest(K::GenerateKeyPair, L"alice"),
                   {L"log|Generating key pair \u201Claptop\u201D (Ed25519) for alice\u2026", L"setBusy|1|"},
                   L"createKeyPair",
                   Executor::worker,
                   {L"log|Error: ssh-keygen failed.", L"setBusy|0|ssh-keygen failed.", L"setAuthAndKeys|keys=1"},
                   Result{false, L"ssh-keygen failed."}};
        c.request.label = L"laptop";
        c.request.keyText = L"RSA";
        cases.push_back(c);
    }
    cases.push_back({makeRequest(K::RefreshAccounts), {L"setBusy|1|Reading accounts\u2026"}, L"listAccounts", Executor::worker,
                     {L"setUsers|alice,bob", L"setBusy|0|Accounts refreshed."}});
    {
        KindCase c{makeRequest(K::CreateAccount, L"carol", true),
                   {L"log|Creating account carol\u2026", L"setBusy|1|"},
                   L"createAccount",
                   Executor::worker,
                   {L"log|createAccount done.", L"setBusy|0|createAccount done.", L"setUsers|alice,bob"}};
        c.request.label = L"Carol C";
        c.request.password = kPassword;
        cases.push_back(c);
    }
    {
        KindCase c{makeRequest(K::ChangePassword, L"carol"),
                   {L"log|Changing the password of carol\u2026", L"setBusy|1|"},
                   L"setPassword",
                   Executor::worker,
                   {L"log|Error: Cannot change the password.", L"setBusy|0|Cannot change the password.",
                    L"setUsers|alice,bob"},
                   Result{false, L"Cannot change the password."}};
        c.request.password = kNewPassword;
        cases.push_back(c);
    }
    for (bool on : {true, false}) {
        cases.push_back({makeRequest(K::ChangeRole, L"carol", on),
                         {on ? L"log|Adding carol to Administrators\u2026" : L"log|Removing carol from Administrators\u2026",
                          L"setBusy|1|"},
                         L"setAdministrator",
                         Executor::worker,
                         {L"log|setAdministrator done.", L"setBusy|0|setAdministrator done.", L"setUsers|alice,bob"}});
        cases.push_back({makeRequest(K::SetAccountEnabled, L"carol", on),
                         {on ? L"log|Enabling carol\u2026" : L"log|Disabling carol\u2026", L"setBusy|1|"},
                         L"setAccountEnabled",
                         Executor::worker,
                         {L"log|setAccountEnabled done.", L"setBusy|0|setAccountEnabled done.", L"setUsers|alice,bob"}});
    }
    cases.push_back({makeRequest(K::DeleteAccount, L"carol"), {L"log|Deleting carol\u2026", L"setBusy|1|"}, L"deleteAccount",
                     Executor::worker,
                     {L"log|deleteAccount done.", L"setBusy|0|deleteAccount done.", L"setUsers|alice,bob"}});
    return cases;
}

class AppRequests : public ::testing::Test {
protected:
    void start(bool waitForStartUp = true) {
        window = std::make_unique<AppWindow>(standIns.operations(), rig);
        window->create();
        ASSERT_NE(window->window, nullptr);
        if (!waitForStartUp) return;
        ASSERT_TRUE(pumpUntil([] {
            ViewRecord& r = viewRecord();
            return r.count(L"setServerState") == 1 && r.count(L"setSessions") == 1 && r.count(L"publicIpResult") == 1;
        }));
        workerThread = standIns.threadOf(L"queryServerState");
        ASSERT_NE(workerThread, 0u);
        ASSERT_NE(workerThread, window->uiThread);
    }
    void TearDown() override {
        if (window) {
            EXPECT_TRUE(window->viewCallsOnUiThread());
        }
        window.reset();
    }

    // The View calls from index from on, once there are at least count of them and a moment has
    // passed without more.
    std::vector<std::wstring> callsAfter(size_t from, size_t count) {
        pumpUntil([&] { return viewRecord().calls.size() >= from + count; });
        pumpFor(150);
        return viewRecord().texts(from);
    }

    StandIns standIns;
    SessionsRig rig;
    std::unique_ptr<AppWindow> window;
    DWORD workerThread = 0;
};

}  // namespace

TEST_F(AppRequests, StartUpPublishesStateRefreshesSessionsAndDetectsTheAddress) {
    start();
    std::vector<std::wstring> calls = viewRecord().texts();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], L"create");
    EXPECT_EQ(calls[1], L"setInstallContext|0|" + flagText(isElevated()));
    EXPECT_EQ(calls[2], L"isDark");
    pumpFor(150);
    calls = viewRecord().texts(3);
    // The three executors answer in any order; the first state is followed by the ready line.
    std::vector<std::wstring> expected = {kNotRunning, L"log|Ready. Turn the SSH server on or off on Overview.",
                                          L"setSessions|live=0|blocked=0",
                                          L"publicIpResult|203.0.113.50|1|Public IP address: 203.0.113.50.|0"};
    EXPECT_TRUE(std::is_permutation(calls.begin(), calls.end(), expected.begin(), expected.end())) << wideToUtf8(joinedCalls());
    auto state = std::find(calls.begin(), calls.end(), kNotRunning);
    ASSERT_NE(state, calls.end());
    ASSERT_NE(state + 1, calls.end());
    EXPECT_EQ(*(state + 1), L"log|Ready. Turn the SSH server on or off on Overview.");

    DWORD activity = rig.snapshotThread, detection = standIns.threadOf(L"detectPublicAddress");
    for (DWORD thread : {activity, detection}) {
        EXPECT_NE(thread, 0u);
        EXPECT_NE(thread, window->uiThread);
        EXPECT_NE(thread, workerThread);
    }
    EXPECT_NE(activity, detection);
    EXPECT_EQ(standIns.count(L"checkForUpdate"), 0u);  // automatic checks are off here
}

TEST_F(AppRequests, EveryKindLogsMarksBusyAndRunsOnItsExecutor) {
    start();
    std::wstring skippedBefore = update::bytesToWide(update::skippedVersion());
    for (const KindCase& c : kindCases()) {
        SCOPED_TRACE("kind " + std::to_string((int)c.request.kind) + " " + wideToUtf8(requestLogLine(c.request)));
        {
            std::lock_guard<std::mutex> lock(standIns.mutex);
            if (c.result)
                standIns.results[c.operation] = *c.result;
            else
                standIns.results.erase(c.operation);
            standIns.lines[c.operation] = c.lines;
        }
        size_t operationsBefore = standIns.count(c.operation);
        int snapshotsBefore = rig.snapshots;

        size_t start = viewRecord().calls.size();
        viewRecord().sink(c.request);
        EXPECT_EQ(viewRecord().texts(start), c.atSubmit) << wideToUtf8(joinedCalls(start));

        size_t afterStart = start + c.atSubmit.size();
        std::vector<std::wstring> after = callsAfter(afterStart, c.after.size());
        EXPECT_EQ(after, c.after) << wideToUtf8(joinedCalls());

        DWORD thread = 0;
        if (c.operation == L"snapshot") {
            EXPECT_GT(rig.snapshots, snapshotsBefore);
            thread = rig.snapshotThread;
        } else if (!c.operation.empty()) {
            EXPECT_EQ(standIns.count(c.operation), operationsBefore + 1);
            thread = standIns.threadOf(c.operation);
        }
        switch (c.executor) {
        case Executor::worker:
            EXPECT_EQ(thread, workerThread);
            break;
        case Executor::activity:
        case Executor::update:
        case Executor::detached:
            EXPECT_NE(thread, 0u);
            EXPECT_NE(thread, window->uiThread);
            EXPECT_NE(thread, workerThread);
            if (c.operation == L"disconnectSession") {
                EXPECT_EQ(thread, (DWORD)rig.snapshotThread);
            }
            break;
        case Executor::ui:
        case Executor::none:
            break;
        }
    }
    // The operations got their slots in the order the back ends take them.
    std::vector<std::wstring> arguments;
    for (const OpCall& call : standIns.callsCopy())
        if (call.name == L"importPublicKey" || call.name == L"createKeyPair" || call.name == L"createAccount" ||
            call.name == L"setPassword")
            arguments.push_back(call.name + L"|" + call.arguments);
    std::vector<std::wstring> expected = {
        L"importPublicKey|alice|ssh-ed25519 AAAAC3Nz|laptop", L"createKeyPair|alice|laptop|C:\\keys\\laptop|1",
        L"createKeyPair|alice|laptop||0", L"createAccount|carol|Carol C|" + kPassword + L"|1",
        L"setPassword|carol|" + kNewPassword};
    EXPECT_EQ(arguments, expected);
    EXPECT_EQ(standIns.count(L"removeOldDownloads"), 0u);  // a manual check leaves the update folder alone
    EXPECT_EQ(update::skippedVersion(), "9.9.9");
    update::setSkippedVersion(wideToUtf8(skippedBefore));

    // The passwords reached the account operations and nothing else.
    for (const ViewCall& call : viewRecord().calls) {
        EXPECT_EQ(call.text.find(kPassword), std::wstring::npos) << wideToUtf8(call.text);
        EXPECT_EQ(call.text.find(kNewPassword), std::wstring::npos) << wideToUtf8(call.text);
    }
}

TEST_F(AppRequests, WithSshdRunningAStateIsFollowedByTheSelfTest) {
    standIns.state.running = true;
    standIns.lines[L"runSelfTest"] = {L"Self-test: sshd answered."};
    start(false);
    ASSERT_TRUE(pumpUntil([] {
        ViewRecord& r = viewRecord();
        return r.count(L"setServerState") == 2 && r.count(L"setSessions") == 1 && r.count(L"publicIpResult") == 1;
    }));
    viewRecord().clear();

    viewRecord().sink(makeRequest(RequestKind::RefreshStatus));
    std::vector<std::wstring> after = callsAfter(0, 4);
    std::vector<std::wstring> expected = {L"setServerState|running=1|selfTest=1", L"setBusy|0|Refreshed.",
                                          L"log|Self-test: sshd answered.", L"setServerState|running=1|selfTest=2"};
    EXPECT_EQ(after, expected) << wideToUtf8(joinedCalls());
    EXPECT_EQ(standIns.threadOf(L"runSelfTest"), standIns.threadOf(L"queryServerState"));
}

TEST_F(AppRequests, TheViewStaysBusyUntilTheLastBusyRequestHasFinished) {
    start();
    standIns.gate.hold(L"enableServer");
    viewRecord().clear();
    Request create = makeRequest(RequestKind::CreateAccount, L"carol");
    create.password = kPassword;
    viewRecord().sink(makeRequest(RequestKind::EnableServer));
    viewRecord().sink(create);
    viewRecord().sink(makeRequest(RequestKind::RefreshAccounts));
    ASSERT_TRUE(pumpUntil([&] { return standIns.gate.waiting(L"enableServer"); }));
    size_t from = viewRecord().calls.size();
    standIns.gate.release(L"enableServer");
    std::vector<std::wstring> after = callsAfter(from, 8);
    std::vector<std::wstring> expected = {
        L"log|enableServer done.", L"setBusy|1|enableServer done.", kNotRunning,
        L"log|createAccount done.", L"setBusy|1|createAccount done.", L"setUsers|alice,bob",
        L"setUsers|alice,bob", L"setBusy|0|Accounts refreshed."};
    // The refresh of kind 20 still runs after the two busy requests, so the view stays busy.
    ASSERT_EQ(after.size(), expected.size()) << wideToUtf8(joinedCalls());
    EXPECT_EQ(after, expected) << wideToUtf8(joinedCalls());
}

TEST_F(AppRequests, TenRefreshesWhileOneRunsGiveOneMoreRun) {
    start();
    int before = rig.snapshots;
    rig.gate.hold(L"snapshot");
    viewRecord().clear();
    viewRecord().sink(makeRequest(RequestKind::RefreshSessions));
    ASSERT_TRUE(pumpUntil([&] { return rig.gate.waiting(L"snapshot"); }));
    for (int i = 0; i < 10; ++i) viewRecord().sink(makeRequest(RequestKind::RefreshSessions));
    rig.gate.release(L"snapshot");
    std::vector<std::wstring> after = callsAfter(0, 2);
    pumpFor(300);
    EXPECT_EQ(viewRecord().texts(), std::vector<std::wstring>(2, L"setSessions|live=0|blocked=0"));
    EXPECT_EQ(rig.snapshots, before + 2);
}

TEST_F(AppRequests, ABlockWaitsBehindAWaitingRefreshInArrivalOrder) {
    start();
    rig.gate.hold(L"snapshot");
    viewRecord().clear();
    viewRecord().sink(makeRequest(RequestKind::RefreshSessions));
    ASSERT_TRUE(pumpUntil([&] { return rig.gate.waiting(L"snapshot"); }));
    viewRecord().sink(makeRequest(RequestKind::RefreshSessions));
    viewRecord().sink(makeRequest(RequestKind::BlockAddress, L"203.0.113.9"));
    viewRecord().sink(makeRequest(RequestKind::RefreshSessions));  // meets the waiting refresh
    rig.gate.release(L"snapshot");
    const std::wstring blocked = L"Blocked 203.0.113.9: Windows Firewall blocks SSH from it.";
    std::vector<std::wstring> expected = {L"setSessions|live=0|blocked=0", L"setSessions|live=0|blocked=0",
                                          L"log|" + blocked, L"setStatus|" + blocked, L"setSessions|live=0|blocked=1"};
    std::vector<std::wstring> after = callsAfter(0, expected.size());
    pumpFor(200);
    EXPECT_EQ(viewRecord().texts(), expected) << wideToUtf8(joinedCalls());
}

TEST_F(AppRequests, AUserDetectionDuringTheStartUpOneStartsNoSecondThread) {
    standIns.gate.hold(L"detectPublicAddress");
    start(false);
    ASSERT_TRUE(pumpUntil([&] { return standIns.gate.waiting(L"detectPublicAddress"); }));
    viewRecord().sink(makeRequest(RequestKind::DetectPublicAddress, L"", true));
    standIns.gate.release(L"detectPublicAddress");
    ASSERT_TRUE(pumpUntil([] { return viewRecord().count(L"publicIpResult") == 1; }));
    pumpFor(200);
    EXPECT_EQ(viewRecord().count(L"publicIpResult"), 1u);
    EXPECT_EQ(standIns.count(L"detectPublicAddress"), 1u);
    EXPECT_EQ(viewRecord().count(L"publicIpResult|203.0.113.50|1|Public IP address: 203.0.113.50.|1"), 1u);
}

TEST_F(AppRequests, AForgedEventMessageIsIgnored) {
    start();
    viewRecord().clear();
    int refusedBefore = refusedEventMessages();
    // A value from another process, and an event the App did not post itself.
    SendMessageW(window->window, kAppEventMessage, 0, (LPARAM)0x12345678);
    auto foreign = std::make_unique<AppEvent>();
    foreign->kind = AppEventKind::ActionResult;
    foreign->text = L"not from the App";
    PostMessageW(window->window, kAppEventMessage, 0, (LPARAM)foreign.get());
    SendMessageW(window->window, kAppEventMessage, 0, 0);
    pumpFor(150);
    EXPECT_EQ(refusedEventMessages(), refusedBefore + 3);
    EXPECT_TRUE(viewRecord().calls.empty()) << wideToUtf8(joinedCalls());
    EXPECT_EQ(foreign->text, L"not from the App");  // neither used nor freed by the App
    EXPECT_EQ(window->app.pendingEventCount(), 0u);
}

TEST_F(AppRequests, DuringAnInstallOnlyTheThemeRequestIsTaken) {
    standIns.check.state = 2;
    standIns.check.release = {"2.0.0", std::string(64, 'a'), "Olvarin-2.0.0-setup.exe", false};
    standIns.check.message = L"Olvarin 2.0.0 is available.";
    standIns.results[L"installUpdate"] = {true, L"Installing version 2.0.0. Olvarin closes now."};
    standIns.gate.hold(L"installUpdate");
    start();
    viewRecord().dialogAnswer = UpdateDialogAnswer::install;
    viewRecord().sink(makeRequest(RequestKind::CheckForUpdates, L"", true));
    ASSERT_TRUE(pumpUntil([&] { return standIns.gate.waiting(L"installUpdate"); }));

    viewRecord().clear();
    size_t operationsBefore = standIns.callsCopy().size();
    for (RequestKind kind : {RequestKind::RefreshStatus, RequestKind::EnableServer, RequestKind::RefreshSessions,
                             RequestKind::CheckForUpdates, RequestKind::CreateAccount, RequestKind::DetectPublicAddress})
        viewRecord().sink(makeRequest(kind));
    EXPECT_TRUE(viewRecord().calls.empty()) << wideToUtf8(joinedCalls());
    viewRecord().sink(makeRequest(RequestKind::ThemeChanged));
    EXPECT_EQ(viewRecord().texts(), std::vector<std::wstring>{L"isDark"});

    standIns.gate.release(L"installUpdate");
    ULONGLONG started = GetTickCount64();
    ASSERT_TRUE(pumpUntil([&] { return viewRecord().count(L"setUpdateState|4") == 1; }));
    viewRecord().sink(makeRequest(RequestKind::RefreshStatus));
    ASSERT_TRUE(pumpUntil([&] { return !IsWindow(window->window); }, 5000));
    ULONGLONG closedAfter = GetTickCount64() - started;
    EXPECT_GE(closedAfter, 1400u);
    EXPECT_LT(closedAfter, 4000u);
    std::vector<OpCall> calls = standIns.callsCopy();
    // Only the held install and the shut-down ran since then.
    std::vector<std::wstring> names;
    for (size_t i = operationsBefore; i < calls.size(); ++i) names.push_back(calls[i].name);
    EXPECT_EQ(names, std::vector<std::wstring>{L"requestShutdown"});
    std::vector<std::wstring> expected = {L"isDark",
                                          L"log|Installing version 2.0.0. Olvarin closes now.",
                                          L"setUpdateState|4||0",
                                          L"setBusy|1|Installing the update\u2026",
                                          L"~View"};
    EXPECT_EQ(viewRecord().texts(), expected) << wideToUtf8(joinedCalls());
    EXPECT_EQ(window->app.pendingEventCount(), 0u);
}

TEST(EventMailbox, AnEventThatCannotBePostedIsFreedAndNeverHandedOut) {
    EventMailbox mailbox;
    auto* event = new AppEvent;
    // No such window: the post fails and the mailbox frees the event.
    EXPECT_FALSE(mailbox.post((HWND)(uintptr_t)0x7ff0, event));
    EXPECT_EQ(mailbox.outstanding(), 0u);
    EXPECT_EQ(mailbox.take((LPARAM)event), nullptr);
    // A closed mailbox takes nothing more.
    mailbox.close();
    EXPECT_FALSE(mailbox.post(GetDesktopWindow(), new AppEvent));
    EXPECT_EQ(mailbox.outstanding(), 0u);
}

TEST(WipeText, NothingOfTheTextIsLeftInItsBuffer) {
    for (std::wstring text : {std::wstring(L"pw1"), std::wstring(L"a much longer password than fits inline")}) {
        text.erase(text.size() / 2);  // characters past the end still lie in the buffer
        const wchar_t* buffer = text.data();
        size_t capacity = text.capacity();
        wipeText(text);
        EXPECT_TRUE(text.empty());
        EXPECT_EQ(text.data(), buffer);
        for (size_t i = 0; i < capacity; ++i) EXPECT_EQ(buffer[i], L'\0') << i;
    }
}
