#include "signin/authorized_keys.h"

#include "app/system.h"
#include "app/text.h"
#include "signin/key_line.h"
#include "signin/sshd_config.h"

namespace olvarin {

namespace {

// A file changed here keeps the line end it already uses; a new or empty one gets LF.
std::string lineEndOf(const std::string& content) {
    return content.find("\r\n") != std::string::npos ? "\r\n" : "\n";
}

std::string withoutByteOrderMark(const std::string& content) {
    if (content.size() >= 3 && content.compare(0, 3, "\xEF\xBB\xBF") == 0) return content.substr(3);
    return content;
}

// The same key whatever Base64 layout a line used.
std::string keyBytes(const std::wstring& blob) { return base64Decode(blob); }

bool missing(uint32_t code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

}  // namespace

WriteOptions keyFileOptions(const SshPaths& paths, const std::wstring& user, bool sharedFile,
                            const HeldFolder& folder) {
    WriteOptions options;
    options.setAcl = paths.setPermissions;
    if (!sharedFile) options.sid = accountSidString(user);
    options.folder = &folder;
    return options;
}

std::wstring quotedKeyName(const std::wstring& name) {
    if (name.empty()) return L"the key";
    return L"\u201C" + displayText(name) + L"\u201D";
}

std::wstring keyOwnerLabel(const KeyEntry& entry) {
    return entry.inAdministratorsFile ? std::wstring(L"administrators") : entry.user;
}

bool adminsShareFileOf(const SshPaths& paths) {
    std::string config;
    if (readWholeFile(paths.sshFolder + L"\\sshd_config", config) != 0) return true;
    return adminsUseSharedKeyFile(config);
}

Result addPublicKey(const SshPaths& paths, const Account& account, bool adminsShareFile, const std::wstring& keyText,
                    const std::wstring& name) {
    std::wstring problem = publicKeyProblem(keyText);
    if (!problem.empty()) return {false, problem};
    KeyLine key = parseKeyLine(keyText);

    std::wstring error;
    std::wstring path = authorizedKeysPath(paths, account, adminsShareFile, error);
    if (path.empty()) return {false, error};
    bool sharedFile = account.administrator && adminsShareFile;

    std::wstring folder = parentFolder(path);
    if (!folderExists(folder)) {
        if (sharedFile)
            return {false, folder + L" does not exist. Turn the SSH server on once (Overview page), then add the key."};
        if (!CreateDirectoryW(folder.c_str(), nullptr))
            return {false, L"Cannot create " + folder + L": " + accessErrorText(GetLastError())};
    }

    // The folder stays held until the key is written, so it cannot be swapped in between.
    HeldFolder held;
    std::string content;
    uint32_t code = held.hold(folder);
    if (code == 0) code = readWholeFile(held, path, content);
    if (held.held() && missing(code)) {
        content.clear();
    } else if (code != 0) {
        return {false, L"Cannot read " + path + L": " + accessErrorText(code)};
    }

    std::string newKey = keyBytes(key.blob);
    std::wstring text = utf8ToWide(withoutByteOrderMark(content));
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        KeyLine installed = parseKeyLine(text.substr(start, end - start));
        start = end + 1;
        if (!installed.valid || keyBytes(installed.blob) != newKey) continue;
        std::wstring as = installed.comment.empty() ? L"" : L" as " + quotedKeyName(installed.comment);
        return {false, L"This key is already installed" + as + L" in " + path + L"."};
    }

    // Only a typed name follows the rule for names; the comment of a line that passed
    // publicKeyProblem is one line without control characters and is kept as it stands.
    std::wstring keyName = trimText(name);
    if (!keyName.empty()) {
        problem = keyNameProblem(keyName);
        if (!problem.empty()) return {false, problem};
    } else {
        keyName = key.comment;
    }
    std::wstring line = keyLineText(key, keyName);
    if (line.empty()) return {false, L"The key cannot be read: its Base64 text does not decode."};

    std::string lineEnd = lineEndOf(content);
    if (!content.empty() && content.back() != '\n') content += lineEnd;
    content += wideToUtf8(line) + lineEnd;

    code = writeFileAtomic(path, content, keyFileOptions(paths, account.name, sharedFile, held));
    if (code != 0) return {false, L"Cannot write " + path + L": " + accessErrorText(code)};

    // A history that exists but cannot be read is never rewritten: it would keep only this key.
    uint32_t historyError = 0;
    KeyHistory history = readKeyHistory(paths.keyHistoryPath, historyError);
    std::wstring historyNote;
    if (historyError == 0 || missing(historyError)) {
        history[keyFingerprint(key.blob)] = nowFileTime();
        writeKeyHistory(paths.keyHistoryPath, history);
    } else {
        historyNote = L" Its history entry was not saved: " + paths.keyHistoryPath + L" cannot be read (" +
                      accessErrorPhrase(historyError) + L").";
    }

    std::wstring who = sharedFile ? L"every administrator (" + account.name + L" included)" : account.name;
    return {true, L"Key " + quotedKeyName(keyName) + L" added for " + who + L". It can sign in now." + historyNote};
}

Result importPublicKey(const std::wstring& user, const std::wstring& keyText, const std::wstring& name,
                       const SigninSystem& system) {
    std::optional<Account> account = findAccount(system.accounts(), user);
    if (!account) return {false, L"There is no local account named " + user + L"."};
    return addPublicKey(system.paths, *account, adminsShareFileOf(system.paths), keyText, name);
}

Result importPublicKey(const std::wstring& user, const std::wstring& keyText, const std::wstring& name) {
    return importPublicKey(user, keyText, name, systemSignin());
}

Result removeKey(const SshPaths& paths, const KeyEntry& entry) {
    HeldFolder held;
    std::string content;
    uint32_t code = held.hold(parentFolder(entry.file));
    if (code == 0) code = readWholeFile(held, entry.file, content);
    if (missing(code)) return {false, entry.file + L" no longer exists; the key is already gone."};
    if (code != 0) return {false, L"Cannot read " + entry.file + L": " + accessErrorText(code)};

    std::string lineEnd = lineEndOf(content);
    bool endsWithNewline = false;
    std::vector<std::string> lines = splitLines(content, endsWithNewline);
    std::string kept;
    bool dropped = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        KeyLine line = parseKeyLine(utf8ToWide(i == 0 ? withoutByteOrderMark(lines[i]) : lines[i]));
        if (line.valid && line.type == entry.type && line.blob == entry.blob) {
            dropped = true;
            continue;
        }
        kept += lines[i] + lineEnd;
    }
    if (!dropped) return {false, L"The key is no longer in " + entry.file + L"."};

    code = writeFileAtomic(entry.file, kept, keyFileOptions(paths, entry.user, entry.inAdministratorsFile, held));
    if (code != 0) return {false, L"Cannot write " + entry.file + L": " + accessErrorText(code)};

    KeyHistory history = readKeyHistory(paths.keyHistoryPath);
    if (history.erase(entry.fingerprint) > 0) writeKeyHistory(paths.keyHistoryPath, history);
    return {true, L"Key " + quotedKeyName(entry.comment) + L" removed for " + keyOwnerLabel(entry) +
                      L". It can no longer sign in; sessions already open stay until they end."};
}

Result revokeKey(const KeyEntry& entry, const SigninSystem& system) {
    KeyInventory inventory = collectKeyInventory(system.paths, system.accounts());
    // An unreadable sshd_config reads as password authentication on; an unknown value does not.
    bool passwordOn = !inventory.configRead || switchIsOn(inventory.passwordSwitch);
    if (!passwordOn && !inventory.administratorsKnown()) return {false, administratorsUnknownText()};
    if (!passwordOn && isLastUsableKey(inventory, entry))
        return {false,
                L"This is the last key and password authentication is off, so no one could sign in without it. Turn "
                L"password authentication on first."};
    return removeKey(system.paths, entry);
}

Result revokeKey(const KeyEntry& entry) { return revokeKey(entry, systemSignin()); }

}  // namespace olvarin
