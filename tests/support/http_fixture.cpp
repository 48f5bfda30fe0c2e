#include "support/http_fixture.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <atomic>
#include <cstdio>

#include "app/handles.h"
#include "app/system.h"
#include "app/text.h"
#include "support/paths.h"

namespace olvarin::test {

namespace {

struct CloseSocket {
    static SOCKET invalid() { return INVALID_SOCKET; }
    void operator()(SOCKET s) const { closesocket(s); }
};
using UniqueSocket = Unique<SOCKET, CloseSocket>;

void startWinsock() {
    static bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20) {
            char buffer[8];
            snprintf(buffer, sizeof(buffer), "\\u%04x", c);
            out += buffer;
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}

std::string base64(const std::string& bytes) {
    static const char digits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t v = (uint8_t)bytes[i] << 16 | (uint8_t)bytes[i + 1] << 8 | (uint8_t)bytes[i + 2];
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += digits[(v >> 6) & 63];
        out += digits[v & 63];
    }
    if (i + 1 == bytes.size()) {
        uint32_t v = (uint8_t)bytes[i] << 16;
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        uint32_t v = (uint8_t)bytes[i] << 16 | (uint8_t)bytes[i + 1] << 8;
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += digits[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string replyJson(const HttpReply& r) {
    std::string json = "{\"status\":" + std::to_string(r.code) + ",\"body_b64\":\"" + base64(r.body) + "\"";
    if (r.contentLength == HttpReply::kNoLength)
        json += ",\"content_length\":null";
    else if (r.contentLength != HttpReply::kTrueLength)
        json += ",\"content_length\":" + std::to_string(r.contentLength);
    if (r.sendBytes >= 0) json += ",\"send_bytes\":" + std::to_string(r.sendBytes);
    if (r.dateShift != 0) json += ",\"date_shift\":" + std::to_string(r.dateShift);
    if (r.noDate) json += ",\"date\":false";
    if (r.delayMs > 0) json += ",\"delay_ms\":" + std::to_string(r.delayMs);
    json += ",\"headers\":{";
    for (size_t i = 0; i < r.headers.size(); ++i) {
        if (i) json += ",";
        json += jsonString(r.headers[i].first) + ":" + jsonString(r.headers[i].second);
    }
    return json + "}}";
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

}  // namespace

HttpServer::HttpServer() : HttpServer(HttpsSite{}) {}

HttpServer::HttpServer(const HttpsSite& site) {
    static std::atomic<int> counter{0};
    std::string portFile = std::string(OLVARIN_BINARY_DIR) + "/http-server-" +
                           std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++) +
                           ".port";
    std::wstring portFileW = windowsPathOf(portFile);
    DeleteFileW(portFileW.c_str());

    // A Linux program: Wine hands the arguments over as they are, so the paths are Unix paths.
    std::wstring python = L"Z:\\usr\\bin\\python3";
    std::wstring commandLine = L"\"" + python + L"\" \"" +
                               utf8ToWide(std::string(OLVARIN_SOURCE_DIR) +
                                          "/tests/support/http_server.py") +
                               L"\" --port-file \"" + utf8ToWide(portFile) + L"\"";
    if (!site.host.empty())
        commandLine += L" --tls-host " + utf8ToWide(site.host) + L" --tls-cert \"" + utf8ToWide(site.certificate) +
                       L"\" --tls-key \"" + utf8ToWide(site.key) + L"\"";
    commandLine.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(python.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &info)) {
        fprintf(stderr, "Cannot start the test HTTP server: %s\n",
                wideToUtf8(windowsErrorText(GetLastError())).c_str());
        return;
    }
    if (info.hThread) CloseHandle(info.hThread);
    if (info.hProcess) CloseHandle(info.hProcess);

    for (int i = 0; i < 200 && port_ == 0; ++i) {
        std::string text = readFileBytes(portFileW);
        if (!text.empty()) port_ = atoi(text.c_str());
        if (port_ == 0) Sleep(50);
    }
    DeleteFileW(portFileW.c_str());
    if (port_ == 0) fprintf(stderr, "The test HTTP server did not tell its port.\n");
}

HttpServer::~HttpServer() {
    if (port_ == 0) return;
    int status = 0;
    std::string answer;
    control("GET", "/_control/quit", "", status, answer);
}

std::wstring HttpServer::url(const std::string& path) const {
    return L"http://127.0.0.1:" + std::to_wstring(port_) + utf8ToWide(path);
}

bool HttpServer::control(const std::string& method, const std::string& path,
                         const std::string& body, int& status, std::string& answer) {
    status = 0;
    answer.clear();
    if (port_ == 0) return false;
    startWinsock();
    UniqueSocket s(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (!s) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons((u_short)port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return false;
    std::string request = method + " " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body;
    size_t sent = 0;
    while (sent < request.size()) {
        int n = send(s.get(), request.data() + sent, (int)(request.size() - sent), 0);
        if (n <= 0) return false;
        sent += (size_t)n;
    }
    std::string response;
    char buffer[16384];
    for (;;) {
        int n = recv(s.get(), buffer, sizeof(buffer), 0);
        if (n < 0) return false;
        if (n == 0) break;
        response.append(buffer, (size_t)n);
    }
    size_t space = response.find(' ');
    size_t end = response.find("\r\n\r\n");
    if (space == std::string::npos || end == std::string::npos) return false;
    status = atoi(response.c_str() + space + 1);
    answer = response.substr(end + 4);
    return true;
}

std::vector<std::string> HttpServer::script(const std::string& path,
                                            const std::vector<HttpReply>& replies) {
    std::string json = "{\"path\":" + jsonString(path) + ",\"replies\":[";
    for (size_t i = 0; i < replies.size(); ++i) {
        if (i) json += ",";
        json += replyJson(replies[i]);
    }
    json += "]}";
    int status = 0;
    std::string answer;
    if (!control("POST", "/_control/script", json, status, answer) || status != 200) return {};
    std::vector<std::string> hashes = split(answer, '\n');
    if (!hashes.empty() && hashes.back().empty()) hashes.pop_back();
    return hashes;
}

std::vector<HttpRecord> HttpServer::requests() {
    int status = 0;
    std::string answer;
    std::vector<HttpRecord> records;
    if (!control("GET", "/_control/requests", "", status, answer) || status != 200) return records;
    for (const std::string& line : split(answer, '\n')) {
        std::vector<std::string> f = split(line, '\t');
        if (f.size() < 5) continue;
        records.push_back({f[0], f[1], f[2], f[3], f[4]});
    }
    return records;
}

void HttpServer::reset() {
    int status = 0;
    std::string answer;
    control("POST", "/_control/reset", "", status, answer);
}

}  // namespace olvarin::test
