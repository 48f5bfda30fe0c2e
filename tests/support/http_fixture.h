// A scripted HTTP server on 127.0.0.1 for tests of the network code (tests/support/http_server.py,
// started under the machine's python3). Each HttpServer is its own server on a free port; it ends
// with the object or, at the latest, with the test process.
//
//   HttpServer server;
//   server.script("/file.bin", {HttpReply::status(404), HttpReply::bytes(data)});
//   downloadFile(server.url("/file.bin"), ...);   // first request 404, every later one the data
//   server.requests();                            // what arrived: path, query, User-Agent
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace olvarin::test {

// One scripted answer. By default: 200, the body with its true Content-Length and a correct Date.
struct HttpReply {
    int code = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // kTrueLength announces the body's size, kNoLength sends no Content-Length, any other value
    // is announced as it is.
    static constexpr int64_t kTrueLength = -1;
    static constexpr int64_t kNoLength = -2;
    int64_t contentLength = kTrueLength;
    // Close the connection after this many body bytes (-1: the whole body).
    int64_t sendBytes = -1;
    // Seconds added to this machine's clock in the Date header; no Date header when noDate.
    int64_t dateShift = 0;
    bool noDate = false;
    int delayMs = 0;  // before the body

    static HttpReply status(int code) {
        HttpReply r;
        r.code = code;
        return r;
    }
    static HttpReply bytes(std::string body) {
        HttpReply r;
        r.body = std::move(body);
        return r;
    }
    HttpReply& header(std::string name, std::string value) {
        headers.emplace_back(std::move(name), std::move(value));
        return *this;
    }
};

// One request the server received (control requests are not recorded).
struct HttpRecord {
    std::string method;
    std::string path;
    std::string query;  // without "?"
    std::string userAgent;
    std::string date;  // the Date header sent back, "-" for none
};

// One HTTPS site the server also serves as a proxy (CONNECT host:443, TLS with this certificate
// and key, given as Unix paths), for a client whose proxy is the server: the program's own HTTPS
// addresses then reach the scripts with the system's certificate checks intact.
struct HttpsSite {
    std::string host;
    std::string certificate;
    std::string key;
};

class HttpServer {
public:
    HttpServer();   // starts the server and waits for its port (port() is 0 when that failed)
    explicit HttpServer(const HttpsSite& site);
    ~HttpServer();  // ends it
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:PORT" followed by the path (which starts with "/").
    std::wstring url(const std::string& path) const;

    // The answers for one path: each request takes the next, the last one repeats. Returns the
    // SHA-256 of each reply's body as computed by the server (lower-case hex), empty on failure.
    std::vector<std::string> script(const std::string& path, const std::vector<HttpReply>& replies);
    std::vector<HttpRecord> requests();
    void reset();

    // A raw exchange with the server: method, path and body in, status and body out.
    bool control(const std::string& method, const std::string& path, const std::string& body,
                 int& status, std::string& answer);

private:
    int port_ = 0;
};

}  // namespace olvarin::test
