/*
 * Keeps the tree's four 16 by 16 pictures as XPM text in the program and turns them into pixmaps
 * on the first call of createFolderIcons(). Items then hold plain pointers to these pixmaps, and
 * iconData() wraps one for a model's decoration role.
 */
#include "foldericons.h"

#include <QPixmap>
#include <QVariant>

// Null until createFolderIcons() runs. A FolderItem copies the pointer, so one built earlier shows
// no icon until it is next opened or closed.
const QPixmap *closedFolderIcon = nullptr;
const QPixmap *openFolderIcon = nullptr;
const QPixmap *lockedFolderIcon = nullptr;
const QPixmap *leafIcon = nullptr;

namespace {

// The first string gives width, height, colours and characters per pixel, and must match what
// follows: 1 header, 9 colours and 16 rows make 26 strings.
const char *const closedFolderXpm[] = {
    "16 16 9 1",        ". c None",         "# c #000000",      "a c #585858",
    "b c #c0c000",      "c c #ffff00",      "d c #ffffff",      "e c #c0c0c0",
    "f c #a0a0a4",      "g c #808080",      "................", "................",
    "..#####.........", ".#dcccc#........", "#dcccccc#######.", "#dddddddddddddb#",
    "#dccccccccccccc#", "#dccccccccccccb#", "#dccccccccccccb#", "#dccccccccccccb#",
    "#dccccccccccccb#", "#dccccccccccccb#", "#dccccccccccccb#", "#bbbbbbbbbbbbbb#",
    "################", ".gggggggggggggga",
};

const char *const openFolderXpm[] = {
    "16 16 11 1",       ". c None",         "# c #000000",      "a c #ffa858",
    "b c #808080",      "c c #ffdca8",      "d c #a0a0a4",      "e c #303030",
    "f c #585858",      "g c #c0c0c0",      "h c #dcdcdc",      "i c #ffffff",
    "................", "..#####.........", ".#ihhhh#........", ".#hggggh######..",
    ".#gggggggggggg#.", ".#ggg##########e", ".#gg#iccccccccc#", ".#gg#cccccccccc#",
    ".#g#iccccccccca#", ".#g#cccccccccaf#", ".##icccccccccaf#", ".##ccccccccccaf#",
    ".#iccccccccaaf#.", ".#aaaaaaaaaaff#.", ".##############.", "..bbbbbbbbbbbbd.",
};

// The dots inside the folder are transparent too: the view's background shows through around the
// padlock's shackle.
const char *const lockedFolderXpm[] = {
    "16 16 10 1",       ". c None",         "# c #000000",      "a c #585858",
    "b c #ffa858",      "c c #ffdca8",      "d c #ffffff",      "e c #c05800",
    "f c #c0c0c0",      "g c #a0a0a4",      "h c #808080",      "................",
    "..#####.........", ".#dcccc#........", "#dccccccd######.", "#dccccccccccccb#",
    "#dcccccc.hhhh.b#", "#dccccc.h#..#hb#", "#dccccc.h#..#hb#", "#dcccc########b#",
    "#dcccc#bbbbbb#b#", "#dcccc#be##eb#b#", "#dcccc#bbeebb#b#", "#bbbbb#eeeeee#b#",
    "##############a#", ".ggggggggggggggf", "................",
};

const char *const leafXpm[] = {
    "16 16 7 1",        ". c None",         "# c #000000",      "a c #ffffc0",
    "b c #ffffff",      "c c #c0c000",      "d c #404000",      "e c #000000",
    "..#########.....", "..#bbbbbbb##....", "..#baaaaaa#a#...", "..#baaaaaa#aa#..",
    "..#baaaaaa#####.", "..#baaaaaaaccd#.", "..#baeeeeeaaac#.", "..#baaaaaaaaac#.",
    "..#baeeeeeeeac#.", "..#baaaaaaaaac#.", "..#baeeeeeeeac#.", "..#baaaaaaaaac#.",
    "..#baeeeeaaaac#.", "..#baaaaaaaaac#.", "..#cccccccccccd#", "..#############.",
};

} // namespace

// A QGuiApplication must exist first, as QPixmap requires.
void createFolderIcons()
{
    // One pointer answers for all four, since they are set together. Building again would leak the
    // pixmaps that items still point to.
    if (lockedFolderIcon)
        return;
    lockedFolderIcon = new QPixmap(lockedFolderXpm);
    closedFolderIcon = new QPixmap(closedFolderXpm);
    openFolderIcon = new QPixmap(openFolderXpm);
    leafIcon = new QPixmap(leafXpm);
}

QVariant iconData(const QPixmap *icon)
{
    // The copy shares its pixels with the original, so a call for each painted row stays cheap.
    return icon ? QVariant(*icon) : QVariant();
}
