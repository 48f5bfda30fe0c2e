#include "app/sha256.h"

namespace olvarin {

Sha256::Sha256() {
    ok_ = BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(algorithm_.put(), BCRYPT_SHA256_ALGORITHM, nullptr, 0)) &&
          BCRYPT_SUCCESS(BCryptCreateHash(algorithm_.get(), hash_.put(), nullptr, 0, nullptr, 0, 0));
}

bool Sha256::add(const void* data, size_t size) {
    // CNG takes 32-bit lengths.
    const unsigned char* p = static_cast<const unsigned char*>(data);
    while (ok_ && size > 0) {
        ULONG piece = size > 0x40000000 ? 0x40000000 : (ULONG)size;
        ok_ = BCRYPT_SUCCESS(BCryptHashData(hash_.get(), (PUCHAR)p, piece, 0));
        p += piece;
        size -= piece;
    }
    return ok_;
}

bool Sha256::finish(unsigned char (&digest)[32]) {
    ok_ = ok_ && BCRYPT_SUCCESS(BCryptFinishHash(hash_.get(), digest, sizeof(digest), 0));
    return ok_;
}

}  // namespace olvarin
