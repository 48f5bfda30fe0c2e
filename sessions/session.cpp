#include "sessions/session.h"

#include <windows.h>

#include <cwctype>

#include "app/system.h"
#include "app/text.h"

namespace olvarin {

namespace {

// True when canonicalAddress would return the text unchanged, which is the usual case and far
// cheaper to see than to compute.
bool alreadyCanonical(std::wstring_view text) {
    if (!text.empty() && text[0] == L'[') return false;
    for (wchar_t c : text)
        if (c == L'%' || (c >= L'A' && c <= L'Z') || c >= 0x80) return false;
    return !text.starts_with(L"::ffff:");
}

}  // namespace

std::wstring_view canonicalView(std::wstring_view address, std::wstring& scratch) {
    if (alreadyCanonical(address)) return address;
    scratch = canonicalAddress(std::wstring(address));
    return scratch;
}

std::wstring connectionKey(std::wstring_view address, uint16_t port) {
    wchar_t digits[8];
    size_t n = 0;
    unsigned value = port;
    do {
        digits[7 - n++] = (wchar_t)(L'0' + value % 10);
        value /= 10;
    } while (value != 0);
    std::wstring key;
    if (alreadyCanonical(address)) {
        key.reserve(address.size() + 1 + n);
        key = address;
    } else {
        key = canonicalAddress(std::wstring(address));
    }
    key += L'|';
    key.append(digits + 8 - n, n);
    return key;
}

bool isAddressToken(std::wstring_view text) {
    if (text.empty() || text.size() > 64) return false;
    bool digit = false;
    bool separator = false;
    for (wchar_t c : text) {
        if (c >= L'0' && c <= L'9') {
            digit = true;
        } else if (c == L'.' || c == L':') {
            separator = true;
        } else if (c == L'%' || c == L'_' || c == L'-' || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z')) {
        } else if (c < 0x80 || !iswalnum(c)) {
            return false;
        }
    }
    return digit && separator;
}

bool parsePortAt(std::wstring_view text, size_t position, uint16_t& port, size_t& end) {
    if (position >= text.size()) return false;
    uint32_t value = 0;
    size_t p = position;
    while (p < text.size() && p - position < 6 && text[p] >= L'0' && text[p] <= L'9') {
        value = value * 10 + (uint32_t)(text[p] - L'0');
        ++p;
    }
    if (p == position || value < 1 || value > 65535) return false;
    port = (uint16_t)value;
    end = p;
    return true;
}

bool parsePortAt(std::wstring_view text, size_t position, uint16_t& port) {
    size_t end = 0;
    return parsePortAt(text, position, port, end);
}

std::vector<std::wstring> splitText(const std::wstring& text, wchar_t separator) {
    std::vector<std::wstring> fields;
    size_t start = 0;
    for (;;) {
        size_t cut = text.find(separator, start);
        if (cut == std::wstring::npos) {
            fields.push_back(text.substr(start));
            return fields;
        }
        fields.push_back(text.substr(start, cut - start));
        start = cut + 1;
    }
}

std::wstring decodeUtf8OrOem(std::string_view bytes) {
    if (bytes.empty()) return {};
    // Plain ASCII decodes the same either way; sshd.log is nearly all of it.
    bool ascii = true;
    for (char c : bytes) {
        if ((unsigned char)c >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) return std::wstring(bytes.begin(), bytes.end());
    std::wstring text = utf8ToWide(std::string(bytes));
    if (!text.empty()) return text;
    return oemToWide(std::string(bytes));
}

}  // namespace olvarin
