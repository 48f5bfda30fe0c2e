#include "signin/accounts.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <lm.h>

#include <map>

#include "app/system.h"
#include "signin/key_files.h"

namespace olvarin {
namespace {

// A recorded system: the tests never reach the real account calls, some of which end the process
// under Wine.
struct FakeSystem {
    std::vector<std::pair<uint32_t, std::vector<UserEntry>>> userPages;
    std::vector<std::pair<uint32_t, std::vector<GroupMember>>> memberPages;
    std::map<std::wstring, std::wstring> localSids;
    std::wstring group = L"Administrators";
    uint32_t addStatus = 0, fullNameStatus = 0, deleteStatus = 0, passwordStatus = 0;
    uint32_t readStatus = 0, writeStatus = 0, membershipStatus = 0;
    uint32_t flags = 0;
    std::vector<std::wstring> calls;  // what was asked, in order

    AccountCalls bind() {
        AccountCalls c;
        c.enumUsers = [this](uint32_t& resume, std::vector<UserEntry>& page) {
            calls.push_back(L"enum " + std::to_wstring(resume));
            auto& p = userPages.at(resume);
            page = p.second;
            ++resume;
            return p.first;
        };
        c.groupMembers = [this](const std::wstring& g, uintptr_t& resume, std::vector<GroupMember>& page) {
            calls.push_back(L"members " + g);
            if (resume >= memberPages.size()) return (uint32_t)NERR_Success;
            auto& p = memberPages.at(resume);
            page = p.second;
            ++resume;
            return p.first;
        };
        c.localUserSid = [this](const std::wstring& name) {
            auto it = localSids.find(name);
            return it == localSids.end() ? std::wstring() : it->second;
        };
        c.administratorsGroupName = [this] { return group; };
        c.addUser = [this](const std::wstring& name, const std::wstring& password) {
            calls.push_back(L"add " + name + L" " + password);
            return addStatus;
        };
        c.setFullName = [this](const std::wstring& name, const std::wstring& fullName) {
            calls.push_back(L"fullname " + name + L" " + fullName);
            return fullNameStatus;
        };
        c.deleteUser = [this](const std::wstring& name) {
            calls.push_back(L"delete " + name);
            return deleteStatus;
        };
        c.setPassword = [this](const std::wstring& name, const std::wstring& password) {
            calls.push_back(L"password " + name + L" " + password);
            return passwordStatus;
        };
        c.readFlags = [this](const std::wstring& name, uint32_t& f) {
            calls.push_back(L"read " + name);
            f = flags;
            return readStatus;
        };
        c.writeFlags = [this](const std::wstring& name, uint32_t f) {
            calls.push_back(L"write " + name + L" " + std::to_wstring(f));
            flags = f;
            return writeStatus;
        };
        c.changeMembership = [this](const std::wstring& g, const std::wstring& name, bool add) {
            calls.push_back((add ? L"join " : L"leave ") + g + L" " + name);
            return membershipStatus;
        };
        return c;
    }
};

Account named(const std::wstring& name) {
    Account account;
    account.name = name;
    return account;
}

TEST(Accounts, NameRule) {
    const std::wstring forbidden = L"Account names cannot contain \" / \\ [ ] : ; | = , + * ? < > @";
    ASSERT_EQ(forbidden.size(), 60u);
    struct {
        std::wstring name;
        std::wstring problem;
    } cases[] = {
        {L"", L"Enter a user name."},
        {std::wstring(20, L'a'), L""},
        {std::wstring(21, L'a'), L"Account names have at most 20 characters."},
        {std::wstring(20, L'a') + L"@", L"Account names have at most 20 characters."},
        {L"...", L"Account names need a letter or digit."},
        {L"   ", L"Account names need a letter or digit."},
        {L" . .", L"Account names need a letter or digit."},
        {L".a.", L""},
        {L" bob", L""},
        {L"-", L""},
        {L"Jos\u00e9", L""},
        {L"tab\there", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(accountNameProblem(c.name), c.problem) << c.name.size();
    for (wchar_t c : std::wstring(L"\"/\\[]:;|=,+*?<>@"))
        EXPECT_EQ(accountNameProblem(std::wstring(L"a") + c + L"b"), forbidden) << (int)c;
}

TEST(Accounts, OrderAndComparisonIgnoreCase) {
    std::vector<Account> accounts;
    for (const wchar_t* name : {L"carol", L"Bob", L"alice", L"bobby", L"\u00c9mile", L"bo"}) accounts.push_back(named(name));
    std::sort(accounts.begin(), accounts.end(), accountNameLess);
    std::vector<std::wstring> names;
    for (auto& a : accounts) names.push_back(a.name);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"alice", L"bo", L"Bob", L"bobby", L"carol", L"\u00c9mile"}));
    EXPECT_TRUE(sameAccountName(L"ALICE", L"alice"));
    // Not only ASCII: the system's own case mapping.
    EXPECT_TRUE(sameAccountName(L"\u00c9MILE", L"\u00e9mile"));
    EXPECT_TRUE(sameAccountName(L"\u0416\u0410\u041d", L"\u0436\u0430\u043d"));
    EXPECT_FALSE(sameAccountName(L"alice", L"alice "));
    EXPECT_FALSE(accountNameLess(named(L"Bob"), named(L"bob")));
    EXPECT_FALSE(accountNameLess(named(L"bob"), named(L"Bob")));
}

TEST(Accounts, ListAcrossPagesSortedWithAdministratorsBySid) {
    FakeSystem fake;
    fake.userPages = {
        {ERROR_MORE_DATA, {{L"carol", L"Carol C", 0x201}, {L"alice", L"", 0x203}}},
        {NERR_Success, {{L"Bob", L"Bob B", 0x200}, {L"dave", L"", 0x200}}},
    };
    fake.memberPages = {
        // DOMAIN\alice is a member, but she is another account than the local alice.
        {ERROR_MORE_DATA, {{L"S-1-5-21-7-7-7-1105", SidTypeUser}, {L"S-1-5-21-1-2-3-1002", SidTypeUser}}},
        // A group whose SID happens to be dave's is no user membership.
        {NERR_Success, {{L"S-1-5-21-1-2-3-1004", SidTypeGroup}, {L"", SidTypeUser}}},
    };
    fake.localSids = {{L"alice", L"S-1-5-21-1-2-3-1001"},
                      {L"Bob", L"S-1-5-21-1-2-3-1002"},
                      {L"carol", L"S-1-5-21-1-2-3-1003"},
                      {L"dave", L"S-1-5-21-1-2-3-1004"}};
    std::vector<Account> accounts = listAccounts(fake.bind());
    ASSERT_EQ(accounts.size(), 4u);
    EXPECT_EQ(accounts[0].name, L"alice");
    EXPECT_TRUE(accounts[0].disabled);
    EXPECT_FALSE(accounts[0].administrator);
    EXPECT_EQ(accounts[1].name, L"Bob");
    EXPECT_EQ(accounts[1].fullName, L"Bob B");
    EXPECT_TRUE(accounts[1].administrator);
    EXPECT_FALSE(accounts[1].disabled);
    EXPECT_EQ(accounts[2].name, L"carol");
    EXPECT_FALSE(accounts[2].administrator);
    EXPECT_FALSE(accounts[3].administrator);
}

TEST(Accounts, ListKeepsWhatWasReadBeforeAFailure) {
    FakeSystem fake;
    fake.userPages = {{ERROR_MORE_DATA, {{L"zed", L"", 0}, {L"amy", L"", 0}}}, {ERROR_ACCESS_DENIED, {}}};
    fake.memberPages = {{ERROR_ACCESS_DENIED, {{L"S-1-5-21-1-2-3-1001", SidTypeUser}}}};
    fake.localSids = {{L"amy", L"S-1-5-21-1-2-3-1001"}};
    std::vector<Account> accounts = listAccounts(fake.bind());
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_EQ(accounts[0].name, L"amy");
    EXPECT_FALSE(accounts[0].administrator);  // a failed membership query marks nobody
    EXPECT_TRUE(administratorMembers(fake.bind()).empty());
}

// sshd ignores administrators' own key files, so a flag that could not be read must say so.
TEST(Accounts, AdministratorFlagsSayWhetherTheyWereRead) {
    using Pages = std::vector<std::pair<uint32_t, std::vector<GroupMember>>>;
    const GroupMember amy{L"S-1-5-21-1-2-3-1001", SidTypeUser};
    struct Case {
        const char* what;
        Pages members;
        bool zedHasSid;
        bool amyKnown, zedKnown, amyAdministrator;
    } cases[] = {
        {"members read", {{NERR_Success, {amy}}}, true, true, true, true},
        {"no members at all", {{NERR_Success, {}}}, false, true, true, false},
        {"the first page refused", {{ERROR_ACCESS_DENIED, {amy}}}, true, false, false, false},
        {"a later page refused", {{ERROR_MORE_DATA, {amy}}, {ERROR_ACCESS_DENIED, {}}}, true, false, false, false},
        {"one account without a SID", {{NERR_Success, {amy}}}, false, true, false, true},
    };
    for (const Case& c : cases) {
        FakeSystem fake;
        fake.userPages = {{NERR_Success, {{L"zed", L"", 0}, {L"amy", L"", 0}}}};
        fake.memberPages = c.members;
        fake.localSids = {{L"amy", L"S-1-5-21-1-2-3-1001"}};
        if (c.zedHasSid) fake.localSids[L"zed"] = L"S-1-5-21-1-2-3-1002";
        std::vector<Account> accounts = listAccounts(fake.bind());
        ASSERT_EQ(accounts.size(), 2u) << c.what;
        EXPECT_EQ(accounts[0].administratorKnown, c.amyKnown) << c.what;
        EXPECT_EQ(accounts[0].administrator, c.amyAdministrator) << c.what;
        EXPECT_EQ(accounts[1].administratorKnown, c.zedKnown) << c.what;
        EXPECT_FALSE(accounts[1].administrator) << c.what;
        bool complete = false;
        administratorMembers(fake.bind(), complete);
        EXPECT_EQ(complete, c.members.back().first == NERR_Success) << c.what;
    }
}

TEST(Accounts, Create) {
    FakeSystem fake;
    fake.group = L"Administratoren";
    Result r = createAccount(L"eve", L"Eve E", L"pw", true, fake.bind());
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.message, L"Created eve (administrator).");
    EXPECT_EQ(fake.calls,
              (std::vector<std::wstring>{L"add eve pw", L"fullname eve Eve E", L"join Administratoren eve"}));

    FakeSystem plain;
    plain.fullNameStatus = ERROR_ACCESS_DENIED;  // ignored: the account exists
    r = createAccount(L"eve", L"", L"pw", false, plain.bind());
    EXPECT_EQ(r.message, L"Created eve (standard user).");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(plain.calls, (std::vector<std::wstring>{L"add eve pw"}));

    FakeSystem refused;
    r = createAccount(L"a/b", L"", L"pw", false, refused.bind());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, accountNameProblem(L"a/b"));
    EXPECT_TRUE(refused.calls.empty());

    FakeSystem exists;
    exists.addStatus = NERR_UserExists;
    r = createAccount(L"eve", L"", L"pw", true, exists.bind());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, L"Cannot create eve: " + netErrorText(NERR_UserExists));

    FakeSystem noRole;
    noRole.group = L"Administratoren";
    noRole.membershipStatus = ERROR_ACCESS_DENIED;
    r = createAccount(L"eve", L"Eve", L"pw", true, noRole.bind());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, L"eve was created, but: Cannot add eve to Administratoren: " + netErrorText(5));
}

TEST(Accounts, AdministratorRole) {
    struct {
        bool on;
        uint32_t status;
        bool ok;
        std::wstring message;
    } cases[] = {
        {true, 0, true, L"kim is now an administrator."},
        {false, 0, true, L"kim is now a standard user."},
        {true, ERROR_MEMBER_IN_ALIAS, true, L"kim is already an administrator."},
        {false, ERROR_MEMBER_NOT_IN_ALIAS, true, L"kim is not an administrator."},
        {true, ERROR_MEMBER_NOT_IN_ALIAS, false, L"Cannot add kim to Admins: " + netErrorText(1377)},
        {false, ERROR_MEMBER_IN_ALIAS, false, L"Cannot remove kim from Admins: " + netErrorText(1378)},
        {true, 5, false, L"Cannot add kim to Admins: " + netErrorText(5)},
    };
    for (const auto& c : cases) {
        FakeSystem fake;
        fake.group = L"Admins";
        fake.membershipStatus = c.status;
        Result r = setAdministrator(L"kim", c.on, fake.bind());
        EXPECT_EQ(r.ok, c.ok) << c.status;
        EXPECT_EQ(r.message, c.message);
    }
}

TEST(Accounts, EnableDisableKeepsOtherFlags) {
    FakeSystem fake;
    fake.flags = 0x10201 | UF_ACCOUNTDISABLE;
    Result r = setAccountEnabled(L"kim", false, fake.bind());  // already disabled: written anyway
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.message, L"kim disabled.");
    EXPECT_EQ(fake.flags, 0x10203u);
    r = setAccountEnabled(L"kim", true, fake.bind());
    EXPECT_EQ(r.message, L"kim enabled.");
    EXPECT_EQ(fake.flags, 0x10201u);
    EXPECT_EQ(fake.calls.size(), 4u);

    FakeSystem unreadable;
    unreadable.readStatus = NERR_UserNotFound;
    r = setAccountEnabled(L"kim", true, unreadable.bind());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, L"Cannot read kim: " + netErrorText(NERR_UserNotFound));

    FakeSystem unwritable;
    unwritable.writeStatus = 5;
    EXPECT_EQ(setAccountEnabled(L"kim", true, unwritable.bind()).message, L"Cannot enable kim: " + netErrorText(5));
    EXPECT_EQ(setAccountEnabled(L"kim", false, unwritable.bind()).message, L"Cannot disable kim: " + netErrorText(5));
}

TEST(Accounts, DeleteAndPassword) {
    FakeSystem fake;
    EXPECT_EQ(deleteAccount(L"kim", fake.bind()).message, L"Deleted kim.");
    EXPECT_EQ(setPassword(L"kim", L"s3cret", fake.bind()).message, L"Password of kim changed.");
    fake.deleteStatus = NERR_UserNotFound;
    fake.passwordStatus = 5;
    Result r = deleteAccount(L"kim", fake.bind());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, L"Cannot delete kim: " + netErrorText(NERR_UserNotFound));
    r = setPassword(L"kim", L"s3cret", fake.bind());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, L"Cannot change the password of kim: " + netErrorText(5));
    EXPECT_EQ(r.message.find(L"s3cret"), std::wstring::npos);
}

TEST(Accounts, NetErrorTexts) {
    EXPECT_EQ(netErrorText(5), windowsErrorText(5));
    EXPECT_EQ(netApiFailure(L"Cannot x", 5).message, L"Cannot x: " + windowsErrorText(5));
    EXPECT_FALSE(netApiFailure(L"Cannot x", 5).ok);
    for (uint32_t code : {2221u, 2224u, 2999u}) {
        std::wstring text = netErrorText(code);
        ASSERT_FALSE(text.empty());
        EXPECT_FALSE(iswspace(text.back())) << code;
    }
}

// What Wine does implement: the user enumeration, the group name, SID look-ups.
TEST(Accounts, RealSystemListsTheCurrentUser) {
    wchar_t user[256] = {};
    DWORD size = 256;
    ASSERT_TRUE(GetUserNameW(user, &size));
    std::vector<Account> accounts = listAccounts();
    auto found = std::find_if(accounts.begin(), accounts.end(),
                              [&](const Account& a) { return sameAccountName(a.name, user); });
    ASSERT_NE(found, accounts.end());
    EXPECT_TRUE(std::is_sorted(accounts.begin(), accounts.end(), accountNameLess));
    EXPECT_FALSE(administratorsGroupName().empty());
    std::wstring sid = systemAccountCalls().localUserSid(user);
    EXPECT_EQ(sid.rfind(L"S-1-5-", 0), 0u) << sid;
    EXPECT_EQ(sid, accountSidString(user));
    EXPECT_EQ(systemAccountCalls().localUserSid(L"no-such-user-olvarin"), L"");
}

}  // namespace
}  // namespace olvarin
