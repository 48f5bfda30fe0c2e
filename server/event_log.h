// Recent Windows events condensed into one-line texts for the sshd failure diagnosis: OpenSSH's own
// channels grouped by message, and sshd crashes recorded by "Application Error".
#pragma once

#include <windows.h>
#include <winevt.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/handles.h"

namespace olvarin {

// The scope-exit action for an event-log handle: EvtClose unless it is null; the handle is nulled.
void closeEventHandle(EVT_HANDLE& handle);

struct CloseEventHandle {
    static EVT_HANDLE invalid() { return nullptr; }
    void operator()(EVT_HANDLE h) const {
        EVT_HANDLE copy = h;
        closeEventHandle(copy);
    }
};
using UniqueEventHandle = Unique<EVT_HANDLE, CloseEventHandle>;

// One event as the log gave it, before any of our own decisions.
struct EventRecord {
    uint64_t time = 0;                // creation time (UTC FILETIME), 0 when it carries none
    std::wstring provider;            // the provider's name
    std::wstring formattedMessage;    // the provider's own message text; empty when it has none
    std::vector<std::wstring> values; // the event's own data values as texts (variantText), in order
};

// The event log as the summaries see it. The real calls that render and format events end the
// process under Wine, so tests hand in recorded events instead.
struct EventLogAccess {
    // The channel paths a publisher lists, in its order; empty when they cannot be read.
    std::function<std::vector<std::wstring>(const std::wstring& publisher)> publisherChannels;
    // The first `limit` events of a channel that match an XPath query, newest first; none when the
    // query cannot be opened. Formatted messages are read only when asked for.
    std::function<std::vector<EventRecord>(const std::wstring& channel, const std::wstring& query,
                                           int limit, bool withMessages)>
        readChannel;
};

// Binds the Windows Event Log API.
EventLogAccess systemEventLog();
// The binding for Wine reads nothing: the calls behind it end the process there.
EventLogAccess systemEventLog(bool underWine);

// One collected OpenSSH event.
struct EventLine {
    uint64_t time = 0;
    std::wstring timeText;
    std::wstring message;
};

// The OpenSSH event lines of the last `windowMinutes`, each prefixed. errorsFound tells whether they
// are critical, error and warning events (else the latest events of any level).
std::vector<std::wstring> readOpenSshLog(int windowMinutes, bool& errorsFound,
                                         const EventLogAccess& log);
// One sentence about the sshd crashes of the window; empty when there were none.
std::wstring sshdCrashSummary(int windowMinutes, const EventLogAccess& log);

// The text on one line: tabs, line breaks and runs of blanks become one blank, other control
// characters U+FFFD; cut to maxLength with a closing ellipsis.
std::wstring cleanText(const std::wstring& text, size_t maxLength);
// "hh:mm:ss" of a UTC FILETIME in local time, "--:--:--" when it cannot be converted.
std::wstring localTimeText(uint64_t fileTime);

// The steps the summaries are built from.
std::wstring timeWindowFilter(int windowMinutes);
std::vector<std::wstring> openSshChannels(const std::vector<std::wstring>& publisherPaths);
// The line of one OpenSSH event; false when its message is empty.
bool collectOpenSshEvent(const EventRecord& event, EventLine& line);
std::vector<std::wstring> summarizeEvents(const std::vector<EventLine>& lines, int groupLimit);
// Counts one "Application Error" event when sshd crashed in it; the first one counted (the
// newest) is described.
void collectCrashEvent(const EventRecord& event, int& crashes, std::wstring& description);
// The crash sentence from "Application Error" events, newest first.
std::wstring crashSummary(const std::vector<EventRecord>& events, int windowMinutes);
std::wstring variantText(const EVT_VARIANT& value);

}  // namespace olvarin
