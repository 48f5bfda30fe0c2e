#include "support/silent_proxy.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include "support/olvarin_process.h"
#include "support/scripted_tcp_server.h"

namespace olvarin::test {

SilentProxy::SilentProxy() {
    WSADATA data{};
    winsock_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    if (!winsock_) return;
    uint16_t bound = 0;
    listener_ = bindTcpSocket("127.0.0.1", 0, bound);
    if (listener_ == INVALID_SOCKET || listen(listener_, 16) != 0) return;
    port_ = bound;
    thread_ = std::thread([this] { serve(); });
}

SilentProxy::~SilentProxy() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (SOCKET s : connections_) closesocket(s);
    if (listener_ != INVALID_SOCKET) closesocket(listener_);
    if (winsock_) WSACleanup();
}

std::wstring SilentProxy::url() const { return L"http://127.0.0.1:" + std::to_wstring(port_); }

std::vector<std::string> SilentProxy::received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

bool SilentProxy::waitForRequest(const std::string& part, int timeoutMs) const {
    return waitUntil(
        [&] {
            for (const std::string& bytes : received())
                if (bytes.find(part) != std::string::npos) return true;
            return false;
        },
        timeoutMs);
}

int SilentProxy::closedByClient() const {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (bool closed : closed_) n += closed ? 1 : 0;
    return n;
}

// One thread for the listener and every connection: select over all of them, read what is there,
// answer nothing.
void SilentProxy::serve() {
    while (!stop_.load()) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(listener_, &readable);
        std::vector<SOCKET> open;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (size_t i = 0; i < connections_.size(); ++i)
                if (!closed_[i] && open.size() < FD_SETSIZE - 1) {
                    FD_SET(connections_[i], &readable);
                    open.push_back(connections_[i]);
                }
        }
        timeval wait{0, 100000};
        if (select(0, &readable, nullptr, nullptr, &wait) <= 0) continue;
        if (FD_ISSET(listener_, &readable)) {
            SOCKET connection = accept(listener_, nullptr, nullptr);
            if (connection != INVALID_SOCKET) {
                std::lock_guard<std::mutex> lock(mutex_);
                connections_.push_back(connection);
                received_.emplace_back();
                closed_.push_back(false);
            }
        }
        for (SOCKET s : open) {
            if (!FD_ISSET(s, &readable)) continue;
            char buffer[4096];
            const int n = recv(s, buffer, sizeof(buffer), 0);
            std::lock_guard<std::mutex> lock(mutex_);
            for (size_t i = 0; i < connections_.size(); ++i) {
                if (connections_[i] != s) continue;
                if (n > 0)
                    received_[i].append(buffer, static_cast<size_t>(n));
                else
                    closed_[i] = true;
            }
        }
    }
}

}  // namespace olvarin::test
