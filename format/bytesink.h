#pragma once

#include <QtGlobal>

#include <functional>

// Takes a file's bytes piece by piece, in order; false stops the one handing them over.
using ByteSink = std::function<bool(const char *data, qsizetype size)>;
// Hands a file's bytes to a sink in pieces, so that the whole file need never be in memory;
// false when it could not make them all or the sink refused a piece.
using ByteSource = std::function<bool(const ByteSink &sink)>;
