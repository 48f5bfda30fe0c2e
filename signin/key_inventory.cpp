#include "signin/key_inventory.h"

#include <set>
#include <tuple>

#include "app/data_folder.h"
#include "app/system.h"
#include "app/text.h"
#include "signin/key_line.h"
#include "signin/key_options.h"

namespace olvarin {

namespace {

const char kHistoryHeader[] = "# Olvarin: when each SSH key was added (fingerprint, UTC time)";

bool enabledAdministratorExists(const std::vector<Account>& accounts) {
    for (const Account& account : accounts)
        if (account.administrator && !account.disabled) return true;
    return false;
}

bool canSignIn(const KeyInventory& inventory, const KeyEntry& entry, bool anyAdministrator, int64_t now) {
    if (entry.ignored || !sshdAcceptsKey(entry.type, entry.options, now)) return false;
    if (entry.inAdministratorsFile) return anyAdministrator;
    std::optional<Account> account = findAccount(inventory.accounts, entry.user);
    return account && !account->disabled;
}

using KeyIdentity = std::tuple<std::wstring, std::wstring, std::wstring>;

KeyIdentity identityOf(const KeyEntry& entry) { return {entry.file, entry.type, entry.blob}; }

std::set<KeyIdentity> usableKeys(const KeyInventory& inventory) {
    bool anyAdministrator = enabledAdministratorExists(inventory.accounts);
    int64_t now = nowFileTime();
    std::set<KeyIdentity> keys;
    for (const KeyEntry& entry : inventory.keys)
        if (canSignIn(inventory, entry, anyAdministrator, now)) keys.insert(identityOf(entry));
    return keys;
}

}  // namespace

unsigned KeyInventory::usableKeyCount() const { return (unsigned)usableKeys(*this).size(); }

bool KeyInventory::administratorsKnown() const {
    for (const Account& account : accounts)
        if (!account.administratorKnown) return false;
    return true;
}

std::wstring administratorsUnknownText() {
    return L"The administrators could not be determined (the members of the Administrators group could not be "
           L"read), so Olvarin cannot tell which keys sshd uses. Nothing was changed; try again.";
}

bool switchIsOn(ConfigSwitch value) { return value == ConfigSwitch::Absent || value == ConfigSwitch::Yes; }

bool isLastUsableKey(const KeyInventory& inventory, const KeyEntry& entry) {
    std::set<KeyIdentity> keys = usableKeys(inventory);
    return keys.size() == 1 && keys.count(identityOf(entry)) == 1;
}

bool readKeyFile(const std::wstring& path, const std::wstring& user, bool inAdministratorsFile, bool ignored,
                 const KeyHistory& history, std::vector<KeyEntry>& keys, std::wstring& error) {
    std::string bytes;
    uint32_t code = readWholeFile(path, bytes);
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return true;
    if (code != 0) {
        error = L"Cannot read " + path + L": " + accessErrorText(code);
        return false;
    }
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    std::wstring text = utf8ToWide(bytes);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        KeyLine line = parseKeyLine(text.substr(start, end - start));
        start = end + 1;
        if (!line.valid) continue;
        KeyEntry entry;
        entry.user = user;
        entry.type = line.type;
        entry.blob = line.blob;
        entry.comment = line.comment;
        entry.options = line.options;
        entry.fingerprint = keyFingerprint(line.blob);
        entry.file = path;
        auto known = history.find(entry.fingerprint);
        entry.added = known == history.end() ? 0 : known->second;
        entry.inAdministratorsFile = inAdministratorsFile;
        entry.ignored = ignored;
        keys.push_back(entry);
    }
    return true;
}

KeyInventory collectKeyInventory(const SshPaths& paths, const std::vector<Account>& accounts) {
    KeyInventory inventory;
    inventory.loaded = true;
    inventory.accounts = accounts;
    inventory.configPath = paths.sshFolder + L"\\sshd_config";
    inventory.adminKeysPath = paths.sshFolder + L"\\administrators_authorized_keys";

    std::string config;
    uint32_t code = readWholeFile(inventory.configPath, config);
    inventory.configRead = code == 0;
    if (code != 0 && code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND)
        inventory.errors.push_back(L"Cannot read " + inventory.configPath + L": " + accessErrorText(code));
    if (inventory.configRead) {
        inventory.passwordAuthentication = readConfigFlag(config, "PasswordAuthentication", true);
        inventory.pubkeyAuthentication = readConfigFlag(config, "PubkeyAuthentication", true);
        inventory.adminsShareFile = adminsUseSharedKeyFile(config);
        inventory.passwordSwitch = readConfigSwitch(config, "PasswordAuthentication");
        inventory.pubkeySwitch = readConfigSwitch(config, "PubkeyAuthentication");
    }

    KeyHistory history = readKeyHistory(paths.keyHistoryPath);
    std::wstring error;
    if (!readKeyFile(inventory.adminKeysPath, L"", true, !inventory.adminsShareFile, history, inventory.keys, error))
        inventory.errors.push_back(error);
    for (const Account& account : accounts) {
        std::wstring profile = paths.profileFolderOf ? paths.profileFolderOf(account.name) : std::wstring();
        if (profile.empty()) continue;
        error.clear();
        bool ignored = account.administrator && inventory.adminsShareFile;
        if (!readKeyFile(profile + L"\\.ssh\\authorized_keys", account.name, false, ignored, history, inventory.keys,
                         error))
            inventory.errors.push_back(error);
    }
    return inventory;
}

KeyInventory readKeyInventory(const SigninSystem& system) {
    return collectKeyInventory(system.paths, system.accounts ? system.accounts() : std::vector<Account>());
}

KeyInventory readKeyInventory() { return readKeyInventory(systemSignin()); }

KeyHistory parseKeyHistory(const std::string& bytes) {
    KeyHistory history;
    std::wstring text = utf8ToWide(bytes);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = trimText(text.substr(start, end - start));
        start = end + 1;
        size_t tab = line.find(L'\t');
        if (tab == std::wstring::npos || line.size() < 7 || line.compare(0, 7, L"SHA256:") != 0) continue;
        history[line.substr(0, tab)] = parseIsoUtc(trimText(line.substr(tab + 1)));
    }
    return history;
}

KeyHistory readKeyHistory(const std::wstring& path, uint32_t& error) {
    std::string bytes;
    error = readWholeFile(path, bytes);
    if (error != 0) return {};
    return parseKeyHistory(bytes);
}

KeyHistory readKeyHistory(const std::wstring& path) {
    uint32_t error = 0;
    return readKeyHistory(path, error);
}

std::string keyHistoryText(const KeyHistory& history) {
    std::string text = std::string(kHistoryHeader) + "\r\n";
    for (const auto& [fingerprint, added] : history)
        text += wideToUtf8(fingerprint) + "\t" + wideToUtf8(isoUtcText(added)) + "\r\n";
    return text;
}

void writeKeyHistory(const std::wstring& path, const KeyHistory& history) { writeKeyHistory(path, history, nullptr); }

void writeKeyHistory(const std::wstring& path, const KeyHistory& history, const ReplaceCall& replace) {
    // The program's data folder must be its own before anything is written into it.
    if (!ensureDataFolder(parentFolder(path)).empty()) return;
    // Moved over the old file, not replaced in place: a keys.tsv planted while the folder was open
    // to users would otherwise keep its own permissions through every save.
    WriteOptions options;
    options.takeFolderPermissions = true;
    options.replace = replace;
    writeFileAtomic(path, keyHistoryText(history), options);
}

}  // namespace olvarin
