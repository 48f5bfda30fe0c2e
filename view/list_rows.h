// The coloured pills and the separator line of the list rows.
#pragma once

#include <windows.h>

#include <cstdint>

namespace olvarin {

enum PillKind : int32_t {
    PillSuccess = 0,
    PillAccent = 1,
    PillNeutral = 2,
    PillWarning = 3,
    PillError = 4,
};

struct PillColours {
    COLORREF fill = 0;
    COLORREF text = 0;
};

// A kind outside the table draws as neutral.
PillColours pillColours(int kind, bool dark);

// The line under a row and between the Overview's info rows and chart grid lines.
COLORREF rowSeparatorColour(bool dark);

}  // namespace olvarin
