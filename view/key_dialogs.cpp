// The Keys tab's dialogs: import, generate, revoke, and the generated key pair.
#include "view/key_dialogs.h"

#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cwctype>

#include "app/system.h"
#include "app/text.h"
#include "signin/key_files.h"
#include "signin/key_generation.h"
#include "signin/key_line.h"
#include "view/dialogs.h"

namespace olvarin {

namespace {

constexpr size_t pathBuffer = 260;

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// A drive letter with a separator, or \\server\share\ (also \\?\ and \\.\ forms).
bool isFullPath(const std::wstring& path) {
    if (path.size() >= 3 && iswalpha(path[0]) && path[1] == L':' && isSeparator(path[2])) return true;
    if (path.size() < 2 || !isSeparator(path[0]) || !isSeparator(path[1])) return false;
    size_t serverEnd = 2;
    while (serverEnd < path.size() && !isSeparator(path[serverEnd])) ++serverEnd;
    if (serverEnd == 2 || serverEnd >= path.size()) return false;
    size_t shareEnd = serverEnd + 1;
    while (shareEnd < path.size() && !isSeparator(path[shareEnd])) ++shareEnd;
    return shareEnd > serverEnd + 1 && shareEnd < path.size();
}

std::wstring computerName() {
    wchar_t name[16] = {};
    DWORD size = 16;
    return GetComputerNameW(name, &size) ? std::wstring(name, size) : std::wstring();
}

std::wstring documentsFolder() {
    PWSTR folder = nullptr;
    std::wstring path;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &folder)) && folder) path = folder;
    CoTaskMemFree(folder);
    return path;
}

bool pathExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The "Sign in as" drop-down of the key dialogs, and the account each of its labels stands for.
struct SignInChoices {
    std::vector<std::wstring> names;
    std::vector<std::wstring> labels;
    std::vector<int32_t> icons;
    std::wstring preselected;

    explicit SignInChoices(const View::Impl& view) { names = view.accountChoices(labels, preselected, icons); }
    FormField field() const {
        return {.label = L"Sign in as", .initialValue = preselected, .options = labels, .optionIcons = icons};
    }
    // Empty when the label is not offered.
    std::wstring nameFor(const std::wstring& label) const {
        const auto found = std::find(labels.begin(), labels.end(), label);
        return found == labels.end() ? std::wstring() : names[found - labels.begin()];
    }
};

}  // namespace

KeyFileShell systemKeyFileShell() {
    KeyFileShell shell;
    shell.saveFileName = [](OPENFILENAMEW& request) { return GetSaveFileNameW(&request) != FALSE; };
    shell.open = [](const std::wstring& program, const std::wstring& parameters) {
        // As for links: the shell may need a single-threaded apartment on this thread, kept for its life.
        static thread_local const HRESULT com =
            CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        (void)com;
        ShellExecuteW(nullptr, L"open", program.c_str(), parameters.c_str(), nullptr, SW_SHOWNORMAL);
    };
    return shell;
}

std::wstring defaultPrivateKeyPath(const std::wstring& keyName) {
    return defaultPrivateKeyPath(keyName, documentsFolder(), computerName());
}

std::wstring defaultPrivateKeyPath(const std::wstring& keyName, const std::wstring& documents,
                                   const std::wstring& computer) {
    std::wstring base = keyName + L"-" + computer;
    std::replace(base.begin(), base.end(), L' ', L'-');
    if (documents.empty()) return base + L".key";
    const std::wstring stem = documents + L"\\" + base;
    std::wstring candidate = stem + L".key";
    for (int n = 2; n <= 99 && pathExists(candidate); ++n) candidate = stem + L"-" + std::to_wstring(n) + L".key";
    return candidate;
}

std::wstring privateKeyPathFormProblem(const std::wstring& path) {
    const size_t last = path.find_last_of(L"\\/");
    if (last == std::wstring::npos || last + 1 == path.size() || !isFullPath(path))
        return L"Enter the full path of the private key file, e.g. C:\\Users\\you\\Documents\\server.key";
    // Windows drops a final dot or blank and reads a device name as the device: the key would be
    // saved under a name that ssh -i and Explorer cannot reach.
    const std::wstring name = path.substr(last + 1);
    if (endsInDotOrBlank(name))
        return L"The file name cannot end with a dot or a space: Windows drops them.";
    if (isDeviceName(name))
        return L"The file name is a Windows device name, like NUL or COM1.";
    return {};
}

std::wstring validatePrivateKeyPath(const std::wstring& path) {
    if (std::wstring problem = privateKeyPathFormProblem(path); !problem.empty()) return problem;
    std::wstring folder = path.substr(0, path.find_last_of(L"\\/"));
    if (folder.size() == 2 && folder[1] == L':') folder += L'\\';
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return L"The folder " + folder + L" does not exist.";
    if (pathExists(path)) return L"A file with this name already exists. Choose another name.";
    return {};
}

std::wstring browseForPrivateKey(HWND owner, const std::wstring& text) {
    return browseForPrivateKey(owner, text, systemKeyFileShell().saveFileName);
}

std::wstring browseForPrivateKey(HWND owner, const std::wstring& text,
                                 const std::function<bool(OPENFILENAMEW& request)>& saveFileName) {
    const size_t last = text.find_last_of(L"\\/");
    const std::wstring folder = last == std::wstring::npos ? std::wstring() : text.substr(0, last);
    const std::wstring file = last == std::wstring::npos ? text : text.substr(last + 1);
    wchar_t buffer[pathBuffer] = {};
    file.copy(buffer, std::min(file.size(), pathBuffer - 1));
    OPENFILENAMEW request{};
    request.lStructSize = sizeof(request);
    request.hwndOwner = owner;
    request.lpstrFilter = L"Private key (*.key)\0*.key\0All files (*.*)\0*.*\0";
    request.lpstrFile = buffer;
    request.nMaxFile = static_cast<DWORD>(pathBuffer);
    request.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    request.lpstrTitle = L"Save the private key";
    request.lpstrDefExt = L"key";
    request.Flags = OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    if (!saveFileName(request)) return {};
    buffer[pathBuffer - 1] = 0;
    return buffer;
}

void showInFolder(const std::wstring& path) { showInFolder(path, systemKeyFileShell().open); }

void showInFolder(const std::wstring& path,
                  const std::function<void(const std::wstring& program, const std::wstring& parameters)>& open) {
    // A quote cannot be part of a Windows path; one here could only end the argument early.
    if (path.empty() || path.find(L'"') != std::wstring::npos) return;
    const std::wstring explorer = windowsPath(L"explorer.exe");
    if (explorer.empty()) return;
    open(explorer, L"/select,\"" + path + L"\"");
}

void View::Impl::importPublicKeyDialog() {
    if (!keys.loaded || busy) return;
    const SignInChoices choices(*this);
    if (choices.names.empty()) {
        setStatus(L"There is no enabled local account to import a key for.");
        return;
    }
    FormSpec spec{.title = L"Import public key",
                  .message = L"Paste the public key someone sent you: one line from their .pub file, starting with "
                             L"ssh-ed25519 or ssh-rsa. They can then sign in as the account below without a password.",
                  .okLabel = L"Import",
                  .width = 480,
                  .messageLines = 3,
                  .iconId = IconDownload,
                  .okIcon = IconDownload};
    spec.fields = {
        choices.field(),
        {.label = L"Public key",
         .placeholder = L"ssh-ed25519 AAAA\u2026 name",
         .required = true,
         .monospace = true,
         .maxLength = 16384,
         .validator = publicKeyProblem,
         .leadingIcon = IconKey},
        {.label = L"Name (optional)",
         .placeholder = L"replaces the name in the key, e.g. alice-laptop",
         .maxLength = 40,
         .validator = keyNameProblem,
         .leadingIcon = IconTag},
    };
    FormResult result;
    if (!runViewDialog(*this, spec, result) || !result.accepted) return;
    const std::wstring name = choices.nameFor(result.values[0]);
    if (name.empty()) return;
    Request request;
    request.kind = RequestKind::ImportPublicKey;
    request.name = name;
    request.keyText = result.values[1];
    request.label = result.values[2];
    requestSink(request);
}

void View::Impl::generateKeyPairDialog() {
    if (!keys.loaded || busy) return;
    const SignInChoices choices(*this);
    if (choices.names.empty()) {
        setStatus(L"There is no enabled local account to generate a key pair for.");
        return;
    }
    FormSpec spec{.title = L"Generate key pair",
                  .message = L"The public key is installed on this PC. You keep the private key file; whoever has it "
                             L"signs in as the account below without a password.",
                  .okLabel = L"Generate",
                  .width = 460,
                  .messageLines = 2,
                  .iconId = IconKey,
                  .okIcon = IconKey};
    const std::wstring keyName = L"automation-agent";
    const KeyFileShell shell = keyFileShell;
    spec.fields = {
        choices.field(),
        {.label = L"Key name",
         .placeholder = L"e.g. automation-agent",
         .required = true,
         .initialValue = keyName,
         .maxLength = 40,
         .validator = keyNameProblem,
         .leadingIcon = IconTag},
        {.label = L"Key type",
         .options = {L"Ed25519 (recommended)", L"RSA 4096"},
         .optionIcons = {IconKey, IconKey}},
        {.label = L"Save private key to",
         .required = true,
         .initialValue = defaultPrivateKeyPath(keyName),
         .maxLength = 259,
         // A share that does not answer holds the window for its time-out: the folder is asked
         // for once, at OK, not on every keystroke.
         .validator = privateKeyPathFormProblem,
         .acceptCheck = validatePrivateKeyPath,
         .buttonLabel = L"Browse\u2026",
         .buttonAction = [shell](HWND owner, const std::wstring& text) {
             return browseForPrivateKey(owner, text, shell.saveFileName);
         },
         .buttonIcon = IconFolder,
         .leadingIcon = IconFolder},
    };
    FormResult result;
    if (!runViewDialog(*this, spec, result) || !result.accepted) return;
    const std::wstring name = choices.nameFor(result.values[0]);
    if (name.empty()) return;
    Request request;
    request.kind = RequestKind::GenerateKeyPair;
    request.name = name;
    request.label = result.values[1];
    request.keyText = result.values[2].rfind(L"RSA", 0) == 0 ? L"rsa" : L"";
    request.path = result.values[3];
    requestSink(request);
}

std::wstring View::Impl::keyDisplayName(const KeyEntry& key) const {
    return key.comment.empty() ? L"this key" : L"\u201C" + displayText(key.comment) + L"\u201D";
}

std::wstring View::Impl::keyListName(const KeyEntry& key) const {
    return key.comment.empty() ? L"(no name)" : displayText(key.comment);
}

std::wstring View::Impl::keyOwnerText(const KeyEntry& key) const {
    return key.inAdministratorsFile ? L"Every administrator" : key.user;
}

void View::Impl::revokeKeyDialog(const KeyEntry& key) {
    if (busy) return;
    const KeyEntry target = key;
    FormResult result;
    if (isLastUsableKey(target)) {
        const FormSpec refusal{.title = L"This is the last key",
                               .message = L"Password authentication is off, so without this key no one could sign "
                                          L"in. Turn password authentication on first, then revoke the key.",
                               .cancelLabel = L"Close",
                               .width = 420,
                               .messageLines = 2,
                               .iconId = IconWarning};
        runViewDialog(*this, refusal, result);
        return;
    }
    const FormSpec confirm{.title = L"Revoke " + keyDisplayName(target) + L"?",
                           .message = keyOwnerText(target) +
                                      L" can no longer sign in with this key: whoever uses it is refused from the next "
                                      L"sign-in. Sessions already open stay until they end; disconnect them on "
                                      L"Overview.",
                           .okLabel = L"Revoke",
                           .width = 420,
                           .messageLines = 3,
                           .iconId = IconTrash,
                           .okIcon = IconTrash,
                           .danger = true};
    if (!runViewDialog(*this, confirm, result) || !result.accepted) return;
    Request request;
    request.kind = RequestKind::RevokeKey;
    request.key = target;
    requestSink(request);
}

void View::Impl::showCreatedKey(const CreatedKey& key) {
    const CreatedKey created = key;
    const AddressEntry address = preferredAddress();
    const std::wstring command = sshCommandForKey(created.privateKeyPath, created.user, address.address, address.port);
    const std::wstring keyName = displayText(parseKeyLine(created.publicKey).comment);
    FormSpec spec{.title = L"Key pair created",
                  .message = (keyName.empty() ? L"The key" : keyName) + L" can now sign in as " + created.user +
                             (created.administrator ? L" (administrator)" : L"") +
                             L". Revoke the key on SSH \u203A Keys to remove access.",
                  .okLabel = L"Copy command",
                  .cancelLabel = L"Close",
                  .width = 540,
                  .messageLines = 2,
                  .iconId = IconCheck,
                  .showIcon = true,
                  .okIcon = IconCopy,
                  .infoLabel = L"Fingerprint",
                  .infoValue = created.fingerprint,
                  .warning = L"Keep the private key file private. On another PC, lock it so only you can read it: "
                             L"icacls <file> /inheritance:r /grant:r \"%USERNAME%:R\" on Windows, chmod 600 <file> "
                             L"on Linux or macOS."};
    const KeyFileShell shell = keyFileShell;
    spec.fields = {
        {.label = L"Connection command",
         .initialValue = command,
         .readOnly = true,
         .monospace = true,
         .maxLength = 2048,
         .buttonLabel = L"Copy",
         .buttonAction = [this](HWND, const std::wstring& text) {
             copyToClipboard(text);
             return std::wstring();
         },
         .buttonIcon = IconCopy,
         .leadingIcon = IconTerminal},
        {.label = L"Private key file",
         .initialValue = created.privateKeyPath,
         .readOnly = true,
         .maxLength = 2048,
         .buttonLabel = L"Show in folder",
         .buttonAction = [shell](HWND, const std::wstring& text) {
             showInFolder(text, shell.open);
             return std::wstring();
         },
         .buttonIcon = IconFolder,
         .leadingIcon = IconKey},
    };
    FormResult result;
    if (!runViewDialog(*this, spec, result) || !result.accepted) return;
    copyToClipboard(command);
}

}  // namespace olvarin
