#include "server/release_download.h"

// NOT YET BOUND: the HTTP client (app/http.h) is not on this branch yet. Until it is, the
// release download fails with a plain sentence and no clock hint is given.
namespace olvarin {

std::wstring downloadReleaseFile(const std::wstring&, const std::wstring&) {
    return L"the HTTP client is not part of this build.";
}

std::wstring releaseClockHint() { return {}; }

}  // namespace olvarin
