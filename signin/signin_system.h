// What the key and sshd_config operations take from the system, in one place, so that tests can
// give them their own folders, accounts and service answers. systemSignin() binds the real ones.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/common.h"
#include "signin/accounts.h"
#include "signin/key_files.h"

namespace olvarin {

struct SigninSystem {
    SshPaths paths;
    std::function<std::vector<Account>()> accounts;
    // The program the sshd service starts; empty when the service cannot be read.
    std::function<std::wstring()> sshdProgram;
    // Where the sshd_config backups go.
    std::wstring backupFolder;
    // Restarts sshd when it runs (as restartSshd).
    std::function<Result(const LogCallback& log, bool* wasRunning)> restart;
    // Whether the sshd service runs right now.
    std::function<bool()> sshdRunning;
    // Where the working folders of ssh-keygen and `sshd -t` are made; empty: the program's data
    // folder, checked first. Never the user's temporary folder.
    std::wstring workFolderBase;
    // Stands in for ReplaceFileW when sshd_config is rewritten; empty means the system's.
    ReplaceCall replaceFile;
    // Reads the final path of what is opened in the folder a new key pair is saved to; empty
    // means GetFinalPathNameByHandleW.
    HeldFolder::FinalPathOf saveFolderFinalPath;
};

// sshPaths(), listAccounts(), sshdProgramPath(), backupFolder(), restartSshd() and the service state.
SigninSystem systemSignin();

}  // namespace olvarin
