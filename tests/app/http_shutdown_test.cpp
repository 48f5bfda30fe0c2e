// Cancellation of transfers by the shutdown flag, which is never cleared: a process of its own,
// the tests in the order written.
#include <gtest/gtest.h>
#include <windows.h>

#include "app/http.h"
#include "app/system.h"
#include "support/http_fixture.h"
#include "support/paths.h"

using namespace olvarin;
using olvarin::test::HttpReply;
using olvarin::test::HttpServer;

namespace {

}  // namespace

TEST(HttpShutdown, FlagSetDuringADownloadStopsItAndDeletesTheFile) {
    ASSERT_FALSE(shutdownRequested());
    HttpServer server;
    ASSERT_NE(server.port(), 0);
    server.script("/big", {HttpReply::bytes(std::string(400000, 'b'))});
    olvarin::test::TempFolder dir;
    std::wstring path = dir.file(L"big.bin");
    int calls = 0;
    uint64_t written = 0;
    EXPECT_EQ(downloadFile(server.url("/big"), path,
                           [&](uint64_t done, uint64_t) {
                               ++calls;
                               written = done;
                               requestShutdown();
                           }),
              L"Cancelled.");
    EXPECT_EQ(calls, 1);
    EXPECT_LT(written, 400000u);
    EXPECT_FALSE(olvarin::test::pathExists(path));
}

TEST(HttpShutdown, FlagAlreadySetReadsNoBody) {
    ASSERT_TRUE(shutdownRequested());
    HttpServer server;
    ASSERT_NE(server.port(), 0);
    server.script("/small", {HttpReply::bytes("203.0.113.7")});
    server.script("/missing", {HttpReply::status(404)});

    std::string body = "stale";
    int status = 0;
    EXPECT_EQ(httpGet(server.url("/small"), 256, body, status), L"Cancelled.");
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body, "");
    // A status other than 200 is still reported as it is.
    EXPECT_EQ(httpGet(server.url("/missing"), 256, body, status), L"");
    EXPECT_EQ(status, 404);

    olvarin::test::TempFolder dir;
    std::wstring path = dir.file(L"small.bin");
    ASSERT_TRUE(olvarin::test::writeFile(path, "an older file"));
    int calls = 0;
    EXPECT_EQ(downloadFile(server.url("/small"), path, [&](uint64_t, uint64_t) { ++calls; }),
              L"Cancelled.");
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(olvarin::test::pathExists(path));
}
