/*
 * Settles which keymap Qt's evdev keyboard will load by rewriting its environment variable, which
 * must happen before the toolkit reads it. The choice weighs the user's own parameters against a
 * keymap found near the binary, and says on stderr when a named keymap cannot be read. The
 * caller's value is kept in statics, so that it can be put back later, and only if it was really
 * changed.
 */
#include "handsetkeymap.h"

#include "commandline.h"

#include <QList>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {
const char parametersVariable[] = "QT_QPA_EVDEV_KEYBOARD_PARAMETERS";
bool parametersChanged = false;
bool parametersWereSet = false;
QByteArray parametersBefore;

QByteArray folderOfBinary()
{
    char path[4096];
    // readlink() writes no terminating null, so the length it returns is what bounds the path.
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return QByteArray();
    const QByteArray binary(path, length);
    // Leaves no slash at the end: "/opt/bin/prefpad" gives "/opt/bin", and callers add their own.
    return binary.left(binary.lastIndexOf('/'));
}

// Why the file cannot be read, or empty when it can.
QByteArray unreadable(const QByteArray &path)
{
    if (::access(path.constData(), R_OK) == 0)
        return QByteArray();
    return QByteArray(std::strerror(errno));
}

// The spec of a -plugin evdevkeyboard:... argument, which loads a keyboard of its own.
QByteArray pluginKeyboard(int argc, char **argv)
{
    // Stops one short of the end, since the option's value is the argument after it; the first
    // match is returned.
    for (int index = 1; index + 1 < argc; ++index) {
        const char *name = argv[index] + (argv[index][1] == '-' ? 2 : 1);
        if (argv[index][0] == '-' && std::strcmp(name, "plugin") == 0
            && std::strncmp(argv[index + 1], "evdevkeyboard", 13) == 0)
            return QByteArray(argv[index + 1]);
    }
    return QByteArray();
}
} // namespace

QByteArray HandsetKeymap::namedIn(const QByteArray &specification)
{
    for (const QByteArray &part : specification.split(':')) {
        // The first keymap= part wins: "grab=1:keymap=/a.qmap" gives "/a.qmap".
        if (part.startsWith("keymap="))
            return part.mid(7);
    }
    return QByteArray();
}

QByteArray HandsetKeymap::withKeymap(const QByteArray &specification, const QByteArray &keymap)
{
    QList<QByteArray> parts;
    for (const QByteArray &part : specification.split(':')) {
        // Dropping empty parts keeps an empty specification from gaining a leading colon.
        // "grab=1:keymap=/a" with "/b" becomes "grab=1:keymap=/b".
        if (!part.isEmpty() && !part.startsWith("keymap="))
            parts.append(part);
    }
    parts.append("keymap=" + keymap);
    return parts.join(':');
}

QByteArray HandsetKeymap::ownKeymap()
{
    const QByteArray folder = folderOfBinary();
    if (folder.isEmpty())
        return QByteArray();
    for (const QByteArray &path :
         { folder + "/prefpad.qmap", folder + "/../share/prefpad/prefpad.qmap" }) {
        if (::access(path.constData(), R_OK) == 0)
            return path;
    }
    return QByteArray();
}

void HandsetKeymap::chooseBeforeStart(int argc, char **argv)
{
    // A keymap named in -plugin is only checked and reported; nothing below replaces it.
    const QByteArray plugin = pluginKeyboard(argc, argv);
    const QByteArray pluginKeymap = namedIn(plugin);
    if (!pluginKeymap.isEmpty() && !unreadable(pluginKeymap).isEmpty())
        std::fprintf(stderr, "prefpad: cannot read the keymap %s named in -plugin %s: %s\n",
                     pluginKeymap.constData(), plugin.constData(),
                     unreadable(pluginKeymap).constData());

    // Only the framebuffer platforms read the kernel's keyboards themselves.
    const QByteArray platform = CommandLine::platformSpec(argc, argv).split(':').first();
    if (platform != "linuxfb" && platform != "eglfs")
        return;
    // Whether it was set is kept apart from its value, since qgetenv() alone does not tell an
    // unset variable from an empty one.
    parametersWereSet = qEnvironmentVariableIsSet(parametersVariable);
    parametersBefore = qgetenv(parametersVariable);
    // Unless the user set the keyboard's parameters, its keys are prefpad's alone while it
    // runs: else the console's own keyboard passes them on too, to a shell reading it.
    QByteArray parameters = parametersWereSet ? parametersBefore : QByteArray("grab=1");
    const QByteArray named = namedIn(parametersBefore);
    const QByteArray own = ownKeymap();
    // Stays true when the user's keymap is unreadable, so the own one replaces it; a readable one
    // turns it off.
    bool ownInstead = !own.isEmpty();
    if (!named.isEmpty()) {
        const QByteArray why = unreadable(named);
        if (why.isEmpty())
            ownInstead = false;
        else
            std::fprintf(stderr, "prefpad: cannot read the keymap %s named in %s: %s; %s\n",
                         named.constData(), parametersVariable, why.constData(),
                         own.isEmpty() ? "the keys are Qt's built-in keymap's"
                                       : "the keys are prefpad's own keymap's");
    } else if (own.isEmpty()) {
        // A binary copied without its keymap: the arrows, Return, F1 to F3 and Select work.
        std::fprintf(stderr,
                     "prefpad: no prefpad.qmap beside the binary or in ../share/prefpad: "
                     "a keypad's OK, Menu, Back and numeric keys give no key\n");
    }
    if (ownInstead)
        parameters = withKeymap(parameters, own);
    // An unset variable must still be written, even with no own keymap, or the grab=1 default
    // would be lost.
    if (parametersWereSet && parameters == parametersBefore)
        return;
    qputenv(parametersVariable, parameters);
    parametersChanged = true;
}

void HandsetKeymap::restoreEnvironment()
{
    if (!parametersChanged)
        return;
    // Puts back an empty value as empty, and removes the variable only if the caller had none.
    if (parametersWereSet)
        qputenv(parametersVariable, parametersBefore);
    else
        qunsetenv(parametersVariable);
    parametersChanged = false;
}
