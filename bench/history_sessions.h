// Generated sessions for the benchmarks: addresses spread over a few networks, and finished
// sessions as a busy history holds them (a third of them failed sign-ins).
#pragma once

#include <cstdint>
#include <string>

#include "sessions/session.h"

inline std::wstring benchAddress(int n) {
    return std::to_wstring(45 + n % 7) + L"." + std::to_wstring(n / 7 % 250) + L"." + std::to_wstring(n / 1750 % 250) +
           L"." + std::to_wstring(1 + n % 13);
}

// The i-th newest history session, started (i + 1) spacing seconds before now.
inline olvarin::Session benchHistorySession(int i, int64_t now, int64_t spacingSeconds) {
    constexpr int64_t second = 10'000'000;
    olvarin::Session h;
    h.user = i % 3 == 0 ? L"root" : L"user" + std::to_wstring(i % 23);
    h.address = benchAddress(i + 7);
    h.port = static_cast<uint16_t>(1024 + i);
    h.method = i % 3 == 0 ? L"" : L"password";
    h.started = now - (i + 1) * spacingSeconds * second;
    h.ended = h.started + 60 * second;
    h.result = i % 3 == 0 ? olvarin::SessionStatus::failed : olvarin::SessionStatus::ended;
    h.failures = i % 3 == 0 ? 1 + i % 6 : 0;
    h.invalidUser = i % 9 == 0;
    return h;
}
