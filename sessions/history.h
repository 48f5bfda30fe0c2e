// The connection history: the file connections.tsv, merging sessions into it, loading it once,
// saving it atomically and clearing it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/common.h"
#include "app/data_folder.h"
#include "sessions/session.h"

namespace olvarin {

// The history keeps at most this many sessions, the newest.
constexpr size_t kHistoryLimit = 2000;

struct HistoryFileData {
    std::vector<Session> connections;  // in file order, newest first as written
    int64_t clearedAt = 0;             // FILETIME of the last clearing, 0 = never
};

// programDataFolder() + "\Olvarin\connections.tsv".
std::wstring defaultHistoryPath();

// UTF-8 without a byte-order mark, CR LF after every line.
std::string formatHistoryFile(const HistoryFileData& data);
// Never fails: lines it cannot use are skipped.
HistoryFileData parseHistoryFile(const std::string& bytes);

// Adds the candidate, or updates the first entry that is the same connection; true when the
// history changed.
bool mergeIntoHistory(std::vector<Session>& history, const Session& candidate);
// The same as merging each candidate in turn, with an index by connection key so that a large batch
// (a long log read at start) does not scan the history once per session. Returns how many merges
// changed the history.
size_t mergeAllIntoHistory(std::vector<Session>& history, std::vector<Session> candidates);

// The history as the session monitor holds it.
struct ConnectionHistory {
    std::wstring historyPath;
    std::vector<Session> history;  // newest first after each refresh
    int64_t clearedAt = 0;
    bool historyLoaded = false;  // the file has been read (or found missing) in this process
    bool historyDirty = false;   // the history differs from the file
    std::wstring loadError;
    std::wstring saveError;
};

// Reads the file until a read succeeds. A file that exists but cannot be read leaves the history
// not loaded, with loadError set, and is tried again at the next call; sessions merged meanwhile are
// merged into what is then read.
void loadHistory(ConnectionHistory& history);
// Writes the history through a temporary file moved into place. Does nothing while the history is
// not loaded, so an unreadable file is never replaced by a partial history.
void saveHistory(ConnectionHistory& history, const FolderInspector& inspect = inspectFolder);
// Empties the history and remembers when.
Result clearHistory(ConnectionHistory& history, const FolderInspector& inspect = inspectFolder);
// Sorts newest first (stable, unknown starts last) and keeps the newest kHistoryLimit entries;
// trimming marks the history dirty.
void capHistory(ConnectionHistory& history);

}  // namespace olvarin
