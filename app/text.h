// UTF-8 and UTF-16 conversions for file contents and narrow texts, and the wiping of secrets.
#pragma once

#include <string>

namespace olvarin {

// Invalid sequences become U+FFFD.
std::wstring utf8ToWide(const std::string& bytes);
// Unpaired surrogates become U+FFFD.
std::string wideToUtf8(const std::wstring& text);

// Zeroes a text's whole buffer and empties it.
void wipeText(std::wstring& text);

}  // namespace olvarin
