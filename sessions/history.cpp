#include "sessions/history.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <unordered_map>

#include "app/system.h"
#include "app/text.h"
#include "signin/key_files.h"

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

void appendNumber(std::wstring& text, unsigned value, int width) {
    wchar_t digits[12];
    int n = 0;
    do {
        digits[n++] = (wchar_t)(L'0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = n; i < width; ++i) text += L'0';
    while (n > 0) text += digits[--n];
}

// isoUtcText without the system calls and the formatted print, which are slow where 2000 lines are
// written per save: days since 1601-01-01 to a proleptic Gregorian date.
void appendTimeText(std::wstring& text, int64_t time) {
    if (time <= 0) {
        text += L'-';
        return;
    }
    int64_t seconds = time / 10'000'000;
    int64_t z = seconds / 86400 - 134774 + 719468;  // days counted from 0000-03-01
    int64_t era = z / 146097;
    int64_t dayOfEra = z - era * 146097;
    int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    unsigned day = (unsigned)(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    unsigned month = (unsigned)(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    unsigned year = (unsigned)(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
    int64_t second = seconds % 86400;
    appendNumber(text, year, 4);
    text += L'-';
    appendNumber(text, month, 2);
    text += L'-';
    appendNumber(text, day, 2);
    text += L'T';
    appendNumber(text, (unsigned)(second / 3600), 2);
    text += L':';
    appendNumber(text, (unsigned)(second / 60 % 60), 2);
    text += L':';
    appendNumber(text, (unsigned)(second % 60), 2);
    text += L'Z';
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

void appendNew(std::vector<Session>& history, Session candidate) {
    history.push_back(std::move(candidate));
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
        appendTimeText(text, s.started);
        text += L'\t';
        appendTimeText(text, s.ended);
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
    std::wstring scratch, entryScratch;
    std::wstring_view canonical = canonicalView(candidate.address, scratch);
    for (Session& entry : history) {
        if (entry.port != candidate.port || canonicalView(entry.address, entryScratch) != canonical) continue;
        if (!sameSession(entry, candidate)) continue;
        return mergeInto(entry, candidate);
    }
    appendNew(history, candidate);
    return true;
}

size_t mergeAllIntoHistory(std::vector<Session>& history, std::vector<Session> candidates) {
    // A few candidates (a refresh in steady state) walk the history, comparing ports first; an index
    // pays off only for many.
    if (candidates.size() < 32) {
        size_t changes = 0;
        for (const Session& candidate : candidates) changes += mergeIntoHistory(history, candidate) ? 1 : 0;
        return changes;
    }
    // The entries of each connection key in ascending position, the order the plain walk visits them
    // in, as a chain: first and last position per key, and the next position of each entry. The
    // chains are found by a hash of the key and checked by address and port. Merged entries keep
    // their key (same canonical address and port), so the chains stay true.
    constexpr size_t none = SIZE_MAX;
    struct Chain {
        size_t first = none;
        size_t last = none;
    };
    std::wstring scratch, entryScratch;
    auto keyHash = [&](const Session& s) {
        uint64_t h = 14695981039346656037ull;
        for (wchar_t c : canonicalView(s.address, scratch)) h = (h ^ (uint64_t)c) * 1099511628211ull;
        return (h ^ s.port) * 1099511628211ull;
    };
    std::unordered_map<uint64_t, Chain> index;
    index.reserve(history.size() + candidates.size());
    std::vector<size_t> next;
    next.reserve(history.size() + candidates.size());
    history.reserve(history.size() + candidates.size());
    auto link = [&](Chain& chain, size_t position) {
        if (chain.first == none)
            chain.first = position;
        else
            next[chain.last] = position;
        chain.last = position;
        next.push_back(none);
    };
    for (size_t i = 0; i < history.size(); ++i) link(index[keyHash(history[i])], i);

    size_t changes = 0;
    for (Session& candidate : candidates) {
        Chain& chain = index[keyHash(candidate)];
        size_t match = chain.first;
        if (match != none) {
            std::wstring_view canonical = canonicalView(candidate.address, scratch);
            auto sameKey = [&](const Session& entry) {
                return entry.port == candidate.port && canonicalView(entry.address, entryScratch) == canonical;
            };
            while (match != none && !(sameKey(history[match]) && sameSession(history[match], candidate)))
                match = next[match];
        }
        if (match != none) {
            if (mergeInto(history[match], candidate)) ++changes;
            continue;
        }
        link(chain, history.size());
        appendNew(history, std::move(candidate));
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
    // A fresh temporary file, never one found at its name: a link or a second name planted there
    // while the folder was open to users would carry the write elsewhere. It is moved over the old
    // file rather than replacing it in place, so it keeps the folder's permissions, not those of a
    // file found there.
    WriteOptions options;
    options.takeFolderPermissions = true;
    uint32_t error = writeFileAtomic(h.historyPath, bytes, options);
    if (error != 0) {
        bool link = error == kErrorReparsePoint || error == kErrorOutsideFolder;
        h.saveError = L"Cannot save the history to " + h.historyPath + L": " +
                      (link ? accessErrorText(error) : windowsErrorText(error));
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
    std::vector<Session>& list = h.history;
    auto newer = [](const Session& a, const Session& b) { return a.started > b.started; };
    if (std::is_sorted(list.begin(), list.end(), newer)) {
        if (list.size() > kHistoryLimit) {
            list.resize(kHistoryLimit);
            h.historyDirty = true;
        }
        return;
    }
    // Sort positions rather than records, and only as far as the kept part: the position breaks ties,
    // which keeps the order of equal starts as a stable sort would.
    std::vector<std::pair<int64_t, size_t>> order(list.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = {list[i].started, i};
    auto before = [](const std::pair<int64_t, size_t>& a, const std::pair<int64_t, size_t>& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    };
    size_t keep = std::min(list.size(), kHistoryLimit);
    std::partial_sort(order.begin(), order.begin() + (ptrdiff_t)keep, order.end(), before);
    std::vector<Session> sorted;
    sorted.reserve(keep);
    for (size_t i = 0; i < keep; ++i) sorted.push_back(std::move(list[order[i].second]));
    if (list.size() > kHistoryLimit) h.historyDirty = true;
    list = std::move(sorted);
}

}  // namespace olvarin
