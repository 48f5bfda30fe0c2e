// A sign-in world of the tests' own: an ssh folder, profile folders, keys.tsv and a backups folder
// under one temporary folder, recorded accounts, and no sshd unless a test sets one.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "app/text.h"
#include "signin/key_files.h"
#include "signin/key_line.h"
#include "signin/signin_system.h"
#include "support/paths.h"

namespace olvarin::test {

inline Account makeAccount(const std::wstring& name, bool administrator = false, bool disabled = false) {
    Account account;
    account.name = name;
    account.administrator = administrator;
    account.disabled = disabled;
    return account;
}

// A well-formed ssh-ed25519 key line whose 32 key bytes all equal seed.
inline std::wstring ed25519Blob(int seed) {
    std::string blob;
    auto put = [&](const std::string& field) {
        uint32_t n = (uint32_t)field.size();
        blob += (char)(n >> 24);
        blob += (char)(n >> 16);
        blob += (char)(n >> 8);
        blob += (char)n;
        blob += field;
    };
    put("ssh-ed25519");
    put(std::string(32, (char)seed));
    return base64Encode(blob);
}

inline std::wstring ed25519Line(int seed, const std::wstring& comment = L"") {
    return L"ssh-ed25519 " + ed25519Blob(seed) + (comment.empty() ? L"" : L" " + comment);
}

inline std::string utf8(const std::wstring& text) { return wideToUtf8(text); }

inline std::string contentOf(const std::wstring& path) {
    std::string bytes;
    readWholeFile(path, bytes);
    return bytes;
}

struct SigninWorld {
    TempFolder root;
    std::vector<Account> accounts;
    SigninSystem system;
    int restarts = 0;

    SigninWorld() {
        CreateDirectoryW(sshFolder().c_str(), nullptr);
        CreateDirectoryW(root.file(L"profiles").c_str(), nullptr);
        system.paths.sshFolder = sshFolder();
        system.paths.keyHistoryPath = root.file(L"data\\keys.tsv");
        std::wstring profiles = root.file(L"profiles");
        system.paths.profileFolderOf = [profiles](const std::wstring& name) {
            std::wstring folder = profiles + L"\\" + name;
            DWORD attributes = GetFileAttributesW(folder.c_str());
            bool isFolder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
            return isFolder ? folder : std::wstring();
        };
        system.paths.setPermissions = true;
        system.accounts = [this] { return accounts; };
        system.sshdProgram = [] { return std::wstring(); };
        system.backupFolder = root.file(L"backups");
        system.restart = [this](const LogCallback&, bool* wasRunning) {
            ++restarts;
            *wasRunning = false;
            return Result{true, L""};
        };
        system.sshdRunning = [] { return false; };
        // Wine gives every folder the user as owner, so the data folder's own check would refuse it.
        CreateDirectoryW(root.file(L"work").c_str(), nullptr);
        system.workFolderBase = root.file(L"work");
    }

    std::wstring sshFolder() const { return root.file(L"ssh"); }
    std::wstring configPath() const { return root.file(L"ssh\\sshd_config"); }
    std::wstring sharedKeysPath() const { return root.file(L"ssh\\administrators_authorized_keys"); }
    std::wstring profile(const std::wstring& name) const { return root.file(L"profiles\\" + name); }
    std::wstring keysPath(const std::wstring& name) const { return profile(name) + L"\\.ssh\\authorized_keys"; }

    // An account that has signed in: it has a profile folder (without .ssh).
    void addAccount(const std::wstring& name, bool administrator = false, bool disabled = false,
                    bool signedIn = true) {
        accounts.push_back(makeAccount(name, administrator, disabled));
        if (signedIn) CreateDirectoryW(profile(name).c_str(), nullptr);
    }
    void writeKeys(const std::wstring& name, const std::string& bytes) {
        CreateDirectoryW((profile(name) + L"\\.ssh").c_str(), nullptr);
        writeFile(keysPath(name), bytes);
    }
    void writeConfig(const std::string& bytes) { writeFile(configPath(), bytes); }
};

// sshd_config lines that send administrators to the shared key file, as the stock file does.
inline const char kSharedFileBlock[] =
    "Match Group administrators\n"
    "       AuthorizedKeysFile __PROGRAMDATA__/ssh/administrators_authorized_keys\n";

}  // namespace olvarin::test
