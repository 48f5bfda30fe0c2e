// A loopback listener that accepts every connection, keeps what arrives and never answers: as an
// http_proxy it holds each request of a program (the CONNECT of an HTTPS request, or the GET)
// open until the program gives up or the listener is destroyed.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace olvarin::test {

class SilentProxy {
public:
    SilentProxy();
    ~SilentProxy();
    SilentProxy(const SilentProxy&) = delete;
    SilentProxy& operator=(const SilentProxy&) = delete;

    bool ok() const { return port_ != 0; }
    uint16_t port() const { return port_; }
    // "http://127.0.0.1:PORT", for http_proxy.
    std::wstring url() const;
    // The bytes each connection sent so far, in the order they were accepted.
    std::vector<std::string> received() const;
    // Waits until some connection's bytes contain the text; true when one did in time.
    bool waitForRequest(const std::string& part, int timeoutMs) const;
    // Connections that the client has closed.
    int closedByClient() const;

private:
    void serve();

    SOCKET listener_ = INVALID_SOCKET;
    uint16_t port_ = 0;
    bool winsock_ = false;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<SOCKET> connections_;
    std::vector<std::string> received_;
    std::vector<bool> closed_;
    std::thread thread_;
};

}  // namespace olvarin::test
