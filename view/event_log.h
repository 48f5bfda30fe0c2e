// The Activity page's event log (one record per logged line) and the view's way to the clipboard.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "signin/key_inventory.h"

namespace olvarin {

enum LogLevel : int32_t {
    LogInfo = 0,
    LogSuccess = 1,
    LogError = 2,
};

struct ActivityEvent {
    std::wstring time;  // local "hh:mm:ss" when the line arrived
    std::wstring text;
    int32_t level = LogInfo;
};

// The level of a line, from its words: errors and warnings, then successes, else info.
int logLevel(const std::wstring& text);

// The line an authorized_keys file holds for the key.
std::wstring authorizedKeyLine(const KeyEntry& key);

// The clipboard calls one copy makes; tests put in calls that fail.
struct ClipboardCalls {
    std::function<BOOL(HWND owner)> open;
    std::function<BOOL()> empty;
    std::function<HGLOBAL(UINT flags, SIZE_T bytes)> alloc;
    std::function<void*(HGLOBAL block)> lock;
    std::function<BOOL(HGLOBAL block)> unlock;
    std::function<HANDLE(UINT format, HANDLE block)> setData;
    std::function<HGLOBAL(HGLOBAL block)> free;
    std::function<BOOL()> close;
};
const ClipboardCalls& systemClipboard();

enum class ClipboardCopy {
    copied,
    busy,    // the clipboard could not be opened
    failed,  // opened, but the text did not get there; error says why
};

// Puts the text on the clipboard as CF_UNICODETEXT. A block the clipboard did not take is freed.
ClipboardCopy putTextOnClipboard(HWND owner, const std::wstring& text, const ClipboardCalls& calls,
                                 DWORD& error);

}  // namespace olvarin
