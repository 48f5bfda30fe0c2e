#include "signin/key_generation.h"

#include <windows.h>

#include "app/data_folder.h"
#include "app/handles.h"
#include "app/system.h"
#include "app/text.h"
#include "server/diagnosis.h"
#include "signin/authorized_keys.h"
#include "signin/key_files.h"
#include "signin/key_line.h"

namespace olvarin {

namespace {

std::wstring quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

// Whether an entry of that path's name stands in the held folder.
uint32_t nameTaken(const HeldFolder& folder, const std::wstring& path, bool& taken) {
    UniqueFile entry;
    uint32_t error = folder.open(leafName(path), FILE_READ_ATTRIBUTES, entry);
    taken = error == 0;
    return error == ERROR_FILE_NOT_FOUND ? 0 : error;
}

std::wstring keyFileTakenText(const std::wstring& savePath, bool privateTaken, bool publicTaken) {
    std::wstring which = privateTaken && publicTaken ? savePath + L" and " + savePath + L".pub already exist"
                         : privateTaken              ? savePath + L" already exists"
                                                     : savePath + L".pub already exists";
    return L"Cannot save the key: " + which + L". Choose another name.";
}

}  // namespace

std::wstring currentUserSid() {
    UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return {};
    alignas(8) BYTE buffer[84] = {};
    DWORD size = 0;
    if (!GetTokenInformation(token.get(), TokenUser, buffer, sizeof(buffer), &size)) return {};
    return sidToString(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
}

std::wstring findSshKeygen(const std::wstring& sshdProgram) {
    if (!sshdProgram.empty()) {
        std::wstring beside = parentFolder(sshdProgram) + L"\\ssh-keygen.exe";
        if (fileExists(beside)) return beside;
    }
    std::wstring shipped = systemPath(L"OpenSSH\\ssh-keygen.exe");
    if (fileExists(shipped)) return shipped;
    return {};
}

std::wstring findSshKeygen() { return findSshKeygen(sshdProgramPath()); }

void removeKeygenFiles(const std::wstring& keyFile, const std::wstring& outputFile, const std::wstring& folder) {
    DeleteFileW(keyFile.c_str());
    DeleteFileW((keyFile + L".pub").c_str());
    deleteToolOutput(outputFile);
    RemoveDirectoryW(folder.c_str());
}

std::wstring cleanToolOutput(std::wstring text, unsigned maxChars) {
    for (wchar_t& c : text)
        if (c == L'\r' || c == L'\n' || c == L'\t') c = L' ';
    text = trimText(text);
    std::wstring single;
    for (wchar_t c : text)
        if (!(c == L' ' && !single.empty() && single.back() == L' ')) single += c;
    if (single.size() > maxChars) single = single.substr(0, cutLength(single, maxChars)) + L"\u2026";
    return single;
}

std::wstring appendSentence(const std::wstring& text, const std::wstring& sentence) {
    if (text.empty()) return sentence;
    return text + (text.back() == L'.' ? L" " : L". ") + sentence;
}

std::wstring sshCommandForKey(const std::wstring& keyPath, const std::wstring& user, const std::wstring& host,
                              uint16_t port) {
    std::wstring target = user + L"@" + host;
    if (target.find(L' ') != std::wstring::npos) target = quoted(target);
    std::wstring portPart = port != 0 && port != 22 ? L"-p " + std::to_wstring(port) + L" " : L"";
    return L"ssh -i " + quoted(keyPath) + L" " + portPart + L"-o BatchMode=yes -o StrictHostKeyChecking=accept-new " +
           target;
}

Result createKeyPair(const std::wstring& user, const std::wstring& name, const std::wstring& savePath,
                     CreatedKey& created, const LogCallback& log, bool rsa, const SigninSystem& system) {
    std::wstring problem = keyNameProblem(name);
    if (!problem.empty()) return {false, problem};
    std::optional<Account> account = findAccount(system.accounts(), user);
    if (!account) return {false, L"There is no local account named " + user + L"."};
    if (account->disabled)
        return {false, account->name + L" is disabled, so it cannot sign in. Enable it on SSH \u203A Users first."};

    bool adminsShareFile = adminsShareFileOf(system.paths);
    std::wstring error;
    if (authorizedKeysPath(system.paths, *account, adminsShareFile, error).empty()) return {false, error};

    std::wstring keygen = findSshKeygen(system.sshdProgram ? system.sshdProgram() : std::wstring());
    if (keygen.empty())
        return {false, L"ssh-keygen.exe was not found. Install \u201COpenSSH Client\u201D in Settings \u2192 System "
                       L"\u2192 Optional features, then try again."};

    // Only SYSTEM and Administrators can reach the working folder: no program of the user can swap
    // the public key before it is read and installed.
    WorkFolder work(system.workFolderBase, L"key-");
    if (!work.error().empty()) return {false, work.error()};
    const std::wstring& folder = work.path();
    std::wstring keyFile = folder + (rsa ? L"\\id_rsa" : L"\\id_ed25519");
    std::wstring outputFile = folder + L"\\output.txt";
    if (quotedPath(keygen).empty() || quotedPath(keyFile).empty())
        return {false, L"Cannot run " + keygen + L": its path cannot be passed on a command line."};

    std::wstring command = quotedPath(keygen) + L" -q " + (rsa ? L"-t rsa -b 4096" : L"-t ed25519") + L" -N " +
                           quoted(L"") + L" -C " + quoted(name) + L" -f " + quotedPath(keyFile);
    int exitCode = runHidden(command, outputFile, 30, TickCallback(), folder);
    if (exitCode != 0 || !fileExists(keyFile) || !fileExists(keyFile + L".pub")) {
        std::wstring output = cleanToolOutput(oemToWide(readFileBytes(outputFile)), 400);
        removeKeygenFiles(keyFile, outputFile, folder);
        return {false, L"ssh-keygen could not create the key (exit " + std::to_wstring(exitCode) + L")" +
                           (output.empty() ? L"." : L": " + output)};
    }
    std::string publicBytes = readFileBytes(keyFile + L".pub");
    std::wstring publicKey = trimText(utf8ToWide(publicBytes));

    // Both halves are written into the save folder, held until they are in place, with their
    // permissions from creation on: whole and protected, or not at all. Neither replaces a file:
    // a name taken now, or taken while the key is written, stops the save.
    HeldFolder saveFolder(system.saveFolderFinalPath);
    UniqueFile savedPrivate, savedPublic;
    WriteOptions options;
    options.setAcl = true;
    options.sid = currentUserSid();
    options.setOwner = true;
    options.folder = &saveFolder;
    options.keepExisting = true;
    std::string privateKey;
    bool privateTaken = false, publicTaken = false, publicStep = false;
    uint32_t code = saveFolder.hold(parentFolder(savePath));
    if (code == 0) code = nameTaken(saveFolder, savePath, privateTaken);
    if (code == 0) code = nameTaken(saveFolder, savePath + L".pub", publicTaken);
    if (code == 0 && !privateTaken && !publicTaken) code = readWholeFile(keyFile, privateKey);
    if (code == 0 && !privateTaken && !publicTaken) {
        options.created = &savedPrivate;
        code = options.sid.empty() ? ERROR_INVALID_SID : writeFileAtomic(savePath, privateKey, options);
        if (code == ERROR_FILE_EXISTS) privateTaken = true;
    }
    SecureZeroMemory(privateKey.data(), privateKey.size());
    if (code == 0 && !privateTaken && !publicTaken) {
        publicStep = true;
        options.created = &savedPublic;
        code = writeFileAtomic(savePath + L".pub", publicBytes, options);
        if (code == ERROR_FILE_EXISTS) publicTaken = true;
    }
    removeKeygenFiles(keyFile, outputFile, folder);
    if (code != 0 || privateTaken || publicTaken) {
        // Only what this run wrote goes, through the handles it wrote them with.
        deleteByHandle(savedPrivate);
        deleteByHandle(savedPublic);
        if (privateTaken || publicTaken) return {false, keyFileTakenText(savePath, privateTaken, publicTaken)};
        if (publicStep)
            return {false, L"Cannot save the public key as " + savePath + L".pub: " + accessErrorText(code)};
        return {false, L"Cannot save the key as " + savePath + L": " + accessErrorText(code)};
    }

    Result added = addPublicKey(system.paths, *account, adminsShareFile, publicKey, L"");
    if (!added.ok) {
        // The key is not installed (its file is written whole with its permissions or not at all),
        // so the pair is of no use.
        deleteByHandle(savedPrivate);
        deleteByHandle(savedPublic);
        return added;
    }
    savedPrivate.reset();
    savedPublic.reset();

    created.user = account->name;
    created.administrator = account->administrator;
    created.privateKeyPath = savePath;
    created.publicKey = publicKey;
    created.fingerprint = keyFingerprint(parseKeyLine(publicKey).blob);
    if (log)
        log(L"Key \u201C" + name + L"\u201D (" + created.fingerprint + L") created for " + account->name +
            L"; private key saved as " + savePath + L".");
    return {true, L"Key \u201C" + name + L"\u201D created for " + account->name + L". The private key is in " +
                      savePath + L"."};
}

Result createKeyPair(const std::wstring& user, const std::wstring& name, const std::wstring& savePath,
                     CreatedKey& created, const LogCallback& log, bool rsa) {
    return createKeyPair(user, name, savePath, created, log, rsa, systemSignin());
}

}  // namespace olvarin
