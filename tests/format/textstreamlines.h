#pragma once

#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QTextStream>

// The lines QTextStream::readLine reads from text: an oracle for the format's own line
// splitting that did not come from it.
inline QStringList textStreamLines(QString text)
{
    QTextStream stream(&text, QIODevice::ReadOnly);
    QStringList lines;
    while (!stream.atEnd())
        lines.append(stream.readLine());
    return lines;
}
