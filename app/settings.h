// What the maker sets when building the program: its version, the servers it talks to and the
// maker's own addresses. All compile-time constants: the program runs elevated, so nothing that
// decides what it downloads and starts may be changed at run time (no environment variable, no
// registry value). The product has no maker's site of its own here; its values use the reserved
// .example domain, and a real maker changes them in this one file.
#pragma once

#include <string_view>

#include "app/version.h"

namespace olvarin {

// The running version (app/version.h), compared with the published one, sent in the user agent and
// shown by the update texts and the About panel.
inline constexpr char programVersion[] = OLVARIN_VERSION;
inline constexpr wchar_t runningVersion[] = L"" OLVARIN_VERSION;
inline constexpr wchar_t userAgent[] = L"Olvarin/" OLVARIN_VERSION;
// The build date, ASCII "YYYY-MM-DD".
inline constexpr char programBuildDate[] = OLVARIN_BUILD_DATE;

// The maker's download folder: the update information file and the installers lie here.
inline constexpr wchar_t updateBaseUrl[] = L"https://olvarin.example/downloads/olvarin/";

// The maker as shown in the About panel and the update texts. The name stands in the rights line.
inline constexpr wchar_t makerName[] = L"Olvarin";
inline constexpr wchar_t makerDomain[] = L"olvarin.example";
inline constexpr wchar_t makerSiteUrl[] = L"https://olvarin.example";
// A macro, so that the mail link is built from the address by the compiler.
#define OLVARIN_CONTACT_ADDRESS L"support@olvarin.example"
inline constexpr wchar_t contactAddress[] = OLVARIN_CONTACT_ADDRESS;
inline constexpr wchar_t contactMailLink[] = L"mailto:" OLVARIN_CONTACT_ADDRESS;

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
static_assert(base.starts_with(L"https://") && base.ends_with(L"/downloads/olvarin/"),
              "the update base is an HTTPS address of the maker's download folder");
static_assert(std::wstring_view(makerSiteUrl).starts_with(L"https://") &&
                  !std::wstring_view(makerSiteUrl).ends_with(L"/"),
              "the maker's site is an HTTPS address without a trailing slash");
static_assert(base.find(L'/', 8) == base.find(L"/downloads/olvarin/"),
              "the update base's host ends at the first slash after the scheme");
static_assert(std::wstring_view(makerDomain).size() <= 63 && std::wstring_view(contactAddress).size() <= 63,
              "the link captions fit the 63 characters a button's caption is read back with");
static_assert(std::string_view(programBuildDate).size() == 10, "the build date reads YYYY-MM-DD");
}  // namespace settings_checks

}  // namespace olvarin
