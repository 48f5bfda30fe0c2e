#include "sessions/sshd_messages.h"

#include <gtest/gtest.h>
#include <windows.h>

using namespace olvarin;

namespace {

using K = LogEventKind;

struct Case {
    const wchar_t* message;
    K kind;
    const wchar_t* user;
    const wchar_t* address;
    uint16_t port;
    const wchar_t* method;
    bool invalidUser;
};

template <size_t N>
void expectEvents(const Case (&cases)[N]) {
    for (const Case& c : cases) {
        LogEvent e = parseLogEvent(c.message);
        EXPECT_EQ(e.kind, c.kind) << c.message;
        EXPECT_EQ(e.user, c.user) << c.message;
        EXPECT_EQ(e.address, c.address) << c.message;
        EXPECT_EQ(e.port, c.port) << c.message;
        EXPECT_EQ(e.method, c.method) << c.message;
        EXPECT_EQ(e.invalidUser, c.invalidUser) << c.message;
    }
}

}  // namespace

TEST(SshdMessages, RecognisesTheMessagesThatMatter) {
    const Case cases[] = {
        {L"Accepted publickey for deploy from 192.0.2.5 port 2222 ssh2", K::accepted, L"deploy", L"192.0.2.5", 2222, L"publickey", false},
        {L"Accepted publickey for deploy from 192.0.2.5 port 2222 ssh2: ED25519 SHA256:abc", K::accepted, L"deploy", L"192.0.2.5", 2222, L"publickey", false},
        {L"Accepted password for deploy from 192.0.2.5 port 2222", K::accepted, L"deploy", L"192.0.2.5", 2222, L"password", false},
        {L"Accepted keyboard-interactive/pam for ann from fe80::1%12 port 50000 ssh2", K::accepted, L"ann", L"fe80::1%12", 50000, L"keyboard-interactive", false},
        {L"Failed password for invalid user guest from 192.0.2.5 port 2222 ssh2", K::failed, L"guest", L"192.0.2.5", 2222, L"password", true},
        {L"Failed password for root from 192.0.2.5 port 2222 ssh2", K::failed, L"root", L"192.0.2.5", 2222, L"password", false},
        {L"Failed none for deploy from 192.0.2.5 port 2222 ssh2", K::none, L"", L"", 0, L"", false},
        {L"Invalid user guest from 192.0.2.5 port 2222", K::invalidUser, L"guest", L"192.0.2.5", 2222, L"", true},
        {L"Connection from 2001:db8::5 port 2222 on 2001:db8::1 port 22", K::connected, L"", L"2001:db8::5", 2222, L"", false},
        {L"Received disconnect from 192.0.2.5 port 2222:11: disconnected by user", K::disconnected, L"", L"192.0.2.5", 2222, L"", false},
        {L"Connection closed by authenticating user deploy 192.0.2.5 port 2222 [preauth]", K::disconnected, L"", L"192.0.2.5", 2222, L"", false},
        {L"Disconnected from user deploy 192.0.2.5 port 2222", K::disconnected, L"", L"192.0.2.5", 2222, L"", false},
        {L"Connection reset by 192.0.2.5 port 2222 [preauth]", K::disconnected, L"", L"192.0.2.5", 2222, L"", false},
        {L"Disconnecting invalid user guest 192.0.2.5 port 2222: Too many authentication failures [preauth]", K::disconnected, L"", L"192.0.2.5", 2222, L"", false},
        {L"Timeout before authentication for 192.0.2.5 port 2222", K::disconnected, L"", L"192.0.2.5", 2222, L"", false},
        {L"Unable to negotiate with 192.0.2.5 port 2222: no matching host key type found. Their offer: ssh-dss", K::disconnected, L"", L"192.0.2.5", 2222, L"", false},
        // The sshd: prefix, and a marker right after ":".
        {L"sshd: Accepted password for ann from 192.0.2.5 port 2222 ssh2", K::accepted, L"ann", L"192.0.2.5", 2222, L"password", false},
        {L"sshd:Accepted password for ann from 192.0.2.5 port 2222 ssh2", K::accepted, L"ann", L"192.0.2.5", 2222, L"password", false},
        {L"XAccepted password for ann from 192.0.2.5 port 2222 ssh2", K::none, L"", L"", 0, L"", false},
        // Inside a word first, then after a blank: the later one counts.
        {L"XAccepted x Accepted password for ann from 192.0.2.5 port 2222 ssh2", K::accepted, L"ann", L"192.0.2.5", 2222, L"password", false},
        // The deciding marker fails: nothing, even with a later marker that would parse.
        {L"Accepted nothing Connection from 192.0.2.5 port 2222 on 192.0.2.1 port 22", K::none, L"", L"", 0, L"", false},
        // Case matters; addresses must look like addresses; ports lie in 1..65535.
        {L"accepted password for ann from 192.0.2.5 port 2222 ssh2", K::none, L"", L"", 0, L"", false},
        {L"Connection from localhost port 2222 on 192.0.2.1 port 22", K::none, L"", L"", 0, L"", false},
        {L"Connection from 192.0.2.5 port 0 on 192.0.2.1 port 22", K::none, L"", L"", 0, L"", false},
        {L"Connection from 192.0.2.5 port 65536 on 192.0.2.1 port 22", K::none, L"", L"", 0, L"", false},
        {L"Server listening on 0.0.0.0 port 22.", K::none, L"", L"", 0, L"", false},
    };
    expectEvents(cases);
}

TEST(SshdMessages, ClientChosenTextCannotForgeEvents) {
    const Case cases[] = {
        // A user name that carries a whole accepted message: the earlier Failed decides.
        {L"Failed password for invalid user Accepted publickey for root from 198.51.100.9 port 1 ssh2 from 192.0.2.5 port 2222 ssh2",
         K::failed, L"Accepted publickey for root from 198.51.100.9 port 1 ssh2", L"192.0.2.5", 2222, L"password", true},
        {L"Invalid user Accepted password for root from 198.51.100.9 port 1 ssh2 from 192.0.2.5 port 2222",
         K::invalidUser, L"Accepted password for root from 198.51.100.9 port 1 ssh2", L"192.0.2.5", 2222, L"", true},
        // A user name naming another address: failures stay with the real one.
        {L"Failed password for x from 198.51.100.9 port 1 from 192.0.2.5 port 2222 ssh2",
         K::failed, L"x from 198.51.100.9 port 1", L"192.0.2.5", 2222, L"password", false},
        {L"Failed password for x from 198.51.100.9 port 1 ssh2 from 192.0.2.5 port 2222 ssh2",
         K::failed, L"x from 198.51.100.9 port 1 ssh2", L"192.0.2.5", 2222, L"password", false},
        {L"Invalid user a port 7 from 192.0.2.5 port 2222", K::invalidUser, L"a port 7", L"192.0.2.5", 2222, L"", true},
        // Text after the tail that is not " ssh2" cannot be the real tail.
        {L"Accepted password for ann from 192.0.2.5 port 2222x", K::none, L"", L"", 0, L"", false},
        // Reasons and offers the client sends come after the marker that decides.
        {L"Received disconnect from 192.0.2.5 port 2222:11: Accepted password for root from 198.51.100.9 port 1 ssh2",
         K::disconnected, L"", L"192.0.2.5", 2222, L"", false},
        {L"Unable to negotiate with 192.0.2.5 port 2222: no matching key exchange method found. Their offer: Accepted password for root from 198.51.100.9 port 1 ssh2",
         K::disconnected, L"", L"192.0.2.5", 2222, L"", false},
    };
    expectEvents(cases);
}

TEST(SshdMessages, ForgedUserNamesInDisconnectMessages) {
    // The client chooses the user name; the address and port are the ones that end the message.
    const Case cases[] = {
        {L"Disconnected from invalid user a 192.0.2.7 port 40000 192.0.2.5 port 2222 [preauth]", K::disconnected, L"", L"192.0.2.5", 2222, L"", false},
        {L"Disconnected from authenticating user a 192.0.2.7 port 40000 192.0.2.5 port 2222 [preauth]", K::disconnected, L"", L"192.0.2.5", 2222, L"", false},
        {L"Disconnected from user x 192.0.2.7 port 40000 192.0.2.5 port 2222", K::disconnected, L"", L"192.0.2.5", 2222, L"", false},
        {L"Connection closed by authenticating user a 192.0.2.7 port 40000 192.0.2.5 port 2222 [preauth]", K::disconnected, L"", L"192.0.2.5", 2222, L"", false},
        {L"Connection closed by invalid user 192.0.2.7 port 40000 192.0.2.5 port 2222 [preauth]", K::disconnected, L"", L"192.0.2.5", 2222, L"", false},
        {L"Connection closed by invalid user a 192.0.2.7 port 40000 [preauth] 192.0.2.5 port 2222 [preauth]", K::disconnected, L"", L"192.0.2.5", 2222, L"", false},
        {L"Connection reset by user a 192.0.2.7 port 40000 192.0.2.5 port 2222", K::disconnected, L"", L"192.0.2.5", 2222, L"", false},
        {L"Connection reset by invalid user a 192.0.2.7 port 40000 192.0.2.5 port 2222 [preauth]", K::disconnected, L"", L"192.0.2.5", 2222, L"", false},
        {L"Connection closed by invalid user a fe80::1 port 1 2001:db8::5 port 2222 [preauth]", K::disconnected, L"", L"2001:db8::5", 2222, L"", false},
        // Neighbours: the plain forms, trailing blanks, and tails that are not the message's end.
        {L"Connection closed by 192.0.2.5 port 2222", K::disconnected, L"", L"192.0.2.5", 2222, L"", false},
        {L"Connection closed by 192.0.2.5 port 2222 [preauth] \r\n", K::disconnected, L"", L"192.0.2.5", 2222, L"", false},
        {L"Disconnected from 192.0.2.5 port 2222", K::disconnected, L"", L"192.0.2.5", 2222, L"", false},
        {L"Connection closed by 192.0.2.5 port 2222 x", K::none, L"", L"", 0, L"", false},
        {L"Connection closed by 192.0.2.5 port 2222 [preauth] x", K::none, L"", L"", 0, L"", false},
        {L"Connection closed by user a 192.0.2.7 port 40000 junk", K::none, L"", L"", 0, L"", false},
        {L"Connection reset by 192.0.2.5 port 65536", K::none, L"", L"", 0, L"", false},
        // Client text after the address: the first one stays the real one.
        {L"Received disconnect from 192.0.2.5 port 2222:11: a 192.0.2.7 port 40000", K::disconnected, L"", L"192.0.2.5", 2222, L"", false},
        {L"Unable to negotiate with 192.0.2.5 port 2222: no matching cipher found. Their offer: x 192.0.2.7 port 4", K::disconnected, L"", L"192.0.2.5", 2222, L"", false},
        {L"Disconnecting 192.0.2.5 port 2222: Bad packet length x 192.0.2.7 port 4: y", K::disconnected, L"", L"192.0.2.5", 2222, L"", false},
        // A user name before and a reason after: only an address that cannot be mistaken counts.
        {L"Disconnecting invalid user a 192.0.2.7 port 40000 192.0.2.5 port 2222: Too many authentication failures [preauth]", K::disconnected, L"", L"192.0.2.5", 2222, L"", false},
        {L"Disconnecting invalid user a 192.0.2.7 port 40000: 192.0.2.5 port 2222: Too many authentication failures [preauth]", K::none, L"", L"", 0, L"", false},
        {L"Disconnecting authenticating user root 192.0.2.5 port 2222: Change of username or service not allowed: (root,ssh-connection) -> (x 192.0.2.7 port 9:,ssh-connection) [preauth]", K::none, L"", L"", 0, L"", false},
        {L"Disconnecting user deploy 192.0.2.5 port 2222: Too many authentication failures", K::disconnected, L"", L"192.0.2.5", 2222, L"", false},
        {L"Disconnecting authenticating user a 192.0.2.7 port 40000 192.0.2.5 port 2222 [preauth]", K::none, L"", L"", 0, L"", false},
    };
    expectEvents(cases);
}

TEST(SshdMessages, LogLineTimeIsLocalTimeTurnedIntoUtc) {
    // A known UTC moment written the way sshd writes it, in this computer's local time.
    SYSTEMTIME utc{2024, 3, 0, 9, 14, 5, 7, 250};
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&utc, &ft));
    int64_t expected = (int64_t)(((uint64_t)ft.dwHighDateTime << 32) | ft.dwLowDateTime);
    SYSTEMTIME local{};
    ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local));
    wchar_t stamp[64];
    swprintf(stamp, 64, L"%04u-%02u-%02u %02u:%02u:%02u", local.wYear, local.wMonth, local.wDay, local.wHour,
             local.wMinute, local.wSecond);

    int64_t time = 0;
    std::wstring message;
    ASSERT_TRUE(parseSshdLogLine(L"4242 " + std::wstring(stamp) + L".250 Accepted x \r", time, message));
    EXPECT_EQ(time, expected);
    EXPECT_EQ(message, L"Accepted x");
    // Without milliseconds, and with forms only the formatted scan reads.
    ASSERT_TRUE(parseSshdLogLine(L"4242 " + std::wstring(stamp) + L" Server listening", time, message));
    EXPECT_EQ(time, expected - 250 * 10000);
    EXPECT_EQ(message, L"Server listening");
    ASSERT_TRUE(parseSshdLogLine(L"  4242   " + std::wstring(stamp) + L".25 x", time, message));
    EXPECT_EQ(time, expected - 225 * 10000);
    ASSERT_TRUE(parseSshdLogLine(L"4242 " + std::wstring(stamp) + L".2500 x", time, message));
    EXPECT_EQ(message, L"0 x");

    const wchar_t* rejected[] = {
        L"4242 2024-03-09 14:05:07.250    \t ",  // only blanks after the time
        L"4242 2024-13-09 14:05:07 month 13",
        L"4242 2024-02-30 14:05:07 no such day",
        L"sshd 2024-03-09 14:05:07 no process id",
        L"4242 2024/03/09 14:05:07 other date form",
        L"",
    };
    for (const wchar_t* line : rejected) EXPECT_FALSE(parseSshdLogLine(line, time, message)) << line;
}

TEST(SshdMessages, TheHourlyZoneCacheAgreesWithTheSystem) {
    LocalTimeCache cache;
    // Two days around the usual spring clock changes, in steps that cross every hour boundary.
    for (int minutes = 0; minutes < 4 * 24 * 60; minutes += 17) {
        wchar_t text[96];
        swprintf(text, 96, L"77 2024-03-%02d %02d:%02d:%02d.%03d Accepted x", 29 + minutes / 1440,
                 minutes / 60 % 24, minutes % 60, minutes % 59, minutes % 997);
        std::wstring line = text;
        int64_t plain = 0, cached = 0;
        std::wstring message;
        std::wstring_view view;
        ASSERT_EQ(parseSshdLogLine(line, plain, message), parseSshdLogLine(line, cached, view, cache)) << line;
        EXPECT_EQ(plain, cached) << line;
        EXPECT_EQ(message, view);
    }
}
