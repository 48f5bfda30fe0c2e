/*
 * Reads recent Windows event log entries through an EventLogAccess table of callables and
 * condenses them into short one-line texts. systemEventLog binds the real calls, or stubs that
 * return nothing under Wine. readOpenSshLog asks the OpenSSH publisher for its channels, drops the
 * debug and analytic ones, and queries each channel with an XPath time window. It turns each
 * record into an EventLine and groups identical messages. sshdCrashSummary queries the Application
 * channel for "Application Error" event 1000 and describes the sshd crashes it finds. Every
 * variable-sized API result is read in two calls: one to learn the size, then one to fill an
 * 8-byte aligned buffer.
 */
#include "server/event_log.h"

#include <windows.h>
#include <winevt.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <map>

#include "app/system.h"
#include "app/text.h"

namespace olvarin {

namespace {

// Passed as the query limit, and enforced again after the call in case a readChannel binding
// returns more.
constexpr int kOpenSshEventsPerChannel = 60;
// Caps both how many events the crash query asks for and how many crashSummary examines.
constexpr int kCrashEventsExamined = 100;
// EvtNext fills at most this many handles per call and waits up to kBatchTimeoutMs for them.
constexpr DWORD kBatchSize = 16;
constexpr DWORD kBatchTimeoutMs = 1000;
// Length limit passed to cleanText for each OpenSSH message, ellipsis included.
constexpr size_t kMessageLength = 300;

// EVT_VARIANT holds pointers and 64-bit values: keep the render buffers 8-byte aligned.
using VariantBuffer = std::vector<uint64_t>;

// The buffer must be non-empty, or data() gives nothing to read element 0 from.
EVT_VARIANT* variants(VariantBuffer& buffer) { return reinterpret_cast<EVT_VARIANT*>(buffer.data()); }

// The rendered values of an event as texts; time and first text only when asked for and present.
std::vector<std::wstring> renderEventValues(EVT_HANDLE context, EVT_HANDLE event, uint64_t* time,
                                            std::wstring* text) {
    DWORD used = 0, count = 0;
    // Size probe with no buffer: it fails, but reports the bytes needed in used.
    EvtRender(context, event, EvtRenderEventValues, 0, nullptr, &used, &count);
    if (used == 0) return {};
    // Rounds up to whole 8-byte words, with one spare: used = 100 gives 13 words, or 104 bytes.
    VariantBuffer buffer(used / sizeof(uint64_t) + 1);
    if (!EvtRender(context, event, EvtRenderEventValues, used, buffer.data(), &used, &count))
        return {};
    EVT_VARIANT* values = variants(buffer);
    // With the system render context, index 8 is TimeCreated and index 0 is the provider name, so
    // these out-parameters only make sense for that context.
    if (time && count > 8 && (values[8].Type & EVT_VARIANT_TYPE_MASK) == EvtVarTypeFileTime)
        *time = values[8].FileTimeVal;
    if (text && count > 0) *text = variantText(values[0]);
    std::vector<std::wstring> texts;
    // Every value is also returned as text; when rendering system properties, the caller drops
    // this list.
    for (DWORD i = 0; i < count; ++i) texts.push_back(variantText(values[i]));
    return texts;
}

// The provider's own message for the event; empty when it has none or it cannot be formatted.
std::wstring eventMessage(EVT_HANDLE event, const std::wstring& provider) {
    // Message tables belong to the provider, so its metadata is opened by the provider name
    // rendered earlier; the handle closes on return.
    UniqueEventHandle metadata(EvtOpenPublisherMetadata(nullptr, provider.c_str(), nullptr, 0, 0));
    if (!metadata) return {};
    DWORD used = 0;
    // Probe call: used receives the length in wchar_t, terminator included.
    EvtFormatMessage(metadata.get(), event, 0, 0, nullptr, EvtFormatMessageEvent, 0, nullptr, &used);
    if (used == 0) return {};
    std::vector<wchar_t> buffer(used, L'\0');
    if (!EvtFormatMessage(metadata.get(), event, 0, 0, nullptr, EvtFormatMessageEvent, used,
                          buffer.data(), &used))
        return {};
    // Stops at the first null so the terminator and any unused tail are not kept.
    return std::wstring(buffer.data(), wcsnlen(buffer.data(), buffer.size()));
}

// Lists the channel paths named in a publisher's metadata, in the order its array holds them;
// empty when the metadata or the array cannot be read.
std::vector<std::wstring> systemPublisherChannels(const std::wstring& publisher) {
    UniqueEventHandle metadata(EvtOpenPublisherMetadata(nullptr, publisher.c_str(), nullptr, 0, 0));
    if (!metadata) return {};
    DWORD used = 0;
    EvtGetPublisherMetadataProperty(metadata.get(), EvtPublisherMetadataChannelReferences, 0, 0,
                                    nullptr, &used);
    // max(used, 1) keeps at least one element even when the probe reports zero, so element 0 below
    // is always inside the buffer.
    VariantBuffer buffer(std::max<DWORD>(used, 1) / sizeof(uint64_t) + 1);
    // Passes the buffer's full byte size, which may exceed used after rounding up.
    DWORD size = (DWORD)(buffer.size() * sizeof(uint64_t));
    if (!EvtGetPublisherMetadataProperty(metadata.get(), EvtPublisherMetadataChannelReferences, 0,
                                         size, variants(buffer), &used))
        return {};
    const EVT_VARIANT& references = variants(buffer)[0];
    if ((references.Type & EVT_VARIANT_TYPE_MASK) != EvtVarTypeEvtHandle ||
        !references.EvtHandleVal)
        return {};
    // The property hands over an array handle; wrapping it makes sure it is closed on every return
    // path.
    UniqueEventHandle array(references.EvtHandleVal);

    DWORD elements = 0;
    if (!EvtGetObjectArraySize(array.get(), &elements)) return {};
    std::vector<std::wstring> paths;
    for (DWORD i = 0; i < elements; ++i) {
        // Reset so a stale size from the previous element cannot size this one's buffer.
        used = 0;
        EvtGetObjectArrayProperty(array.get(), EvtPublisherMetadataChannelReferencePath, i, 0, 0,
                                  nullptr, &used);
        VariantBuffer element(std::max<DWORD>(used, 1) / sizeof(uint64_t) + 1);
        DWORD elementSize = (DWORD)(element.size() * sizeof(uint64_t));
        if (!EvtGetObjectArrayProperty(array.get(), EvtPublisherMetadataChannelReferencePath, i, 0,
                                       elementSize, variants(element), &used))
            continue;
        const EVT_VARIANT& path = variants(element)[0];
        if ((path.Type & EVT_VARIANT_TYPE_MASK) != EvtVarTypeString || !path.StringVal) continue;
        paths.push_back(path.StringVal);
    }
    return paths;
}

// Reads up to limit events matching xpath, newest first thanks to the reverse-direction flag, in
// batches from EvtNext.
std::vector<EventRecord> systemReadChannel(const std::wstring& channel, const std::wstring& xpath,
                                           int limit, bool withMessages) {
    // The query first: a channel that does not exist costs no render contexts.
    UniqueEventHandle query(EvtQuery(nullptr, channel.c_str(), xpath.c_str(),
                                     EvtQueryChannelPath | EvtQueryReverseDirection));
    if (!query) return {};
    // The system context renders the standard System properties (time, provider); the user context
    // renders the event's own data values.
    UniqueEventHandle systemContext(EvtCreateRenderContext(0, nullptr, EvtRenderContextSystem));
    UniqueEventHandle userContext(EvtCreateRenderContext(0, nullptr, EvtRenderContextUser));
    if (!systemContext || !userContext) return {};

    std::vector<EventRecord> records;
    int counter = 0;
    // Ends when limit records have been taken, or when EvtNext fails, which covers both the end of
    // the results and a timeout.
    while (counter < limit) {
        EVT_HANDLE batch[kBatchSize] = {};
        DWORD returned = 0;
        if (!EvtNext(query.get(), kBatchSize, batch, kBatchTimeoutMs, 0, &returned)) break;
        for (DWORD i = 0; i < returned; ++i) {
            // Each returned handle is owned at once, so handles past the limit are still closed;
            // that is why the next line continues instead of breaking.
            UniqueEventHandle event(batch[i]);
            if (counter++ >= limit) continue;
            EventRecord record;
            // Only the time and provider out-parameters are kept from the system properties.
            renderEventValues(systemContext.get(), event.get(), &record.time, &record.provider);
            record.values = renderEventValues(userContext.get(), event.get(), nullptr, nullptr);
            if (withMessages) record.formattedMessage = eventMessage(event.get(), record.provider);
            records.push_back(std::move(record));
        }
    }
    return records;
}

bool endsWith(const std::wstring& text, const std::wstring& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Builds one query for every channel and returns the grouped lines. For example, levelFilter
// "(Level=1 or Level=2 or Level=3) and " with 10 minutes gives *[System[(Level=1 or Level=2 or
// Level=3) and TimeCreated[timediff(@SystemTime) <= 600000]]].
std::vector<std::wstring> queryChannels(const std::vector<std::wstring>& channels, int windowMinutes,
                                        const std::wstring& levelFilter, int groupLimit,
                                        const EventLogAccess& log) {
    std::vector<EventLine> lines;
    // Without a readChannel binding, lines stays empty and summarizeEvents returns no text.
    if (log.readChannel) {
        std::wstring query = L"*[System[" + levelFilter + timeWindowFilter(windowMinutes) + L"]]";
        for (const std::wstring& channel : channels) {
            std::vector<EventRecord> records =
                log.readChannel(channel, query, kOpenSshEventsPerChannel, true);
            if (records.size() > (size_t)kOpenSshEventsPerChannel)
                records.resize(kOpenSshEventsPerChannel);
            for (const EventRecord& record : records) {
                EventLine line;
                if (collectOpenSshEvent(record, line)) lines.push_back(std::move(line));
            }
        }
    }
    return summarizeEvents(lines, groupLimit);
}

}  // namespace

void closeEventHandle(EVT_HANDLE& handle) {
    if (handle) EvtClose(handle);
    handle = nullptr;
}

EventLogAccess systemEventLog() { return systemEventLog(runningUnderWine()); }

EventLogAccess systemEventLog(bool underWine) {
    // Wine keeps no event log, and its publisher and render calls end the process.
    if (underWine)
        return {[](const std::wstring&) { return std::vector<std::wstring>{}; },
                [](const std::wstring&, const std::wstring&, int, bool) { return std::vector<EventRecord>{}; }};
    // The two free functions convert into the std::function members of EventLogAccess.
    return {systemPublisherChannels, systemReadChannel};
}

// Leading whitespace is dropped, because a blank is added only after a kept character. For
// example, "\tab \n\n cd " becomes "ab cd".
std::wstring cleanText(const std::wstring& text, size_t maxLength) {
    std::wstring out;
    out.reserve(std::min(text.size(), maxLength + 1));
    for (wchar_t c : text) {
        if (c == L'\t' || c == L'\n' || c == L'\r' || c == L' ') {
            if (!out.empty() && out.back() != L' ') out.push_back(L' ');
            continue;
        }
        // Log lines carry names chosen by remote clients: no control character reaches a console.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) c = 0xFFFD;
        out.push_back(c);
    }
    while (!out.empty() && out.back() == L' ') out.pop_back();
    // The cut leaves room for the single-character ellipsis; a zero limit returns nothing instead.
    if (out.size() > maxLength) {
        if (maxLength == 0) return {};
        out.resize(cutLength(out, maxLength - 1));
        out.push_back(0x2026);
    }
    return out;
}

std::wstring localTimeText(uint64_t fileTime) {
    // Splits the 64-bit count into the low and high DWORDs of FILETIME.
    FILETIME ft{(DWORD)(fileTime & 0xFFFFFFFF), (DWORD)(fileTime >> 32)};
    SYSTEMTIME utc{}, local{};
    if (!FileTimeToSystemTime(&ft, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        return L"--:--:--";
    wchar_t buffer[16];
    swprintf(buffer, 16, L"%02u:%02u:%02u", local.wHour, local.wMinute, local.wSecond);
    return buffer;
}

std::wstring timeWindowFilter(int windowMinutes) {
    // Multiplies in 64 bits so that a large minute count cannot overflow int; 10 minutes gives
    // 600000 ms.
    int64_t ms = (int64_t)windowMinutes * 60000;
    return L"TimeCreated[timediff(@SystemTime) <= " + std::to_wstring(ms) + L"]";
}

// Keeps the publisher's channels whose paths do not end in /debug or /analytic, compared in lower
// case. When none remain, including when the publisher list was empty, it falls back to
// OpenSSH/Admin and OpenSSH/Operational.
std::vector<std::wstring> openSshChannels(const std::vector<std::wstring>& publisherPaths) {
    std::vector<std::wstring> channels;
    for (const std::wstring& path : publisherPaths) {
        std::wstring lower = lowerText(path);
        if (endsWith(lower, L"/debug") || endsWith(lower, L"/analytic")) continue;
        channels.push_back(path);
    }
    if (channels.empty()) channels = {L"OpenSSH/Admin", L"OpenSSH/Operational"};
    return channels;
}

// Only strings and 32-bit integers have text; an integer prints as eight hex digits, so 5 becomes
// "0x00000005". Every other type gives an empty string.
std::wstring variantText(const EVT_VARIANT& value) {
    // An array holds a pointer to its elements, not an element: reading it as one would read junk.
    if (value.Type & EVT_VARIANT_TYPE_ARRAY) return {};
    switch (value.Type & EVT_VARIANT_TYPE_MASK) {
        case EvtVarTypeString:
            return value.StringVal ? std::wstring(value.StringVal) : std::wstring();
        case EvtVarTypeUInt32:
        case EvtVarTypeHexInt32: {
            wchar_t buffer[16];
            swprintf(buffer, 16, L"0x%08x", (unsigned)value.UInt32Val);
            return buffer;
        }
        default:
            return {};
    }
}

bool collectOpenSshEvent(const EventRecord& event, EventLine& line) {
    std::wstring message = event.formattedMessage;
    // With no provider message, the non-empty data values are joined with single blanks instead.
    if (message.empty()) {
        for (const std::wstring& value : event.values) {
            if (value.empty()) continue;
            if (!message.empty()) message += L' ';
            message += value;
        }
    }
    message = cleanText(message, kMessageLength);
    if (message.empty()) return false;
    line = {event.time, localTimeText(event.time), message};
    return true;
}

// Groups lines with identical messages, keeps each group's newest time and count, keeps the
// groupLimit groups with the newest times, and emits them oldest first. Example: A at t7, B at t9,
// A at t5 gives "t7 A (2 times)" followed by "t9 B".
std::vector<std::wstring> summarizeEvents(const std::vector<EventLine>& lines, int groupLimit) {
    struct EventGroup {
        uint64_t newest = 0;
        std::wstring timeText;
        int count = 0;
    };
    std::map<std::wstring, EventGroup> groups;
    for (const EventLine& line : lines) {
        EventGroup& group = groups[line.message];
        // count == 0 marks a new group, so its first line sets the time even when that time is 0.
        if (group.count == 0 || line.time > group.newest) {
            group.newest = line.time;
            group.timeText = line.timeText;
        }
        ++group.count;
    }
    std::vector<std::pair<std::wstring, EventGroup>> sorted(groups.begin(), groups.end());
    // Sorted newest first; stable, so groups with equal times keep the map's message order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.second.newest > b.second.newest; });
    if (groupLimit < 0) groupLimit = 0;
    // Truncation keeps the newest groups; the reverse loop below then prints them oldest first.
    if (sorted.size() > (size_t)groupLimit) sorted.resize(groupLimit);

    std::vector<std::wstring> out;
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
        std::wstring text = it->second.timeText + L" " + it->first;
        if (it->second.count >= 2) text += L" (" + std::to_wstring(it->second.count) + L" times)";
        out.push_back(std::move(text));
    }
    return out;
}

// Tries critical, error and warning events first, up to 5 groups. Only when none are found does it
// take the latest events of any level, up to 3 groups. errorsFound is fixed before that fallback.
std::vector<std::wstring> readOpenSshLog(int windowMinutes, bool& errorsFound,
                                         const EventLogAccess& log) {
    std::vector<std::wstring> paths;
    if (log.publisherChannels) paths = log.publisherChannels(L"OpenSSH");
    std::vector<std::wstring> channels = openSshChannels(paths);
    std::vector<std::wstring> lines =
        queryChannels(channels, windowMinutes, L"(Level=1 or Level=2 or Level=3) and ", 5, log);
    errorsFound = !lines.empty();
    if (lines.empty()) lines = queryChannels(channels, windowMinutes, L"", 3, log);
    const wchar_t* prefix = errorsFound ? L"OpenSSH log error " : L"OpenSSH log ";
    for (std::wstring& line : lines) line = prefix + line;
    return lines;
}

void collectCrashEvent(const EventRecord& event, int& crashes, std::wstring& description) {
    const std::vector<std::wstring>& v = event.values;
    // Value indices 0, 1, 3 and 6 are read below, so shorter events are ignored.
    if (v.size() < 7) return;
    std::wstring program = lowerText(v[0]);
    if (program != L"sshd.exe" && program != L"sshd-session.exe" && program != L"sshd-auth.exe")
        return;
    // Every sshd event is counted, but only the first one gets a description. Given newest-first
    // input, that is the newest crash.
    if (crashes++ > 0) return;
    std::wstring code = v[6];
    // Adds the prefix only when missing: "c0000005" becomes "0xc0000005", and a value that already
    // starts with 0x stays as it is.
    if (!code.empty() && code.compare(0, 2, L"0x") != 0) code = L"0x" + code;
    std::wstring exception = code.empty() ? L"" : L" (exception " + code + L")";
    description = v[0] + L" " + v[1] + L" crashed at " + localTimeText(event.time) + L" in " + v[3] +
                  exception;
}

// One crash gives its description plus "."; three give the newest crash's description, then "; 3
// sshd crashes in the last 60 minutes." for a 60-minute window.
std::wstring crashSummary(const std::vector<EventRecord>& events, int windowMinutes) {
    int crashes = 0;
    std::wstring description;
    size_t examined = std::min(events.size(), (size_t)kCrashEventsExamined);
    for (size_t i = 0; i < examined; ++i) collectCrashEvent(events[i], crashes, description);
    if (crashes == 0) return {};
    if (crashes == 1) return description + L".";
    return description + L"; " + std::to_wstring(crashes) + L" sshd crashes in the last " +
           std::to_wstring(windowMinutes) + L" minutes.";
}

std::wstring sshdCrashSummary(int windowMinutes, const EventLogAccess& log) {
    if (!log.readChannel) return {};
    std::wstring query = L"*[System[Provider[@Name='Application Error'] and (EventID=1000) and " +
                         timeWindowFilter(windowMinutes) + L"]]";
    // Provider messages are not requested, because only the data values are used.
    return crashSummary(log.readChannel(L"Application", query, kCrashEventsExamined, false),
                        windowMinutes);
}

}  // namespace olvarin
