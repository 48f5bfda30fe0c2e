// HTTP and HTTPS requests over WinINet, and the check of this PC's clock against a web server's.
// Every call opens its own session and closes all its handles before it returns, so any thread may
// call at any time. Failures are an error text, empty when the exchange completed. Calls end with
// "Cancelled." once the shutdown flag is set; closeOpenInternetHandles() ends those that wait on
// the network at that moment.
//
// This header does not include <wininet.h>, so it can be used next to <winhttp.h>.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "app/handles.h"

namespace olvarin {

// Closes a WinINet handle (session or request) that openInternet or a call here opened; what
// InternetHandle calls. A handle the shutdown closed already is left alone.
void closeInternetHandle(void* handle);

// Closes every WinINet handle a call holds open now, which makes a call waiting on a connection
// or an answer return at once, and every handle opened from now on as soon as it opens. For the
// shutdown, after the shutdown flag is set; any thread.
void closeOpenInternetHandles();

struct CloseInternet {
    static void* invalid() { return nullptr; }
    void operator()(void* h) const { closeInternetHandle(h); }
};
// A WinINet HINTERNET, closed when the scope ends.
using InternetHandle = Unique<void*, CloseInternet>;

// A session with the program's user agent and 15 s connect and receive time-outs; empty on failure.
InternetHandle openInternet();

// GETs url into body. Only an empty text with status 200 means the body was read whole; a status
// other than 200 (0 when unknown) is no error but leaves the body empty.
std::wstring httpGet(const std::wstring& url, size_t maxBytes, std::string& body, int& status);

// Called after every chunk written with the bytes so far and the announced length (0 if none).
using DownloadProgress = std::function<void(uint64_t done, uint64_t total)>;

// Streams a 200 answer into path. On failure after the file was created, the file is deleted;
// before that, whatever was at path is left alone.
std::wstring downloadFile(const std::wstring& url, const std::wstring& path,
                          const DownloadProgress& progress);
// The same, failing once more than maxBytes arrive or are announced (0: no limit).
std::wstring downloadFile(const std::wstring& url, const std::wstring& path,
                          const DownloadProgress& progress, uint64_t maxBytes);

// A sentence when this PC's clock is a day or more off the connectivity-test server's Date,
// otherwise (also on every failure) empty.
std::wstring clockSkewHint();
// The same against the server at host (a name or address, optionally with ":port").
std::wstring clockSkewHintAt(const std::wstring& host);

// The text of a WinINet or Windows error code; WinINet codes get their number and, for name
// resolution and certificate failures, a hint.
std::wstring internetErrorText(uint32_t code);

// "YYYY-MM-DD HH:MM UTC".
std::wstring formatUtc(const SYSTEMTIME& time);

// The clock sentence for a difference of pcTime - serverTime in whole seconds; empty below a day.
std::wstring clockSkewText(int64_t seconds, const SYSTEMTIME& pcTime, const SYSTEMTIME& serverTime);

}  // namespace olvarin
