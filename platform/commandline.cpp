#include "commandline.h"

#include <cstdlib>
#include <cstring>

namespace {
// Qt's own options (QGuiApplication, QApplication and the xcb platform's), each also as
// "--name". These take the next argument as their value:
const char *const optionsWithValue[] = { "platform",        "platformpluginpath",
                                         "platformtheme",   "plugin",
                                         "qwindowgeometry", "geometry",
                                         "qwindowtitle",    "title",
                                         "qwindowicon",     "icon",
                                         "display",         "name",
                                         "style",           "stylesheet",
                                         "session",         "visual" };
// these also come as "-name=value":
const char *const optionsWithEquals[] = { "style", "stylesheet", "qmljsdebugger" };
// and these take none.
const char *const optionsAlone[] = { "reverse", "widgetcount", "sync", "nograb", "dograb" };

bool takesValue(const char *name)
{
    for (const char *option : optionsWithValue) {
        if (std::strcmp(name, option) == 0)
            return true;
    }
    return false;
}

bool isSet(const char *name)
{
    const char *value = std::getenv(name);
    return value && *value;
}
} // namespace

bool CommandLine::isToolkitOption(int argc, char **argv, int index, int *taken)
{
    const char *argument = argv[index];
    if (argument[0] != '-' || argument[1] == '\0')
        return false;
    // The toolkit takes "--name" for "-name" as well.
    const char *name = argument + (argument[1] == '-' ? 2 : 1);
    for (const char *option : optionsAlone) {
        if (std::strcmp(name, option) == 0) {
            *taken = 1;
            return true;
        }
    }
    for (const char *option : optionsWithEquals) {
        const std::size_t length = std::strlen(option);
        if (std::strncmp(name, option, length) == 0 && name[length] == '=') {
            *taken = 1;
            return true;
        }
    }
    if (takesValue(name)) {
        *taken = index + 1 < argc ? 2 : 1;
        return true;
    }
    return false;
}

CommandLine::Request CommandLine::request(int argc, char **argv)
{
    const char *only = nullptr;
    int positional = 0;
    for (int index = 1; index < argc;) {
        int taken = 0;
        if (isToolkitOption(argc, argv, index, &taken)) {
            index += taken;
            continue;
        }
        only = argv[index];
        ++positional;
        ++index;
    }
    if (positional != 1)
        return Request::Run;
    if (std::strcmp(only, "--help") == 0)
        return Request::Help;
    if (std::strcmp(only, "--version") == 0)
        return Request::Version;
    return Request::Run;
}

bool CommandLine::findToolkitOption(int argc, char **argv, const char *name, QByteArray *value)
{
    // The toolkit takes each option in turn, so the last one given wins; one that wants a
    // value and stands last, without it, is dropped.
    const std::size_t length = std::strlen(name);
    bool found = false;
    for (int index = 1; index < argc;) {
        int taken = 0;
        if (!isToolkitOption(argc, argv, index, &taken)) {
            ++index;
            continue;
        }
        const char *given = argv[index] + (argv[index][1] == '-' ? 2 : 1);
        const bool named = std::strncmp(given, name, length) == 0
            && (given[length] == '\0' || given[length] == '=');
        const bool valueMissing = given[length] == '\0' && taken == 1 && takesValue(name);
        if (named && !valueMissing) {
            found = true;
            if (value)
                *value = given[length] == '=' ? QByteArray(given + length + 1)
                    : taken == 2              ? QByteArray(argv[index + 1])
                                              : QByteArray();
        }
        index += taken;
    }
    return found;
}

QByteArray CommandLine::platformSpec(int argc, char **argv)
{
    QByteArray spec;
    if (findToolkitOption(argc, argv, "platform", &spec))
        return spec;
    return qgetenv("QT_QPA_PLATFORM");
}

bool CommandLine::hasScreen(int argc, char **argv)
{
    // Qt takes "-platform NAME" and "-display NAME" (the X display of its default
    // platform) with or without a second dash; with no value it falls back to the
    // environment.
    QByteArray display;
    findToolkitOption(argc, argv, "display", &display);
    return !platformSpec(argc, argv).isEmpty() || isSet("QT_QPA_PLATFORM") || !display.isEmpty()
        || isSet("DISPLAY") || isSet("WAYLAND_DISPLAY");
}
