// The clipboard as a test sees it. It is one for the whole Wine session: tests that use it take
// the ctest resource lock "clipboard".
#pragma once

#include <string>

namespace olvarin::test {

// The text on the clipboard; "<empty>" without any, "<not opened>" when it is held elsewhere.
std::wstring clipboardText();
// Replaces the clipboard's contents with the text.
bool putOnClipboard(const std::wstring& text);

}  // namespace olvarin::test
