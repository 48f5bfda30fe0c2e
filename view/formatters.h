// Short display texts for the values the window shows: spans, rates, times, key types, sign-in
// methods and counts. Pure functions; "—" stands for a value that is missing or unusable.
#pragma once

#include <cstdint>
#include <string>

namespace olvarin {

// The span from start to end (FILETIMEs): "42 s", "5 min", "3 h 7 min", "2 d 4 h"; truncated, never
// rounded.
std::wstring formatDuration(int64_t start, int64_t end);
// Bytes per second in B/s, KB/s, MB/s or GB/s (steps of 1024); a rate that is negative or not a
// number reads "0 B/s".
std::wstring formatRate(double bytesPerSecond);
// A FILETIME in local time: "Today 09:05", "Yesterday 23:59" or "3 Mar 2026 09:05".
std::wstring formatTimestamp(int64_t time);
// The same against a given current time (0 or less: no today and no yesterday).
std::wstring formatTimestamp(int64_t time, int64_t now);
// "Ed25519", "RSA", "ECDSA", "Security key", or the type as it is.
std::wstring keyTypeLabel(const std::wstring& type);
// "Public key", "Password", "Keyboard", "—" for none, or the method as it is.
std::wstring authMethodLabel(const std::wstring& method);
// "1 session", "0 sessions", "2 sessions".
std::wstring countPhrase(uint64_t count, const std::wstring& singular, const std::wstring& plural);
// "Jan" to "Dec" for months 1 to 12; a month outside that range is clamped into it.
const wchar_t* monthAbbreviation(int month);
// Only A to Z are lowered; every other code unit stays as it is.
std::wstring lowerCased(std::wstring text);

}  // namespace olvarin
