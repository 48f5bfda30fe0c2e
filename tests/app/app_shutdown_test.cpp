// Closing the window while every executor is busy. The shutdown flag is never cleared again, so
// this file is its own test process.
#include "tests/app/app_harness.h"

#include <gtest/gtest.h>

#include "app/system.h"
#include "app/text.h"

using namespace olvarin;
using namespace olvarin::test;

TEST(AppShutdown, JoinsTheThreadsDropsWaitingRequestsAndLeavesNoEvent) {
    StandIns standIns;
    SessionsRig rig;
    AppOperations operations = standIns.operations();
    operations.requestShutdown = [&standIns] {
        standIns.run(L"requestShutdown");
        requestShutdown();
    };
    std::atomic<int> detectionsEnded{0};
    operations.detectPublicAddress = [&standIns, &detectionsEnded](std::wstring& address) {
        Result r = standIns.run(L"detectPublicAddress");
        address = L"203.0.113.50";
        Sleep(200);  // still running after the window has gone
        ++detectionsEnded;
        return r;
    };
    standIns.gate.hold(L"detectPublicAddress");
    auto window = std::make_unique<AppWindow>(operations, rig);
    window->create();
    ASSERT_NE(window->window, nullptr);
    ASSERT_TRUE(pumpUntil([] { return viewRecord().count(L"setServerState") == 1 && viewRecord().count(L"setSessions") == 1; }));

    // The worker runs an action with three more queued, the activity thread a refresh with a block
    // waiting, the update thread a check, the address thread its detection.
    standIns.gate.hold(L"enableServer");
    standIns.gate.hold(L"checkForUpdate");
    rig.gate.hold(L"snapshot");
    auto send = [](RequestKind kind, const std::wstring& name = L"") {
        Request r;
        r.kind = kind;
        r.name = name;
        r.password = L"dropped-Secret1";
        viewRecord().sink(r);
    };
    send(RequestKind::EnableServer);
    send(RequestKind::CreateAccount, L"carol");
    send(RequestKind::DeleteAccount, L"bob");
    send(RequestKind::RefreshStatus);
    send(RequestKind::RefreshSessions);
    send(RequestKind::BlockAddress, L"203.0.113.7");
    send(RequestKind::CheckForUpdates);
    ASSERT_TRUE(pumpUntil([&] {
        return standIns.gate.waiting(L"enableServer") && standIns.gate.waiting(L"checkForUpdate") &&
               standIns.gate.waiting(L"detectPublicAddress") && rig.gate.waiting(L"snapshot");
    }));
    int snapshotsBefore = rig.snapshots;
    size_t queriesBefore = standIns.count(L"queryServerState");

    size_t from = viewRecord().calls.size();
    DestroyWindow(window->window);
    EXPECT_FALSE(IsWindow(window->window));
    EXPECT_TRUE(shutdownRequested());
    EXPECT_EQ(viewRecord().texts(from), std::vector<std::wstring>{L"~View"}) << wideToUtf8(joinedCalls(from));
    EXPECT_EQ(viewRecord().views, 0);
    // The running action finished (and published the state); what waited never ran.
    EXPECT_EQ(standIns.count(L"enableServer"), 1u);
    EXPECT_EQ(standIns.count(L"queryServerState"), queriesBefore + 1);
    EXPECT_EQ(standIns.count(L"createAccount"), 0u);
    EXPECT_EQ(standIns.count(L"deleteAccount"), 0u);
    EXPECT_EQ(standIns.count(L"listAccounts"), 0u);
    EXPECT_EQ(rig.snapshots, snapshotsBefore + 1);
    EXPECT_TRUE(rig.firewall.rules.empty());  // the block never ran
    EXPECT_EQ(standIns.count(L"checkForUpdate"), 1u);
    // Their results were posted but never handled; none is left.
    EXPECT_EQ(window->app.pendingEventCount(), 0u);

    // Nothing starts any more.
    window->app.startPublicAddressDetection(true);
    Request refresh;
    refresh.kind = RequestKind::RefreshSessions;
    window->app.queueActivityRequest(refresh);
    window->app.submit(refresh);

    // The detached detection ends by itself after the window; its event is freed, not delivered.
    ASSERT_TRUE(pumpUntil([&] { return detectionsEnded == 1; }, 10000));
    pumpFor(300);
    EXPECT_EQ(standIns.count(L"detectPublicAddress"), 1u);
    EXPECT_EQ(rig.snapshots, snapshotsBefore + 1);
    EXPECT_EQ(window->app.pendingEventCount(), 0u);
    EXPECT_EQ(viewRecord().texts(from), std::vector<std::wstring>{L"~View"}) << wideToUtf8(joinedCalls(from));
    EXPECT_EQ(standIns.count(L"requestShutdown"), 1u);
    window.reset();  // the App and its session monitor go after the window
}
