// The banner a page shows above or below its list.
#pragma once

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

}  // namespace olvarin
