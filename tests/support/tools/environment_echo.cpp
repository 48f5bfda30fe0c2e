// Writes the environment it was started with to standard output (environment_text.h):
// environment_echo
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "environment_text.h"

int main() {
    std::string text = environmentText();
    _setmode(_fileno(stdout), _O_BINARY);
    fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}
