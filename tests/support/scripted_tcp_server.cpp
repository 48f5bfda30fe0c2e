#include "support/scripted_tcp_server.h"

#include <ws2tcpip.h>

#include <chrono>

namespace olvarin::test {

namespace {

// Waits up to ms for data or the end of the stream; false on time-out or when stopping.
bool waitReadable(SOCKET s, const std::atomic<bool>& stop, int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stop.load() && std::chrono::steady_clock::now() < until) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(s, &set);
        timeval slice{0, 50 * 1000};
        int n = select(0, &set, nullptr, nullptr, &slice);
        if (n != 0) return n > 0;
    }
    return false;
}

// Everything the peer sends until it ends the stream, fails or the time runs out.
std::string readUntilEnd(SOCKET s, const std::atomic<bool>& stop, int ms) {
    std::string bytes;
    char buffer[1024];
    while (waitReadable(s, stop, ms)) {
        int got = recv(s, buffer, sizeof(buffer), 0);
        if (got <= 0) break;
        bytes.append(buffer, got);
    }
    return bytes;
}

}  // namespace

SOCKET bindTcpSocket(const char* address, uint16_t port, uint16_t& boundPort) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return s;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    int size = sizeof(addr);
    if (inet_pton(AF_INET, address, &addr.sin_addr) != 1 ||
        bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    boundPort = ntohs(addr.sin_port);
    return s;
}

ScriptedTcpServer::ScriptedTcpServer(ConnectionScript script, const char* address, uint16_t port,
                                     bool listening)
    : script_(std::move(script)) {
    WSADATA data{};
    winsock_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    if (!winsock_) return;
    uint16_t bound = 0;
    listener_ = bindTcpSocket(address, port, bound);
    if (listener_ == INVALID_SOCKET) return;
    if (listening && listen(listener_, 8) != 0) return;
    port_ = bound;
    if (listening) thread_ = std::thread([this] { serve(); });
}

ScriptedTcpServer::~ScriptedTcpServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ != INVALID_SOCKET) closesocket(listener_);
    if (winsock_) WSACleanup();
}

void ScriptedTcpServer::listenNow() {
    if (thread_.joinable() || listen(listener_, 8) != 0) return;
    thread_ = std::thread([this] { serve(); });
}

std::string ScriptedTcpServer::received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

void ScriptedTcpServer::serve() {
    while (!stop_.load()) {
        if (!waitReadable(listener_, stop_, 100)) continue;
        SOCKET connection = accept(listener_, nullptr, nullptr);
        if (connection == INVALID_SOCKET) continue;
        ++accepted_;
        std::string bytes = script_ ? script_(connection, stop_) : std::string();
        closesocket(connection);
        std::lock_guard<std::mutex> lock(mutex_);
        received_ += bytes;
    }
}

ConnectionScript sendThenRead(std::string bytes) {
    return [bytes](SOCKET s, const std::atomic<bool>& stop) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            int n = send(s, bytes.data() + sent, (int)(bytes.size() - sent), 0);
            if (n <= 0) break;
            sent += (size_t)n;
        }
        return readUntilEnd(s, stop, 10000);
    };
}

ConnectionScript staySilent() {
    return [](SOCKET s, const std::atomic<bool>& stop) { return readUntilEnd(s, stop, 60000); };
}

ConnectionScript closeAtOnce() {
    return [](SOCKET, const std::atomic<bool>&) { return std::string(); };
}

ConnectionScript resetAfter(int ms) {
    return [ms](SOCKET s, const std::atomic<bool>&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        linger abort{1, 0};
        setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof(abort));
        return std::string();
    };
}

}  // namespace olvarin::test
