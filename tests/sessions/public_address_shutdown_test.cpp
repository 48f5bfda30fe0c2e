// The shutdown flag is never cleared again: this file is its own test process.
#include "sessions/addresses.h"

#include <gtest/gtest.h>

#include "app/system.h"
#include "support/http_fixture.h"

using namespace olvarin;
using olvarin::test::HttpReply;
using olvarin::test::HttpServer;

TEST(DetectPublicAddress, StopsAskingOnceTheProgramCloses) {
    HttpServer first, second;
    first.script("/", {HttpReply::bytes("203.0.113.7")});
    second.script("/", {HttpReply::bytes("198.51.100.9")});
    requestShutdown();
    std::wstring address;
    Result r = detectPublicAddressFrom({first.url(""), second.url("")}, address);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, L"Cannot detect the public IP address: Cancelled.");
    EXPECT_EQ(address, L"");
    EXPECT_TRUE(second.requests().empty());
}
