// The banner a page shows above or below its list, and the fills shared by the page painters.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace olvarin {

enum NoticeKind : int32_t {
    NoticeInfo = 0,
    NoticeSuccess = 1,
    NoticeWarning = 2,
    NoticeError = 3,
};

// An empty text means no banner.
struct Notice {
    std::wstring text;
    int32_t kind = NoticeInfo;
};

// A banner's fill; a kind below 0 counts as info, above 3 as error.
COLORREF noticeFill(int kind, bool dark);

// The band behind a list's column titles and the traffic panel's fill.
COLORREF panelFill(bool dark);

}  // namespace olvarin
