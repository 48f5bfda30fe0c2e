// Writes the environment it was started with to standard output, one "NAME=value" line per
// entry in UTF-8, then "temp path=" and what GetTempPathW gives: environment_echo
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "app/text.h"

int main() {
    std::string text;
    wchar_t* block = GetEnvironmentStringsW();
    for (const wchar_t* entry = block; entry && *entry; entry += wcslen(entry) + 1)
        text += olvarin::wideToUtf8(entry) + "\n";
    if (block) FreeEnvironmentStringsW(block);
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    text += "temp path=" + olvarin::wideToUtf8(temp) + "\n";
    _setmode(_fileno(stdout), _O_BINARY);
    fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}
