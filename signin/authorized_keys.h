// Installing, importing and revoking authorized public keys, keeping keys.tsv in step, under the
// rule that nobody may be locked out.
#pragma once

#include <string>

#include "app/common.h"
#include "signin/accounts.h"
#include "signin/key_files.h"
#include "signin/key_inventory.h"
#include "signin/signin_system.h"

namespace olvarin {

Result addPublicKey(const SshPaths& paths, const Account& account, bool adminsShareFile, const std::wstring& keyText,
                    const std::wstring& name);
Result importPublicKey(const std::wstring& user, const std::wstring& keyText, const std::wstring& name);
Result importPublicKey(const std::wstring& user, const std::wstring& keyText, const std::wstring& name,
                       const SigninSystem& system);
Result removeKey(const SshPaths& paths, const KeyEntry& entry);
Result revokeKey(const KeyEntry& entry);
Result revokeKey(const KeyEntry& entry, const SigninSystem& system);

// How adding and revoking write a key file: with the key-file permissions from creation on (when
// paths.setPermissions), naming the account or, for the shared file, no account; in the folder the
// operation holds.
WriteOptions keyFileOptions(const SshPaths& paths, const std::wstring& user, bool sharedFile,
                            const HeldFolder& folder);

// “name” in curly quotes, or "the key" for an empty name.
std::wstring quotedKeyName(const std::wstring& name);
// "administrators" for the shared file, else the account's name.
std::wstring keyOwnerLabel(const KeyEntry& entry);

// Whether administrators use the shared key file by the sshd_config in sshFolder; also when that
// file cannot be read, as sshd's stock configuration does.
bool adminsShareFileOf(const SshPaths& paths);

}  // namespace olvarin
