#pragma once

#include <QByteArray>

// The command line before the toolkit starts: prefpad's own two options, recognised
// wherever Qt's options may stand, as the usage text says they may, and Qt's options,
// which the platform layer reads before the toolkit takes them out of argv.
class CommandLine
{
public:
    enum class Request { Run, Help, Version };

    // --help or --version as the only argument that is not one of Qt's options.
    static Request request(int argc, char **argv);

    // Whether Qt will find a screen: a platform named (-platform, QT_QPA_PLATFORM), an X
    // display named (-display) or a desktop's display in the environment. Without one
    // Qt aborts with its own message.
    static bool hasScreen(int argc, char **argv);

    // Whether argv[index] is one of Qt's options; sets taken to how many arguments it uses.
    static bool isToolkitOption(int argc, char **argv, int index, int *taken);

    // The platform Qt will start: -platform's value, else QT_QPA_PLATFORM's
    // ("linuxfb:fb=/dev/fb1").
    static QByteArray platformSpec(int argc, char **argv);

    // Whether Qt's option -name (or --name) is given, and the value Qt takes (the last
    // one's) if value is not null.
    static bool findToolkitOption(int argc, char **argv, const char *name,
                                  QByteArray *value = nullptr);
};
