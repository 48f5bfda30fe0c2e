#include "sessions/openssh_events.h"

#include <windows.h>
#include <winevt.h>

#include <algorithm>
#include <vector>

#include "app/handles.h"
#include "server/event_log.h"

namespace olvarin {

namespace {

constexpr wchar_t kChannel[] = L"OpenSSH/Operational";
constexpr DWORD kBatch = 64;

struct RenderedValues {
    std::vector<unsigned char> buffer;
    DWORD count = 0;
    const EVT_VARIANT& operator[](size_t i) const { return reinterpret_cast<const EVT_VARIANT*>(buffer.data())[i]; }
};

// The event's values in the given context; empty with a count of 0 when rendering fails.
RenderedValues renderEventVariants(EVT_HANDLE context, EVT_HANDLE event) {
    RenderedValues rendered;
    DWORD used = 0;
    DWORD count = 0;
    if (!EvtRender(context, event, EvtRenderEventValues, 0, nullptr, &used, &count) &&
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return {};
    if (used == 0) return {};
    rendered.buffer.assign(used, 0);
    if (!EvtRender(context, event, EvtRenderEventValues, used, rendered.buffer.data(), &used, &count)) return {};
    rendered.count = count;
    return rendered;
}

void appendText(std::wstring& text, const wchar_t* value) {
    if (!value) return;
    if (!text.empty()) text += L' ';
    text += value;
}

// Every string value of the event data, joined by blanks.
std::wstring joinStrings(const RenderedValues& values) {
    std::wstring text;
    for (DWORD i = 0; i < values.count; ++i) {
        const EVT_VARIANT& v = values[i];
        if ((v.Type & EVT_VARIANT_TYPE_MASK) != EvtVarTypeString) continue;
        if (v.Type & EVT_VARIANT_TYPE_ARRAY) {
            // An array holds pointers to its strings, not a string.
            for (DWORD k = 0; v.StringArr && k < v.Count; ++k) appendText(text, v.StringArr[k]);
        } else {
            appendText(text, v.StringVal);
        }
    }
    return text;
}

std::wstring formattedMessage(EVT_HANDLE metadata, EVT_HANDLE event) {
    DWORD used = 0;
    EvtFormatMessage(metadata, event, 0, 0, nullptr, EvtFormatMessageEvent, 0, nullptr, &used);
    if (used == 0) return {};
    std::wstring buffer(used, L'\0');
    if (!EvtFormatMessage(metadata, event, 0, 0, nullptr, EvtFormatMessageEvent, used, buffer.data(), &used))
        return {};
    return buffer.c_str();
}

// The query comes first: where the channel cannot be queried (Wine), no render call is reached.
uint64_t channelNewestRecordId() {
    UniqueEventHandle query(EvtQuery(nullptr, kChannel, L"*", EvtQueryChannelPath | EvtQueryReverseDirection));
    if (!query) return 0;
    EVT_HANDLE raw = nullptr;
    DWORD returned = 0;
    if (!EvtNext(query.get(), 1, &raw, 1000, 0, &returned) || returned == 0) return 0;
    UniqueEventHandle event(raw);
    UniqueEventHandle context(EvtCreateRenderContext(0, nullptr, EvtRenderContextSystem));
    if (!context) return 0;
    RenderedValues values = renderEventVariants(context.get(), event.get());
    if (values.count <= EvtSystemEventRecordId) return 0;
    return values[EvtSystemEventRecordId].UInt64Val;
}

bool channelForEachEvent(const std::wstring& queryText, const ChannelEventSink& sink) {
    UniqueEventHandle query(EvtQuery(nullptr, kChannel, queryText.c_str(), EvtQueryChannelPath | EvtQueryForwardDirection));
    if (!query) return false;
    UniqueEventHandle system(EvtCreateRenderContext(0, nullptr, EvtRenderContextSystem));
    UniqueEventHandle user(EvtCreateRenderContext(0, nullptr, EvtRenderContextUser));
    if (!system || !user) return false;
    UniqueEventHandle metadata;
    bool metadataTried = false;
    for (;;) {
        EVT_HANDLE raw[kBatch] = {};
        DWORD returned = 0;
        if (!EvtNext(query.get(), kBatch, raw, 2000, 0, &returned)) break;
        std::vector<UniqueEventHandle> batch;
        batch.reserve(returned);
        for (DWORD i = 0; i < returned; ++i) batch.emplace_back(raw[i]);
        for (const UniqueEventHandle& event : batch) {
            RenderedValues values = renderEventVariants(system.get(), event.get());
            if (values.count <= EvtSystemEventRecordId) continue;
            ChannelEvent record;
            record.recordId = values[EvtSystemEventRecordId].UInt64Val;
            const EVT_VARIANT& created = values[EvtSystemTimeCreated];
            if (created.Type == EvtVarTypeFileTime) record.time = (int64_t)created.FileTimeVal;
            record.text = joinStrings(renderEventVariants(user.get(), event.get()));
            if (record.text.empty()) {
                if (!metadataTried) {
                    metadataTried = true;
                    metadata.reset(EvtOpenPublisherMetadata(nullptr, L"OpenSSH", nullptr, 0, 0));
                }
                if (metadata) record.text = formattedMessage(metadata.get(), event.get());
            }
            sink(record);
        }
    }
    return true;
}

}  // namespace

EventChannelAccess systemEventChannel() { return {channelNewestRecordId, channelForEachEvent}; }

std::wstring eventQueryText(uint64_t lastEventRecordId) {
    if (lastEventRecordId == 0) return L"*";
    return L"*[System[EventRecordID>" + std::to_wstring(lastEventRecordId) + L"]]";
}

void readOpenSshEvents(LogReaders& readers, const EventChannelAccess& channel) {
    if (readers.lastEventRecordId != 0 && channel.newestRecordId) {
        // A newest record older than what was read means the channel was cleared or recreated.
        uint64_t newest = channel.newestRecordId();
        if (newest != 0 && newest < readers.lastEventRecordId) readers.lastEventRecordId = 0;
    }
    if (!channel.forEachEvent) return;
    channel.forEachEvent(eventQueryText(readers.lastEventRecordId), [&](const ChannelEvent& event) {
        readers.lastEventRecordId = std::max(readers.lastEventRecordId, event.recordId);
        if (readers.tracker.applyLogLine(event.time, event.text)) readers.eventLogUsed = true;
    });
}

}  // namespace olvarin
