// The App's update machinery against the loopback update server: checks at start, from the 12-hour
// timer and on demand, the offer, a required release, the skip, an install deferred while an
// action runs, and (from the copy under Program Files, the only one that installs) a failed
// download and an installer that starts and closes the window.
#include "tests/app/app_harness.h"

#include <gtest/gtest.h>

#include "app/settings.h"
#include "app/text.h"
#include "app/update_install.h"
#include "support/http_fixture.h"
#include "support/installed_copy.h"

using namespace olvarin;
using namespace olvarin::test;

namespace {

// Each case scripts this path on the server and then asserts that the single recorded request went
// to exactly this path.
const std::string kInfoPath = "/downloads/olvarin/Olvarin.txt";
// The hash field used in every scripted release line built by releaseLine; the installer test
// further down does not use it and builds its line from the hash the server reports for the bytes
// it serves.
const std::string kSha = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
// Expected message for release 2.0.1 offered to the running 1.1.32; the required-release message
// appends one sentence to it.
const std::wstring kNewer = L"Version 2.0.1 is available (you have 1.1.32).";
// The link expected in the view is built on updateBaseUrl, not on the loopback base the rig checks
// against, so the shown URL does not depend on where the information file came from.
const std::wstring kSetupUrl = std::wstring(updateBaseUrl) + L"Olvarin-2.0.1-setup.exe";
// The reason given when an install is asked for from a copy outside Program Files; refusedInstall
// prefixes it with "Update failed: ".
const std::wstring kOnlyInstalled =
    L"Only the installed copy in Program Files updates itself. Install Olvarin with its setup to get updates.";

// Builds one information-file line, fields joined by colons: version, required flag as 1 or 0,
// hash, setup file name, ended by CRLF; for example releaseLine(true) yields "2.0.1:1:" + kSha +
// ":" + the setup name + "\r\n".
std::string releaseLine(bool required) {
    return "2.0.1:" + std::string(required ? "1" : "0") + ":" + kSha + ":Olvarin-2.0.1-setup.exe\r\n";
}

// Expected setUpdateInfo record for an offered release: pipe-separated message, failed=0,
// upToDate=0, and the link last; the url parameter lets a case expect another link.
std::wstring newerInfo(const std::wstring& url = kSetupUrl) {
    return L"setUpdateInfo|" + kNewer + L"|failed=0|upToDate=0|" + url;
}

// What a failed install outside Program Files does to the view.
std::vector<std::wstring> refusedInstall() {
    // The same failure text appears three times below: in the log, in the info message and in the
    // final busy message.
    const std::wstring failed = L"Update failed: " + kOnlyInstalled;
    // Expected order: download state 3 with the version, busy on, log, info marked failed but
    // still carrying the link, state back to 2 and busy off, so a refused install leaves the
    // release offered.
    return {L"setUpdateState|3|2.0.1|0", L"setBusy|1|Updating Olvarin\u2026", L"log|" + failed,
            L"setUpdateInfo|" + failed + L"|failed=1|upToDate=0|" + kSetupUrl, L"setUpdateState|2||0",
            L"setBusy|0|" + failed};
}

// Takes the left vector by value, so the caller's list is copied, extended and returned; used to
// append refusedInstall() to the calls of an offer.
std::vector<std::wstring> operator+(std::vector<std::wstring> a, const std::vector<std::wstring>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The View calls that belong to the update (the server state of the worker's start is left out).
std::vector<std::wstring> updateCalls() {
    // Start-up noise is removed so each expected list can begin at the update's own calls.
    std::vector<std::wstring> out;
    // rfind(prefix, 0) can only match at position 0, so this is a starts-with test; any other
    // record is kept in recorded order.
    for (const std::wstring& text : viewRecord().texts())
        if (text.rfind(L"setServerState", 0) != 0 && text.rfind(L"log|Ready.", 0) != 0) out.push_back(text);
    return out;
}

// One App with the update server at the loopback address.
struct UpdateRig {
    // Only the check and the install are wired to the real update code aimed at base; every other
    // operation keeps what standIns.operations() gives.
    explicit UpdateRig(const std::wstring& base) {
        operations = standIns.operations();
        // The check still passes through standIns.run first, so tests can hold it with the gate
        // and count it before the real HTTP check runs.
        operations.checkForUpdate = [this, base] {
            standIns.run(L"checkForUpdate");
            return update::checkForUpdateAt(base);
        };
        // The install does not pass through standIns, so the gate cannot hold it; the last
        // argument is a callback taking an int that does nothing here.
        operations.installUpdate = [base](const update::Release& release, const update::PercentCallback& percent,
                                          const LogCallback& log) {
            return update::installFrom(base, release, percent, log, [](int) {});
        };
    }
    // autoCheck goes to create; when true, the automatic check runs at start.
    void start(bool autoCheck = false) {
        window = std::make_unique<AppWindow>(operations, rig);
        window->create(autoCheck);
        ASSERT_NE(window->window, nullptr);
        // Start-up is complete once server state, sessions and the public address result have each
        // been published once; the ASSERTs only return from start, so callers continue after a
        // failure.
        ASSERT_TRUE(pumpUntil([] {
            ViewRecord& r = viewRecord();
            return r.count(L"setServerState") == 1 && r.count(L"setSessions") == 1 && r.count(L"publicIpResult") == 1;
        }));
    }
    // Pumps until the update calls number at least count and then stay for a moment.
    std::vector<std::wstring> callsOnce(size_t count) {
        // The result of pumpUntil is ignored: if the count is never reached, the caller's
        // comparison of the lists reports the shortfall.
        pumpUntil([&] { return updateCalls().size() >= count; });
        // The extra 200 ms catches calls beyond count, so an expected list that is too short still
        // fails the comparison.
        pumpFor(200);
        return updateCalls();
    }

    // Members are built in declaration order, so standIns exists before the constructor body
    // copies its operations; window is declared last and so destroyed first, before the rig and
    // operations it was created with.
    StandIns standIns;
    SessionsRig rig;
    AppOperations operations;
    std::unique_ptr<AppWindow> window;
};

// An App and its own update server, which answers the information file with info.
struct ServedApp {
    // server is declared before rig, so it is already built and listening when rig's initializer
    // asks it for the base URL.
    explicit ServedApp(const std::string& info) : rig(server.url("/downloads/olvarin/")) {
        // The information path gets one scripted reply, the info text as raw bytes.
        server.script(kInfoPath, {HttpReply::bytes(info)});
    }
    HttpServer server;
    UpdateRig rig;
};

// manual sends CheckForUpdates with flag true, manualWithoutPrompt the same with flag false, and
// timer enables automatic checks and delivers WM_TIMER with kUpdateCheckTimer.
enum class Trigger { manual, manualWithoutPrompt, timer };

struct UpdateCase {
    // skipped is stored as SkippedVersion before the trigger, and skippedAfter is what it must
    // read afterwards; answer is what the recorded view returns from the update dialog.
    const char* name;
    HttpReply reply;  // the answer for Olvarin.txt
    std::string skipped;
    Trigger trigger;
    UpdateDialogAnswer answer;
    bool busyAction;  // an action runs until the check's answer has been handled
    std::vector<std::wstring> expected;
    std::string skippedAfter;
};

// Keeps SkippedVersion as it was before the test.
struct SkippedVersionKept {
    // Read at construction and written back in the destructor, so it is restored even when an
    // ASSERT ends the test early.
    std::string before = update::skippedVersion();
    ~SkippedVersionKept() { update::setSkippedVersion(before); }
};

}  // namespace

TEST(AppUpdate, TheStateMachineAgainstTheUpdateServer) {
    // One server serves every case; it is reset and rescripted at the top of each iteration.
    HttpServer server;
    // A port of 0 means the server could not listen, and every case would then fail on the
    // connection instead of on the logic.
    ASSERT_NE(server.port(), 0);
    SkippedVersionKept kept;
    const std::wstring latest = L"You have the latest version (1.1.32).";
    const std::wstring none = L"No release is published on the update server yet.";
    const std::wstring http500 = L"The update server answered HTTP 500.";
    const std::wstring required = kNewer + L" This update is required and installs now.";
    using A = UpdateDialogAnswer;
    // The timer rows drop the log and status lines a manual check writes; a skipped version only
    // silences the dialog of a timer check; a required release starts its install even when
    // skipped.
    std::vector<UpdateCase> cases = {
        {"up to date, asked for", HttpReply::bytes("1.1.32:0:" + kSha + ":Olvarin-1.1.32-setup.exe"), "",
         Trigger::manual, A::later, false,
         {L"setUpdateState|1||0", L"setUpdateInfo|" + latest + L"|failed=0|upToDate=1|", L"setUpdateState|0||0",
          L"log|" + latest, L"setStatus|" + latest},
         ""},
        {"up to date, automatic", HttpReply::bytes("1.0.0:0:" + kSha + ":old.exe"), "", Trigger::timer, A::later, false,
         {L"setUpdateState|1||0", L"setUpdateInfo|" + latest + L"|failed=0|upToDate=1|", L"setUpdateState|0||0"},
         ""},
        {"failed, automatic", HttpReply::status(500), "", Trigger::timer, A::later, false,
         {L"setUpdateState|1||0", L"setUpdateInfo|" + http500 + L"|failed=1|upToDate=0|", L"setUpdateState|0||0"},
         ""},
        {"failed, asked for", HttpReply::status(404), "", Trigger::manual, A::later, false,
         {L"setUpdateState|1||0", L"setUpdateInfo|" + none + L"|failed=1|upToDate=0|", L"setUpdateState|0||0",
          L"log|" + none, L"setStatus|" + none},
         ""},
        {"newer, automatic", HttpReply::bytes(releaseLine(false)), "", Trigger::timer, A::later, false,
         {L"setUpdateState|1||0", newerInfo(), L"setUpdateState|2|2.0.1|0", L"log|" + kNewer,
          L"showUpdateAvailable|2.0.1"},
         ""},
        {"newer, automatic, skipped", HttpReply::bytes(releaseLine(false)), "2.0.1", Trigger::timer, A::later, false,
         {L"setUpdateState|1||0", newerInfo(), L"setUpdateState|2|2.0.1|0", L"log|" + kNewer},
         "2.0.1"},
        {"newer, asked for, skipped", HttpReply::bytes(releaseLine(false)), "2.0.1", Trigger::manual, A::later, false,
         {L"setUpdateState|1||0", newerInfo(), L"setUpdateState|2|2.0.1|0", L"log|" + kNewer,
          L"showUpdateAvailable|2.0.1"},
         "2.0.1"},
        {"newer, asked for without prompts", HttpReply::bytes(releaseLine(false)), "", Trigger::manualWithoutPrompt,
         A::install, false,
         {L"setUpdateState|1||0", newerInfo(), L"setUpdateState|2|2.0.1|0", L"log|" + kNewer},
         ""},
        {"newer, skipped in the dialog", HttpReply::bytes(releaseLine(false)), "", Trigger::manual, A::skip, false,
         {L"setUpdateState|1||0", newerInfo(), L"setUpdateState|2|2.0.1|0", L"log|" + kNewer,
          L"showUpdateAvailable|2.0.1",
          L"log|Version 2.0.1 will not be offered at start-up again. The version button still shows it."},
         "2.0.1"},
        {"newer, installed from the dialog", HttpReply::bytes(releaseLine(false)), "", Trigger::manual, A::install,
         false,
         std::vector<std::wstring>{L"setUpdateState|1||0", newerInfo(), L"setUpdateState|2|2.0.1|0", L"log|" + kNewer,
                                   L"showUpdateAvailable|2.0.1"} +
             refusedInstall(),
         ""},
        {"required and skipped, automatic", HttpReply::bytes(releaseLine(true)), "2.0.1", Trigger::timer, A::later,
         false,
         std::vector<std::wstring>{L"setUpdateState|1||0", newerInfo(), L"setUpdateState|2|2.0.1|0", L"log|" + required} +
             refusedInstall(),
         "2.0.1"},
        {"required while an action runs", HttpReply::bytes(releaseLine(true)), "", Trigger::timer, A::later, true,
         std::vector<std::wstring>{L"setUpdateState|1||0", newerInfo(), L"setUpdateState|2|2.0.1|0", L"log|" + required,
                                   L"setStatus|The update starts when the current action is finished.",
                                   L"log|enableServer done.", L"setBusy|0|enableServer done."} +
             refusedInstall(),
         ""},
    };
    // Each case builds its own UpdateRig, so no window or App state carries over; it is destroyed
    // at the end of the iteration.
    for (const UpdateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // reset clears scripts and recorded requests, so requests() below sees only this case.
        server.reset();
        server.script(kInfoPath, {c.reply});
        update::setSkippedVersion(c.skipped);
        UpdateRig app(server.url("/downloads/olvarin/"));
        app.start();
        // With enableServer held in the gate, an action is still running when the check's answer
        // arrives.
        if (c.busyAction) {
            app.standIns.gate.hold(L"enableServer");
            viewRecord().sink(makeRequest(RequestKind::EnableServer));
            ASSERT_TRUE(pumpUntil([&] { return app.standIns.gate.waiting(L"enableServer"); }));
        }
        // Clearing here drops the start-up and action calls, so the expected list begins at the
        // check.
        viewRecord().clear();
        viewRecord().dialogAnswer = c.answer;
        if (c.trigger == Trigger::timer) {
            // The timer check runs only with automatic checks on, so they are switched on here;
            // SendMessageW delivers WM_TIMER synchronously.
            update::setAutoCheck(true);
            SendMessageW(app.window->window, WM_TIMER, kUpdateCheckTimer, 0);
        } else {
            viewRecord().sink(makeRequest(RequestKind::CheckForUpdates, L"", c.trigger == Trigger::manual));
        }
        if (c.busyAction) {
            // The action is released only after the deferral status appears, so the required
            // install is already waiting when the action's result arrives.
            ASSERT_TRUE(pumpUntil([] { return viewRecord().count(L"setStatus|The update starts") == 1; }));
            app.standIns.gate.release(L"enableServer");
        }
        std::vector<std::wstring> calls = app.callsOnce(c.expected.size());
        EXPECT_EQ(calls, c.expected) << wideToUtf8(joinedCalls());
        // Only checks started by the timer remove old downloads.
        EXPECT_EQ(app.standIns.count(L"removeOldDownloads"), c.trigger == Trigger::timer ? 1u : 0u);
        EXPECT_EQ(update::skippedVersion(), c.skippedAfter);
        // Exactly one request for the information file, with the cache breaker.
        std::vector<HttpRecord> requests = server.requests();
        // One fetch even for HTTP 500 and 404: the information file is not retried.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].path, kInfoPath);
        // The query must start with nocache=; the value after it is not checked.
        EXPECT_EQ(requests[0].query.rfind("nocache=", 0), 0u);
    }
}

TEST(AppUpdate, TheAutomaticCheckRunsAfterTheFirstPaintAndTheTimerOnlyWhenIdle) {
    ServedApp served(releaseLine(false));
    ASSERT_NE(served.server.port(), 0);
    SkippedVersionKept kept;
    // Skipping 2.0.1 lets the automatic check find it without showing the dialog, as the zero
    // count of showUpdateAvailable below confirms.
    update::setSkippedVersion("2.0.1");
    UpdateRig& app = served.rig;
    // Shown as the program shows its window, without taking the focus.
    app.window = std::make_unique<AppWindow>(app.operations, app.rig);
    // true asks for the automatic check at start.
    app.window->create(true);
    ASSERT_NE(app.window->window, nullptr);
    // SW_SHOWNA shows the window without activating it.
    ShowWindow(app.window->window, SW_SHOWNA);
    // UpdateWindow sends WM_PAINT directly, so "paint" is recorded before any posted message is
    // pumped.
    UpdateWindow(app.window->window);
    // The window is made and painted before the check (or the address detection) starts.
    std::vector<std::wstring> expected = {L"create", L"setInstallContext|0|" + flagText(isElevated()), L"isDark",
                                          L"paint"};
    // The recorded list ends at paint: no check, clean-up or address detection has begun before
    // the window was painted.
    EXPECT_EQ(viewRecord().texts(), expected) << wideToUtf8(joinedCalls());
    EXPECT_EQ(app.standIns.count(L"removeOldDownloads"), 0u);
    EXPECT_EQ(app.standIns.count(L"detectPublicAddress"), 0u);
    // It starts on its own once the window is idle.
    ASSERT_TRUE(pumpUntil([] { return viewRecord().count(L"setUpdateState|2|2.0.1|0") == 1; }));
    pumpFor(200);
    // Exactly one checking state: the check at start ran once.
    EXPECT_EQ(viewRecord().count(L"setUpdateState|1||0"), 1u) << wideToUtf8(joinedCalls());
    EXPECT_EQ(viewRecord().count(L"showUpdateAvailable"), 0u);
    EXPECT_EQ(app.standIns.count(L"removeOldDownloads"), 1u);
    EXPECT_EQ(app.standIns.count(L"detectPublicAddress"), 1u);
    ShowWindow(app.window->window, SW_HIDE);  // no more paints among the calls below

    // A newer release is on offer (state 2): the 12-hour timer starts nothing.
    viewRecord().clear();
    // With a release offered the timer must not check; the request count on the server confirms it
    // below.
    SendMessageW(app.window->window, WM_TIMER, kUpdateCheckTimer, 0);
    pumpFor(300);
    EXPECT_TRUE(viewRecord().calls.empty()) << wideToUtf8(joinedCalls());
    // With automatic checks off neither does an idle one.
    viewRecord().updateState = 0;
    update::setAutoCheck(false);
    SendMessageW(app.window->window, WM_TIMER, kUpdateCheckTimer, 0);
    pumpFor(300);
    EXPECT_TRUE(viewRecord().calls.empty()) << wideToUtf8(joinedCalls());
    // Still only the request of the check at start reached the server.
    EXPECT_EQ(served.server.requests().size(), 1u);

    // The time of the last answer, in local time.
    SYSTEMTIME now{};
    GetLocalTime(&now);
    wchar_t day[16];
    // Builds the 11-character prefix year-month-day plus a space in the same local time the App
    // uses.
    swprintf(day, 16, L"%04u-%02u-%02u ", now.wYear, now.wMonth, now.wDay);
    const std::wstring& lastChecked = viewRecord().updateInfo.lastChecked;
    // The whole stamp is 16 characters: the date prefix, then hours and minutes with the colon at
    // index 13.
    ASSERT_EQ(lastChecked.size(), 16u) << wideToUtf8(lastChecked);
    EXPECT_EQ(lastChecked.substr(0, 11), day);
    EXPECT_EQ(lastChecked[13], L':');
}

TEST(AppUpdate, ACheckAskedForWhileOneRunsIsDropped) {
    ServedApp served("1.1.32:0:" + kSha + ":Olvarin-1.1.32-setup.exe");
    ASSERT_NE(served.server.port(), 0);
    UpdateRig& app = served.rig;
    app.start();
    app.standIns.gate.hold(L"checkForUpdate");
    viewRecord().clear();
    Request check;
    check.kind = RequestKind::CheckForUpdates;
    // flag true is the manual check with the dialog, as in the case table.
    check.flag = true;
    viewRecord().sink(check);
    // The first check is held inside checkForUpdate; the second request arrives while it still
    // runs.
    ASSERT_TRUE(pumpUntil([&] { return app.standIns.gate.waiting(L"checkForUpdate"); }));
    viewRecord().sink(check);
    app.standIns.gate.release(L"checkForUpdate");
    // Five calls are one up-to-date manual check (state 1, info, state 0, log, status), so the
    // second request added nothing.
    std::vector<std::wstring> calls = app.callsOnce(5);
    EXPECT_EQ(calls.size(), 5u) << wideToUtf8(joinedCalls());
    EXPECT_EQ(viewRecord().count(L"setUpdateState|1||0"), 1u);
    EXPECT_EQ(viewRecord().count(L"log|You have the latest version"), 1u);
    // The dropped request never reached the server.
    EXPECT_EQ(served.server.requests().size(), 1u);
}

TEST(AppUpdate, ADeferredInstallThatCannotStartIsGivenUp) {
    ServedApp served(releaseLine(false));
    ASSERT_NE(served.server.port(), 0);
    UpdateRig& app = served.rig;
    app.start();
    Request check;
    check.kind = RequestKind::CheckForUpdates;
    check.flag = false;  // no dialog
    viewRecord().sink(check);
    // The release is now offered (state 2) without a dialog.
    ASSERT_TRUE(pumpUntil([] { return viewRecord().count(L"setUpdateState|2|2.0.1|0") == 1; }));

    // An action runs; the install asked for now waits for it.
    app.standIns.gate.hold(L"enableServer");
    Request action;
    action.kind = RequestKind::EnableServer;
    viewRecord().sink(action);
    ASSERT_TRUE(pumpUntil([&] { return app.standIns.gate.waiting(L"enableServer"); }));
    Request install;
    install.kind = RequestKind::InstallUpdate;
    install.name = L"2.0.1";
    // An install asked for while the action runs is deferred; the status is checked at once
    // because the request is handled as it is sent.
    viewRecord().sink(install);
    EXPECT_EQ(viewRecord().count(L"setStatus|The update starts when the current action is finished."), 1u);

    // A check starts before the action ends: the install cannot start and is given up.
    app.standIns.gate.hold(L"checkForUpdate");
    viewRecord().sink(check);
    ASSERT_TRUE(pumpUntil([&] { return app.standIns.gate.waiting(L"checkForUpdate"); }));
    viewRecord().clear();
    // The action ends first, while the check is still held; that is when the deferred install
    // finds the other task and is given up.
    app.standIns.gate.release(L"enableServer");
    ASSERT_TRUE(pumpUntil([] { return viewRecord().count(L"setBusy|0|enableServer done.") == 1; }));
    app.standIns.gate.release(L"checkForUpdate");
    // The check's answer then offers the release again.
    ASSERT_TRUE(pumpUntil([] { return viewRecord().count(L"setUpdateState|2|2.0.1|0") == 1; }));

    // A later action does not start it either.
    viewRecord().sink(makeRequest(RequestKind::DisableServer));
    ASSERT_TRUE(pumpUntil([] { return viewRecord().count(L"setBusy|0|disableServer done.") == 1; }));
    pumpFor(200);
    std::vector<std::wstring> calls = updateCalls();
    // The give-up message comes between the action's result and the check's answer, which confirms
    // the install was tried when the action ended.
    std::vector<std::wstring> expected = {
        L"log|enableServer done.",
        L"setBusy|0|enableServer done.",
        L"log|The update was not started because another update task was running.",
        newerInfo(),
        L"setUpdateState|2|2.0.1|0",
        L"log|" + kNewer,
        L"log|Disabling the SSH server\u2026",
        L"setBusy|1|",
        L"log|disableServer done.",
        L"setBusy|0|disableServer done."};
    EXPECT_EQ(calls, expected) << wideToUtf8(joinedCalls());
    // The deferred install never ran.
    EXPECT_EQ(app.standIns.count(L"installUpdate"), 0u);
}

TEST(AppUpdate, AFailedInstallIsOfferedAgainAndTheNextAttemptClearsTheFailure) {
    ServedApp served(releaseLine(false));
    ASSERT_NE(served.server.port(), 0);
    UpdateRig& app = served.rig;
    app.start();
    // The dialog answers install, so the check goes on into an install that is refused outside
    // Program Files.
    viewRecord().dialogAnswer = UpdateDialogAnswer::install;
    viewRecord().sink(makeRequest(RequestKind::CheckForUpdates, L"", true));
    ASSERT_TRUE(pumpUntil([] { return viewRecord().count(L"setBusy|0|Update failed: ") == 1; }));
    // After the failure the release is still offered (state 2), with the failed flag set in the
    // info.
    EXPECT_EQ(viewRecord().updateState, 2);
    EXPECT_TRUE(viewRecord().updateInfo.failed);

    viewRecord().clear();
    // The request carries no version name; the install acts on the release that is still offered.
    viewRecord().sink(makeRequest(RequestKind::InstallUpdate));
    std::vector<std::wstring> calls = app.callsOnce(7);
    std::vector<std::wstring> expected =
        std::vector<std::wstring>{L"setUpdateInfo||failed=0|upToDate=0|" + kSetupUrl} + refusedInstall();
    EXPECT_EQ(calls, expected) << wideToUtf8(joinedCalls());
}

TEST(AppUpdate, ADeferredInstallWaitsForTheLastOfSeveralActions) {
    // A required release installs by itself after the check, so no dialog answer is needed.
    ServedApp served(releaseLine(true));
    ASSERT_NE(served.server.port(), 0);
    UpdateRig& app = served.rig;
    app.start();
    app.standIns.gate.hold(L"enableServer");
    Request first;
    first.kind = RequestKind::EnableServer;
    // The first action is held in the gate and the second queues behind it, so two results arrive
    // in turn.
    viewRecord().sink(first);
    Request second;
    second.kind = RequestKind::DeleteAccount;
    second.name = L"bob";
    viewRecord().sink(second);
    ASSERT_TRUE(pumpUntil([&] { return app.standIns.gate.waiting(L"enableServer"); }));
    // The check finds the required release while actions are pending, so its install is deferred.
    viewRecord().sink(makeRequest(RequestKind::CheckForUpdates));
    ASSERT_TRUE(pumpUntil([] { return viewRecord().count(L"setStatus|The update starts") == 1; }));
    viewRecord().clear();
    app.standIns.gate.release(L"enableServer");
    std::vector<std::wstring> calls = app.callsOnce(5);
    // The first result leaves the view busy and the install waiting; the second starts it.
    std::vector<std::wstring> expected = {L"log|enableServer done.", L"setBusy|1|enableServer done.",
                                          L"log|deleteAccount done.", L"setBusy|0|deleteAccount done.",
                                          L"setUpdateState|3|2.0.1|0"};
    ASSERT_GE(calls.size(), expected.size());
    // Only the first five are compared; the refusal calls that follow state 3 vary and are checked
    // elsewhere.
    EXPECT_EQ(std::vector<std::wstring>(calls.begin(), calls.begin() + 5), expected) << wideToUtf8(joinedCalls());
    EXPECT_EQ(viewRecord().count(L"setUpdateState|3|2.0.1|0"), 1u);
}

TEST(AppUpdate, ASkippedVersionWithOtherThanAsciiReadsBackAsNone) {
    SkippedVersionKept kept;
    StandIns standIns;
    SessionsRig rig;
    AppWindow window(standIns.operations(), rig);
    window.create();
    ASSERT_NE(window.window, nullptr);
    // A version name with a character outside ASCII is logged as given.
    viewRecord().sink(makeRequest(RequestKind::SkipVersion, L"2.0.\u00e9"));
    EXPECT_EQ(viewRecord().count(L"log|Version 2.0.\u00e9 will not be offered at start-up again."), 1u);
    // It is not stored in readable form: SkippedVersion reads back as empty.
    EXPECT_EQ(update::skippedVersion(), "");
    EXPECT_EQ(toAscii(L"2.0.\u00e9\u4e2d1"), "2.0.??1");
}

// --- From the copy under Program Files ---

TEST(AppUpdate, FromTheInstalledCopy) {
    // The copy's folder is removed before and after, so no earlier copy's files or downloads
    // affect the run.
    removeInstalledCopyFolder();
    std::string output;
    // Runs this same test program from the copy under Program Files, limited to the
    // InstalledCopyUpdate tests, and captures its output.
    int code = runInstalledCopy("InstalledCopyUpdate.*", output);
    EXPECT_EQ(code, 0) << output;
    // Both tests in the copy must pass and none may be skipped; a skip would mean the copy did not
    // see itself as the installed one.
    EXPECT_NE(output.find("[  PASSED  ] 2 tests."), std::string::npos) << output;
    EXPECT_EQ(output.find("SKIPPED"), std::string::npos) << output;
    removeInstalledCopyFolder();
}

namespace {

// SetUp skips outside the installed copy, so a normal run skips these tests and only
// FromTheInstalledCopy runs them.
class InstalledCopyUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        if (!inInstalledCopy()) GTEST_SKIP() << "runs from the copy under Program Files";
        // The folder where downloads land and where the test installer writes setup.log.
        folder = update::updateFolder();
        server = std::make_unique<HttpServer>();
        ASSERT_NE(server->port(), 0);
    }
    std::wstring folder;
    std::unique_ptr<HttpServer> server;
    // Declared after server, so it is destroyed first and restores SkippedVersion before the
    // server goes.
    SkippedVersionKept kept;
};

}  // namespace

TEST_F(InstalledCopyUpdate, AFailedDownloadLeavesTheReleaseOffered) {
    server->script(kInfoPath, {HttpReply::bytes(releaseLine(true))});
    // The setup file is answered with 404, so every download attempt fails.
    server->script("/downloads/olvarin/Olvarin-2.0.1-setup.exe", {HttpReply::status(404)});
    UpdateRig app(server->url("/downloads/olvarin/"));
    app.start(true);  // the automatic check at start finds a required release
    const std::wstring failed =
        L"Update failed: The update could not be downloaded and verified after 3 attempts. Try again later.";
    // The timeout is 60 s because the download is tried three times before it gives up.
    ASSERT_TRUE(pumpUntil([&] { return viewRecord().count(L"setBusy|0|" + failed) == 1; }, 60000))
        << wideToUtf8(joinedCalls());
    EXPECT_EQ(viewRecord().count(L"setUpdateState|3|2.0.1|0"), 1u);
    EXPECT_EQ(viewRecord().count(L"log|Downloading Olvarin-2.0.1-setup.exe..."), 1u);
    // One failed log per attempt: three attempts.
    EXPECT_EQ(viewRecord().count(L"log|Download failed: HTTP 404."), 3u);
    EXPECT_EQ(viewRecord().count(L"log|" + failed), 1u);
    EXPECT_EQ(viewRecord().texts().back(), L"setBusy|0|" + failed);
    // The release goes back to offered (state 2) and the info message holds the failure.
    EXPECT_EQ(viewRecord().updateState, 2);
    EXPECT_EQ(viewRecord().updateInfo.message, failed);
    // The window stays, and requests are taken again.
    pumpFor(1800);
    EXPECT_TRUE(IsWindow(app.window->window));
    size_t from = viewRecord().calls.size();
    viewRecord().sink(makeRequest(RequestKind::RefreshStatus));
    // The worker still takes requests: a refresh completes after the failed install.
    EXPECT_TRUE(pumpUntil([&] { return viewRecord().count(L"setBusy|0|Refreshed.") == 1; })) << wideToUtf8(joinedCalls(from));
}

TEST_F(InstalledCopyUpdate, TheInstallerStartsAndTheWindowClosesAfterwards) {
    std::string program = readFileBytes(buildToolPath(L"fake_installer"));
    // The program must be read in full; a near-empty read would not be a runnable installer.
    ASSERT_GT(program.size(), 5000u);
    // script returns the hash of each reply body; that hash goes into the information line so
    // verification passes.
    auto hashes = server->script("/downloads/olvarin/Olvarin-2.0.1-setup.exe", {HttpReply::bytes(program)});
    ASSERT_EQ(hashes.size(), 1u);
    server->script(kInfoPath, {HttpReply::bytes("2.0.1:0:" + hashes[0] + ":Olvarin-2.0.1-setup.exe")});
    // An old setup.log is removed so the poll below reads only this run's.
    DeleteFileW((folder + L"setup.log").c_str());
    UpdateRig app(server->url("/downloads/olvarin/"));
    app.start();
    viewRecord().dialogAnswer = UpdateDialogAnswer::install;
    viewRecord().sink(makeRequest(RequestKind::CheckForUpdates, L"", true));
    // State 4 marks the installer being started.
    ASSERT_TRUE(pumpUntil([] { return viewRecord().count(L"setUpdateState|4||0") == 1; }, 60000))
        << wideToUtf8(joinedCalls());
    // Time of state 4, the start for the close-delay check.
    ULONGLONG installed = GetTickCount64();
    std::vector<std::wstring> calls = viewRecord().texts();
    auto started = std::find(calls.begin(), calls.end(), L"setUpdateState|3|2.0.1|0");
    ASSERT_NE(started, calls.end());
    // State 3 with the version is followed at once by busy on and the download log.
    EXPECT_EQ(*(started + 1), L"setBusy|1|Updating Olvarin\u2026");
    EXPECT_EQ(*(started + 2), L"log|Downloading Olvarin-2.0.1-setup.exe...");
    auto four = std::find(calls.begin(), calls.end(), L"setUpdateState|4||0");
    ASSERT_NE(four + 1, calls.end());
    EXPECT_EQ(*(four - 1),
              L"log|Installing version 2.0.1. Olvarin closes now and starts again when the update is done.");
    EXPECT_EQ(*(four + 1), L"setBusy|1|Installing the update\u2026");
    EXPECT_GE(viewRecord().count(L"setUpdateState|3||"), 1u);  // download percentages, version kept
    // The percentage records carry an empty version, and 100 is reported exactly once.
    EXPECT_EQ(viewRecord().count(L"setUpdateState|3||100"), 1u);

    // Until the window closes only the theme request is taken.
    size_t from = viewRecord().calls.size();
    // The refresh is ignored while the install closes the window; only the theme request is
    // answered, with isDark.
    viewRecord().sink(makeRequest(RequestKind::RefreshStatus));
    viewRecord().sink(makeRequest(RequestKind::ThemeChanged));
    ASSERT_TRUE(pumpUntil([&] { return !IsWindow(app.window->window); }, 5000));
    ULONGLONG closedAfter = GetTickCount64() - installed;
    // The window closes no sooner than 1300 ms after state 4.
    EXPECT_GE(closedAfter, 1300u);
    EXPECT_EQ(viewRecord().texts(from),
              (std::vector<std::wstring>{L"isDark", L"~View"}))
        << wideToUtf8(joinedCalls(from));
    EXPECT_EQ(app.window->app.pendingEventCount(), 0u);
    std::string commandLine;
    // Polls up to 200 times 50 ms, about 10 s, for the installer to write its command line.
    for (int i = 0; i < 200 && commandLine.empty(); ++i, Sleep(50)) commandLine = readFileBytes(folder + L"setup.log");
    EXPECT_NE(commandLine.find("/VERYSILENT"), std::string::npos) << commandLine;
    // The downloaded setup, the log and the folder are removed so later runs start empty.
    for (const wchar_t* name : {L"Olvarin-2.0.1-setup.exe", L"setup.log"}) DeleteFileW((folder + name).c_str());
    RemoveDirectoryW(folder.c_str());
}
