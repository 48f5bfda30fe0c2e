// Records every part of the program passes around.
#pragma once

#include <functional>
#include <string>

namespace olvarin {

// The outcome of an operation that changes something. The message is a sentence for the user,
// filled on success too.
struct Result {
    bool ok = false;
    std::wstring message;
};

// Receives one finished progress line at a time.
using LogCallback = std::function<void(const std::wstring&)>;

// Called once per elapsed second while a child process runs, with the seconds waited so far.
using TickCallback = std::function<void(int)>;

}  // namespace olvarin
