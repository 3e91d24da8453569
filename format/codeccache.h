#pragma once

#include <memory>

class QTextCodec;

// One table per process, for the codec it was last asked for: the one GUI thread
// loads and saves, and the process uses one file codec, so another codec only comes
// in tests. Null when the codec is not of the table's shape.
template<typename Table> const Table *keptForCodec(QTextCodec *codec)
{
    static QTextCodec *builtFor = nullptr;
    static std::unique_ptr<Table> table;
    if (codec != builtFor) {
        builtFor = codec;
        table.reset(new Table(codec));
        if (!table->usable)
            table.reset();
    }
    return table.get();
}
