#include "signin/key_line.h"

#include <windows.h>
#include <wincrypt.h>

#include <cwctype>

#include "app/handles.h"
#include "app/sha256.h"
#include "app/system.h"
#include "signin/key_options.h"

namespace olvarin {

namespace {

const wchar_t* const kTypePrefixes[] = {L"ssh-", L"ecdsa-sha2-", L"sk-ssh-", L"sk-ecdsa-"};

bool hasTypePrefix(const std::wstring& token) {
    for (const wchar_t* prefix : kTypePrefixes)
        if (token.compare(0, wcslen(prefix), prefix) == 0) return true;
    return false;
}

bool isBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// A control character could end the line in the file (CR, LF) or hide in it; tabs separate fields.
bool isControl(wchar_t c) { return (c < 0x20 && c != L'\t') || (c >= 0x7F && c <= 0x9F); }

uint32_t readLength(const std::string& bytes, size_t at) {
    auto b = [&](size_t i) { return (uint32_t)(unsigned char)bytes[at + i]; };
    return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}


bool sha256(const std::string& bytes, unsigned char (&digest)[32]) {
    Sha256 hash;
    return hash.add(bytes.data(), bytes.size()) && hash.finish(digest);
}

}  // namespace

std::wstring nextToken(const std::wstring& text, size_t& position) {
    while (position < text.size() && isBlank(text[position])) ++position;
    size_t start = position;
    bool quoted = false;
    for (; position < text.size(); ++position) {
        wchar_t c = text[position];
        if (c == L'"') {
            if (position == start || text[position - 1] != L'\\') quoted = !quoted;
        } else if (!quoted && isBlank(c)) {
            break;
        }
    }
    return text.substr(start, position - start);
}

KeyLine parseKeyLine(const std::wstring& line) {
    KeyLine key;
    std::wstring text = trimText(line);
    if (text.empty() || text[0] == L'#') return key;
    size_t position = 0;
    std::wstring token = nextToken(text, position);
    if (!hasTypePrefix(token)) {
        key.options = token;
        token = nextToken(text, position);
    }
    if (!hasTypePrefix(token)) return key;
    key.type = token;
    key.blob = nextToken(text, position);
    key.comment = trimText(text.substr(position));
    key.valid = !key.blob.empty() && blobMatchesType(key.type, base64Decode(key.blob));
    return key;
}

bool blobMatchesType(const std::wstring& type, const std::string& bytes) {
    if (bytes.size() < 4) return false;
    uint32_t length = readLength(bytes, 0);
    if (length < 1 || length > 64 || length > bytes.size() - 4) return false;
    if (utf8ToWide(bytes.substr(4, length)) != type) return false;
    size_t at = 4 + length;
    if (type.find(L"-cert-") != std::wstring::npos) return at < bytes.size();
    size_t strings = 0;
    uint32_t lastLength = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < 4) return false;
        lastLength = readLength(bytes, at);
        if (lastLength > bytes.size() - at - 4) return false;
        at += 4 + (size_t)lastLength;
        ++strings;
    }
    if (type == L"ssh-ed25519") return strings == 1 && lastLength == 32;
    return strings >= 1;
}

std::wstring keyFingerprint(const std::wstring& blob) {
    std::string bytes = base64Decode(blob);
    if (bytes.empty()) return {};
    unsigned char digest[32];
    if (!sha256(bytes, digest)) return {};
    std::wstring text = base64Encode(std::string(reinterpret_cast<const char*>(digest), sizeof(digest)));
    while (!text.empty() && (text.back() == L'=' || text.back() == L'\r' || text.back() == L'\n')) text.pop_back();
    if (text.empty()) return {};
    return L"SHA256:" + text;
}

std::wstring keyLineText(const KeyLine& key, const std::wstring& name) {
    std::wstring blob = base64Encode(base64Decode(key.blob));
    if (blob.empty()) return {};
    std::wstring line;
    if (!key.options.empty()) line += key.options + L" ";
    line += key.type + L" " + blob;
    if (!name.empty()) line += L" " + name;
    return line;
}

std::wstring keyNameProblem(const std::wstring& name) {
    if (trimText(name).empty()) return L"Enter a name for the key.";
    if (name.size() > 40) return L"Key names have at most 40 characters.";
    for (wchar_t c : name)
        if (!iswalnum(c) && c != L' ' && c != L'-' && c != L'_' && c != L'.' && c != L'@')
            return L"Key names use letters, digits, spaces and - _ . @";
    return {};
}

std::wstring publicKeyProblem(const std::wstring& pasted) {
    std::wstring text = trimText(pasted);
    if (text.empty()) return L"Paste a public key.";
    if (text.find(L"PRIVATE KEY") != std::wstring::npos)
        return L"This is a private key \u2013 never share it. Paste the public key instead: the line in the .pub "
               L"file.";
    if (text.find(L"BEGIN SSH2 PUBLIC KEY") != std::wstring::npos)
        return L"This is a PuTTY public key. Convert it with ssh-keygen -i -f <file> and paste the line it prints.";
    // One pasted key must stay one line of the file.
    if (text.find_first_of(L"\r\n") != std::wstring::npos)
        return L"The key must be one line. Copy the whole line from the .pub file, without line breaks.";
    for (wchar_t c : text)
        if (isControl(c)) return L"The key contains a control character. Copy the whole line from the .pub file.";
    KeyLine key = parseKeyLine(text);
    if (key.valid && key.type == L"ssh-dss") return L"DSA keys are no longer accepted by OpenSSH. Use an ed25519 key.";
    // A line sshd skips must not be reported as a key that can sign in.
    if (key.valid) return keyOptionsProblem(key.options, nowFileTime());
    if (key.type.empty())
        return L"Not a public key. It is one line that starts with ssh-ed25519, ssh-rsa or ecdsa-sha2-\u2026";
    return L"The key is damaged or cut off. Copy the whole line from the .pub file.";
}

std::string base64Decode(const std::wstring& text) {
    if (text.empty()) return {};
    DWORD size = 0;
    if (!CryptStringToBinaryW(text.data(), (DWORD)text.size(), CRYPT_STRING_BASE64, nullptr, &size, nullptr,
                              nullptr) ||
        size == 0)
        return {};
    std::string bytes(size, '\0');
    if (!CryptStringToBinaryW(text.data(), (DWORD)text.size(), CRYPT_STRING_BASE64,
                              reinterpret_cast<BYTE*>(bytes.data()), &size, nullptr, nullptr) ||
        size == 0)
        return {};
    bytes.resize(size);
    return bytes;
}

std::wstring base64Encode(const std::string& bytes) {
    if (bytes.empty()) return {};
    DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    DWORD size = 0;
    if (!CryptBinaryToStringW(reinterpret_cast<const BYTE*>(bytes.data()), (DWORD)bytes.size(), flags, nullptr,
                              &size) ||
        size == 0)
        return {};
    std::wstring text(size, L'\0');
    if (!CryptBinaryToStringW(reinterpret_cast<const BYTE*>(bytes.data()), (DWORD)bytes.size(), flags, text.data(),
                              &size))
        return {};
    text.resize(size);  // without the terminating null
    return text;
}

}  // namespace olvarin
