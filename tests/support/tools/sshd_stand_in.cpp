// Stands in for sshd.exe in the diagnosis tests. Copied into a test folder, it reads
// "sshd-stand-in.txt" beside itself: the first line is its exit code, the rest is printed as is.
// Without that file it prints nothing and exits 0.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main() {
    char path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string script(path, n);
    script = script.substr(0, script.find_last_of("\\/") + 1) + "sshd-stand-in.txt";
    FILE* file = fopen(script.c_str(), "rb");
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
