#pragma once

#include <QByteArrayList>
#include <QList>

// An argument vector as main() gets it, over "prefpad my.cfg" and the given arguments.
class ArgumentVector
{
public:
    explicit ArgumentVector(const QByteArrayList &arguments)
        : strings(QByteArrayList { "prefpad", "my.cfg" } + arguments)
    {
        for (QByteArray &argument : strings)
            pointers.append(argument.data());
        pointers.append(nullptr);
    }
    int count() const { return int(strings.size()); }
    char **data() { return pointers.data(); }

private:
    QByteArrayList strings;
    QList<char *> pointers;
};
