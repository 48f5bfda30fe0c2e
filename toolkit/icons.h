// The program's 76 vector icons: line drawings on a 24-unit box, written in a small path language
// (SVG path data plus circle, ellipse and rounded-rectangle commands), flattened once into polylines.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace olvarin {

enum IconId : int32_t {
    IconNone = 0,
    IconPower = 1,
    IconPlay = 2,
    IconStop = 3,
    IconRefresh = 4,
    IconUndo = 5,
    IconShield = 6,
    IconShieldCheck = 7,
    IconGlobe = 8,
    IconMap = 9,
    IconLayers = 10,
    IconTerminal = 11,
    IconBridge = 12,
    IconSettings = 13,
    IconInfo = 14,
    IconFolder = 15,
    IconCopy = 16,
    IconCheck = 17,
    IconClose = 18,
    IconTrash = 19,
    IconSave = 20,
    IconEye = 21,
    IconGauge = 22,
    IconArrowDown = 23,
    IconArrowUp = 24,
    IconArrowRight = 25,
    IconChevronRight = 26,
    IconChevronDown = 27,
    IconBookmark = 28,
    IconClock = 29,
    IconSearch = 30,
    IconShuffle = 31,
    IconMonitor = 32,
    IconServer = 33,
    IconZap = 34,
    IconLock = 35,
    IconAnchor = 36,
    IconMapPin = 37,
    IconSliders = 38,
    IconFlag = 39,
    IconScale = 40,
    IconActivity = 41,
    IconDatabase = 42,
    IconWarning = 43,
    IconAlertCircle = 44,
    IconErrorCircle = 45,
    IconCheckCircle = 46,
    IconBell = 47,
    IconSun = 48,
    IconMoon = 49,
    IconHalfCircle = 50,
    IconRings = 51,
    IconSnowflake = 52,
    IconCloud = 53,
    IconLink = 54,
    IconFile = 55,
    IconLogIn = 56,
    IconInbox = 57,
    IconDownload = 58,
    IconPlus = 59,
    IconGrid = 60,
    IconFilter = 61,
    IconHash = 62,
    IconRoute = 63,
    IconMail = 64,
    IconCalendar = 65,
    IconTag = 66,
    IconFileText = 67,
    IconRightsMark = 68,
    IconKey = 69,
    IconUser = 70,
    IconUserPlus = 71,
    IconUserCheck = 72,
    IconUserX = 73,
    IconBlocked = 74,
    IconLogOut = 75,
};

// Icon units: the box runs from (0, 0) to (24, 24), y downward.
struct PointF {
    float x = 0;
    float y = 0;
};

struct Subpath {
    std::vector<PointF> points;
    bool closed = false;
};

struct Icon {
    std::vector<Subpath> strokes;
    std::vector<Subpath> fills;
};

// The icon of an id; ids outside 0..75 give icon 75. Builds the set on first call.
const Icon& iconById(int id);
std::vector<Icon> buildIconSet();

// Appends the figures of a path text to part. Malformed text, or a command that would leave the
// 24-unit box, ends the path; figures built before it stay.
void parseIconPath(const char* text, std::vector<Subpath>& part);

// Closed 48-point ellipse and 28-point rounded rectangle.
void addEllipse(std::vector<Subpath>& part, float cx, float cy, float rx, float ry);
void addRoundedRect(std::vector<Subpath>& part, float x, float y, float w, float h, float r);
void buildGearIcon(Icon& icon);

// Icon points to device pixels for GDI.
std::vector<POINT> toDevicePoints(const Subpath& subpath, float scale, float offsetX, float offsetY);

// A size x size 32-bit premultiplied-alpha bitmap of the icon in the colour, for menus; null for a
// size of 0 or less, while another paint is in progress, or when the bitmap cannot be made.
HBITMAP createIconBitmap(int id, COLORREF colour, int size);

}  // namespace olvarin
