// Showing names read from files: what is neutralised, what is kept, and where long names are cut.
#include "app/text.h"

#include <gtest/gtest.h>

#include <string>

namespace olvarin {
namespace {

const std::wstring kFace = L"\xD83D\xDE00";  // one character outside the BMP: a surrogate pair
const std::wstring kBad = L"\uFFFD";

std::wstring repeated(const std::wstring& text, size_t times) {
    std::wstring out;
    for (size_t i = 0; i < times; ++i) out += text;
    return out;
}

TEST(DisplayText, Table) {
    struct Case {
        std::wstring text, shown;
    } cases[] = {
        {L"", L""},
        {L"alice@laptop", L"alice@laptop"},
        {L"J\u00F6rg\u2019s key " + kFace, L"J\u00F6rg\u2019s key " + kFace},
        // Right-to-left letters and joiners are text, not controls.
        {L"\u05E9\u05DC\u05D5\u05DD \u200D\u200B", L"\u05E9\u05DC\u05D5\u05DD \u200D\u200B"},
        {L"a\tb", L"a" + kBad + L"b"},
        {L"one\u2028two\u2029three", L"one" + kBad + L"two" + kBad + L"three"},
        {L"one\r\ntwo", L"one" + kBad + kBad + L"two"},
        {std::wstring(L"\x01\x1F\x7F\x80\x85\x9F", 6), repeated(kBad, 6)},
        {std::wstring(1, L'\0') + L"x", kBad + L"x"},
        // "laptop" drawn reversed would pass for another key's name.
        {L"\u202Epotpal", kBad + L"potpal"},
        {L"\u061C\u200E\u200F\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069", repeated(kBad, 12)},
        {L"a\xD83D", L"a" + kBad},
        {L"\xDE00" L"b", kBad + L"b"},
        {L"\xDE00\xD83D", kBad + kBad},
        {repeated(L"x", 64), repeated(L"x", 64)},
        {repeated(L"x", 65), repeated(L"x", 63) + L"\u2026"},
        {repeated(L"x", 5000), repeated(L"x", 63) + L"\u2026"},
        // The cut falls between the halves of a pair: the whole character goes.
        {repeated(L"x", 62) + kFace + L"y", repeated(L"x", 62) + L"\u2026"},
        {repeated(L"x", 61) + kFace + L"yz", repeated(L"x", 61) + kFace + L"\u2026"},
        // Neutralised before it is cut.
        {repeated(L"\u202E", 70), repeated(kBad, 63) + L"\u2026"},
    };
    for (const Case& c : cases) {
        std::wstring shown = displayText(c.text);
        EXPECT_EQ(shown, c.shown) << testing::PrintToString(c.text);
        EXPECT_LE(shown.size(), kShownNameLength);
    }
    EXPECT_EQ(displayText(L"abcdef", 4), L"abc\u2026");
    EXPECT_EQ(displayText(L"abcd", 4), L"abcd");
}

}  // namespace
}  // namespace olvarin
