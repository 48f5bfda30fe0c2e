#include "app/text.h"

#include <windows.h>

namespace olvarin {

std::wstring utf8ToWide(const std::string& bytes) {
    if (bytes.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), (int)bytes.size(), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out((size_t)n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), (int)bytes.size(), out.data(), n);
    return out;
}

std::string wideToUtf8(const std::wstring& text) {
    if (text.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out((size_t)n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), out.data(), n, nullptr, nullptr);
    return out;
}

size_t cutLength(const std::wstring& text, size_t maxLength) {
    if (maxLength >= text.size()) return text.size();
    bool splitsPair = maxLength > 0 && text[maxLength - 1] >= 0xD800 && text[maxLength - 1] <= 0xDBFF &&
                      text[maxLength] >= 0xDC00 && text[maxLength] <= 0xDFFF;
    return splitsPair ? maxLength - 1 : maxLength;
}

namespace {

bool highSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool lowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

bool mayNotBeShown(wchar_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0x061C || c == 0x200E ||
           c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::wstring displayText(const std::wstring& text, size_t maxLength) {
    std::wstring shown = text;
    for (size_t i = 0; i < shown.size(); ++i) {
        wchar_t c = shown[i];
        if (highSurrogate(c) && i + 1 < shown.size() && lowSurrogate(shown[i + 1])) {
            ++i;
            continue;
        }
        if (mayNotBeShown(c) || highSurrogate(c) || lowSurrogate(c)) shown[i] = 0xFFFD;
    }
    if (shown.size() <= maxLength) return shown;
    if (maxLength == 0) return {};
    return shown.substr(0, cutLength(shown, maxLength - 1)) + L"\u2026";
}

void wipeText(std::wstring& text) {
    // Growing to the capacity writes over every character the buffer holds, also past the end of a
    // shorter text that once stood there; the explicit zeroing cannot be optimised away.
    text.resize(text.capacity());
    SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t));
    text.clear();
}

}  // namespace olvarin
