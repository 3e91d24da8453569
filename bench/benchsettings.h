/*
 * Builds a settings text in memory, a section line and a name line followed by L., S., P. and F.
 * entries in turn, and encodes it with fileCodec. The same count gives the same text, and the
 * number at the end of each name keeps the names distinct.
 */
#pragma once

#include "processstate.h"

#include <QByteArray>
#include <QString>
#include <QTextCodec>

// A settings file of the given size: Chinese and ASCII names, every kind of entry.
inline QByteArray makeSettings(int entries)
{
    QString text = QStringLiteral("[setup]\nname=基准 benchmark\n");
    text.reserve(qsizetype(entries) * 30);
    const QString chinese = QStringLiteral("设置项目音量铃声壁纸目录文件网络蓝牙显示");
    for (int i = 0; i < entries; ++i) {
        const QString number = QString::number(i);
        // The slice stays within the 20 characters: i = 15 takes the last 5, from position 15.
        const QString name = i % 3 == 0 ? chinese.mid(i % 16, 2 + i % 4) + number
                                        : QStringLiteral("entry_") + number;
        switch (i % 4) {
        case 0:
            // i is a multiple of 4 here, so i = 0 gives 0 and i = 4 gives 1.
            text += QStringLiteral("L.") + name
                + (i % 8 ? QStringLiteral("=1\n") : QStringLiteral("=0\n"));
            break;
        case 1:
            text += QStringLiteral("S.") + name + QStringLiteral("=值 value ") + number + u'\n';
            break;
        case 2:
            text += QStringLiteral("P.") + name + QStringLiteral("=/home/user/音乐/") + number
                + u'\n';
            break;
        default:
            text += QStringLiteral("F.") + name + QStringLiteral("=/home/user/ring") + number
                + QStringLiteral(".mp3\n");
            break;
        }
    }
    return fileCodec->fromUnicode(text);
}
