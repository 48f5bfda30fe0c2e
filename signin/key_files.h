// Where the authorized keys of the local accounts live, the permissions of key files, and how the
// key and sshd_config files are read and replaced.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "signin/accounts.h"

namespace olvarin {

// Returned when a path leads through a link (a reparse point): key files live in folders their
// users control, and an elevated program must not be steered elsewhere by a link.
constexpr uint32_t kErrorReparsePoint = 4395;  // ERROR_REPARSE_POINT_ENCOUNTERED

struct SshPaths {
    std::wstring sshFolder;       // %ProgramData%\ssh
    std::wstring keyHistoryPath;  // %ProgramData%\Olvarin\keys.tsv
    // An account's profile folder, or "" when it has none; an empty callable means none has one.
    std::function<std::wstring(const std::wstring& name)> profileFolderOf;
    bool setPermissions = true;  // give written key files the key-file DACL
};

SshPaths sshPaths();
std::wstring profileFolder(const std::wstring& name);
std::wstring accountSidString(const std::wstring& name);
std::wstring sidToString(void* sid);
// The first account whose name equals name, compared ordinally ignoring case.
std::optional<Account> findAccount(const std::vector<Account>& accounts, const std::wstring& name);
std::wstring parentFolder(const std::wstring& path);
std::wstring authorizedKeysPath(const SshPaths& paths, const Account& account, bool adminsShareFile,
                                std::wstring& error);

// The key-file permissions: SYSTEM, Administrators and, when given, that account, as a protected DACL.
std::wstring keyFileSddl(const std::wstring& sid);
// Applies keyFileSddl(sid) to an existing file or folder, through a handle that refuses a link;
// with setOwner the SID also becomes the owner. Returns a Win32 code, 0 on success.
uint32_t setFileAcl(const std::wstring& path, const std::wstring& sid, bool setOwner);

// The whole file. Refuses a file or folder that is a link (kErrorReparsePoint); a read that fails
// part-way returns its error and no bytes, so a cut copy is never written back.
uint32_t readWholeFile(const std::wstring& path, std::string& bytes);

// How writeFileAtomic treats the new file.
struct WriteOptions {
    // Give the file keyFileSddl(sid) from its creation on (and sid as owner with setOwner),
    // instead of keeping the permissions of the file it replaces.
    bool setAcl = false;
    std::wstring sid;
    bool setOwner = false;
    // Stands in for ReplaceFileW(target, replacement, backup) in tests; returns a Win32 code.
    std::function<uint32_t(const std::wstring& target, const std::wstring& replacement,
                           const std::wstring& backup)>
        replace;
};

// Writes path + ".olvarin-new" and moves it into place; the target keeps its old content on every
// failure. An existing file keeps its DACL unless options.setAcl asks for the key-file DACL.
uint32_t writeFileAtomic(const std::wstring& path, const std::string& bytes);
uint32_t writeFileAtomic(const std::wstring& path, const std::string& bytes, const WriteOptions& options);

// A file error for a message: error 5 says that administrator rights are needed.
std::wstring accessErrorText(uint32_t code);

}  // namespace olvarin
