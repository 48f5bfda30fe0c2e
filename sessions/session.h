// One SSH connection as every part of the program sees it (live, followed through sshd's
// messages, or remembered in the history), and the key that names a connection in all three.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace olvarin {

enum class SessionStatus : int32_t {
    active = 0,  // open, or last seen open
    ended = 1,   // an authenticated connection (or one seen only in the TCP table) that is over
    failed = 2,  // never authenticated: still signing in after a refusal, or ended that way
};

struct Session {
    std::wstring user;     // as sshd reported it; empty when unknown
    std::wstring address;  // the client's address as printed by sshd or the system
    uint16_t port = 0;     // the client's port
    std::wstring method;   // sshd's method word, cut before its first "/"
    int64_t started = 0;   // FILETIME UTC, 0 = unknown
    int64_t ended = 0;     // FILETIME UTC, 0 = open or unknown
    SessionStatus result = SessionStatus::active;
    int32_t failures = 0;
    bool invalidUser = false;
    bool signingIn = false;  // not authenticated (yet); always false in the history
    std::wstring localAddress;
    uint16_t localPort = 0;
    bool ipv6 = false;
    bool hasTraffic = false;
    uint64_t bytesReceived = 0;
    uint64_t bytesSent = 0;
    double receivedRate = 0;
    double sentRate = 0;
};

// canonicalAddress(address) + "|" + port, such as "192.0.2.10|2222".
std::wstring connectionKey(std::wstring_view address, uint16_t port);
// canonicalAddress(address) without a copy when the address is canonical already, as it mostly is;
// otherwise the result lives in scratch.
std::wstring_view canonicalView(std::wstring_view address, std::wstring& scratch);

// An address as sshd prints it: 1 to 64 letters, digits, ".", ":", "%", "_" or "-", with at least one
// digit and at least one "." or ":".
bool isAddressToken(std::wstring_view text);
// Up to six decimal digits from position, 1..65535; whatever follows them is ignored.
bool parsePortAt(std::wstring_view text, size_t position, uint16_t& port);
// As parsePortAt; also tells where the digits end.
bool parsePortAt(std::wstring_view text, size_t position, uint16_t& port, size_t& end);

// Splits at every separator; empty fields are kept.
std::vector<std::wstring> splitText(const std::wstring& text, wchar_t separator);

// UTF-8 (malformed sequences become U+FFFD); the OEM code page only when that gives nothing.
std::wstring decodeUtf8OrOem(std::string_view bytes);

}  // namespace olvarin
