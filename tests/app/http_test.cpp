// The WinINet client against the scripted loopback server.
#include "app/http.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>

#include "app/system.h"
#include "support/http_fixture.h"
#include "support/paths.h"

using namespace olvarin;
using olvarin::test::HttpReply;
using olvarin::test::HttpServer;
using olvarin::test::TempFolder;

namespace {

const std::wstring kRateLimited =
    L": the GitHub API rate limit for this network is used up; try again in an hour.";

std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = (char)('a' + (i * 7 + i / 251) % 26);
    return s;
}

// A loopback port on which nothing listens.
int closedPort() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    int size = sizeof(a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
    closesocket(s);
    return ntohs(a.sin_port);
}

// The text wininet.dll itself holds for a code, as the error texts must quote it.
std::wstring wininetText(DWORD code) {
    wchar_t* buffer = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS |
                                 FORMAT_MESSAGE_ALLOCATE_BUFFER,
                             GetModuleHandleW(L"wininet.dll"), code, 0,
                             reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n && buffer ? std::wstring(buffer, n) : L"";
    if (buffer) LocalFree(buffer);
    while (!text.empty() && wcschr(L"\r\n ", text.back())) text.pop_back();
    return text.empty() ? L"WinINet error" : text;
}

// "Tue, 15 Dec 2026 13:09:17 GMT"
SYSTEMTIME parseHttpDate(const std::string& text) {
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    SYSTEMTIME t{};
    char month[4] = {};
    unsigned day = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (sscanf(text.c_str(), "%*3s, %u %3s %u %u:%u:%u", &day, month, &year, &hour, &minute,
               &second) != 6)
        return t;
    for (int i = 0; i < 12; ++i)
        if (strcmp(month, months[i]) == 0) t.wMonth = (WORD)(i + 1);
    t.wYear = (WORD)year;
    t.wDay = (WORD)day;
    t.wHour = (WORD)hour;
    t.wMinute = (WORD)minute;
    t.wSecond = (WORD)second;
    return t;
}

class Http : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(server.port(), 0) << "the loopback HTTP server did not start"; }
    HttpServer server;
    TempFolder dir;
};

}  // namespace

TEST_F(Http, GetReadsOnlyA200BodyAndReportsTheStatus) {
    struct Case {
        HttpReply reply;
        int status;
        std::string body;
    } cases[] = {
        {HttpReply::bytes("203.0.113.7\n"), 200, "203.0.113.7\n"},
        {HttpReply::bytes(""), 200, ""},
        {[] {
             HttpReply r = HttpReply::bytes("no length, read to the close");
             r.contentLength = HttpReply::kNoLength;
             return r;
         }(),
         200, "no length, read to the close"},
        {HttpReply::status(404), 404, ""},
        {[] {
             HttpReply r = HttpReply::bytes("{\"message\":\"API rate limit exceeded\"}");
             r.code = 403;
             r.header("X-RateLimit-Remaining", "0");
             return r;
         }(),
         403, ""},
        {[] {
             HttpReply r = HttpReply::bytes("gone");
             r.code = 403;
             return r;
         }(),
         403, ""},
    };
    for (const Case& c : cases) {
        server.script("/ip", {c.reply});
        std::string body = "stale";
        int status = -1;
        EXPECT_EQ(httpGet(server.url("/ip"), 256, body, status), L"");
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(body, c.body);
    }
}

TEST_F(Http, GetAcceptsExactlyTheLimitAndRefusesOneByteMore) {
    for (size_t limit : {256u, 65536u}) {
        std::string exact = pattern(limit);
        server.script("/exact", {HttpReply::bytes(exact)});
        server.script("/over", {HttpReply::bytes(pattern(limit + 1))});
        std::string body;
        int status = 0;
        EXPECT_EQ(httpGet(server.url("/exact"), limit, body, status), L"");
        EXPECT_EQ(status, 200);
        EXPECT_EQ(body, exact);
        EXPECT_EQ(httpGet(server.url("/over"), limit, body, status),
                  L"The response is larger than " + std::to_wstring(limit) + L" bytes.");
        EXPECT_EQ(status, 200);
    }
}

TEST_F(Http, RequestsCarryTheUserAgentAndTheWholeAddress) {
    server.script("/downloads/olvarin/Olvarin.txt", {HttpReply::bytes("x")});
    std::string body;
    int status = 0;
    ASSERT_EQ(httpGet(server.url("/downloads/olvarin/Olvarin.txt?nocache=42"), 10, body, status), L"");
    ASSERT_EQ(downloadFile(server.url("/downloads/olvarin/Olvarin.txt?a=1&b=2"), dir.file(L"f"), {}),
              L"");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/downloads/olvarin/Olvarin.txt");
    EXPECT_EQ(requests[0].query, "nocache=42");
    EXPECT_EQ(requests[1].query, "a=1&b=2");
    for (const auto& r : requests) EXPECT_EQ(r.userAgent, "Olvarin/1.1.32");
}

TEST_F(Http, ConnectionRefusedGivesTheWinInetText) {
    std::string body = "stale";
    int status = -1;
    std::wstring url = L"http://127.0.0.1:" + std::to_wstring(closedPort()) + L"/";
    std::wstring error = httpGet(url, 10, body, status);
    EXPECT_EQ(error, internetErrorText(12029));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(body, "");
    EXPECT_EQ(downloadFile(url, dir.file(L"never"), {}), error);
    EXPECT_FALSE(olvarin::test::pathExists(dir.file(L"never")));
}

TEST_F(Http, DownloadWritesTheWholeBodyAndReportsProgress) {
    std::string data = pattern(200000);
    server.script("/big.msi", {HttpReply::bytes(data)});
    std::wstring path = dir.file(L"big.msi");
    ASSERT_TRUE(olvarin::test::writeFile(path, "an older, longer file that gets replaced....."));
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    EXPECT_EQ(downloadFile(server.url("/big.msi"), path,
                           [&](uint64_t done, uint64_t total) { calls.emplace_back(done, total); }),
              L"");
    EXPECT_EQ(readFileBytes(path), data);
    ASSERT_FALSE(calls.empty());
    uint64_t previous = 0;
    for (auto [done, total] : calls) {
        EXPECT_GT(done, previous);
        EXPECT_LE(done - previous, 65536u);
        EXPECT_EQ(total, data.size());
        previous = done;
    }
    EXPECT_EQ(calls.back().first, data.size());
}

TEST_F(Http, DownloadWithoutLengthSkipsTheCheckAndReportsTotalZero) {
    HttpReply r = HttpReply::bytes(pattern(3000));
    r.contentLength = HttpReply::kNoLength;
    server.script("/nolength", {r});
    uint64_t lastDone = 0, lastTotal = 99;
    EXPECT_EQ(downloadFile(server.url("/nolength"), dir.file(L"a"),
                           [&](uint64_t done, uint64_t total) {
                               lastDone = done;
                               lastTotal = total;
                           }),
              L"");
    EXPECT_EQ(lastDone, 3000u);
    EXPECT_EQ(lastTotal, 0u);
    EXPECT_EQ(readFileBytes(dir.file(L"a")), pattern(3000));
    // No callback at all: the same result.
    EXPECT_EQ(downloadFile(server.url("/nolength"), dir.file(L"b"), {}), L"");
    EXPECT_EQ(readFileBytes(dir.file(L"b")), pattern(3000));
}

TEST_F(Http, DownloadStatusOtherThan200LeavesAnExistingFileAlone) {
    struct Case {
        int code;
        const char* remaining;  // nullptr: no header
        std::wstring error;
    } cases[] = {
        {404, nullptr, L"HTTP 404."},
        {403, "0", L"HTTP 403" + kRateLimited},
        {403, "59", L"HTTP 403."},
        {403, nullptr, L"HTTP 403."},
        {429, "0", L"HTTP 429" + kRateLimited},
        {500, "00", L"HTTP 500."},
    };
    std::wstring path = dir.file(L"keep.txt");
    for (const Case& c : cases) {
        ASSERT_TRUE(olvarin::test::writeFile(path, "kept"));
        HttpReply r = HttpReply::bytes("{\"message\":\"refused\"}");
        r.code = c.code;
        if (c.remaining) r.header("X-RateLimit-Remaining", c.remaining);
        server.script("/latest", {r});
        int calls = 0;
        EXPECT_EQ(downloadFile(server.url("/latest"), path, [&](uint64_t, uint64_t) { ++calls; }),
                  c.error);
        EXPECT_EQ(readFileBytes(path), "kept");
        EXPECT_EQ(calls, 0);
    }
}

TEST_F(Http, DownloadCutShortIsDeleted) {
    HttpReply r = HttpReply::bytes(pattern(5000));
    r.sendBytes = 1000;
    server.script("/short", {r});
    std::wstring path = dir.file(L"short.bin");
    EXPECT_EQ(downloadFile(server.url("/short"), path, {}),
              L"The download ended early (1000 of 5000 bytes).");
    EXPECT_FALSE(olvarin::test::pathExists(path));

    // A length that lies about an empty body.
    HttpReply empty = HttpReply::bytes("");
    empty.contentLength = 70000;
    server.script("/empty", {empty});
    EXPECT_EQ(downloadFile(server.url("/empty"), path, {}),
              L"The download ended early (0 of 70000 bytes).");
    EXPECT_FALSE(olvarin::test::pathExists(path));
}

TEST_F(Http, DownloadIntoAFolderThatCannotBeWritten) {
    server.script("/file", {HttpReply::bytes("data")});
    std::wstring path = dir.file(L"missing\\file.bin");
    EXPECT_EQ(downloadFile(server.url("/file"), path, {}),
              L"Cannot write " + path + L": " + windowsErrorText(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(olvarin::test::pathExists(path));
}

TEST(InternetErrorText, HintsFollowTheCodeOfTheirFailures) {
    const std::wstring certificate =
        L". The HTTPS certificate check failed: check this PC's date, time and time zone, its root "
        L"certificates, and any proxy or firewall that inspects HTTPS.";
    EXPECT_EQ(internetErrorText(12007),
              wininetText(12007) +
                  L" (12007). DNS cannot resolve the name: the PC is offline or DNS is blocked.");
    for (DWORD code : {12037, 12038, 12045, 12055, 12056, 12057, 12157, 12169, 12170})
        EXPECT_EQ(internetErrorText(code), wininetText(code) + L" (" + std::to_wstring(code) + L")" +
                                               certificate)
            << code;
    for (DWORD code : {12000, 12002, 12029, 12192})
        EXPECT_EQ(internetErrorText(code), wininetText(code) + L" (" + std::to_wstring(code) + L")")
            << code;
    // The system's own texts carry no number.
    for (DWORD code : {5, 2, 11999, 12193}) EXPECT_EQ(internetErrorText(code), windowsErrorText(code));
    EXPECT_NE(internetErrorText(5).find(L"ccess"), std::wstring::npos);
}

TEST(ClockSkew, SentenceRoundsToWholeDays) {
    SYSTEMTIME pc{2026, 3, 0, 7, 9, 5, 3, 0};
    SYSTEMTIME server{2026, 3, 0, 6, 9, 5, 59, 0};
    const std::wstring times = L" (PC: 2026-03-07 09:05 UTC, internet: 2026-03-06 09:05 UTC).";
    struct Case {
        int64_t seconds;
        std::wstring text;
    } cases[] = {
        {0, L""},
        {86399, L""},
        {-86399, L""},
        {86400, L"This PC's clock is 1 day ahead" + times},
        {-86400, L"This PC's clock is 1 day behind" + times},
        {129599, L"This PC's clock is 1 day ahead" + times},
        {129600, L"This PC's clock is 2 days ahead" + times},
        {-129600, L"This PC's clock is 2 days behind" + times},
        {-10 * 86400 - 43199, L"This PC's clock is 10 days behind" + times},
    };
    for (const Case& c : cases) EXPECT_EQ(clockSkewText(c.seconds, pc, server), c.text) << c.seconds;
    SYSTEMTIME early{987, 1, 0, 2, 3, 4, 5, 6};
    EXPECT_EQ(formatUtc(early), L"0987-01-02 03:04 UTC");
}

TEST_F(Http, ClockSkewAgainstTheServersDate) {
    struct Case {
        int64_t shift;  // server clock minus this PC's
        const wchar_t* start;
    } cases[] = {
        {0, nullptr},
        {-(86400 - 60), nullptr},
        {86400 - 60, nullptr},
        {-86400, L"This PC's clock is 1 day ahead (PC: "},
        {2 * 86400, L"This PC's clock is 2 days behind (PC: "},
        {129600 + 60, L"This PC's clock is 2 days behind (PC: "},
    };
    for (const Case& c : cases) {
        server.reset();
        HttpReply r = HttpReply::bytes("Microsoft Connect Test");
        r.dateShift = c.shift;
        server.script("/connecttest.txt", {r});
        SYSTEMTIME before{}, after{};
        GetSystemTime(&before);
        std::wstring hint = clockSkewHintAt(L"127.0.0.1:" + std::to_wstring(server.port()));
        GetSystemTime(&after);
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].path, "/connecttest.txt");
        EXPECT_EQ(requests[0].userAgent, "Olvarin/1.1.32");
        if (!c.start) {
            EXPECT_EQ(hint, L"") << c.shift;
            continue;
        }
        std::wstring internet = L", internet: " + formatUtc(parseHttpDate(requests[0].date)) + L").";
        std::wstring start = c.start;
        EXPECT_TRUE(hint == start + formatUtc(before) + internet ||
                    hint == start + formatUtc(after) + internet)
            << std::string(hint.begin(), hint.end());
    }
}

TEST_F(Http, ClockSkewIsSilentWithoutAnAnswerOrDate) {
    HttpReply r = HttpReply::bytes("x");
    r.noDate = true;
    server.script("/connecttest.txt", {r});
    EXPECT_EQ(clockSkewHintAt(L"127.0.0.1:" + std::to_wstring(server.port())), L"");
    EXPECT_EQ(clockSkewHintAt(L"127.0.0.1:" + std::to_wstring(closedPort())), L"");
}
