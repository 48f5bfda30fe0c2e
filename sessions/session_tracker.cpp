#include "sessions/session_tracker.h"

#include "sessions/sshd_messages.h"

namespace olvarin {

bool isBareConnection(const Session& session) {
    return session.signingIn && session.failures <= 0 && session.user.empty();
}

void LogSessionTracker::finishSession(OpenSessions::iterator entry, int64_t endTime) {
    Session& s = entry->second.session;
    s.ended = endTime;
    s.result = s.signingIn ? SessionStatus::failed : SessionStatus::ended;
    if (!isBareConnection(s)) finished.push_back(std::move(s));
    openSessions.erase(entry);
}

bool LogSessionTracker::applyLogLine(int64_t time, std::wstring_view message) {
    LogEventView event = parseLogEventView(message);
    if (event.kind == LogEventKind::none) return false;
    sawEvents = true;
    // The key is built on the stack: a stored key is needed only for a new entry.
    std::wstring scratch;
    std::wstring_view canonical = canonicalView(event.address, scratch);
    wchar_t text[96];
    std::wstring ownKey;
    std::wstring_view key;
    if (canonical.size() <= 64) {
        size_t n = canonical.copy(text, canonical.size());
        text[n++] = L'|';
        wchar_t digits[6];
        size_t d = 0;
        for (unsigned v = event.port; d == 0 || v != 0; v /= 10) digits[d++] = (wchar_t)(L'0' + v % 10);
        while (d > 0) text[n++] = digits[--d];
        key = std::wstring_view(text, n);
    } else {
        ownKey = connectionKey(event.address, event.port);
        key = ownKey;
    }
    auto entry = openSessions.find(key);

    if (event.kind == LogEventKind::disconnected) {
        if (entry != openSessions.end()) finishSession(entry, time);
        return true;
    }
    if (entry != openSessions.end() &&
        (event.kind == LogEventKind::connected ||
         (event.kind == LogEventKind::accepted && !entry->second.session.signingIn))) {
        finishSession(entry, 0);
        entry = openSessions.end();
    }
    if (entry == openSessions.end()) {
        if (openSessions.size() >= kTrackerOpenLimit) {
            for (auto it = openSessions.begin(); it != openSessions.end();)
                it = isBareConnection(it->second.session) ? openSessions.erase(it) : std::next(it);
        }
        TrackedSession fresh;
        fresh.session.address = event.address;
        fresh.session.port = event.port;
        fresh.session.started = time;
        fresh.session.signingIn = true;
        entry = openSessions.emplace(std::wstring(key), std::move(fresh)).first;
    }

    Session& s = entry->second.session;
    switch (event.kind) {
    case LogEventKind::accepted:
        s.user = event.user;
        s.method = event.method;
        s.invalidUser = false;
        s.signingIn = false;
        break;
    case LogEventKind::failed:
        if (s.signingIn) {
            s.user = event.user;
            s.method = event.method;
            s.invalidUser = event.invalidUser;
            ++s.failures;
        }
        break;
    case LogEventKind::invalidUser:
        if (s.signingIn && s.user.empty()) {
            s.user = event.user;
            s.invalidUser = true;
        }
        break;
    default:
        break;
    }
    s.result = s.signingIn ? SessionStatus::failed : SessionStatus::active;
    entry->second.changed = true;
    return true;
}

std::vector<Session> LogSessionTracker::takeUpdates() {
    std::vector<Session> updates = std::move(finished);
    finished.clear();
    for (auto& [key, tracked] : openSessions) {
        if (!tracked.changed) continue;
        tracked.changed = false;
        if (!isBareConnection(tracked.session)) updates.push_back(tracked.session);
    }
    return updates;
}

}  // namespace olvarin
