// The text layer of SSH public keys: one authorized_keys or .pub line, its check, its fingerprint,
// the line written for it, and the checks of what a user types as a key name or pastes as a key.
#pragma once

#include <string>

#include "app/text.h"

namespace olvarin {

struct KeyLine {
    std::wstring options;  // as written, quotes kept; empty when none
    std::wstring type;     // such as "ssh-ed25519"
    std::wstring blob;     // Base64 as written
    std::wstring comment;  // the rest of the line, trimmed: the key's name
    bool valid = false;
};

KeyLine parseKeyLine(const std::wstring& line);
// The next blank- or tab-separated token from position; double-quoted stretches stay whole.
std::wstring nextToken(const std::wstring& text, size_t& position);
// Whether the decoded blob is a well-formed SSH public key naming that type.
bool blobMatchesType(const std::wstring& type, const std::string& bytes);
// "SHA256:" and the unpadded Base64 of the digest of the decoded blob; empty when it does not decode.
std::wstring keyFingerprint(const std::wstring& blob);
// [options ] type blob[ name], without a line end. The blob is written from its decoded bytes, so
// nothing but Base64 reaches the file; empty when the blob does not decode.
std::wstring keyLineText(const KeyLine& key, const std::wstring& name);

std::wstring keyNameProblem(const std::wstring& name);
std::wstring publicKeyProblem(const std::wstring& text);

std::string base64Decode(const std::wstring& text);
std::wstring base64Encode(const std::string& bytes);

}  // namespace olvarin
