#include "sessions/addresses.h"

#include <gtest/gtest.h>

#include <string>

#include "support/http_fixture.h"

using namespace olvarin;
using olvarin::test::HttpReply;
using olvarin::test::HttpServer;

namespace {

const std::wstring kCannot = L"Cannot detect the public IP address: ";

// "127.0.0.1:PORT", the name a failure gives the service.
std::wstring nameOf(const HttpServer& server) {
    return L"127.0.0.1:" + std::to_wstring(server.port());
}

// Two loopback echo services, each answering its root with its own script.
struct TwoServices {
    HttpServer first, second;
    TwoServices(const HttpReply& a, const HttpReply& b) {
        first.script("/", {a});
        second.script("/", {b});
    }
    std::vector<std::wstring> urls() const { return {first.url(""), second.url("")}; }
};

}  // namespace

TEST(DetectPublicAddress, FirstGoodAnswerWins) {
    TwoServices services(HttpReply::bytes("203.0.113.7\n"), HttpReply::bytes("198.51.100.9"));
    ASSERT_TRUE(services.first.port() && services.second.port());
    std::wstring address = L"stale";
    Result r = detectPublicAddressFrom(services.urls(), address);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.message, L"Public IP address: 203.0.113.7.");
    EXPECT_EQ(address, L"203.0.113.7");
    EXPECT_EQ(services.first.requests().size(), 1u);
    EXPECT_TRUE(services.second.requests().empty());
}

TEST(DetectPublicAddress, SecondAnswersAfterFirstFails) {
    HttpReply ipv6 = HttpReply::bytes(" 2001:db8::5\r\n");
    const HttpReply firsts[] = {HttpReply::status(503), HttpReply::bytes("<html>hello</html>"),
                                HttpReply::bytes(std::string(257, '1'))};
    for (const HttpReply& first : firsts) {
        TwoServices services(first, ipv6);
        std::wstring address;
        Result r = detectPublicAddressFrom(services.urls(), address);
        EXPECT_TRUE(r.ok) << first.code << " " << first.body.size();
        EXPECT_EQ(r.message, L"Public IP address: 2001:db8::5.");
        EXPECT_EQ(address, L"2001:db8::5");
    }
}

TEST(DetectPublicAddress, OnlyTheFirstFailureIsReported) {
    struct Case {
        HttpReply first;
        std::wstring failure;  // after the first service's name
    } cases[] = {
        {HttpReply::status(503), L" answered HTTP 503."},
        {HttpReply::status(404), L" answered HTTP 404."},
        {HttpReply::bytes("not an address"), L" did not answer with an IP address."},
        {HttpReply::bytes("203.0.113.7" + std::string(55, ' ')), L" did not answer with an IP address."},
        {HttpReply::bytes(std::string(256, ' ')), L" did not answer with an IP address."},
        {HttpReply::bytes("203.0.113.7\xc2\xa0"), L" did not answer with an IP address."},
        {HttpReply::bytes(""), L" did not answer with an IP address."},
    };
    for (const Case& c : cases) {
        TwoServices services(c.first, HttpReply::status(500));
        std::wstring address = L"stale";
        Result r = detectPublicAddressFrom(services.urls(), address);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, kCannot + nameOf(services.first) + c.failure);
        EXPECT_EQ(address, L"");
        EXPECT_EQ(services.second.requests().size(), 1u);
    }
}

TEST(DetectPublicAddress, HttpClientErrorsPassThrough) {
    TwoServices tooLong(HttpReply::bytes(std::string(257, '1')), HttpReply::bytes("junk"));
    std::wstring address;
    Result r = detectPublicAddressFrom(tooLong.urls(), address);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, kCannot + L"The response is larger than 256 bytes.");

    // Nothing listens on the first port any more: the client's own network error is the reason.
    std::wstring closed;
    {
        HttpServer gone;
        closed = gone.url("");
    }
    HttpServer second;
    second.script("/", {HttpReply::status(502)});
    r = detectPublicAddressFrom({closed, second.url("")}, address);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message.rfind(kCannot, 0), 0u) << r.message;
    EXPECT_EQ(r.message.find(L"answered HTTP"), std::wstring::npos) << r.message;
    EXPECT_GT(r.message.size(), kCannot.size());
    EXPECT_EQ(address, L"");
}

TEST(DetectPublicAddress, NoServicesMeansNoAnswer) {
    std::wstring address = L"stale";
    Result r = detectPublicAddressFrom({}, address);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, L"Cannot detect the public IP address: no answer.");
    EXPECT_EQ(address, L"");
}
