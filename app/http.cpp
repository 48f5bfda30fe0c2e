#include "app/http.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <mutex>
#include <vector>

#include "app/settings.h"
#include "app/system.h"

namespace olvarin {

namespace {

constexpr DWORD kTimeoutMs = 15000;
constexpr DWORD kRequestFlags =
    INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_UI;
static_assert(kRequestFlags == 0x84080200);
constexpr DWORD kGetChunk = 4096;
constexpr DWORD kDownloadChunk = 65536;

const wchar_t kDnsHint[] = L". DNS cannot resolve the name: the PC is offline or DNS is blocked.";
const wchar_t kCertificateHint[] =
    L". The HTTPS certificate check failed: check this PC's date, time and time zone, its root "
    L"certificates, and any proxy or firewall that inspects HTTPS.";

const wchar_t* hintFor(uint32_t code) {
    switch (code) {
    case ERROR_INTERNET_NAME_NOT_RESOLVED:
        return kDnsHint;
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:
    case ERROR_INTERNET_INVALID_CA:
    case ERROR_INTERNET_SEC_CERT_ERRORS:
    case ERROR_INTERNET_SEC_CERT_NO_REV:
    case ERROR_INTERNET_SEC_CERT_REV_FAILED:
    case ERROR_INTERNET_SECURITY_CHANNEL_ERROR:
    case ERROR_INTERNET_SEC_INVALID_CERT:
    case ERROR_INTERNET_SEC_CERT_REVOKED:
        return kCertificateHint;
    default:
        return L"";
    }
}

// The handles of the calls in flight. Closing a handle from another thread ends the blocking call
// that uses it, which is how the shutdown stops a call waiting on a silent server. Each handle is
// closed once, by whoever takes it out of the list first; the owner's thread then only learns
// that its call failed and makes no further call with it.
class OpenHandles {
public:
    // Keeps the new handle, or closes it at once after the shutdown (null then).
    HINTERNET add(HINTERNET handle) {
        if (!handle) return nullptr;
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) {
            InternetCloseHandle(handle);
            SetLastError(ERROR_INTERNET_OPERATION_CANCELLED);
            return nullptr;
        }
        handles_.push_back(handle);
        return handle;
    }

    void close(HINTERNET handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = std::find(handles_.begin(), handles_.end(), handle);
        if (found == handles_.end()) return;
        handles_.erase(found);
        InternetCloseHandle(handle);
    }

    void closeAll() {
        std::vector<HINTERNET> open;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
            open.swap(handles_);
        }
        // A request is added after its session: the newest first closes children before parents.
        for (auto h = open.rbegin(); h != open.rend(); ++h) InternetCloseHandle(*h);
    }

private:
    std::mutex mutex_;
    std::vector<HINTERNET> handles_;
    bool closed_ = false;
};

OpenHandles& openHandles() {
    static OpenHandles handles;
    return handles;
}

// The error of the last call, or "Cancelled." when the shutdown ended it.
std::wstring lastInternetError() {
    const DWORD code = GetLastError();
    if (shutdownRequested()) return L"Cancelled.";
    return internetErrorText(code);
}

InternetHandle openUrl(HINTERNET session, const std::wstring& url) {
    return InternetHandle(openHandles().add(InternetOpenUrlW(session, url.c_str(), nullptr, 0, kRequestFlags, 0)));
}

// The status code, 0 when it cannot be read.
DWORD statusOf(HINTERNET request) {
    DWORD status = 0;
    DWORD size = sizeof(status);
    if (!HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                        nullptr))
        return 0;
    return status;
}

// A response header as text into a 64-byte buffer, as the callers expect of short values; "" when
// it is missing or longer.
std::wstring headerText(HINTERNET request, DWORD query, const wchar_t* customName) {
    wchar_t buffer[32] = {};
    if (customName) wcsncpy(buffer, customName, 31);
    DWORD size = sizeof(buffer);
    if (!HttpQueryInfoW(request, query, buffer, &size, nullptr)) return {};
    return std::wstring(buffer, wcsnlen(buffer, 32));
}

}  // namespace

void closeInternetHandle(void* handle) {
    if (handle) openHandles().close(static_cast<HINTERNET>(handle));
}

void closeOpenInternetHandles() { openHandles().closeAll(); }

InternetHandle openInternet() {
    InternetHandle session(
        openHandles().add(InternetOpenW(userAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0)));
    if (!session) return session;
    DWORD timeout = kTimeoutMs;
    InternetSetOptionW(session.get(), INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, sizeof(timeout));
    InternetSetOptionW(session.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof(timeout));
    return session;
}

std::wstring httpGet(const std::wstring& url, size_t maxBytes, std::string& body, int& status) {
    body.clear();
    status = 0;
    InternetHandle session = openInternet();
    if (!session) return lastInternetError();
    InternetHandle request = openUrl(session.get(), url);
    if (!request) return lastInternetError();
    status = (int)statusOf(request.get());
    if (status != 200) return {};
    if (shutdownRequested()) return L"Cancelled.";
    char chunk[kGetChunk];
    for (;;) {
        DWORD got = 0;
        if (!InternetReadFile(request.get(), chunk, kGetChunk, &got)) return lastInternetError();
        // A connection closed under a waiting read at shutdown ends the body early.
        if (got == 0) return shutdownRequested() ? L"Cancelled." : L"";
        body.append(chunk, got);
        if (body.size() > maxBytes)
            return L"The response is larger than " + std::to_wstring(maxBytes) + L" bytes.";
        if (shutdownRequested()) return L"Cancelled.";
    }
}

std::wstring downloadFile(const std::wstring& url, const std::wstring& path,
                          const DownloadProgress& progress) {
    return downloadFile(url, path, progress, 0);
}

std::wstring downloadFile(const std::wstring& url, const std::wstring& path,
                          const DownloadProgress& progress, uint64_t maxBytes) {
    InternetHandle session = openInternet();
    if (!session) return lastInternetError();
    InternetHandle request = openUrl(session.get(), url);
    if (!request) return lastInternetError();

    DWORD status = 0;
    DWORD size = sizeof(status);
    if (HttpQueryInfoW(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                       &size, nullptr) &&
        status != 200) {
        bool rateLimited =
            headerText(request.get(), HTTP_QUERY_CUSTOM, L"X-RateLimit-Remaining") == L"0";
        return L"HTTP " + std::to_wstring(status) +
               (rateLimited ? L": the GitHub API rate limit for this network is used up; try again "
                              L"in an hour."
                            : L".");
    }

    uint64_t total = 0;
    std::wstring length = headerText(request.get(), HTTP_QUERY_CONTENT_LENGTH, nullptr);
    if (!length.empty()) total = wcstoull(length.c_str(), nullptr, 10);
    if (maxBytes != 0 && total > maxBytes)
        return L"The answer is larger than " + std::to_wstring(maxBytes) + L" bytes.";

    UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return L"Cannot write " + path + L": " + windowsErrorText(GetLastError());

    std::wstring error;
    uint64_t done = 0;
    if (shutdownRequested()) {
        error = L"Cancelled.";
    } else {
        std::vector<char> buffer(kDownloadChunk);
        for (;;) {
            DWORD got = 0;
            if (!InternetReadFile(request.get(), buffer.data(), kDownloadChunk, &got)) {
                error = lastInternetError();
                break;
            }
            if (got == 0) {
                if (shutdownRequested()) error = L"Cancelled.";
                break;
            }
            DWORD written = 0;
            if (!WriteFile(file.get(), buffer.data(), got, &written, nullptr) || written != got) {
                error = L"Cannot write " + path + L": " + windowsErrorText(GetLastError());
                break;
            }
            done += got;
            if (maxBytes != 0 && done > maxBytes) {
                error = L"The answer is larger than " + std::to_wstring(maxBytes) + L" bytes.";
                break;
            }
            if (progress) progress(done, total);
            if (shutdownRequested()) {
                error = L"Cancelled.";
                break;
            }
        }
    }
    file.reset();
    if (!error.empty()) {
        DeleteFileW(path.c_str());
        return error;
    }
    if (total != 0 && done != total) {
        DeleteFileW(path.c_str());
        return L"The download ended early (" + std::to_wstring(done) + L" of " +
               std::to_wstring(total) + L" bytes).";
    }
    return {};
}

std::wstring formatUtc(const SYSTEMTIME& t) {
    wchar_t buffer[64];
    swprintf(buffer, 64, L"%04u-%02u-%02u %02u:%02u UTC", t.wYear, t.wMonth, t.wDay, t.wHour,
             t.wMinute);
    return buffer;
}

std::wstring clockSkewText(int64_t seconds, const SYSTEMTIME& pcTime, const SYSTEMTIME& serverTime) {
    uint64_t off = seconds < 0 ? (uint64_t)0 - (uint64_t)seconds : (uint64_t)seconds;
    if (off < 86400) return {};
    uint64_t days = (off + 43200) / 86400;
    return L"This PC's clock is " + std::to_wstring(days) + (days == 1 ? L" day " : L" days ") +
           (seconds > 0 ? L"ahead" : L"behind") + L" (PC: " + formatUtc(pcTime) +
           L", internet: " + formatUtc(serverTime) + L").";
}

std::wstring clockSkewHint() { return clockSkewHintAt(connectivityTestHost); }

std::wstring clockSkewHintAt(const std::wstring& host) {
    InternetHandle session = openInternet();
    if (!session) return {};
    InternetHandle request = openUrl(session.get(), L"http://" + host + L"/connecttest.txt");
    if (!request) return {};
    SYSTEMTIME server{};
    DWORD size = sizeof(server);
    if (!HttpQueryInfoW(request.get(), HTTP_QUERY_DATE | HTTP_QUERY_FLAG_SYSTEMTIME, &server, &size,
                        nullptr))
        return {};
    SYSTEMTIME pc{};
    GetSystemTime(&pc);
    FILETIME pcFile{}, serverFile{};
    if (!SystemTimeToFileTime(&pc, &pcFile) || !SystemTimeToFileTime(&server, &serverFile))
        return {};
    auto value = [](const FILETIME& f) {
        return (int64_t)(((uint64_t)f.dwHighDateTime << 32) | f.dwLowDateTime);
    };
    int64_t seconds = (value(pcFile) - value(serverFile)) / 10000000;
    return clockSkewText(seconds, pc, server);
}

std::wstring internetErrorText(uint32_t code) {
    if (code < INTERNET_ERROR_BASE || code > 12192) return windowsErrorText(code);
    std::wstring text;
    wchar_t* buffer = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS |
                                 FORMAT_MESSAGE_ALLOCATE_BUFFER,
                             GetModuleHandleW(L"wininet.dll"), code, 0,
                             reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (n > 0 && buffer) text.assign(buffer, n);
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.pop_back();
    if (text.empty()) text = L"WinINet error";
    return text + L" (" + std::to_wstring(code) + L")" + hintFor(code);
}

}  // namespace olvarin
