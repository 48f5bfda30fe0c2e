// New SSH key pairs made with OpenSSH's ssh-keygen: the public half installed for the account, the
// private key saved where the user chose, readable only by that user and the administrators.
#pragma once

#include <cstdint>
#include <string>

#include "app/common.h"
#include "signin/signin_system.h"

namespace olvarin {

struct CreatedKey {
    std::wstring user;
    std::wstring privateKeyPath;
    std::wstring publicKey;
    std::wstring fingerprint;
    bool administrator = false;
};

Result createKeyPair(const std::wstring& user, const std::wstring& name, const std::wstring& savePath,
                     CreatedKey& created, const LogCallback& log, bool rsa);
Result createKeyPair(const std::wstring& user, const std::wstring& name, const std::wstring& savePath,
                     CreatedKey& created, const LogCallback& log, bool rsa, const SigninSystem& system);

// ssh -i "key" [-p port ]-o BatchMode=yes -o StrictHostKeyChecking=accept-new user@host
std::wstring sshCommandForKey(const std::wstring& keyPath, const std::wstring& user, const std::wstring& host,
                              uint16_t port);

// A tool's output on one line, blanks condensed, cut at maxChars with "…".
std::wstring cleanToolOutput(std::wstring text, unsigned maxChars);
// The sentence after the text, with ". " between them when the text does not end with a full stop.
std::wstring appendSentence(const std::wstring& text, const std::wstring& sentence);

// ssh-keygen.exe beside the sshd the service starts, else the one that ships with Windows; or "".
std::wstring findSshKeygen();
std::wstring findSshKeygen(const std::wstring& sshdProgram);
std::wstring currentUserSid();
void removeKeygenFiles(const std::wstring& keyFile, const std::wstring& outputFile, const std::wstring& folder);

}  // namespace olvarin
