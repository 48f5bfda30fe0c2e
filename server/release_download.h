// The network steps of the OpenSSH installation, bound to the program's HTTP client. Kept apart
// so that the installation's decisions build and test without it.
#pragma once

#include <string>

namespace olvarin {

// The GitHub REST API answers the release lookup; the assets come from GitHub's own host.
inline constexpr wchar_t kReleaseLookupHost[] = L"api.github.com";
inline constexpr wchar_t kReleaseDownloadHost[] = L"github.com";

// Downloads url into path; an error text, empty on success.
std::wstring downloadReleaseFile(const std::wstring& url, const std::wstring& path);

// A sentence when this PC's clock is off by a day or more, else empty.
std::wstring releaseClockHint();

}  // namespace olvarin
