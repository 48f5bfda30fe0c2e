// Local Windows accounts: listing, creating, deleting, passwords, enabling and the administrator
// role, plus the rule for a new account name and the wording of Network Management errors.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/common.h"

namespace olvarin {

struct Account {
    std::wstring name;
    std::wstring fullName;
    bool disabled = false;
    bool administrator = false;
    // False when the administrator flag is a guess: the Administrators group's members or this
    // account's SID could not be read.
    bool administratorKnown = true;
};

// One entry of the user enumeration.
struct UserEntry {
    std::wstring name;
    std::wstring fullName;
    uint32_t flags = 0;
};

// One direct member of a local group.
struct GroupMember {
    std::wstring sid;  // string form; empty when the system gave none
    int sidUse = 0;    // SID_NAME_USE
};

// The system calls behind the account operations. Tests pass recorded answers: some of these calls
// are missing or end the process under Wine. Every call returns a NET_API_STATUS or Win32 code.
struct AccountCalls {
    // One page of the local users (level 20, normal accounts); resume starts at 0.
    std::function<uint32_t(uint32_t& resume, std::vector<UserEntry>& page)> enumUsers;
    // One page of the direct members of a local group; resume starts at 0.
    std::function<uint32_t(const std::wstring& group, uintptr_t& resume, std::vector<GroupMember>& page)>
        groupMembers;
    // The SID (string form) of the local account of that name, empty when there is none.
    std::function<std::wstring(const std::wstring& name)> localUserSid;
    std::function<std::wstring()> administratorsGroupName;
    std::function<uint32_t(const std::wstring& name, const std::wstring& password)> addUser;
    std::function<uint32_t(const std::wstring& name, const std::wstring& fullName)> setFullName;
    std::function<uint32_t(const std::wstring& name)> deleteUser;
    std::function<uint32_t(const std::wstring& name, const std::wstring& password)> setPassword;
    std::function<uint32_t(const std::wstring& name, uint32_t& flags)> readFlags;
    std::function<uint32_t(const std::wstring& name, uint32_t flags)> writeFlags;
    std::function<uint32_t(const std::wstring& group, const std::wstring& name, bool add)> changeMembership;
};

const AccountCalls& systemAccountCalls();

std::vector<Account> listAccounts(const AccountCalls& calls = systemAccountCalls());
bool accountNameLess(const Account& a, const Account& b);
Result createAccount(const std::wstring& name, const std::wstring& fullName, const std::wstring& password,
                     bool administrator, const AccountCalls& calls = systemAccountCalls());
Result deleteAccount(const std::wstring& name, const AccountCalls& calls = systemAccountCalls());
Result setPassword(const std::wstring& name, const std::wstring& password,
                   const AccountCalls& calls = systemAccountCalls());
Result setAccountEnabled(const std::wstring& name, bool on, const AccountCalls& calls = systemAccountCalls());
Result setAdministrator(const std::wstring& name, bool on, const AccountCalls& calls = systemAccountCalls());

// The SIDs (string form) of the user accounts that are direct members of the Administrators group.
// By SID rather than by name, so that DOMAIN\alice in the group does not make the local alice one.
std::set<std::wstring> administratorMembers(const AccountCalls& calls = systemAccountCalls());
// The same; complete is false when some page of the members could not be read.
std::set<std::wstring> administratorMembers(const AccountCalls& calls, bool& complete);
// The local name of the Administrators group; "Administrators" when it cannot be looked up.
std::wstring administratorsGroupName();

// Empty when the name may be given to a new account; else the sentence that says why not.
std::wstring accountNameProblem(const std::wstring& name);
// Ordinal comparison ignoring case, as the system compares account names.
bool sameAccountName(const std::wstring& a, const std::wstring& b);

Result netApiFailure(const std::wstring& prefix, uint32_t code);
std::wstring netErrorText(uint32_t code);

}  // namespace olvarin
