// A table of text cases: each input with the text a function should make of it.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace olvarin::test {

struct TextCase {
    const wchar_t* in;
    const wchar_t* out;
};

template <size_t N, typename Function>
void expectEachText(const TextCase (&cases)[N], Function function) {
    for (const TextCase& c : cases) EXPECT_EQ(function(c.in), std::wstring(c.out)) << "input: " << testing::PrintToString(c.in);
}

}  // namespace olvarin::test
