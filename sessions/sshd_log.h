// Reads sshd.log incrementally: each call applies only the complete lines written since the last.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sessions/session_tracker.h"

namespace olvarin {

// At most this much of the log is read at once; older parts of a larger log are skipped.
constexpr uint64_t kSshdLogFirstRead = 16ull * 1024 * 1024;
constexpr size_t kSshdLogChunk = 64 * 1024;
// An unfinished line longer than this is dropped rather than carried.
constexpr size_t kSshdLogCarryLimit = 64 * 1024;

// programDataFolder() + "\ssh\logs\sshd.log".
std::wstring defaultSshdLogPath();

// Applies the new complete lines of the log to readers.tracker, from readers.sshdLogOffset on.
// A missing or locked file is skipped; a shorter file than before is read again from its start.
void readSshdLogTail(LogReaders& readers, const std::wstring& path = defaultSshdLogPath());

// Applies every complete line of bytes; returns the bytes after the last line feed.
std::string applySshdLogLines(LogReaders& readers, std::string_view bytes);

}  // namespace olvarin
