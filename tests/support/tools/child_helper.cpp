// A child for the process-runner tests:
// child_helper [sleep-ms] [exit-code] [text to print] [file to create when started]
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    int sleepMs = argc > 1 ? atoi(argv[1]) : 0;
    int code = argc > 2 ? atoi(argv[2]) : 0;
    if (argc > 3) {
        fputs(argv[3], stdout);
        fputs("\n", stdout);
        fputs("to-stderr\n", stderr);
        fflush(stdout);
        fflush(stderr);
    }
    if (argc > 4) {
        FILE* marker = fopen(argv[4], "w");
        if (marker) fclose(marker);
    }
    if (sleepMs > 0) Sleep((DWORD)sleepMs);
    return code;
}
