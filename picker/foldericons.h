#pragma once

class QPixmap;
class QVariant;

// The icons of the directory tree, shared by every view and item of the process.
// createFolderIcons() builds them once; they are never freed.
extern const QPixmap *closedFolderIcon;
extern const QPixmap *openFolderIcon;
extern const QPixmap *lockedFolderIcon;
extern const QPixmap *leafIcon;

void createFolderIcons();

// The decoration an item shows for an icon pointer (none for a null pointer).
QVariant iconData(const QPixmap *icon);
