// SHA-256 through the system's CNG provider, fed in pieces.
#pragma once

#include <windows.h>
#include <bcrypt.h>

#include <cstddef>

#include "app/handles.h"

namespace olvarin {

class Sha256 {
public:
    Sha256();
    // False once any step has failed; the digest is then not to be used.
    bool add(const void* data, size_t size);
    bool finish(unsigned char (&digest)[32]);

private:
    struct CloseAlgorithm {
        static BCRYPT_ALG_HANDLE invalid() { return nullptr; }
        void operator()(BCRYPT_ALG_HANDLE h) const { BCryptCloseAlgorithmProvider(h, 0); }
    };
    struct CloseHash {
        static BCRYPT_HASH_HANDLE invalid() { return nullptr; }
        void operator()(BCRYPT_HASH_HANDLE h) const { BCryptDestroyHash(h); }
    };
    Unique<BCRYPT_ALG_HANDLE, CloseAlgorithm> algorithm_;
    Unique<BCRYPT_HASH_HANDLE, CloseHash> hash_;
    bool ok_ = false;
};

}  // namespace olvarin
