#include "signin/auth_switch.h"

#include <algorithm>
#include <cwctype>

#include "app/data_folder.h"
#include "app/system.h"
#include "server/diagnosis.h"
#include "signin/key_generation.h"
#include "signin/sshd_config.h"

namespace olvarin {

namespace {

constexpr size_t kBackupsKept = 10;
constexpr int kCheckSeconds = 20;
const wchar_t kBackupPrefix[] = L"sshd_config-";

// The file names in the folder that start with the backup prefix; folders are left out.
std::vector<std::wstring> backupCandidates(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\" + kBackupPrefix + L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(data.cFileName);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

std::wstring switchSentence(bool password, bool on) {
    if (password) return on ? L" Windows accounts can sign in with their password." : L" Only keys can sign in now.";
    return on ? L" Installed keys can sign in." : L" Keys no longer sign in; they stay installed.";
}

}  // namespace

std::wstring backupFolder() { return programDataFolder() + L"\\Olvarin\\backups"; }

std::wstring backupName(const SYSTEMTIME& utc) {
    wchar_t text[40];
    swprintf(text, 40, L"%04u%02u%02u-%02u%02u%02u-%03u", utc.wYear, utc.wMonth, utc.wDay, utc.wHour, utc.wMinute,
             utc.wSecond, utc.wMilliseconds);
    return kBackupPrefix + std::wstring(text);
}

bool isBackupName(const std::wstring& name) {
    const std::wstring prefix = kBackupPrefix;
    const std::wstring shape = L"dddddddd-dddddd-ddd";
    if (name.size() != prefix.size() + shape.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        wchar_t c = name[prefix.size() + i];
        if (shape[i] == L'd' ? !(c >= L'0' && c <= L'9') : c != shape[i]) return false;
    }
    return true;
}

std::vector<std::wstring> backupsToPrune(std::vector<std::wstring> names, const std::wstring& justWritten) {
    names.erase(std::remove_if(names.begin(), names.end(),
                               [&](const std::wstring& name) { return !isBackupName(name) || name == justWritten; }),
                names.end());
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    size_t othersKept = kBackupsKept - 1;
    if (names.size() <= othersKept) return {};
    names.resize(names.size() - othersKept);
    return names;
}

std::wstring backupConfig(const std::string& bytes, const std::wstring& folder) {
    if (!ensureDataFolder(folder).empty()) return {};
    SYSTEMTIME now{};
    GetSystemTime(&now);
    std::wstring name = backupName(now);
    std::wstring path = folder + L"\\" + name;
    if (writeFileAtomic(path, bytes) != 0) return {};
    for (const std::wstring& old : backupsToPrune(backupCandidates(folder), name))
        DeleteFileW((folder + L"\\" + old).c_str());
    return path;
}

std::wstring backupConfig(const std::string& bytes) { return backupConfig(bytes, backupFolder()); }

std::wstring findDefaultConfig(const std::wstring& sshdProgram) {
    if (!sshdProgram.empty()) {
        std::wstring beside = parentFolder(sshdProgram) + L"\\sshd_config_default";
        if (fileExists(beside)) return beside;
    }
    std::wstring shipped = systemPath(L"OpenSSH\\sshd_config_default");
    if (fileExists(shipped)) return shipped;
    return {};
}

std::wstring findDefaultConfig() { return findDefaultConfig(sshdProgramPath()); }

std::wstring sshdCheckFailure(int code, const std::wstring& output) {
    // runHidden's own codes: the check was stopped and said nothing about the file.
    if (code == -2)
        return L"sshd -t did not finish checking the new sshd_config within " + std::to_wstring(kCheckSeconds) +
               L" s and was stopped.";
    if (code == -3) return L"The check of the new sshd_config by sshd -t was cancelled because Olvarin is closing.";
    return L"sshd rejected the new sshd_config" + (output.empty() ? L"." : L": " + output);
}

std::wstring authenticationLockout(const KeyInventory& inventory, const std::string& keyword) {
    // What cannot be read counts as sshd's default (on); a value sshd would not take never counts as on.
    bool passwordOn = !inventory.configRead || switchIsOn(inventory.passwordSwitch);
    bool pubkeyOn = !inventory.configRead || switchIsOn(inventory.pubkeySwitch);
    if (keyword == "PasswordAuthentication") {
        if (!pubkeyOn)
            return L"Password authentication stays on while public key authentication is off; otherwise no one could "
                   L"sign in. Turn public key authentication on first.";
        // sshd ignores administrators' own files; without knowing who they are, no key count is true.
        if (!inventory.administratorsKnown()) return administratorsUnknownText();
        if (inventory.usableKeyCount() == 0)
            return L"Password authentication stays on until a key is installed, so you cannot lock yourself out. "
                   L"Generate a key pair or import a public key first.";
        return {};
    }
    if (!passwordOn)
        return L"Public key authentication stays on while password authentication is off; otherwise no one could "
               L"sign in. Turn password authentication on first.";
    return {};
}

Result setAuthentication(const std::string& keyword, bool on, const LogCallback& log, const SigninSystem& system) {
    bool password = keyword == "PasswordAuthentication";
    std::wstring label = password ? L"Password authentication" : L"Public key authentication";
    std::wstring wideKeyword = password ? L"PasswordAuthentication" : L"PubkeyAuthentication";
    auto say = [&](const std::wstring& line) {
        if (log) log(line);
    };

    KeyInventory inventory = collectKeyInventory(system.paths, system.accounts());
    if (!on) {
        std::wstring lockout = authenticationLockout(inventory, keyword);
        if (!lockout.empty()) return {false, lockout};
    }

    const std::wstring& configPath = inventory.configPath;
    std::string old;
    uint32_t code = readWholeFile(configPath, old);
    bool existed = code == 0;
    if (existed) {
        // An unknown value is neither on nor off: writing a clear one mends it.
        ConfigSwitch current = readConfigSwitch(old, keyword);
        bool already = on ? switchIsOn(current) : current == ConfigSwitch::No;
        if (already && inventory.configRead) return {true, label + (on ? L" is already on." : L" is already off.")};
    } else if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
        return {false, L"Cannot read " + configPath + L": " + accessErrorText(code)};
    }

    std::wstring sshd = system.sshdProgram ? system.sshdProgram() : std::wstring();
    std::string base = old;
    if (!existed) {
        if (!folderExists(system.paths.sshFolder))
            return {false, system.paths.sshFolder +
                               L" does not exist. Turn the SSH server on once (Overview page), then try again."};
        std::wstring defaultConfig = findDefaultConfig(sshd);
        if (defaultConfig.empty() || readWholeFile(defaultConfig, base) != 0) base.clear();
    }
    std::string text = setConfigOption(base, keyword, on);

    std::wstring backup;
    if (existed) {
        backup = backupConfig(old, system.backupFolder);
        if (backup.empty())
            return {false, L"Cannot save a backup of sshd_config in " + system.backupFolder + L"; nothing was changed."};
    }
    // A result of 0 means the new text is in place (also when the replacement stopped half-way and
    // the new file was moved in), so the check and the restart below always follow a change.
    WriteOptions configWrite;
    configWrite.replace = system.replaceFile;
    code = writeFileAtomic(configPath, text, configWrite);
    if (code != 0) return {false, L"Cannot write " + configPath + L": " + accessErrorText(code)};
    say(L"sshd_config: " + wideKeyword + (on ? L" yes" : L" no") +
        (backup.empty() ? L"" : L" (backup: " + backup + L")"));

    // Puts the previous file back; "" when that worked, else the sentence that says what to do.
    auto rollBack = [&]() -> std::wstring {
        if (existed) {
            uint32_t error = writeFileAtomic(configPath, old, configWrite);
            if (error == 0) return {};
            return L"The previous sshd_config could not be put back (" + accessErrorPhrase(error) +
                   L"); its copy is " + backup + L".";
        }
        uint32_t error = retryWhileBusy([&]() -> uint32_t {
            if (DeleteFileW(configPath.c_str())) return 0;
            DWORD code = GetLastError();
            return code == ERROR_FILE_NOT_FOUND ? 0 : code;
        });
        if (error == 0) return {};
        return L"The new sshd_config could not be removed (" + accessErrorPhrase(error) + L"); delete " +
               configPath + L" to go back to sshd's defaults.";
    };

    if (!sshd.empty() && fileExists(sshd)) {
        // The check's output goes into a fresh private folder, never the user's temporary folder.
        WorkFolder work(system.workFolderBase, L"sshd-check-");
        std::wstring outputFile = work.file(L"sshd-t.txt");
        std::wstring command = quotedPath(sshd) + L" -t -f " + quotedPath(configPath);
        bool runnable = work.error().empty() && !quotedPath(sshd).empty() && !quotedPath(configPath).empty();
        int check = runnable ? runHidden(command, outputFile, kCheckSeconds, TickCallback(), work.path()) : -1;
        std::wstring output = runnable ? cleanToolOutput(oemToWide(readFileBytes(outputFile)), 400) : L"";
        if (runnable) deleteToolOutput(outputFile);
        if (!work.error().empty()) {
            say(appendSentence(work.error(), L"The new sshd_config was not checked."));
        } else if (check == -1) {
            say(L"sshd.exe could not be started, so the new sshd_config was not checked.");
        } else if (check != 0) {
            std::wstring failure = rollBack();
            std::wstring message = sshdCheckFailure(check, output);
            return {false, appendSentence(message,
                                          failure.empty() ? L"The previous file is back; nothing changed." : failure)};
        }
    }

    bool wasRunning = false;
    Result restarted = system.restart(log, &wasRunning);
    if (restarted.ok)
        return {true, label + (on ? L" is on." : L" is off.") + switchSentence(password, on) +
                          (wasRunning ? L" sshd restarted." : L"")};
    if (system.sshdRunning && system.sshdRunning()) {
        // sshd goes on with the settings it read at its start; the checked file waits for the next one.
        return {false, appendSentence(restarted.message, label + (on ? L" is on" : L" is off") +
                                                             L" in sshd_config; sshd still runs with the previous "
                                                             L"settings, and the change takes effect at its next "
                                                             L"restart.")};
    }
    std::wstring failure = rollBack();
    bool ignored = false;
    system.restart(log, &ignored);
    return {false, appendSentence(restarted.message, failure.empty() ? L"The previous sshd_config is back." : failure)};
}

Result setAuthentication(const std::string& keyword, bool on, const LogCallback& log) {
    return setAuthentication(keyword, on, log, systemSignin());
}

Result setPasswordAuthentication(bool on, const LogCallback& log) {
    return setAuthentication("PasswordAuthentication", on, log);
}

Result setPubkeyAuthentication(bool on, const LogCallback& log) {
    return setAuthentication("PubkeyAuthentication", on, log);
}

}  // namespace olvarin
