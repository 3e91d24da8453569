#pragma once

#include <QByteArray>
#include <QString>

class QTextCodec;

// Process-wide values shared by the main window and main(), created before
// main() runs in this order.
extern QString settingsPath;
extern QString programName;
extern QString launchPath;
extern QTextCodec *uiCodec; // "utf-8": the main window's built-in texts
extern QTextCodec *fileCodec; // "gbk": the settings file

// A built-in interface text decoded with uiCodec.
QString uiText(const char *text);

// settingsPath holds the command line's bytes one per character, so that any name reaches its
// file: the path as those bytes, and as the user reads it.
QByteArray settingsPathBytes();
QString settingsPathDisplayName();
