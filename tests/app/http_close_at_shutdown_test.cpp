// Calls waiting on a server that never answers end as soon as the shutdown closes their handles,
// long before WinINet's own time-out. The shutdown is process-wide and final: one test.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "app/http.h"
#include "app/system.h"
#include "support/olvarin_process.h"
#include "support/paths.h"
#include "support/scripted_tcp_server.h"

using namespace olvarin;
using olvarin::test::ScriptedTcpServer;
using Clock = std::chrono::steady_clock;

namespace {

// The headers and the first chunk of a long answer (a read returns once its buffer of 64 KiB is
// full), then silence.
test::ConnectionScript stallAfterFirstBytes() {
    return [](SOCKET s, const std::atomic<bool>& stop) {
        const std::string start = "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n" + std::string(70000, 'x');
        send(s, start.data(), static_cast<int>(start.size()), 0);
        return test::staySilent()(s, stop);
    };
}

long long millisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

}  // namespace

TEST(HttpCloseAtShutdown, CallsWaitingOnSilentServersEndAtOnce) {
    ASSERT_FALSE(shutdownRequested());
    auto silent = std::make_unique<ScriptedTcpServer>(test::staySilent());
    auto stalling = std::make_unique<ScriptedTcpServer>(stallAfterFirstBytes());
    ASSERT_TRUE(silent->ok() && stalling->ok());
    const std::wstring silentUrl = L"http://127.0.0.1:" + std::to_wstring(silent->port()) + L"/answer";
    const std::wstring stallingUrl = L"http://127.0.0.1:" + std::to_wstring(stalling->port()) + L"/big.bin";
    test::TempFolder folder;
    const std::wstring path = folder.file(L"big.bin");

    // One call waits for the answer's headers, the other for more of the body.
    auto get = std::async(std::launch::async, [&] {
        std::string body;
        int status = -1;
        return httpGet(silentUrl, 4096, body, status);
    });
    std::atomic<bool> bodyStarted{false};
    auto download = std::async(std::launch::async, [&] {
        return downloadFile(stallingUrl, path, [&](uint64_t, uint64_t) { bodyStarted = true; });
    });
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while ((silent->accepted() == 0 || !bodyStarted) && Clock::now() < deadline) Sleep(20);
    ASSERT_EQ(silent->accepted(), 1);
    ASSERT_TRUE(bodyStarted);
    Sleep(300);  // both are inside WinINet now, waiting
    ASSERT_EQ(get.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    ASSERT_EQ(download.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    const Clock::time_point shutdown = Clock::now();
    requestShutdown();
    closeOpenInternetHandles();
    // WinINet's own receive time-out is 15 s.
    const bool endedEarly = get.wait_for(std::chrono::seconds(3)) == std::future_status::ready &&
                            download.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    std::printf("%s %lld ms after the handles were closed\n", endedEarly ? "ended" : "still waiting",
                millisecondsSince(shutdown));
    if (!test::runningUnderWine()) {
        EXPECT_TRUE(endedEarly);
    } else if (!endedEarly) {
        // Wine's WinINet neither ends a call whose handles another thread closes nor applies the
        // receive time-out while a request waits: the calls return once the servers close.
        silent.reset();
        stalling.reset();
    }
    ASSERT_EQ(get.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_EQ(download.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(get.get(), L"Cancelled.");
    EXPECT_EQ(download.get(), L"Cancelled.");
    EXPECT_FALSE(test::pathExists(path));

    // A call that starts later opens nothing and reaches no server.
    ScriptedTcpServer later(test::staySilent());
    ASSERT_TRUE(later.ok());
    std::string body;
    int status = -1;
    const Clock::time_point late = Clock::now();
    EXPECT_EQ(httpGet(L"http://127.0.0.1:" + std::to_wstring(later.port()) + L"/", 4096, body, status),
              L"Cancelled.");
    EXPECT_LT(millisecondsSince(late), 1000);
    Sleep(200);
    EXPECT_EQ(later.accepted(), 0);
    // Closing again is harmless.
    closeOpenInternetHandles();
}
