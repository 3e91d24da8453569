#include "processstate.h"

#include <QFile>
#include <QTextCodec>

// Definition order is construction order within this file.
QString settingsPath;
QString programName;
QString launchPath;
QTextCodec *uiCodec = QTextCodec::codecForName("utf-8");
QTextCodec *fileCodec = QTextCodec::codecForName("gbk");

QString uiText(const char *text)
{
    return uiCodec->toUnicode(text);
}

QByteArray settingsPathBytes()
{
    return settingsPath.toLatin1();
}

QString settingsPathDisplayName()
{
    // As Qt's file classes name the file those bytes name.
    return QFile::decodeName(settingsPathBytes());
}
