// What the maker sets when building the program: its version, the servers it talks to and the
// maker's own addresses. All compile-time constants: the program runs elevated, so nothing that
// decides what it downloads and starts may be changed at run time (no environment variable, no
// registry value). The product has no maker's site of its own here; its values use the reserved
// .example domain, and a real maker changes them in this one file.
#pragma once

#include <string_view>

namespace olvarin {

// The running version, compared with the published one and sent in the user agent.
inline constexpr char programVersion[] = "1.1.32";
inline constexpr wchar_t userAgent[] = L"Olvarin/1.1.32";

// The maker's download folder: the update information file and the installers lie here.
inline constexpr wchar_t updateBaseUrl[] = L"https://olvarin.example/downloads/olvarin/";

// The maker as shown in the About panel and the update texts.
inline constexpr wchar_t makerDomain[] = L"olvarin.example";
inline constexpr wchar_t makerSiteUrl[] = L"https://olvarin.example";
inline constexpr wchar_t contactAddress[] = L"support@olvarin.example";
inline constexpr wchar_t contactMailLink[] = L"mailto:support@olvarin.example";

// The web address of the icon set drawn by the toolkit.
inline constexpr wchar_t iconSetUrl[] = L"https://feathericons.com";

// Win32-OpenSSH releases: the GitHub REST API answers the release lookup, the assets come from
// GitHub's own host. Host names only; the paths are fixed by the code that uses them.
inline constexpr wchar_t releaseLookupHost[] = L"api.github.com";
inline constexpr wchar_t releaseDownloadHost[] = L"github.com";

// A plain-HTTP server that answers "/connecttest.txt" with a Date header (Windows' own
// connectivity probe).
inline constexpr wchar_t connectivityTestHost[] = L"www.msftconnecttest.com";

// Two public services that answer "https://" + host with the caller's IP address as plain text,
// asked in this order.
inline constexpr const wchar_t* ipEchoHosts[2] = {L"api.ipify.org", L"checkip.amazonaws.com"};

namespace settings_checks {
constexpr std::wstring_view base = updateBaseUrl;
constexpr std::wstring_view mail = contactMailLink;
static_assert(base.starts_with(L"https://") && base.ends_with(L"/downloads/olvarin/"),
              "the update base is an HTTPS address of the maker's download folder");
static_assert(mail.starts_with(L"mailto:") && mail.substr(7) == std::wstring_view(contactAddress),
              "the mail link is mailto: followed by the contact address");
static_assert(std::wstring_view(makerSiteUrl).starts_with(L"https://") &&
                  !std::wstring_view(makerSiteUrl).ends_with(L"/"),
              "the maker's site is an HTTPS address without a trailing slash");
static_assert(std::wstring_view(userAgent).substr(8) == std::wstring_view(L"1.1.32") &&
                  std::string_view(programVersion) == "1.1.32",
              "the user agent names the running version");
}  // namespace settings_checks

}  // namespace olvarin
