// What sshd makes of the options field in front of a key in an authorized_keys line, and whether it
// would let the line's key sign in at all.
#pragma once

#include <cstdint>
#include <string>

namespace olvarin {

// Empty when sshd takes the options field (one token as written in the line, quotes kept, may be
// empty) and would use the key it stands before; otherwise a sentence that names the option. now
// (FILETIME, UTC) decides whether an expiry-time has passed.
std::wstring keyOptionsProblem(const std::wstring& options, int64_t now);

// Whether sshd would let the key of a line sign in, judged by the line alone: a key type it accepts
// (no DSA, no certificate), options it takes, no cert-authority (such a line only vouches for
// certificates) and no expiry-time that has passed. from= patterns are not matched against a
// client.
bool sshdAcceptsKey(const std::wstring& type, const std::wstring& options, int64_t now);

// The time of an expiry-time value as FILETIME (UTC): YYYYMMDD, YYYYMMDDHHMM or YYYYMMDDHHMMSS,
// in local time or, followed by Z or UTC, in UTC. 0 when sshd would refuse the value.
int64_t expiryTime(const std::wstring& value);

}  // namespace olvarin
