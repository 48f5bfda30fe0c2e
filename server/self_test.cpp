#include "server/self_test.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "app/handles.h"
#include "app/system.h"
#include "server/diagnosis.h"

namespace olvarin {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kIdentification[] = "SSH-2.0-Olvarin_SelfTest\r\n";
constexpr int kSliceMs = 200;
constexpr int kReceiveBuffer = 1024;
constexpr size_t kMaxWithoutGreeting = 8192;
constexpr size_t kGreetingBytes = 255;
constexpr int kDrainMs = 500;
constexpr int kDiagnosisWindowMinutes = 10;

void closeSocketHandle(SOCKET s) {
    if (s != INVALID_SOCKET) closesocket(s);
}

struct CloseSocket {
    static SOCKET invalid() { return INVALID_SOCKET; }
    void operator()(SOCKET s) const { closeSocketHandle(s); }
};
using UniqueSocket = Unique<SOCKET, CloseSocket>;

// Calls WSACleanup once for a WSAStartup that succeeded.
struct winsockCleanupGuard {
    bool started = false;
    winsockCleanupGuard() {
        WSADATA data{};
        started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~winsockCleanupGuard() {
        if (started) WSACleanup();
    }
    winsockCleanupGuard(const winsockCleanupGuard&) = delete;
    winsockCleanupGuard& operator=(const winsockCleanupGuard&) = delete;
};

// 1 ready, 0 deadline passed or shutdown requested, -1 error.
int waitSocket(SOCKET socket, bool forWrite, Clock::time_point deadline) {
    for (;;) {
        if (shutdownRequested()) return 0;
        auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (remaining <= 0) return 0;
        long slice = (long)std::min<long long>(remaining, kSliceMs);
        timeval timeout{slice / 1000, (slice % 1000) * 1000};
        fd_set readSet, writeSet, exceptSet;
        FD_ZERO(&readSet);
        FD_ZERO(&writeSet);
        FD_ZERO(&exceptSet);
        if (forWrite) {
            FD_SET(socket, &writeSet);
            FD_SET(socket, &exceptSet);
        } else {
            FD_SET(socket, &readSet);
        }
        int n = select(0, forWrite ? nullptr : &readSet, forWrite ? &writeSet : nullptr,
                       forWrite ? &exceptSet : nullptr, &timeout);
        if (n == SOCKET_ERROR) return -1;
        if (n > 0) {
            if (forWrite) return FD_ISSET(socket, &exceptSet) ? -1 : 1;
            return 1;
        }
        if (shutdownRequested()) return 0;
    }
}

std::wstring widen(const std::string& bytes) {
    // The identification line is ASCII by protocol; any other byte is kept as its Latin-1 value.
    std::wstring text;
    for (unsigned char c : bytes) text.push_back((wchar_t)c);
    return text;
}

}  // namespace

std::wstring socketErrorText(int code) {
    switch (code) {
        case WSAENETUNREACH:
        case WSAEHOSTUNREACH:
            return L"address unreachable";
        case WSAECONNABORTED:
            return L"connection aborted";
        case WSAECONNRESET:
            return L"connection reset";
        case WSAETIMEDOUT:
            return L"connection timed out";
        case WSAECONNREFUSED:
            return L"connection refused";
        default:
            return windowsErrorText((uint32_t)code);
    }
}

std::wstring secondsText(int ms) {
    wchar_t buffer[32];
    swprintf(buffer, 32, L"%.1f", ms / 1000.0);
    return buffer;
}

bool findGreeting(const std::string& received, std::string& line) {
    size_t start = 0;
    for (;;) {
        size_t end = received.find('\n', start);
        if (end == std::string::npos) return false;
        size_t length = end - start;
        if (length > 0 && received[end - 1] == '\r') --length;
        if (length >= 4 && received.compare(start, 4, "SSH-") == 0) {
            line = received.substr(start, std::min(length, kGreetingBytes));
            return true;
        }
        start = end + 1;
    }
}

SelfTestResult probeSsh(const std::wstring& host, uint16_t port, int timeoutMs) {
    SelfTestResult probe;
    probe.endpoint = host + L":" + std::to_wstring(port);
    Clock::time_point start = Clock::now();
    Clock::time_point deadline = start + std::chrono::milliseconds(timeoutMs);
    auto finishProbe = [&](int kind, const std::wstring& detail) {
        probe.kind = kind;
        probe.detail = detail;
        probe.elapsedMs = (int)std::chrono::duration_cast<std::chrono::milliseconds>(
                              Clock::now() - start)
                              .count();
        return probe;
    };

    winsockCleanupGuard winsock;
    if (!winsock.started) return finishProbe(kSelfTestNoConnection, L"Winsock is not available");

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (!parseIpLiteral(AF_INET, host, &address.sin_addr))
        return finishProbe(kSelfTestNoConnection, L"not an IPv4 address");

    UniqueSocket socket(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (!socket) return finishProbe(kSelfTestNoConnection, socketErrorText(WSAGetLastError()));
    u_long nonBlocking = 1;
    ioctlsocket(socket.get(), FIONBIO, &nonBlocking);
    if (connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        int error = WSAGetLastError();
        if (error != WSAEWOULDBLOCK) return finishProbe(kSelfTestNoConnection, socketErrorText(error));
    }

    int ready = waitSocket(socket.get(), true, deadline);
    if (ready == 0)
        return finishProbe(kSelfTestNoConnection,
                           L"no connection within " + secondsText(timeoutMs) + L" s");
    if (ready < 0) {
        int error = 0;
        int size = sizeof(error);
        if (getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0)
            error = 0;
        return finishProbe(kSelfTestNoConnection, socketErrorText(error ? error : WSAECONNREFUSED));
    }

    std::string received;
    char buffer[kReceiveBuffer];
    for (;;) {
        ready = waitSocket(socket.get(), false, deadline);
        if (ready == 0) return finishProbe(kSelfTestNoGreeting, L"");
        if (ready < 0) return finishProbe(kSelfTestClosedEarly, socketErrorText(WSAGetLastError()));
        int got = recv(socket.get(), buffer, kReceiveBuffer, 0);
        if (got == 0) return finishProbe(kSelfTestClosedEarly, L"closed by the server");
        if (got < 0) {
            int error = WSAGetLastError();
            if (error == WSAEWOULDBLOCK) continue;
            if (error == WSAECONNRESET) probe.reset = true;
            return finishProbe(kSelfTestClosedEarly, socketErrorText(error));
        }
        received.append(buffer, got);
        std::string line;
        if (findGreeting(received, line)) {
            probe.greeting = widen(line);
            SelfTestResult passed = finishProbe(kSelfTestPassed, L"");
            send(socket.get(), kIdentification, (int)sizeof(kIdentification) - 1, 0);
            shutdown(socket.get(), SD_SEND);
            Clock::time_point drainUntil = Clock::now() + std::chrono::milliseconds(kDrainMs);
            while (waitSocket(socket.get(), false, drainUntil) == 1 &&
                   recv(socket.get(), buffer, kReceiveBuffer, 0) > 0) {
            }
            return passed;
        }
        if (received.size() > kMaxWithoutGreeting)
            return finishProbe(kSelfTestNoGreeting, L"the server sent data but no SSH greeting");
    }
}

std::wstring selfTestText(const SelfTestResult& r) {
    const std::wstring& e = r.endpoint;
    switch (r.kind) {
        case kSelfTestNotRun:
            return L"not run: the service is not running.";
        case kSelfTestRunning:
            return L"running\u2026";
        case kSelfTestPassed:
            return L"passed: sshd answers on " + e + L" (" + r.greeting + L").";
        case kSelfTestNoGreeting:
            return L"failed: " + e + L" accepted the connection but sent no SSH greeting within " +
                   secondsText(r.elapsedMs) + L" s" + (r.detail.empty() ? L"" : L" (" + r.detail + L")") +
                   L". Clients wait, then fail.";
        case kSelfTestClosedEarly:
            return L"failed: " + e + L" accepted the connection, then " +
                   (r.reset ? L"reset" : L"closed") + L" it after " + secondsText(r.elapsedMs) +
                   L" s without the SSH greeting. Clients report \"kex_exchange_identification: "
                   L"\u2026 Connection reset\".";
        case kSelfTestNoConnection:
            return L"failed: nothing accepts connections on " + e +
                   (r.detail.empty() ? L"." : L" (" + r.detail + L").");
        default:
            return {};
    }
}

SelfTestSystem systemSelfTest() {
    return {isElevated, [](int windowMinutes) { return diagnoseSshd(windowMinutes); }};
}

SelfTestResult runSelfTest(const ServerState& state, const LogCallback& log, uint16_t port,
                           int timeoutMs) {
    return runSelfTest(state, log, port, timeoutMs, systemSelfTest());
}

SelfTestResult runSelfTest(const ServerState& state, const LogCallback& log, uint16_t port,
                           int timeoutMs, const SelfTestSystem& system) {
    auto selfTestAttempt = [&] {
        SelfTestResult result = probeSsh(L"127.0.0.1", port, timeoutMs);
        if (result.kind == kSelfTestNoConnection && !state.addresses.empty() && !shutdownRequested()) {
            SelfTestResult fallback = probeSsh(state.addresses.front(), port, timeoutMs);
            if (fallback.kind != kSelfTestNoConnection) return fallback;
        }
        return result;
    };

    SelfTestResult result = selfTestAttempt();
    if (result.kind == kSelfTestNoConnection && !shutdownRequested()) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        result = selfTestAttempt();
    }
    if (shutdownRequested() || !log) return result;

    log(L"Self-test " + selfTestText(result));
    if (result.kind == kSelfTestNoGreeting || result.kind == kSelfTestClosedEarly ||
        result.kind == kSelfTestNoConnection) {
        if (system.isElevated && system.isElevated()) {
            if (system.diagnose)
                for (const std::wstring& line : system.diagnose(kDiagnosisWindowMinutes))
                    log(L"Self-test: " + line);
        } else {
            log(L"Self-test: run Olvarin as administrator to see why.");
        }
    }
    return result;
}

}  // namespace olvarin
