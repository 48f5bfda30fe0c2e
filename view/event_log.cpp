// The Activity page's event log, the clipboard and the texts the Copy buttons put there.
#include <commctrl.h>

#include <algorithm>
#include <cstring>

#include "app/system.h"
#include "view/formatters.h"
#include "view/view_impl.h"

namespace olvarin {

namespace {

// The cap on stored events: each append past it drops the oldest.
constexpr size_t maxEvents = 2000;

// rfind starting at position 0 can only match at the start, so this is a prefix test.
bool startsWith(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }
bool contains(const std::wstring& text, const wchar_t* part) { return text.find(part) != std::wstring::npos; }

// The local clock as zero-padded hh:mm:ss, for example 09:05:03. The 16-character buffer holds the
// 8 characters and the terminator.
std::wstring localTimeText() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    wchar_t text[16] = {};
    swprintf(text, 16, L"%02u:%02u:%02u", now.wHour, now.wMinute, now.wSecond);
    return text;
}

// "Copied: " and the text, or its first line and " …" when it has more than one.
std::wstring copiedStatus(const std::wstring& text) {
    // A CRLF line end loses its carriage return, so "a\r\nb" gives "Copied: a …".
    const size_t lineEnd = text.find(L'\n');
    if (lineEnd == std::wstring::npos) return L"Copied: " + text;
    std::wstring first = text.substr(0, lineEnd);
    if (!first.empty() && first.back() == L'\r') first.pop_back();
    return L"Copied: " + first + L" \u2026";
}

}  // namespace

// Matching ignores ASCII case. Examples: "Ready, but the rule failed" is an error, "Ready" and
// "Key created" are successes, and anything else is info. " created" needs a leading space and
// "cannot " a trailing one.
int logLevel(const std::wstring& text) {
    const std::wstring t = lowerCased(text);
    // The error rules come first: "Ready, but … failed" is an error.
    if (startsWith(t, L"error") || startsWith(t, L"warning") || contains(t, L"failed") || contains(t, L"cannot "))
        return LogError;
    if (contains(t, L"passed") || startsWith(t, L"ready") || contains(t, L" created")) return LogSuccess;
    return LogInfo;
}

// The fields go in authorized_keys order (options, type, blob, comment), separated by single
// spaces. Empty options and an empty comment are left out.
std::wstring authorizedKeyLine(const KeyEntry& key) {
    std::wstring line;
    if (!key.options.empty()) line = key.options + L" ";
    line += key.type + L" " + key.blob;
    if (!key.comment.empty()) line += L" " + key.comment;
    return line;
}

// Built once, on the first call. Each entry forwards to the Win32 call of the same role.
const ClipboardCalls& systemClipboard() {
    static const ClipboardCalls calls{
        [](HWND owner) { return OpenClipboard(owner); },
        [] { return EmptyClipboard(); },
        [](UINT flags, SIZE_T bytes) { return GlobalAlloc(flags, bytes); },
        [](HGLOBAL block) { return GlobalLock(block); },
        [](HGLOBAL block) { return GlobalUnlock(block); },
        [](UINT format, HANDLE block) { return SetClipboardData(format, block); },
        [](HGLOBAL block) { return GlobalFree(block); },
        [] { return CloseClipboard(); },
    };
    return calls;
}

// Once the clipboard opens, close runs on every path. error holds GetLastError from the step that
// failed, and stays 0 on success.
ClipboardCopy putTextOnClipboard(HWND owner, const std::wstring& text, const ClipboardCalls& calls,
                                 DWORD& error) {
    error = 0;
    if (!calls.open(owner)) {
        error = GetLastError();
        return ClipboardCopy::busy;
    }
    calls.empty();
    ClipboardCopy outcome = ClipboardCopy::failed;
    // The size counts the terminating null: "abc" needs 4 × sizeof(wchar_t), or 8 bytes on
    // Windows.
    const SIZE_T bytes = (text.size() + 1) * sizeof(wchar_t);
    if (HGLOBAL block = calls.alloc(GMEM_MOVEABLE, bytes)) {
        if (void* memory = calls.lock(block)) {
            std::memcpy(memory, text.c_str(), bytes);
            calls.unlock(block);
            // Once SetClipboardData takes the block, the system owns it; a refused block stays ours.
            if (calls.setData(CF_UNICODETEXT, block)) {
                outcome = ClipboardCopy::copied;
            } else {
                error = GetLastError();
                calls.free(block);
            }
        } else {
            error = GetLastError();
            calls.free(block);
        }
    } else {
        error = GetLastError();
    }
    calls.close();
    return outcome;
}

void View::Impl::appendEvent(const std::wstring& text) {
    ActivityEvent event{localTimeText(), text, logLevel(text)};
    // The badge is raised only by an error that arrives while page 3 is not shown, and only if it
    // is not already set. The nav item is repainted so the dot appears.
    if (event.level == LogError && page != 3 && !activityBadge) {
        activityBadge = true;
        invalidateControl(IdActivityNav);
    }
    events.push_back(std::move(event));
    // Erasing the front of the vector shifts every element, and the list stays at maxEvents.
    if (events.size() > maxEvents) events.erase(events.begin());

    const Control* list = findControl(IdEventsList);
    if (!list) return;
    // Newest first: the selected event moves down one row with the new one above it.
    const int selected = static_cast<int>(SendMessageW(list->hwnd, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    const int oldCount = static_cast<int>(SendMessageW(list->hwnd, LVM_GETITEMCOUNT, 0, 0));
    // Only the item count is set; no row text is inserted here. LVSICF_NOSCROLL keeps the scroll
    // position.
    SendMessageW(list->hwnd, LVM_SETITEMCOUNT, events.size(), LVSICF_NOSCROLL);
    // Example: with row 4 selected, a new event selects row 5. The move is skipped if it would run
    // past the last row.
    if (selected >= 0 && static_cast<size_t>(selected) + 1 < events.size()) selectRow(IdEventsList, selected + 1);
    InvalidateRect(list->hwnd, nullptr, FALSE);
    // The layout is redone when the list goes from empty to non-empty, or while page 3 is showing.
    if (oldCount == 0 || page == 3) layout();
}

void View::Impl::clearEvents() {
    events.clear();
    if (const Control* list = findControl(IdEventsList)) {
        // The count is reset only when it is not already zero. Then, with a zero state, index -1
        // clears the selected and focused bits on all items.
        if (SendMessageW(list->hwnd, LVM_GETITEMCOUNT, 0, 0) != 0)
            SendMessageW(list->hwnd, LVM_SETITEMCOUNT, 0, LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
        if (selectedIndex(IdEventsList) >= 0) {
            LVITEMW state{};
            state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
            SendMessageW(list->hwnd, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&state));
        }
        InvalidateRect(list->hwnd, nullptr, FALSE);
    }
    layout();
    setStatus(L"Events cleared.");
}

// One "[hh:mm:ss] text" line per event, in stored order, joined by CRLF with no trailing line
// break.
std::wstring View::Impl::eventsText() {
    std::wstring text;
    for (const ActivityEvent& event : events) {
        if (!text.empty()) text += L"\r\n";
        text += L"[" + event.time + L"] " + event.text;
    }
    return text;
}

void View::Impl::copyAllEvents() {
    if (events.empty()) {
        setStatus(L"There are no events to copy.");
        return;
    }
    // copyToClipboard sets its own status first. On success, the event count then replaces it.
    const size_t count = events.size();
    if (copyToClipboard(eventsText())) setStatus(L"Copied " + countPhrase(count, L"event", L"events") + L".");
}

bool View::Impl::copyToClipboard(const std::wstring& text) { return copyToClipboard(text, systemClipboard()); }

// copied shows the first line of the text, busy asks the user to retry, and failed adds the
// Windows error text when a code was recorded.
bool View::Impl::copyToClipboard(const std::wstring& text, const ClipboardCalls& calls) {
    DWORD error = 0;
    switch (putTextOnClipboard(mainWindow, text, calls, error)) {
    case ClipboardCopy::copied:
        setStatus(copiedStatus(text));
        return true;
    case ClipboardCopy::busy:
        setStatus(L"The clipboard is busy. Try again.");
        return false;
    default:
        setStatus(error ? L"Nothing was copied to the clipboard: " + windowsErrorText(error)
                        : std::wstring(L"Nothing was copied to the clipboard."));
        return false;
    }
}

std::wstring View::Impl::sessionDetailsText(const Session& session) {
    std::wstring line = (session.user.empty() ? L"unknown user" : session.user) + L" from " + session.address + L":" +
                        std::to_wstring(session.port) + L", started " + formatTimestamp(session.started);
    if (session.result == SessionStatus::failed) {
        line += L", refused";
        if (session.invalidUser)
            line += L" (no such user)";
        else if (session.failures > 0)
            line += L" (" + countPhrase(static_cast<uint64_t>(session.failures), L"attempt", L"attempts") + L")";
    } else if (liveConnectionFor(session)) {
        line += L", connected for " + formatDuration(session.started, nowFileTime());
    } else {
        line += L", ended";
        if (session.ended != 0) line += L" after " + formatDuration(session.started, session.ended);
    }
    if (!session.method.empty()) line += L", " + authMethodLabel(session.method);
    if (isBlocked(session.address)) line += L", blocked";
    return line;
}

}  // namespace olvarin
