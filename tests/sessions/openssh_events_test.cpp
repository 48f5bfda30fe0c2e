#include "sessions/openssh_events.h"

#include <gtest/gtest.h>

#include <vector>

using namespace olvarin;

namespace {

// A channel of recorded events, answering queries the way the event log does.
struct RecordedChannel {
    std::vector<ChannelEvent> events;
    std::vector<std::wstring> queries;
    bool readable = true;

    EventChannelAccess access() {
        return {[this] { return events.empty() ? 0 : events.back().recordId; },
                [this](const std::wstring& query, const ChannelEventSink& sink) {
                    queries.push_back(query);
                    if (!readable) return false;
                    uint64_t after = 0;
                    swscanf(query.c_str(), L"*[System[EventRecordID>%llu]]", &after);
                    for (const ChannelEvent& e : events)
                        if (e.recordId > after) sink(e);
                    return true;
                }};
    }
};

constexpr int64_t kT0 = 133'500'000'000'000'000;

}  // namespace

TEST(OpenSshEvents, QueryText) {
    EXPECT_EQ(eventQueryText(0), L"*");
    EXPECT_EQ(eventQueryText(1234), L"*[System[EventRecordID>1234]]");
}

TEST(OpenSshEvents, ReadsOnlyNewEventsAndStartsOverAfterAClearing) {
    RecordedChannel channel;
    channel.events = {
        {7, kT0, L"sshd: Server listening on :: port 22."},
        {8, kT0, L"sshd: Accepted publickey for ann from 192.0.2.5 port 2222 ssh2: ED25519 SHA256:abc"},
    };
    LogReaders r;
    readOpenSshEvents(r, channel.access());
    EXPECT_EQ(r.lastEventRecordId, 8u);
    EXPECT_TRUE(r.eventLogUsed);
    std::vector<Session> updates = r.tracker.takeUpdates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].user, L"ann");
    EXPECT_EQ(updates[0].started, kT0);

    channel.events.push_back({9, kT0 + 10, L"sshd: Disconnected from user ann 192.0.2.5 port 2222"});
    readOpenSshEvents(r, channel.access());
    EXPECT_EQ(channel.queries.back(), L"*[System[EventRecordID>8]]");
    EXPECT_EQ(r.lastEventRecordId, 9u);
    updates = r.tracker.takeUpdates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].ended, kT0 + 10);

    // Cleared: the newest record is older than what was read.
    channel.events = {{1, kT0 + 20, L"sshd: Accepted password for bob from 192.0.2.6 port 3333 ssh2"}};
    readOpenSshEvents(r, channel.access());
    EXPECT_EQ(channel.queries.back(), L"*");
    EXPECT_EQ(r.lastEventRecordId, 1u);
    EXPECT_EQ(r.tracker.takeUpdates().size(), 1u);
}

TEST(OpenSshEvents, AnUnreadableChannelChangesNothing) {
    RecordedChannel channel;
    channel.readable = false;
    channel.events = {{5, kT0, L"Accepted password for ann from 192.0.2.5 port 2222 ssh2"}};
    LogReaders r;
    r.lastEventRecordId = 3;
    readOpenSshEvents(r, channel.access());
    EXPECT_EQ(r.lastEventRecordId, 3u);
    EXPECT_FALSE(r.eventLogUsed);
    EXPECT_FALSE(r.tracker.sawEvents);

    // Unrecognised messages move the position on but do not count as a source.
    RecordedChannel quiet;
    quiet.events = {{4, kT0, L""}, {5, kT0, L"Server listening on :: port 22."}};
    readOpenSshEvents(r, quiet.access());
    EXPECT_EQ(r.lastEventRecordId, 5u);
    EXPECT_FALSE(r.eventLogUsed);
}
