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

void wipeText(std::wstring& text) {
    // Growing to the capacity writes over every character the buffer holds, also past the end of a
    // shorter text that once stood there; the explicit zeroing cannot be optimised away.
    text.resize(text.capacity());
    SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t));
    text.clear();
}

}  // namespace olvarin
