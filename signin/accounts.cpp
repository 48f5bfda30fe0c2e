#include "signin/accounts.h"

#include <windows.h>
#include <lm.h>
#include <sddl.h>

#include <algorithm>
#include <cwctype>

#include "app/handles.h"
#include "app/system.h"

namespace olvarin {

namespace {

struct FreeNetBuffer {
    void operator()(void* p) const {
        if (p) NetApiBufferFree(p);
    }
};

std::wstring textOrEmpty(const wchar_t* s) { return s ? std::wstring(s) : std::wstring(); }

std::wstring sidText(PSID sid) {
    wchar_t* text = nullptr;
    if (!sid || !ConvertSidToStringSidW(sid, &text)) return {};
    std::wstring result = text;
    LocalFree(text);
    return result;
}

uint32_t systemEnumUsers(uint32_t& resume, std::vector<UserEntry>& page) {
    page.clear();
    BYTE* buffer = nullptr;
    DWORD read = 0, total = 0, handle = resume;
    NET_API_STATUS status = NetUserEnum(nullptr, 20, FILTER_NORMAL_ACCOUNT, &buffer, MAX_PREFERRED_LENGTH,
                                        &read, &total, &handle);
    std::unique_ptr<void, FreeNetBuffer> owner(buffer);
    resume = handle;
    if ((status == NERR_Success || status == ERROR_MORE_DATA) && buffer) {
        auto* users = reinterpret_cast<USER_INFO_20*>(buffer);
        for (DWORD i = 0; i < read; ++i)
            page.push_back({textOrEmpty(users[i].usri20_name), textOrEmpty(users[i].usri20_full_name),
                            (uint32_t)users[i].usri20_flags});
    }
    return status;
}

uint32_t systemGroupMembers(const std::wstring& group, uintptr_t& resume, std::vector<GroupMember>& page) {
    page.clear();
    // Wine may report success without touching these.
    BYTE* buffer = nullptr;
    DWORD read = 0, total = 0;
    DWORD_PTR handle = resume;
    NET_API_STATUS status = NetLocalGroupGetMembers(nullptr, group.c_str(), 1, &buffer, MAX_PREFERRED_LENGTH,
                                                    &read, &total, &handle);
    std::unique_ptr<void, FreeNetBuffer> owner(buffer);
    resume = handle;
    if ((status == NERR_Success || status == ERROR_MORE_DATA) && buffer) {
        auto* members = reinterpret_cast<LOCALGROUP_MEMBERS_INFO_1*>(buffer);
        for (DWORD i = 0; i < read; ++i)
            page.push_back({sidText(members[i].lgrmi1_sid), (int)members[i].lgrmi1_sidusage});
    }
    return status;
}

std::wstring systemLocalUserSid(const std::wstring& name) {
    // Qualified with the computer's name, so that a domain account of the same name is never found;
    // a name that carries a domain of its own is no local account name.
    if (name.empty() || name.find_first_of(L"\\@") != std::wstring::npos) return {};
    wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(computer, &size)) return {};
    std::wstring qualified = std::wstring(computer) + L"\\" + name;
    BYTE sid[SECURITY_MAX_SID_SIZE] = {};
    DWORD sidSize = sizeof(sid);
    wchar_t domain[256] = {};
    DWORD domainSize = 256;
    SID_NAME_USE use = SidTypeUnknown;
    if (!LookupAccountNameW(nullptr, qualified.c_str(), sid, &sidSize, domain, &domainSize, &use)) return {};
    if (use != SidTypeUser || CompareStringOrdinal(domain, -1, computer, -1, TRUE) != CSTR_EQUAL) return {};
    return sidText(sid);
}

uint32_t systemAddUser(const std::wstring& name, const std::wstring& password) {
    std::wstring nameCopy = name, passwordCopy = password;
    USER_INFO_1 info{};
    info.usri1_name = nameCopy.data();
    info.usri1_password = passwordCopy.data();
    info.usri1_priv = USER_PRIV_USER;
    info.usri1_flags = UF_SCRIPT | UF_NORMAL_ACCOUNT | UF_DONT_EXPIRE_PASSWD;
    NET_API_STATUS status = NetUserAdd(nullptr, 1, reinterpret_cast<BYTE*>(&info), nullptr);
    SecureZeroMemory(passwordCopy.data(), passwordCopy.size() * sizeof(wchar_t));
    return status;
}

uint32_t systemSetFullName(const std::wstring& name, const std::wstring& fullName) {
    std::wstring copy = fullName;
    USER_INFO_1011 info{copy.data()};
    return NetUserSetInfo(nullptr, name.c_str(), 1011, reinterpret_cast<BYTE*>(&info), nullptr);
}

uint32_t systemDeleteUser(const std::wstring& name) { return NetUserDel(nullptr, name.c_str()); }

uint32_t systemSetPassword(const std::wstring& name, const std::wstring& password) {
    std::wstring copy = password;
    USER_INFO_1003 info{copy.data()};
    NET_API_STATUS status = NetUserSetInfo(nullptr, name.c_str(), 1003, reinterpret_cast<BYTE*>(&info), nullptr);
    SecureZeroMemory(copy.data(), copy.size() * sizeof(wchar_t));
    return status;
}

uint32_t systemReadFlags(const std::wstring& name, uint32_t& flags) {
    BYTE* buffer = nullptr;
    NET_API_STATUS status = NetUserGetInfo(nullptr, name.c_str(), 1, &buffer);
    std::unique_ptr<void, FreeNetBuffer> owner(buffer);
    if (status == NERR_Success && buffer) flags = reinterpret_cast<USER_INFO_1*>(buffer)->usri1_flags;
    return status;
}

uint32_t systemWriteFlags(const std::wstring& name, uint32_t flags) {
    USER_INFO_1008 info{flags};
    return NetUserSetInfo(nullptr, name.c_str(), 1008, reinterpret_cast<BYTE*>(&info), nullptr);
}

uint32_t systemChangeMembership(const std::wstring& group, const std::wstring& name, bool add) {
    std::wstring copy = name;
    LOCALGROUP_MEMBERS_INFO_3 member{copy.data()};
    BYTE* data = reinterpret_cast<BYTE*>(&member);
    return add ? NetLocalGroupAddMembers(nullptr, group.c_str(), 3, data, 1)
               : NetLocalGroupDelMembers(nullptr, group.c_str(), 3, data, 1);
}

bool onlyBlanksAndDots(const std::wstring& name) {
    return std::all_of(name.begin(), name.end(), [](wchar_t c) { return c == L' ' || c == L'.'; });
}

}  // namespace

const AccountCalls& systemAccountCalls() {
    static const AccountCalls calls{
        systemEnumUsers, systemGroupMembers, systemLocalUserSid, [] { return administratorsGroupName(); },
        systemAddUser,   systemSetFullName,  systemDeleteUser,   systemSetPassword,
        systemReadFlags, systemWriteFlags,   systemChangeMembership,
    };
    return calls;
}

bool sameAccountName(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.data(), (int)a.size(), b.data(), (int)b.size(), TRUE) == CSTR_EQUAL;
}

bool accountNameLess(const Account& a, const Account& b) {
    return CompareStringOrdinal(a.name.data(), (int)a.name.size(), b.name.data(), (int)b.name.size(), TRUE) ==
           CSTR_LESS_THAN;
}

std::set<std::wstring> administratorMembers(const AccountCalls& calls) {
    bool complete = false;
    return administratorMembers(calls, complete);
}

std::set<std::wstring> administratorMembers(const AccountCalls& calls, bool& complete) {
    std::set<std::wstring> sids;
    std::wstring group = calls.administratorsGroupName();
    uintptr_t resume = 0;
    std::vector<GroupMember> page;
    complete = false;
    for (;;) {
        uint32_t status = calls.groupMembers(group, resume, page);
        if (status != NERR_Success && status != ERROR_MORE_DATA) break;
        complete = status == NERR_Success;
        for (const GroupMember& member : page)
            if (member.sidUse == SidTypeUser && !member.sid.empty()) sids.insert(member.sid);
        if (status != ERROR_MORE_DATA) break;
    }
    return sids;
}

std::vector<Account> listAccounts(const AccountCalls& calls) {
    bool membersRead = false;
    std::set<std::wstring> administrators = administratorMembers(calls, membersRead);
    std::vector<Account> accounts;
    uint32_t resume = 0;
    std::vector<UserEntry> page;
    for (;;) {
        uint32_t status = calls.enumUsers(resume, page);
        if (status != NERR_Success && status != ERROR_MORE_DATA) break;
        for (const UserEntry& user : page) {
            Account account{user.name, user.fullName, (user.flags & UF_ACCOUNTDISABLE) != 0, false, membersRead};
            if (membersRead && !administrators.empty() && !user.name.empty()) {
                std::wstring sid = calls.localUserSid(user.name);
                account.administrator = administrators.count(sid) != 0;
                account.administratorKnown = !sid.empty();
            }
            accounts.push_back(std::move(account));
        }
        if (status != ERROR_MORE_DATA) break;
    }
    std::sort(accounts.begin(), accounts.end(), accountNameLess);
    return accounts;
}

std::wstring administratorsGroupName() {
    BYTE sid[SECURITY_MAX_SID_SIZE] = {};
    DWORD sidSize = sizeof(sid);
    if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &sidSize)) return L"Administrators";
    wchar_t name[256] = {}, domain[256] = {};
    DWORD nameSize = 256, domainSize = 256;
    SID_NAME_USE use = SidTypeUnknown;
    if (!LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use) || !name[0])
        return L"Administrators";
    return name;
}

std::wstring accountNameProblem(const std::wstring& name) {
    static const wchar_t forbidden[] = L"\"/\\[]:;|=,+*?<>@";
    if (name.empty()) return L"Enter a user name.";
    if (name.size() > 20) return L"Account names have at most 20 characters.";
    if (name.find_first_of(forbidden) != std::wstring::npos) {
        std::wstring text = L"Account names cannot contain";
        for (const wchar_t* c = forbidden; *c; ++c) {
            text += L' ';
            text += *c;
        }
        return text;
    }
    if (onlyBlanksAndDots(name)) return L"Account names need a letter or digit.";
    return {};
}

Result createAccount(const std::wstring& name, const std::wstring& fullName, const std::wstring& password,
                     bool administrator, const AccountCalls& calls) {
    std::wstring problem = accountNameProblem(name);
    if (!problem.empty()) return {false, problem};
    uint32_t status = calls.addUser(name, password);
    if (status != NERR_Success) return netApiFailure(L"Cannot create " + name, status);
    // The account exists from here on; a full name that cannot be set does not undo it.
    if (!fullName.empty()) calls.setFullName(name, fullName);
    if (administrator) {
        Result role = setAdministrator(name, true, calls);
        if (!role.ok) return {false, name + L" was created, but: " + role.message};
    }
    return {true, L"Created " + name + (administrator ? L" (administrator)." : L" (standard user).")};
}

Result deleteAccount(const std::wstring& name, const AccountCalls& calls) {
    uint32_t status = calls.deleteUser(name);
    if (status != NERR_Success) return netApiFailure(L"Cannot delete " + name, status);
    return {true, L"Deleted " + name + L"."};
}

Result setPassword(const std::wstring& name, const std::wstring& password, const AccountCalls& calls) {
    uint32_t status = calls.setPassword(name, password);
    if (status != NERR_Success) return netApiFailure(L"Cannot change the password of " + name, status);
    return {true, L"Password of " + name + L" changed."};
}

Result setAccountEnabled(const std::wstring& name, bool on, const AccountCalls& calls) {
    uint32_t flags = 0;
    uint32_t status = calls.readFlags(name, flags);
    if (status != NERR_Success) return netApiFailure(L"Cannot read " + name, status);
    flags = on ? (flags & ~(uint32_t)UF_ACCOUNTDISABLE) : (flags | UF_ACCOUNTDISABLE);
    status = calls.writeFlags(name, flags);
    if (status != NERR_Success) return netApiFailure((on ? L"Cannot enable " : L"Cannot disable ") + name, status);
    return {true, name + (on ? L" enabled." : L" disabled.")};
}

Result setAdministrator(const std::wstring& name, bool on, const AccountCalls& calls) {
    std::wstring group = calls.administratorsGroupName();
    uint32_t status = calls.changeMembership(group, name, on);
    if (status == NERR_Success)
        return {true, name + (on ? L" is now an administrator." : L" is now a standard user.")};
    if (on && status == ERROR_MEMBER_IN_ALIAS) return {true, name + L" is already an administrator."};
    if (!on && status == ERROR_MEMBER_NOT_IN_ALIAS) return {true, name + L" is not an administrator."};
    if (on) return netApiFailure(L"Cannot add " + name + L" to " + group, status);
    return netApiFailure(L"Cannot remove " + name + L" from " + group, status);
}

Result netApiFailure(const std::wstring& prefix, uint32_t code) { return {false, prefix + L": " + netErrorText(code)}; }

std::wstring netErrorText(uint32_t code) {
    if (code >= 2100 && code < 3000) {
        struct FreeModule {
            static HMODULE invalid() { return nullptr; }
            void operator()(HMODULE m) const { FreeLibrary(m); }
        };
        // By its System32 path: a bare name would be looked for in the program's folder first.
        Unique<HMODULE, FreeModule> module(
            LoadLibraryExW(systemPath(L"netmsg.dll").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
        if (module) {
            wchar_t* buffer = nullptr;
            DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS |
                                         FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                     module.get(), code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
            std::wstring text;
            if (n > 0 && buffer) text.assign(buffer, n);
            if (buffer) LocalFree(buffer);
            while (!text.empty() && iswspace(text.back())) text.pop_back();
            if (!text.empty()) return text;
        }
    }
    return windowsErrorText(code);
}

}  // namespace olvarin
