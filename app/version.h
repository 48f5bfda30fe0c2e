// The running version and the build date, written once. Plain macros, because the resource
// compiler reads this file too for the version block of olvarin.rc.
#pragma once

#define OLVARIN_VERSION_MAJOR 1
#define OLVARIN_VERSION_MINOR 1
#define OLVARIN_VERSION_PATCH 32

#define OLVARIN_QUOTE_(x) #x
#define OLVARIN_QUOTE(x) OLVARIN_QUOTE_(x)
// "1.1.32", made from the three numbers above.
#define OLVARIN_VERSION OLVARIN_QUOTE(OLVARIN_VERSION_MAJOR.OLVARIN_VERSION_MINOR.OLVARIN_VERSION_PATCH)

// The day this version was built, as ASCII YYYY-MM-DD. Fixed here rather than taken from the
// compiler's clock, so two builds of one version are the same file.
#define OLVARIN_BUILD_DATE "2026-12-13"
