// What the sshd stand-ins answer to "sshd -t": the file "sshd-stand-in.txt" beside the program holds
// the exit code on its first line and the output after it (no file: exit 0, no output). Each call's
// command line is appended to "sshd-stand-in-calls.txt" there.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

inline std::string besideMe(const char* name) {
    char path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, n);
    return folder.substr(0, folder.find_last_of("\\/") + 1) + name;
}

inline int answerCheck() {
    if (FILE* calls = fopen(besideMe("sshd-stand-in-calls.txt").c_str(), "ab")) {
        fprintf(calls, "%s\n", GetCommandLineA());
        fclose(calls);
    }
    FILE* file = fopen(besideMe("sshd-stand-in.txt").c_str(), "rb");
    if (!file) return 0;
    std::string text;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0) text.append(chunk, got);
    fclose(file);
    size_t eol = text.find('\n');
    int code = atoi(text.substr(0, eol).c_str());
    if (eol != std::string::npos) {
        std::string output = text.substr(eol + 1);
        fwrite(output.data(), 1, output.size(), stdout);
        fflush(stdout);
    }
    return code;
}
