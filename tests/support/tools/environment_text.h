// The environment a stand-in was started with, as text: one "NAME=value" line per entry in UTF-8,
// then "temp path=" and what GetTempPathW gives.
#pragma once

#include <windows.h>

#include <string>

#include "app/text.h"

inline std::string environmentText() {
    std::string text;
    wchar_t* block = GetEnvironmentStringsW();
    for (const wchar_t* entry = block; entry && *entry; entry += wcslen(entry) + 1)
        text += olvarin::wideToUtf8(entry) + "\n";
    if (block) FreeEnvironmentStringsW(block);
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    text += "temp path=" + olvarin::wideToUtf8(temp) + "\n";
    return text;
}
