// Turning password and public key authentication on and off in sshd_config: lock-out rules on
// fresh data, a backup of the previous file, sshd's own check of the new one, a restart, and the
// previous file put back when the check or the restart fails.
#pragma once

#include <string>
#include <vector>

#include "app/common.h"
#include "signin/key_inventory.h"
#include "signin/signin_system.h"

namespace olvarin {

Result setPasswordAuthentication(bool on, const LogCallback& log);
Result setPubkeyAuthentication(bool on, const LogCallback& log);
Result setAuthentication(const std::string& keyword, bool on, const LogCallback& log);
Result setAuthentication(const std::string& keyword, bool on, const LogCallback& log, const SigninSystem& system);

// Why switching the method off would lock everybody out, or "" when it may go off.
std::wstring authenticationLockout(const KeyInventory& inventory, const std::string& keyword);

// %ProgramData%\Olvarin\backups; neither created nor checked.
std::wstring backupFolder();
// Writes a copy of the previous sshd_config into the folder and prunes old copies; returns the
// copy's path, or "" when it could not be written.
std::wstring backupConfig(const std::string& bytes);
std::wstring backupConfig(const std::string& bytes, const std::wstring& folder);
// "sshd_config-YYYYMMDD-HHMMSS-mmm" for a UTC time.
std::wstring backupName(const SYSTEMTIME& utc);
bool isBackupName(const std::wstring& name);
// The names to delete so that the newest 10 backups stay: only names of the backup pattern, never
// the one just written.
std::vector<std::wstring> backupsToPrune(std::vector<std::wstring> names, const std::wstring& justWritten);

// What a check of the new sshd_config by `sshd -t` that did not pass says (a runHidden code other
// than 0 and -1, and the check's output), before the sentence about the previous file.
std::wstring sshdCheckFailure(int code, const std::wstring& output);

// sshd_config_default beside the service's sshd.exe, else in System32\OpenSSH; or "".
std::wstring findDefaultConfig();
std::wstring findDefaultConfig(const std::wstring& sshdProgram);

}  // namespace olvarin
