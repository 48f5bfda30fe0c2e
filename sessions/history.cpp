#include "sessions/history.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <unordered_map>

#include "app/handles.h"
#include "app/system.h"
#include "app/text.h"

namespace olvarin {

namespace {

constexpr wchar_t kTitleLine[] =
    L"# Olvarin connection history: one SSH connection per line, newest first. Times are UTC.";
constexpr wchar_t kColumnLine[] =
    L"# started\tended\tresult\tuser\taddress\tport\tmethod\tfailures\tinvalid user";
constexpr wchar_t kClearedPrefix[] = L"# cleared ";
// Two sightings of one address and port are one session when they start at most 120 s apart.
constexpr uint64_t kSameSessionWindow = 1'200'000'000;

std::wstring cleanField(const std::wstring& text) {
    std::wstring s = text;
    for (wchar_t& c : s)
        if (c == L'\t' || c == L'\r' || c == L'\n') c = L' ';
    return s;
}

const wchar_t* statusWord(SessionStatus status) {
    if (status == SessionStatus::active) return L"active";
    if (status == SessionStatus::failed) return L"failed";
    return L"ended";
}

int32_t readInteger(const std::wstring& text) {
    long long value = wcstoll(text.c_str(), nullptr, 10);
    return (int32_t)std::clamp<long long>(value, INT32_MIN, INT32_MAX);
}

// The time and state test of a merge; address and port have been compared already.
bool sameSession(const Session& entry, const Session& candidate) {
    uint64_t distance = 0;
    if (entry.started != 0 && candidate.started != 0)
        distance = entry.started > candidate.started ? (uint64_t)entry.started - (uint64_t)candidate.started
                                                     : (uint64_t)candidate.started - (uint64_t)entry.started;
    if (distance <= kSameSessionWindow) return true;
    return entry.result == SessionStatus::active && entry.ended == 0 && candidate.started >= entry.started;
}

bool differs(const Session& a, const Session& b) {
    return a.user != b.user || a.address != b.address || a.method != b.method || a.started != b.started ||
           a.ended != b.ended || a.result != b.result || a.failures != b.failures ||
           a.invalidUser != b.invalidUser;
}

void clearLiveFields(Session& s) {
    s.signingIn = false;
    s.localAddress.clear();
    s.localPort = 0;
    s.ipv6 = false;
}

// Folds the candidate into the entry it matched; true when the entry changed.
bool mergeInto(Session& entry, const Session& candidate) {
    Session merged = candidate;
    if (entry.started != 0 && candidate.started != 0)
        merged.started = std::min(entry.started, candidate.started);
    else
        merged.started = entry.started != 0 ? entry.started : candidate.started;
    if (candidate.user.empty()) {
        merged.user = entry.user;
        merged.invalidUser = entry.invalidUser;
    }
    if (candidate.method.empty()) merged.method = entry.method;
    if (candidate.result != SessionStatus::active && candidate.ended == 0) merged.ended = entry.ended;
    // Logs read again after a restart show a session open whose end was already recorded.
    if (candidate.result == SessionStatus::active && entry.result != SessionStatus::active && entry.ended != 0) {
        merged.result = entry.result;
        merged.ended = entry.ended;
    }
    merged.failures = std::max(entry.failures, candidate.failures);
    clearLiveFields(merged);
    if (!differs(merged, entry)) return false;
    entry = std::move(merged);
    return true;
}

void appendNew(std::vector<Session>& history, const Session& candidate) {
    history.push_back(candidate);
    clearLiveFields(history.back());
}

}  // namespace

std::wstring defaultHistoryPath() { return programDataFolder() + L"\\Olvarin\\connections.tsv"; }

std::string formatHistoryFile(const HistoryFileData& data) {
    std::wstring text;
    text.reserve(128 + data.connections.size() * 96);
    text += kTitleLine;
    text += L"\r\n";
    if (data.clearedAt != 0) {
        text += kClearedPrefix;
        text += isoUtcText(data.clearedAt);
        text += L"\r\n";
    }
    text += kColumnLine;
    text += L"\r\n";
    for (const Session& s : data.connections) {
        text += isoUtcText(s.started);
        text += L'\t';
        text += isoUtcText(s.ended);
        text += L'\t';
        text += statusWord(s.result);
        text += L'\t';
        text += cleanField(s.user);
        text += L'\t';
        text += cleanField(s.address);
        text += L'\t';
        text += std::to_wstring(s.port);
        text += L'\t';
        text += cleanField(s.method);
        text += L'\t';
        text += std::to_wstring(s.failures);
        text += L'\t';
        text += s.invalidUser ? L"1" : L"0";
        text += L"\r\n";
    }
    return wideToUtf8(text);
}

HistoryFileData parseHistoryFile(const std::string& bytes) {
    HistoryFileData data;
    std::string_view body = bytes;
    if (body.size() > 2 && body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
    for (std::wstring& line : splitText(decodeUtf8OrOem(body), L'\n')) {
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        if (line.empty()) continue;
        if (line.size() >= 10 && line.compare(0, 10, kClearedPrefix) == 0) {
            data.clearedAt = parseIsoUtc(line.substr(10));
            continue;
        }
        if (line[0] == L'#') continue;
        std::vector<std::wstring> fields = splitText(line, L'\t');
        if (fields.size() < 9) continue;
        Session s;
        s.started = parseIsoUtc(fields[0]);
        s.ended = parseIsoUtc(fields[1]);
        s.result = fields[2] == L"active"   ? SessionStatus::active
                   : fields[2] == L"failed" ? SessionStatus::failed
                                            : SessionStatus::ended;
        s.user = fields[3];
        if (!isAddressToken(fields[4])) continue;
        s.address = fields[4];
        if (!parsePortAt(fields[5], 0, s.port)) continue;
        s.method = fields[6];
        s.failures = readInteger(fields[7]);
        s.invalidUser = fields[8] == L"1";
        data.connections.push_back(std::move(s));
    }
    return data;
}

bool mergeIntoHistory(std::vector<Session>& history, const Session& candidate) {
    std::wstring canonical = canonicalAddress(candidate.address);
    for (Session& entry : history) {
        if (entry.port != candidate.port || canonicalAddress(entry.address) != canonical) continue;
        if (!sameSession(entry, candidate)) continue;
        return mergeInto(entry, candidate);
    }
    appendNew(history, candidate);
    return true;
}

size_t mergeAllIntoHistory(std::vector<Session>& history, const std::vector<Session>& candidates) {
    if (candidates.empty()) return 0;
    // Positions of each connection key, ascending: the order the plain walk would visit them in.
    // Merged entries keep their key (same canonical address and port), so the index stays true.
    std::unordered_map<std::wstring, std::vector<size_t>> index;
    index.reserve(history.size() + candidates.size());
    for (size_t i = 0; i < history.size(); ++i)
        index[connectionKey(history[i].address, history[i].port)].push_back(i);
    size_t changes = 0;
    for (const Session& candidate : candidates) {
        std::vector<size_t>& positions = index[connectionKey(candidate.address, candidate.port)];
        bool matched = false;
        for (size_t i : positions) {
            if (!sameSession(history[i], candidate)) continue;
            matched = true;
            if (mergeInto(history[i], candidate)) ++changes;
            break;
        }
        if (matched) continue;
        positions.push_back(history.size());
        appendNew(history, candidate);
        ++changes;
    }
    return changes;
}

void loadHistory(ConnectionHistory& h) {
    if (h.historyLoaded) return;
    if (GetFileAttributesW(h.historyPath.c_str()) == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            h.historyLoaded = true;
            h.loadError.clear();
            return;
        }
    }
    SetLastError(0);
    std::string bytes = readFileBytes(h.historyPath);
    DWORD error = GetLastError();
    if (bytes.empty() && error != 0) {
        // Not loaded: the next refresh tries again, and nothing is saved over the file until then.
        h.loadError = L"Cannot read " + h.historyPath + L": " +
                      (error == ERROR_ACCESS_DENIED ? std::wstring(L"access denied.") : windowsErrorText(error));
        return;
    }
    HistoryFileData data = parseHistoryFile(bytes);
    std::vector<Session> gathered = std::move(h.history);
    h.history = std::move(data.connections);
    h.clearedAt = data.clearedAt;
    h.historyLoaded = true;
    h.loadError.clear();
    // Sessions seen while the file could not be read join it under the file's clearing boundary.
    std::vector<Session> keep;
    for (Session& s : gathered)
        if (s.started == 0 || s.started >= h.clearedAt || s.result == SessionStatus::active)
            keep.push_back(std::move(s));
    if (mergeAllIntoHistory(h.history, keep) > 0) h.historyDirty = true;
}

void saveHistory(ConnectionHistory& h, const FolderInspector& inspect) {
    if (!h.historyLoaded) return;
    h.historyDirty = false;
    size_t cut = h.historyPath.find_last_of(L"\\/");
    if (cut != std::wstring::npos && cut > 0) {
        std::wstring problem = ensureDataFolder(h.historyPath.substr(0, cut), inspect);
        if (!problem.empty()) {
            h.saveError = problem;
            return;
        }
    }
    std::string bytes = formatHistoryFile({h.history, h.clearedAt});
    std::wstring temporary = h.historyPath + L".tmp";
    DWORD error = 0;
    {
        UniqueFile file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            h.saveError = L"Cannot save the history to " + h.historyPath + L": " + windowsErrorText(GetLastError());
            return;
        }
        DWORD written = 0;
        if (!WriteFile(file.get(), bytes.data(), (DWORD)bytes.size(), &written, nullptr) || written != bytes.size()) {
            error = GetLastError();
            if (error == 0) error = ERROR_WRITE_FAULT;
        } else if (!FlushFileBuffers(file.get())) {
            // A file moved into place before its bytes reach the disk can come back empty after a crash.
            error = GetLastError();
        }
    }
    if (error == 0 && !MoveFileExW(temporary.c_str(), h.historyPath.c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = GetLastError();
    if (error != 0) {
        DeleteFileW(temporary.c_str());
        h.saveError = L"Cannot save the history to " + h.historyPath + L": " + windowsErrorText(error);
        return;
    }
    h.saveError.clear();
}

Result clearHistory(ConnectionHistory& h, const FolderInspector& inspect) {
    loadHistory(h);
    // A file that could not be read is left alone, also by a clearing.
    if (!h.historyLoaded) return {false, h.loadError};
    h.history.clear();
    h.clearedAt = nowFileTime();
    saveHistory(h, inspect);
    if (!h.saveError.empty()) return {false, h.saveError};
    return {true, L"Connection history cleared. The Windows event log was not changed."};
}

void capHistory(ConnectionHistory& h) {
    std::stable_sort(h.history.begin(), h.history.end(),
                     [](const Session& a, const Session& b) { return a.started > b.started; });
    if (h.history.size() > kHistoryLimit) {
        h.history.resize(kHistoryLimit);
        h.historyDirty = true;
    }
}

}  // namespace olvarin
