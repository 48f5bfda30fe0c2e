// UTF-8 and UTF-16 conversions for file contents and narrow texts, cutting texts, and wiping secrets.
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

// Zeroes a text's whole buffer and empties it.
void wipeText(std::wstring& text);

}  // namespace olvarin
