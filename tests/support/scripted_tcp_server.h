// A TCP server on a loopback address whose every accepted connection is handled by a script: the
// tests' stand-in for peers that greet, stay silent, close or reset.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace olvarin::test {

// Handles one accepted connection and returns the bytes it received. The server closes the
// socket after the script returns. stop turns true when the server is being destroyed.
using ConnectionScript = std::function<std::string(SOCKET connection, const std::atomic<bool>& stop)>;

class ScriptedTcpServer {
public:
    // Port 0 picks a free port. Without listening the port is bound but refuses connections until
    // listenNow().
    explicit ScriptedTcpServer(ConnectionScript script, const char* address = "127.0.0.1",
                               uint16_t port = 0, bool listening = true);
    ~ScriptedTcpServer();
    ScriptedTcpServer(const ScriptedTcpServer&) = delete;
    ScriptedTcpServer& operator=(const ScriptedTcpServer&) = delete;

    bool ok() const { return port_ != 0; }
    uint16_t port() const { return port_; }
    void listenNow();
    int accepted() const { return accepted_.load(); }
    // What the scripts returned so far, in order.
    std::string received() const;

private:
    void serve();

    ConnectionScript script_;
    SOCKET listener_ = INVALID_SOCKET;
    uint16_t port_ = 0;
    bool winsock_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    mutable std::mutex mutex_;
    std::string received_;
    std::thread thread_;
};

// A TCP socket bound to the address and port (0 picks a free one), not yet listening; the port it
// got goes to boundPort. INVALID_SOCKET when it cannot be made or bound (WSAStartup comes first).
SOCKET bindTcpSocket(const char* address, uint16_t port, uint16_t& boundPort);

// Sends the bytes, then reads until the client ends the stream (or 10 s pass).
ConnectionScript sendThenRead(std::string bytes);
// Accepts and says nothing until the client goes away.
ConnectionScript staySilent();
// Closes the connection as soon as it is accepted.
ConnectionScript closeAtOnce();
// Waits, then aborts the connection with a reset (linger 0). Wine reports a reset to the
// client as an orderly close.
ConnectionScript resetAfter(int ms);

}  // namespace olvarin::test
