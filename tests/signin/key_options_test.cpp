#include "signin/key_options.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "app/system.h"
#include "app/text.h"
#include "support/paths.h"

namespace olvarin {
namespace {

const int64_t kNow = parseIsoUtc(L"2030-06-15T12:00:00Z");

std::wstring unknown(const std::wstring& name) {
    return L"sshd does not know the key option \u201C" + name +
           L"\u201D, so it would not use this key. Remove the option or correct its spelling.";
}
std::wstring badValue(const std::wstring& name, const std::wstring& form) {
    return L"The key option \u201C" + name + L"\u201D needs " + form + L", so sshd would not use this key.";
}
std::wstring quotes(const std::wstring& name) {
    return L"The value of the key option \u201C" + name + L"\u201D must stand in double quotes: " + name +
           L"=\"\u2026\".";
}
std::wstring twice(const std::wstring& name) {
    return L"The key option \u201C" + name + L"\u201D may appear only once, so sshd would not use this key.";
}
const std::wstring kExpiryForm =
    L"a time as YYYYMMDD, YYYYMMDDHHMM or YYYYMMDDHHMMSS, local or followed by Z for UTC";
const std::wstring kPermitOpenForm = L"host:port, where port is a number from 1 to 65535 or *";
const std::wstring kPermitListenForm = L"[host:]port, where port is a number from 1 to 65535 or *";
const std::wstring kEnvironmentForm = L"NAME=value, where NAME has only letters, digits and _";
const std::wstring kExpired =
    L"The key option \u201Cexpiry-time\u201D names a time that has passed, so sshd would not use this key.";

TEST(KeyOptions, WhatSshdTakes) {
    const wchar_t* const accepted[] = {
        L"",
        L"restrict",
        L"RESTRICT,PTY",
        L"no-pty,no-port-forwarding,no-agent-forwarding,no-X11-forwarding,no-user-rc",
        L"agent-forwarding,port-forwarding,pty,user-rc,X11-forwarding,x11-FORWARDING",
        L"no-touch-required,verify-required,touch-required,no-verify-required",
        // sshd passes over empty options and a comma before the key type.
        L"pty,,no-pty",
        L",pty",
        L"pty,",
        L"command=\"\"",
        L"command=\"echo \\\"hi\\\" there, and more\",no-pty",
        L"COMMAND=\"x\"",
        L"from=\"10.0.0.0/8,!10.1.2.3,*.example.net\"",
        L"environment=\"PATH_2=x=y\",environment=\"A=\"",
        L"expiry-time=\"20991231\"",
        L"expiry-time=\"20991231235959Z\",expiry-time=\"209912312359utc\"",
        L"permitopen=\"db.example.net:5432\",permitopen=\"[::1]:*\",permitopen=\":22\",permitopen=\"host/022\"",
        L"permitlisten=\"8080\",permitlisten=\"localhost:*\",permitlisten=\"[::1]:65535\"",
        L"tunnel=\"any\",tunnel=\"ANY\",tunnel=\"0\",tunnel=\"2147483645\"",
        L"cert-authority,principals=\"alice,bob\"",
    };
    for (const wchar_t* options : accepted) EXPECT_EQ(keyOptionsProblem(options, kNow), L"") << wideToUtf8(options);
}

TEST(KeyOptions, WhatSshdRefusesIsNamed) {
    struct {
        std::wstring options, problem;
    } cases[] = {
        {L"bogus", unknown(L"bogus")},
        {L"no-restrict", unknown(L"no-restrict")},
        {L"no-cert-authority", unknown(L"no-cert-authority")},
        {L"ptyx", unknown(L"ptyx")},
        {L"no-pty-please", unknown(L"no-pty-please")},
        {L"restrict,bogus=\"x\"", unknown(L"bogus")},
        {L"permit-open=\"host:22\"", unknown(L"permit-open")},
        {L"\u0441ommand=\"x\"", unknown(L"\u0441ommand")},  // a Cyrillic es
        {std::wstring(50, L'x'), unknown(std::wstring(40, L'x') + L"\u2026")},
        // A surrogate pair straddling the 40-unit cut goes whole or not at all.
        {std::wstring(39, L'x') + L"\U0001F511yz", unknown(std::wstring(39, L'x') + L"\u2026")},
        {std::wstring(38, L'x') + L"\U0001F511yz", unknown(std::wstring(38, L'x') + L"\U0001F511\u2026")},
        {L"pty=\"1\"", L"The key option \u201Cpty\u201D takes no value, so sshd would not use this key."},
        {L"No-Pty=yes", L"The key option \u201CNo-Pty\u201D takes no value, so sshd would not use this key."},
        {L"command", L"The key option \u201Ccommand\u201D needs a value: command=\"\u2026\"."},
        {L"pty,Expiry-Time", L"The key option \u201Cexpiry-time\u201D needs a value: expiry-time=\"\u2026\"."},
        {L"command=ls", quotes(L"command")},
        {L"from='10.0.0.1'", quotes(L"from")},
        {L"from=\"10.0.0.1", quotes(L"from")},
        {L"command=\"a\\\"", quotes(L"command")},
        {L"command=\"a\"x", L"After the key option \u201Ccommand\u201D comes a comma or the key type."},
        {L"command=\"a\",command=\"b\"", twice(L"command")},
        {L"from=\"*\",FROM=\"*\"", twice(L"from")},
        {L"cert-authority,principals=\"a\",principals=\"b\"", twice(L"principals")},
        {L"expiry-time=\"2099123\"", badValue(L"expiry-time", kExpiryForm)},
        {L"expiry-time=\"20991301\"", badValue(L"expiry-time", kExpiryForm)},
        {L"expiry-time=\"20991200\"", badValue(L"expiry-time", kExpiryForm)},
        {L"expiry-time=\"20991231246000Z\"", badValue(L"expiry-time", kExpiryForm)},
        {L"expiry-time=\"2099-12-31\"", badValue(L"expiry-time", kExpiryForm)},
        {L"expiry-time=\"2099 231\"", badValue(L"expiry-time", kExpiryForm)},
        {L"expiry-time=\"\uFF12\uFF10\uFF19\uFF19\uFF11\uFF12\uFF13\uFF11\"", badValue(L"expiry-time", kExpiryForm)},
        {L"expiry-time=\"19691231Z\"", badValue(L"expiry-time", kExpiryForm)},
        {L"expiry-time=\"19700101Z\"", badValue(L"expiry-time", kExpiryForm)},
        {L"expiry-time=\"20991231ZZ\"", badValue(L"expiry-time", kExpiryForm)},
        {L"environment=\"A-B=c\"", badValue(L"environment", kEnvironmentForm)},
        {L"environment=\"NOVALUE\"", badValue(L"environment", kEnvironmentForm)},
        {L"environment=\"=x\"", badValue(L"environment", kEnvironmentForm)},
        {L"environment=\"\u00C4=x\"", badValue(L"environment", kEnvironmentForm)},
        {L"permitopen=\"host\"", badValue(L"permitopen", kPermitOpenForm)},
        {L"permitopen=\"host:0\"", badValue(L"permitopen", kPermitOpenForm)},
        {L"permitopen=\"host:65536\"", badValue(L"permitopen", kPermitOpenForm)},
        {L"permitopen=\"host:ssh\"", badValue(L"permitopen", kPermitOpenForm)},
        {L"permitopen=\"host:+22\"", badValue(L"permitopen", kPermitOpenForm)},
        {L"permitopen=\"[::1]\"", badValue(L"permitopen", kPermitOpenForm)},
        {L"permitopen=\"[::1]x22\"", badValue(L"permitopen", kPermitOpenForm)},
        {L"permitopen=\"[::1:22\"", badValue(L"permitopen", kPermitOpenForm)},
        {L"permitlisten=\"host/22\"", badValue(L"permitlisten", kPermitListenForm)},
        {L"permitlisten=\"\"", badValue(L"permitlisten", kPermitListenForm)},
        {L"tunnel=\"x\"", badValue(L"tunnel", L"a device number or any")},
        {L"tunnel=\"-1\"", badValue(L"tunnel", L"a device number or any")},
        {L"tunnel=\"2147483646\"", badValue(L"tunnel", L"a device number or any")},
        {L"from=\"\"", badValue(L"from", L"at least one pattern")},
        {L"expiry-time=\"20300615115959Z\"", kExpired},
        {L"expiry-time=\"20991231Z\",expiry-time=\"20200101Z\"", kExpired},
        {L"principals=\"alice\"",
         L"The key option \u201Cprincipals\u201D works only together with cert-authority, so sshd would not use this "
         L"key."},
    };
    for (const auto& c : cases) EXPECT_EQ(keyOptionsProblem(c.options, kNow), c.problem) << wideToUtf8(c.options);
}

TEST(KeyOptions, AnExpiryTimeLastsItsWholeSecond) {
    EXPECT_EQ(keyOptionsProblem(L"expiry-time=\"20300615120000Z\"", kNow), L"");
    EXPECT_EQ(keyOptionsProblem(L"expiry-time=\"20300615120000Z\"", kNow + 9999999), L"");
    EXPECT_EQ(keyOptionsProblem(L"expiry-time=\"20300615120000Z\"", kNow + 10000000), kExpired);
}

TEST(KeyOptions, ExpiryTimes) {
    struct {
        const wchar_t* value;
        const wchar_t* utc;  // "" when refused
    } cases[] = {
        {L"20240229Z", L"2024-02-29T00:00:00Z"},
        {L"20240229z", L"2024-02-29T00:00:00Z"},
        {L"202402291230Z", L"2024-02-29T12:30:00Z"},
        {L"20240229123045UTC", L"2024-02-29T12:30:45Z"},
        {L"20240229123045Utc", L"2024-02-29T12:30:45Z"},
        // Days past the end of a month and the leap seconds sshd allows run on, as its conversion does.
        {L"20230229Z", L"2023-03-01T00:00:00Z"},
        {L"20240231Z", L"2024-03-02T00:00:00Z"},
        {L"20241231235960Z", L"2025-01-01T00:00:00Z"},
        {L"19700101000001Z", L"1970-01-01T00:00:01Z"},
        {L"19700101Z", L""},
        {L"Z", L""},
        {L"UTC", L""},
        {L"20240229 ", L""},
        {L"+0240229Z", L""},
        {L"2024022912Z", L""},
        {L"20240229123Z", L""},
        {L"20241301Z", L""},
        {L"20240100Z", L""},
        {L"20240132Z", L""},
        {L"202402292400Z", L""},
        {L"202402292360Z", L""},
        {L"20240229235962Z", L""},
    };
    for (const auto& c : cases) {
        int64_t expected = *c.utc ? parseIsoUtc(c.utc) : 0;
        EXPECT_EQ(expiryTime(c.value), expected) << wideToUtf8(c.value);
    }
    // Without a zone the system's local time applies: at most a day away from the same time in UTC.
    int64_t local = expiryTime(L"20240229");
    int64_t utc = parseIsoUtc(L"2024-02-29T00:00:00Z");
    EXPECT_LE(local > utc ? local - utc : utc - local, 24LL * 3600 * 10000000) << local;
}

TEST(KeyOptions, KeysSshdWouldLetSignIn) {
    struct {
        const wchar_t* type;
        const wchar_t* options;
        bool accepted;
    } cases[] = {
        {L"ssh-ed25519", L"", true},
        {L"ssh-rsa", L"restrict,command=\"backup\"", true},
        {L"ecdsa-sha2-nistp256", L"", true},
        {L"ecdsa-sha2-nistp384", L"", true},
        {L"ecdsa-sha2-nistp521", L"", true},
        {L"sk-ecdsa-sha2-nistp256@openssh.com", L"no-touch-required", true},
        {L"sk-ssh-ed25519@openssh.com", L"verify-required", true},
        // A from= pattern is not judged here: it depends on the client.
        {L"ssh-ed25519", L"from=\"192.0.2.7\"", true},
        {L"ssh-dss", L"", false},
        {L"ssh-ed25519-cert-v01@openssh.com", L"", false},
        {L"ssh-rsa-cert-v01@openssh.com", L"", false},
        {L"ssh-foo", L"", false},
        {L"SSH-ED25519", L"", false},
        {L"ssh-ed25519", L"bogus", false},
        {L"ssh-ed25519", L"cert-authority", false},
        {L"ssh-ed25519", L"Cert-Authority,principals=\"alice\"", false},
        {L"ssh-ed25519", L"principals=\"alice\"", false},
        {L"ssh-ed25519", L"expiry-time=\"20200101Z\"", false},
        {L"ssh-ed25519", L"expiry-time=\"20991231Z\"", true},
        {L"ssh-ed25519", L"command=\"a\",command=\"b\"", false},
        {L"ssh-ed25519", L"pty=1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sshdAcceptsKey(c.type, c.options, kNow), c.accepted) << wideToUtf8(c.type) << " "
                                                                         << wideToUtf8(c.options);
}

// The options Debian's sshd judges after this test (tests/signin/sshd_key_check.sh): one key per
// line, signed in with from 127.0.0.1 as the account sshd runs as; the verdict is this program's.
TEST(KeyOptions, CasesForSshd) {
    struct {
        const char* keyType;  // as ssh-keygen names it
        const wchar_t* type;  // as the key line names it
        const wchar_t* options;
    } cases[] = {
        {"ed25519", L"ssh-ed25519", L""},
        {"dsa", L"ssh-dss", L""},
        {"rsa", L"ssh-rsa", L"restrict"},
        {"ecdsa", L"ecdsa-sha2-nistp256", L"no-pty"},
        {"ed25519", L"ssh-ed25519", L"bogus"},
        {"ed25519", L"ssh-ed25519", L"no-restrict"},
        {"ed25519", L"ssh-ed25519", L"no-cert-authority"},
        {"ed25519", L"ssh-ed25519", L"ptyx"},
        {"ed25519", L"ssh-ed25519", L"pty=1"},
        {"ed25519", L"ssh-ed25519", L"pty,,no-pty"},
        {"ed25519", L"ssh-ed25519", L",pty"},
        {"ed25519", L"ssh-ed25519", L"pty,"},
        {"ed25519", L"ssh-ed25519", L"RESTRICT,PTY,No-User-Rc,x11-FORWARDING"},
        {"ed25519", L"ssh-ed25519", L"agent-forwarding,port-forwarding,user-rc,no-X11-forwarding"},
        {"ed25519", L"ssh-ed25519", L"no-touch-required,verify-required,touch-required,no-verify-required"},
        {"ed25519", L"ssh-ed25519", L"command=\"true\""},
        {"ed25519", L"ssh-ed25519", L"command=\"echo \\\"a b\\\"\",no-pty"},
        {"ed25519", L"ssh-ed25519", L"command=true"},
        {"ed25519", L"ssh-ed25519", L"command"},
        {"ed25519", L"ssh-ed25519", L"command=\"a\"x"},
        {"ed25519", L"ssh-ed25519", L"command=\"a\",command=\"b\""},
        {"ed25519", L"ssh-ed25519", L"cert-authority"},
        {"ed25519", L"ssh-ed25519", L"principals=\"nobody\""},
        {"ed25519", L"ssh-ed25519", L"from=\"127.0.0.1\""},
        {"ed25519", L"ssh-ed25519", L"from=\"*,!10.0.0.1\""},
        {"ed25519", L"ssh-ed25519", L"from=\"\""},
        {"ed25519", L"ssh-ed25519", L"from=\"*\",from=\"*\""},
        {"ed25519", L"ssh-ed25519", L"expiry-time=\"20200101\""},
        {"ed25519", L"ssh-ed25519", L"expiry-time=\"20200101Z\""},
        {"ed25519", L"ssh-ed25519", L"expiry-time=\"20991231\""},
        {"ed25519", L"ssh-ed25519", L"expiry-time=\"209912312359UTC\""},
        {"ed25519", L"ssh-ed25519", L"expiry-time=\"20990231235960z\""},
        {"ed25519", L"ssh-ed25519", L"expiry-time=\"20991231Z\",expiry-time=\"20200101Z\""},
        {"ed25519", L"ssh-ed25519", L"expiry-time=\"2099123\""},
        {"ed25519", L"ssh-ed25519", L"expiry-time=\"20991301\""},
        {"ed25519", L"ssh-ed25519", L"expiry-time=\"19700101Z\""},
        {"ed25519", L"ssh-ed25519", L"environment=\"A_1=b\""},
        {"ed25519", L"ssh-ed25519", L"environment=\"A-B=c\""},
        {"ed25519", L"ssh-ed25519", L"environment=\"NOVALUE\""},
        {"ed25519", L"ssh-ed25519", L"permitopen=\"host:22\",permitopen=\"[::1]:*\",permitopen=\"host/22\""},
        {"ed25519", L"ssh-ed25519", L"permitopen=\"host\""},
        {"ed25519", L"ssh-ed25519", L"permitopen=\"host:0\""},
        {"ed25519", L"ssh-ed25519", L"permitopen=\"host:65536\""},
        {"ed25519", L"ssh-ed25519", L"permitopen=\"[::1]x22\""},
        {"ed25519", L"ssh-ed25519", L"permitlisten=\"8080\",permitlisten=\"localhost:*\""},
        {"ed25519", L"ssh-ed25519", L"permitlisten=\"host/22\""},
        {"ed25519", L"ssh-ed25519", L"tunnel=\"any\",tunnel=\"7\""},
        {"ed25519", L"ssh-ed25519", L"tunnel=\"x\""},
        {"ed25519", L"ssh-ed25519", L"tunnel=\"2147483646\""},
    };
    std::wstring folder = test::binaryDir() + L"\\signin-peer";
    CreateDirectoryW(folder.c_str(), nullptr);
    folder += L"\\key-options";
    CreateDirectoryW(folder.c_str(), nullptr);
    int64_t now = nowFileTime();
    std::string text;
    for (const auto& c : cases) {
        bool accepted = sshdAcceptsKey(c.type, c.options, now);
        // What is refused when added is never counted, and the other way round.
        EXPECT_EQ(accepted, keyOptionsProblem(c.options, now).empty() && std::wstring(c.type) != L"ssh-dss" &&
                                std::wstring(c.options).find(L"cert-authority") == std::wstring::npos)
            << wideToUtf8(c.options);
        text += std::string(accepted ? "accept" : "refuse") + "\t" + c.keyType + "\t" + wideToUtf8(c.options) + "\n";
    }
    ASSERT_TRUE(test::writeFile(folder + L"\\cases.txt", text));
}

}  // namespace
}  // namespace olvarin
