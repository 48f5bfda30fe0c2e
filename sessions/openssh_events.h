// Reads the new events of the OpenSSH/Operational channel into the session tracker. The channel
// itself sits behind EventChannelAccess, so the reader's rules run on recorded events too.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "sessions/session_tracker.h"

namespace olvarin {

// One event as the channel gives it.
struct ChannelEvent {
    uint64_t recordId = 0;
    int64_t time = 0;   // creation time, FILETIME UTC; 0 when it is not given as a time
    std::wstring text;  // the event's string values joined by blanks, else its formatted message
};

using ChannelEventSink = std::function<void(const ChannelEvent&)>;

struct EventChannelAccess {
    // The record id of the channel's newest event; 0 when there is none or it cannot be read.
    std::function<uint64_t()> newestRecordId;
    // Hands every event matching the XPath query to the sink, oldest first; false when the channel
    // cannot be queried. Events whose system values cannot be rendered are left out.
    std::function<bool(const std::wstring& query, const ChannelEventSink& sink)> forEachEvent;
};

// The real channel through the Windows Event Log API.
EventChannelAccess systemEventChannel();

// "*[System[EventRecordID>N]]", or "*" before the first event.
std::wstring eventQueryText(uint64_t lastEventRecordId);

// Applies the events newer than readers.lastEventRecordId; starts again from the first event when
// the channel was cleared or recreated meanwhile.
void readOpenSshEvents(LogReaders& readers, const EventChannelAccess& channel = systemEventChannel());

}  // namespace olvarin
