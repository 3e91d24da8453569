#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QRandomGenerator>

// size random bytes, drawn from favoured except one in anyByteOneIn, which may be any byte:
// inputs that stay near the edges a reader's rules turn on.
inline QByteArray randomBytes(QRandomGenerator *random, int size, QByteArrayView favoured,
                              int anyByteOneIn)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &b : bytes) {
        b = random->bounded(anyByteOneIn) ? favoured[random->bounded(int(favoured.size()))]
                                          : char(random->bounded(256));
    }
    return bytes;
}
