#include "sessions/session.h"

#include <gtest/gtest.h>

using namespace olvarin;

TEST(Session, ConnectionKeyUsesTheCanonicalAddress) {
    EXPECT_EQ(connectionKey(L"192.0.2.10", 2222), L"192.0.2.10|2222");
    EXPECT_EQ(connectionKey(L"[2001:DB8::7]", 2222), L"2001:db8::7|2222");
    EXPECT_EQ(connectionKey(L"fe80::1%12", 22), L"fe80::1|22");
    EXPECT_EQ(connectionKey(L"::ffff:192.0.2.5", 22), connectionKey(L"192.0.2.5", 22));
    EXPECT_NE(connectionKey(L"192.0.2.5", 22), connectionKey(L"192.0.2.5", 222));
}

TEST(Session, AddressTokensAndPorts) {
    struct {
        const wchar_t* text;
        bool ok;
    } addresses[] = {
        {L"192.0.2.5", true}, {L"fe80::1%12", true}, {L"2001:db8::5", true}, {L"host-1.example", true},
        {L"localhost", false}, {L"1234", false}, {L"a.b", false}, {L"", false}, {L"192.0.2.5]", false},
        {L"1.2 3", false}, {L"\x00e9" L"1.2", true},
    };
    for (const auto& a : addresses) EXPECT_EQ(isAddressToken(a.text), a.ok) << a.text;
    EXPECT_TRUE(isAddressToken(std::wstring(63, L'1') + L"."));
    EXPECT_FALSE(isAddressToken(std::wstring(64, L'1') + L"."));

    struct {
        const wchar_t* text;
        size_t at;
        int port;  // -1: refused
    } ports[] = {
        {L"22", 0, 22}, {L"2222:11:", 0, 2222}, {L"22x", 0, 22}, {L"65535", 0, 65535}, {L"65536", 0, -1},
        {L"0", 0, -1}, {L"abc", 0, -1}, {L"x22", 1, 22}, {L"22", 2, -1}, {L"0000022", 0, 2},
    };
    for (const auto& p : ports) {
        uint16_t port = 0;
        bool ok = parsePortAt(p.text, p.at, port);
        EXPECT_EQ(ok, p.port >= 0) << p.text;
        if (ok) {
            EXPECT_EQ(port, p.port) << p.text;
        }
    }
}

TEST(Session, SplitTextKeepsEmptyFields) {
    EXPECT_EQ(splitText(L"", L'\t'), std::vector<std::wstring>{L""});
    EXPECT_EQ(splitText(L"a\t\tb\t", L'\t'), (std::vector<std::wstring>{L"a", L"", L"b", L""}));
}

TEST(Session, DecodesUtf8ElseOem) {
    EXPECT_EQ(decodeUtf8OrOem(""), L"");
    EXPECT_EQ(decodeUtf8OrOem("plain"), L"plain");
    EXPECT_EQ(decodeUtf8OrOem("gu\xC3\xA9st"), L"gu\xE9st");
    EXPECT_EQ(decodeUtf8OrOem("a\xFF" "b"), L"a\xFFFD" L"b");
}
