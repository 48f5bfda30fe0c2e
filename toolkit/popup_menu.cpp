#include "toolkit/popup_menu.h"

#include "toolkit/icons.h"

namespace olvarin {

namespace {

// Ordinal 135 sets the app's preferred mode (2 dark, 3 light); 136 makes open menus re-read it.
struct MenuTheme {
    using SetModeFn = int(WINAPI*)(int);
    using FlushFn = void(WINAPI*)();
    SetModeFn setMode = nullptr;
    FlushFn flush = nullptr;

    MenuTheme() {
        HMODULE uxtheme = LoadLibraryExW(L"uxtheme.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!uxtheme) return;
        setMode = reinterpret_cast<SetModeFn>(
            reinterpret_cast<void*>(GetProcAddress(uxtheme, MAKEINTRESOURCEA(135))));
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
    if (theme.setMode) theme.setMode(dark ? 2 : 3);
    if (theme.flush) theme.flush();
}

}  // namespace olvarin
