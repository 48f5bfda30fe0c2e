// Follows each connection through sshd's messages, by its connection key.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sessions/session.h"

namespace olvarin {

struct TrackedSession {
    Session session;
    bool changed = false;  // changed since it was last handed out
};

// Open entries that force the tracker to shed connections nobody has signed in on yet.
constexpr size_t kTrackerOpenLimit = 4096;

struct LogSessionTracker {
    // Ordered as wide strings; looked up by views too.
    using OpenSessions = std::map<std::wstring, TrackedSession, std::less<>>;

    OpenSessions openSessions;       // by connection key
    std::vector<Session> finished;   // ended since the last takeUpdates, in order of ending
    bool sawEvents = false;          // some message was recognised; never reset

    // Applies one message with its UTC time (0 = unknown); true when the message was recognised.
    bool applyLogLine(int64_t time, std::wstring_view message);
    void finishSession(OpenSessions::iterator entry, int64_t endTime);
    // The finished sessions, then copies of the changed open ones in key order.
    std::vector<Session> takeUpdates();
};

// A session still signing in, with no refused attempt and no user: never handed out.
bool isBareConnection(const Session& session);

// What the two log readers remember between refreshes.
struct LogReaders {
    LogSessionTracker tracker;
    bool eventLogUsed = false;    // the event channel gave a recognised message
    bool sshdLogUsed = false;     // sshd.log gave a recognised message
    uint64_t lastEventRecordId = 0;
    uint64_t sshdLogOffset = 0;   // bytes of sshd.log read so far
    std::string sshdLogCarry;     // an unfinished last line
};

}  // namespace olvarin
