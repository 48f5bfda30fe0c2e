// The App's worker over the real back ends where Wine runs them: the prefix's service manager with
// the stand-in `sshd` service, Debian's real sshd for the self-test, key files in a folder of the
// test's own, and the account rules over recorded account calls (the real ones end the process
// under Wine). The firewall is the in-memory one: Wine's stores no rule.
#include "tests/app/app_harness.h"

#include <gtest/gtest.h>
#include <lm.h>

#include <map>

#include "app/text.h"
#include "server/self_test.h"
#include "server/server_state.h"
#include "server/server_switch.h"
#include "signin/accounts.h"
#include "signin/authorized_keys.h"
#include "signin/key_inventory.h"
#include "support/real_sshd.h"
#include "support/sshd_service_fixture.h"
#include "tests/signin/key_test_fixture.h"

using namespace olvarin;
using namespace olvarin::test;

namespace {

// The self-test of the real sshd on the fixture's port; a failure is reported without the
// diagnosis, which needs a real Windows.
SelfTestResult selfTestOfRealSshd(const ServerState& state, const LogCallback& log) {
    SelfTestSystem system{[] { return false; }, [](int) { return std::vector<std::wstring>{}; }};
    return runSelfTest(state, log, realSshd().port, 5000, system);
}

// Local accounts in memory behind the real account rules.
struct AccountBook {
    struct User {
        std::wstring fullName;
        uint32_t flags = UF_NORMAL_ACCOUNT;
        bool administrator = false;
    };
    std::mutex mutex;
    std::map<std::wstring, User> users;
    std::vector<std::wstring> passwordsSet;

    std::wstring sidOf(const std::wstring& name) { return L"S-1-5-21-1-2-3-" + std::to_wstring(std::hash<std::wstring>{}(name) % 100000); }

    AccountCalls calls() {
        AccountCalls c;
        c.enumUsers = [this](uint32_t& resume, std::vector<UserEntry>& page) {
            std::lock_guard<std::mutex> lock(mutex);
            for (const auto& [name, user] : users) page.push_back({name, user.fullName, user.flags});
            resume = 0;
            return (uint32_t)NERR_Success;
        };
        c.groupMembers = [this](const std::wstring&, uintptr_t& resume, std::vector<GroupMember>& page) {
            std::lock_guard<std::mutex> lock(mutex);
            for (const auto& [name, user] : users)
                if (user.administrator) page.push_back({sidOf(name), SidTypeUser});
            resume = 0;
            return (uint32_t)NERR_Success;
        };
        c.localUserSid = [this](const std::wstring& name) {
            std::lock_guard<std::mutex> lock(mutex);
            return users.count(name) ? sidOf(name) : std::wstring();
        };
        c.administratorsGroupName = [] { return std::wstring(L"Administrators"); };
        c.addUser = [this](const std::wstring& name, const std::wstring& password) {
            std::lock_guard<std::mutex> lock(mutex);
            if (users.count(name)) return (uint32_t)NERR_UserExists;
            users[name] = {};
            passwordsSet.push_back(password);
            return (uint32_t)NERR_Success;
        };
        c.setFullName = [this](const std::wstring& name, const std::wstring& fullName) {
            std::lock_guard<std::mutex> lock(mutex);
            users[name].fullName = fullName;
            return (uint32_t)NERR_Success;
        };
        c.deleteUser = [this](const std::wstring& name) {
            std::lock_guard<std::mutex> lock(mutex);
            return users.erase(name) ? (uint32_t)NERR_Success : (uint32_t)NERR_UserNotFound;
        };
        c.setPassword = [this](const std::wstring& name, const std::wstring& password) {
            std::lock_guard<std::mutex> lock(mutex);
            if (!users.count(name)) return (uint32_t)NERR_UserNotFound;
            passwordsSet.push_back(password);
            return (uint32_t)NERR_Success;
        };
        c.readFlags = [this](const std::wstring& name, uint32_t& flags) {
            std::lock_guard<std::mutex> lock(mutex);
            if (!users.count(name)) return (uint32_t)NERR_UserNotFound;
            flags = users[name].flags;
            return (uint32_t)NERR_Success;
        };
        c.writeFlags = [this](const std::wstring& name, uint32_t flags) {
            std::lock_guard<std::mutex> lock(mutex);
            users[name].flags = flags;
            return (uint32_t)NERR_Success;
        };
        c.changeMembership = [this](const std::wstring&, const std::wstring& name, bool add) {
            std::lock_guard<std::mutex> lock(mutex);
            users[name].administrator = add;
            return (uint32_t)NERR_Success;
        };
        return c;
    }
};

class AppBackends : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(realSshd().port, 0) << "the real_sshd fixture did not start Debian's sshd";
        operations = standIns.operations();
        operations.queryServerState = [] { return queryServerState(); };
        operations.runSelfTest = selfTestOfRealSshd;
    }

    void start() {
        window = std::make_unique<AppWindow>(operations, rig);
        window->create();
        ASSERT_NE(window->window, nullptr);
        ASSERT_TRUE(pumpUntil(
            [] { return viewRecord().count(L"setSessions") == 1 && viewRecord().count(L"publicIpResult") == 1; }));
    }

    // Pumps until the View has seen that many calls of the kind.
    bool waitFor(const std::wstring& prefix, size_t count, int timeoutMs = 30000) {
        return pumpUntil([&] { return viewRecord().count(prefix) >= count; }, timeoutMs);
    }

    StandIns standIns;
    SessionsRig rig;
    AppOperations operations;
    std::unique_ptr<AppWindow> window;
};

}  // namespace

TEST_F(AppBackends, TheWorkerPublishesTheStateWithTheSelfTestOfARunningSshd) {
    TestSshdService sshd;
    ASSERT_TRUE(sshd.ok()) << sshd.error();
    ASSERT_TRUE(sshd.start());
    start();
    ASSERT_TRUE(waitFor(L"setServerState", 2));
    pumpFor(100);

    const std::vector<ServerState>& states = viewRecord().states;
    ASSERT_EQ(states.size(), 2u);
    EXPECT_TRUE(states[0].installed);
    EXPECT_TRUE(states[0].running);
    EXPECT_EQ(states[0].selfTest.kind, kSelfTestRunning);
    EXPECT_EQ(states[1].selfTest.kind, kSelfTestPassed) << wideToUtf8(selfTestText(states[1].selfTest));
    EXPECT_EQ(states[1].selfTest.greeting, realSshd().greeting);
    EXPECT_EQ(states[1].selfTest.endpoint, L"127.0.0.1:" + std::to_wstring(realSshd().port));

    // The view got the running state, the ready line, the self-test's line, then the result.
    std::vector<std::wstring> calls = viewRecord().texts();
    auto first = std::find(calls.begin(), calls.end(), L"setServerState|running=1|selfTest=1");
    auto second = std::find(calls.begin(), calls.end(), L"setServerState|running=1|selfTest=2");
    ASSERT_NE(first, calls.end());
    ASSERT_NE(second, calls.end());
    ASSERT_LT(first, second);
    EXPECT_EQ(*(first + 1), L"log|Ready. Turn the SSH server on or off on Overview.");
    bool selfTestLogged = std::any_of(first, second, [](const std::wstring& call) {
        return call.rfind(L"log|Self-test ", 0) == 0;
    });
    EXPECT_TRUE(selfTestLogged);
    EXPECT_EQ(viewRecord().count(L"log|Ready."), 1u);
}

TEST_F(AppBackends, TurningTheServerOnAndOffThroughTheServiceManager) {
    TestSshdService sshd;
    ASSERT_TRUE(sshd.ok()) << sshd.error();
    FakeFirewall firewall;
    ServerSwitchSteps steps;
    steps.openService = openSshdService;
    steps.install = [](const LogCallback&, InstallWay&) { return Result{false, L"no installation expected"}; };
    steps.firewall = [&firewall](bool open, const LogCallback& log) {
        FirewallAccess access = firewall.access();
        return setSshFirewall(open, log, access);
    };
    operations.enableServer = [steps](const LogCallback& log) { return enableServer(log, steps); };
    operations.disableServer = [steps](const LogCallback& log) { return disableServer(log, steps); };
    start();
    ASSERT_TRUE(waitFor(L"setServerState", 1));
    pumpFor(100);
    EXPECT_EQ(viewRecord().count(L"log|Ready. Turn the SSH server on or off on Overview."), 1u);

    size_t from = viewRecord().calls.size();
    Request on;
    on.kind = RequestKind::EnableServer;
    viewRecord().sink(on);
    ASSERT_TRUE(waitFor(L"setServerState", 3));
    pumpFor(100);
    std::vector<std::wstring> calls = viewRecord().texts(from);
    std::vector<std::wstring> expected = {
        L"log|Enabling the SSH server\u2026",
        L"setBusy|1|",
        L"log|Service sshd: startup set to Automatic.",
        L"setBusy|1|Service sshd: startup set to Automatic.",
        L"log|Service sshd: running.",
        L"setBusy|1|Service sshd: running.",
        L"log|Firewall: created rule \"OpenSSH SSH Server (sshd)\" for TCP 22 on Domain, Private and Public networks.",
        L"setBusy|1|Firewall: created rule \"OpenSSH SSH Server (sshd)\" for TCP 22 on Domain, Private and Public "
        L"networks.",
        L"log|SSH server enabled.",
        L"setBusy|0|SSH server enabled.",
        L"setServerState|running=1|selfTest=1"};
    ASSERT_GE(calls.size(), expected.size() + 2);
    EXPECT_EQ(std::vector<std::wstring>(calls.begin(), calls.begin() + expected.size()), expected);
    EXPECT_EQ(calls.back(), L"setServerState|running=1|selfTest=2");
    EXPECT_EQ(sshd.state(), (DWORD)SERVICE_RUNNING);
    EXPECT_EQ(sshd.startType(), (DWORD)SERVICE_AUTO_START);

    from = viewRecord().calls.size();
    viewRecord().sink(makeRequest(RequestKind::DisableServer));
    ASSERT_TRUE(waitFor(L"setServerState", 4));
    pumpFor(100);
    calls = viewRecord().texts(from);
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], L"log|Disabling the SSH server\u2026");
    EXPECT_EQ(*(calls.end() - 3), L"log|SSH server disabled.");
    EXPECT_EQ(*(calls.end() - 2), L"setBusy|0|SSH server disabled.");
    EXPECT_EQ(calls.back(), L"setServerState|running=0|selfTest=0");
    EXPECT_EQ(sshd.state(), (DWORD)SERVICE_STOPPED);
    EXPECT_EQ(sshd.startType(), (DWORD)SERVICE_DISABLED);
}

TEST_F(AppBackends, KeysAreImportedAndRevokedInTheAccountsKeyFiles) {
    SigninWorld world;
    world.addAccount(L"alice");
    SigninSystem system = world.system;
    operations.importPublicKey = [system](const std::wstring& user, const std::wstring& keyText,
                                          const std::wstring& name) {
        return importPublicKey(user, keyText, name, system);
    };
    operations.revokeKey = [system](const KeyEntry& key) { return revokeKey(key, system); };
    operations.readKeyInventory = [system] { return readKeyInventory(system); };
    start();

    Request import;
    import.kind = RequestKind::ImportPublicKey;
    import.name = L"alice";
    import.label = L"laptop";
    import.keyText = ed25519Line(7);
    viewRecord().sink(import);
    ASSERT_TRUE(waitFor(L"setAuthAndKeys", 1));
    EXPECT_EQ(viewRecord().count(L"log|Error"), 0u) << wideToUtf8(joinedCalls());
    ASSERT_EQ(viewRecord().keys.keys.size(), 1u);
    KeyEntry key = viewRecord().keys.keys[0];
    EXPECT_EQ(key.user, L"alice");
    EXPECT_EQ(key.comment, L"laptop");
    EXPECT_NE(contentOf(world.keysPath(L"alice")).find(utf8(ed25519Blob(7))), std::string::npos);

    Request revoke;
    revoke.kind = RequestKind::RevokeKey;
    revoke.key = key;
    viewRecord().sink(revoke);
    ASSERT_TRUE(waitFor(L"setAuthAndKeys", 2));
    EXPECT_EQ(viewRecord().count(L"log|Revoking key \u201Claptop\u201D\u2026"), 1u);
    EXPECT_EQ(viewRecord().count(L"log|Error"), 0u);
    EXPECT_TRUE(viewRecord().keys.keys.empty());
    EXPECT_EQ(contentOf(world.keysPath(L"alice")).find(utf8(ed25519Blob(7))), std::string::npos);
}

TEST_F(AppBackends, AccountsAreCreatedAndChangedWithoutThePasswordReachingTheView) {
    AccountBook book;
    AccountCalls calls = book.calls();
    operations.listAccounts = [calls] { return listAccounts(calls); };
    operations.createAccount = [calls](const std::wstring& name, const std::wstring& fullName,
                                       const std::wstring& password, bool administrator) {
        return createAccount(name, fullName, password, administrator, calls);
    };
    operations.setPassword = [calls](const std::wstring& name, const std::wstring& password) {
        return setPassword(name, password, calls);
    };
    start();

    const std::wstring first = L"Tr0ub4dor&3-long", second = L"correct horse battery";
    Request create;
    create.kind = RequestKind::CreateAccount;
    create.name = L"carol";
    create.label = L"Carol Cole";
    create.password = first;
    create.flag = true;
    viewRecord().sink(create);
    ASSERT_TRUE(waitFor(L"setUsers", 1));
    Request change;
    change.kind = RequestKind::ChangePassword;
    change.name = L"carol";
    change.password = second;
    viewRecord().sink(change);
    Request unknown = change;
    unknown.name = L"nobody";
    viewRecord().sink(unknown);
    ASSERT_TRUE(waitFor(L"setUsers", 3));
    pumpFor(100);

    EXPECT_EQ(viewRecord().count(L"setUsers|carol"), 3u);
    EXPECT_EQ(viewRecord().count(L"log|Error: "), 1u) << wideToUtf8(joinedCalls());
    {
        std::lock_guard<std::mutex> lock(book.mutex);
        EXPECT_EQ(book.passwordsSet, (std::vector<std::wstring>{first, second}));
        EXPECT_TRUE(book.users[L"carol"].administrator);
        EXPECT_EQ(book.users[L"carol"].fullName, L"Carol Cole");
    }
    for (const ViewCall& call : viewRecord().calls) {
        EXPECT_EQ(call.text.find(first), std::wstring::npos) << wideToUtf8(call.text);
        EXPECT_EQ(call.text.find(second), std::wstring::npos) << wideToUtf8(call.text);
    }
}
