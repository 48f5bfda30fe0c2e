// Common controls 6 for a test's scope, as the program's manifest asks for them.
#pragma once

#include <windows.h>

#include <string>

#include "support/paths.h"

namespace olvarin::test {

struct CommonControls6 {
    HANDLE context = INVALID_HANDLE_VALUE;
    ULONG_PTR cookie = 0;
    CommonControls6() {
        const std::wstring manifest = sourceDir() + L"\\resources\\olvarin.manifest";
        ACTCTXW actctx{};
        actctx.cbSize = sizeof(actctx);
        actctx.lpSource = manifest.c_str();
        context = CreateActCtxW(&actctx);
        if (context != INVALID_HANDLE_VALUE) ActivateActCtx(context, &cookie);
    }
    ~CommonControls6() {
        if (context == INVALID_HANDLE_VALUE) return;
        DeactivateActCtx(0, cookie);
        ReleaseActCtx(context);
    }
    CommonControls6(const CommonControls6&) = delete;
    CommonControls6& operator=(const CommonControls6&) = delete;
};

}  // namespace olvarin::test
