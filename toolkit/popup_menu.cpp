#include "toolkit/popup_menu.h"

#include "app/system.h"
#include "toolkit/dark_mode.h"
#include "toolkit/icons.h"

namespace olvarin {

namespace {

// uxtheme's ordinals 135 (the app's dark mode, in the form the build takes) and 136 (open menus
// re-read it), looked up once on the builds where they mean that.
struct MenuTheme {
    using SetModeFn = int(WINAPI*)(int);
    using FlushFn = void(WINAPI*)();
    uint32_t build = windowsBuild();
    SetModeFn setMode = nullptr;
    FlushFn flush = nullptr;

    MenuTheme() {
        const DarkModeCalls calls = darkModeCalls(build, true);
        if (!calls.appModeArgument && !calls.flushMenuThemes) return;
        HMODULE uxtheme = LoadLibraryExW(L"uxtheme.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!uxtheme) return;
        if (calls.appModeArgument)
            setMode = reinterpret_cast<SetModeFn>(
                reinterpret_cast<void*>(GetProcAddress(uxtheme, MAKEINTRESOURCEA(135))));
        if (calls.flushMenuThemes)
            flush = reinterpret_cast<FlushFn>(reinterpret_cast<void*>(GetProcAddress(uxtheme, MAKEINTRESOURCEA(136))));
    }
};

}  // namespace

std::wstring doubledAmpersands(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text) {
        out += c;
        if (c == L'&') out += L'&';
    }
    return out;
}

void setMenuIcon(HMENU menu, UINT item, bool byPosition, int icon, COLORREF colour, int size,
                 std::vector<UniqueBitmap>& keep) {
    if (icon == IconNone) return;
    HBITMAP bitmap = createIconBitmap(icon, colour, size);
    if (!bitmap) return;
    keep.emplace_back(bitmap);
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_BITMAP;
    info.hbmpItem = bitmap;
    SetMenuItemInfoW(menu, item, byPosition, &info);
}

void applyMenuTheme(bool dark) {
    static const MenuTheme theme;
    const DarkModeCalls calls = darkModeCalls(theme.build, dark);
    if (theme.setMode && calls.appModeArgument) theme.setMode(*calls.appModeArgument);
    if (theme.flush && calls.flushMenuThemes) theme.flush();
}

}  // namespace olvarin
