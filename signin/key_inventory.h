// The installed authorized keys of every account and of the administrators' shared file, with the
// authentication switches of sshd_config, and the key history keys.tsv (when each key was added).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "signin/accounts.h"
#include "signin/key_files.h"
#include "signin/signin_system.h"
#include "signin/sshd_config.h"

namespace olvarin {

struct KeyEntry {
    std::wstring user;  // empty for the administrators' shared file
    std::wstring type;
    std::wstring blob;
    std::wstring comment;
    std::wstring options;
    std::wstring fingerprint;
    std::wstring file;
    int64_t added = 0;  // FILETIME from keys.tsv, 0 when unknown
    bool inAdministratorsFile = false;
    bool ignored = false;  // sshd does not read this file for this account
};

struct KeyInventory {
    bool loaded = false;
    bool configRead = false;
    bool passwordAuthentication = true;
    bool pubkeyAuthentication = true;
    bool adminsShareFile = true;
    std::wstring configPath;
    std::wstring adminKeysPath;
    std::vector<KeyEntry> keys;
    std::vector<Account> accounts;
    std::vector<std::wstring> errors;
    // The two switches as written. The flags above read an unknown value as on; the lock-out
    // rules must not.
    ConfigSwitch passwordSwitch = ConfigSwitch::Absent;
    ConfigSwitch pubkeySwitch = ConfigSwitch::Absent;

    // The distinct keys that can sign in: lines sshd accepts (sshdAcceptsKey), not ignored, of an
    // enabled account, and for the shared file only while an enabled administrator exists. A key
    // written twice in one file is one key.
    unsigned usableKeyCount() const;
    // Whether every account's administrator flag could be read; when not, which files sshd ignores
    // is unknown and the lock-out rules cannot be decided.
    bool administratorsKnown() const;
};

// Fingerprint -> when the key was added.
using KeyHistory = std::map<std::wstring, int64_t>;

// Appends the valid keys of one authorized keys file. False (with error set) when the file exists
// but cannot be read; a missing file adds nothing and is no error.
bool readKeyFile(const std::wstring& path, const std::wstring& user, bool inAdministratorsFile, bool ignored,
                 const KeyHistory& history, std::vector<KeyEntry>& keys, std::wstring& error);
KeyInventory collectKeyInventory(const SshPaths& paths, const std::vector<Account>& accounts);
KeyInventory readKeyInventory();
KeyInventory readKeyInventory(const SigninSystem& system);

// Whether a switch as written lets that method sign in: absent means sshd's default, yes.
bool switchIsOn(ConfigSwitch value);

// Why a lock-out rule cannot be decided while the administrators are unknown.
std::wstring administratorsUnknownText();

// Whether taking this key out of its file would leave no usable key.
bool isLastUsableKey(const KeyInventory& inventory, const KeyEntry& entry);

KeyHistory readKeyHistory(const std::wstring& path);
// The same; error is 0, 2 or 3 (no file) or why an existing file could not be read.
KeyHistory readKeyHistory(const std::wstring& path, uint32_t& error);
KeyHistory parseKeyHistory(const std::string& bytes);
std::string keyHistoryText(const KeyHistory& history);
// Failures are silent: a history that cannot be written changes nothing for the caller. Callers
// never write one whose file exists but could not be read (it would lose the entries).
void writeKeyHistory(const std::wstring& path, const KeyHistory& history);
// The same with a stand-in for ReplaceFileW, which tests pass to see that the save never replaces
// the old file in place (it would keep that file's permissions).
void writeKeyHistory(const std::wstring& path, const KeyHistory& history, const ReplaceCall& replace);

}  // namespace olvarin
