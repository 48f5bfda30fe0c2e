// UTF-8 and UTF-16 conversions for file contents and narrow texts, cutting texts, showing foreign
// texts safely, and wiping secrets.
#pragma once

#include <string>

namespace olvarin {

// Invalid sequences become U+FFFD.
std::wstring utf8ToWide(const std::string& bytes);
// Unpaired surrogates become U+FFFD.
std::string wideToUtf8(const std::wstring& text);

// How many units of text to keep when cutting it to at most maxLength: maxLength, or one less
// when the cut would fall inside a surrogate pair (never half a character before an ellipsis).
size_t cutLength(const std::wstring& text, size_t maxLength);

// Names longer than this are cut where they are shown.
inline constexpr size_t kShownNameLength = 64;

// A name or comment read from a file or pasted, as it may be shown: every control character
// (C0, DEL, C1), line and paragraph separator (U+2028, U+2029), bidirectional control (U+061C,
// U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) and unpaired surrogate becomes U+FFFD, so
// the text cannot break a line, reorder what is drawn around it or pass for another; a text
// longer than maxLength units is cut, never inside a surrogate pair, to at most maxLength units
// ending with "…". Only for showing: the text itself is stored as it stands.
std::wstring displayText(const std::wstring& text, size_t maxLength = kShownNameLength);

// Zeroes a text's whole buffer and empties it.
void wipeText(std::wstring& text);

}  // namespace olvarin
