#pragma once

#include <QByteArray>

// prefpad's own keymap for Qt's evdev keyboard (written at build time by handsetkeymap.py):
// a PC keyboard's keys as Qt's built-in map gives them, and a handset keypad's (OK,
// Select, Menu, Back, Send, the numeric keys...), for which the built-in map has none.
class HandsetKeymap
{
public:
    // Before the toolkit starts, on the framebuffer platforms: names prefpad's keymap for
    // the evdev keyboard unless the user named one, and has the keyboard grab its devices
    // (grab=1) unless the user set its parameters. A named keymap that cannot be read is
    // said in one line, and prefpad's keymap stands in for it.
    static void chooseBeforeStart(int argc, char **argv);
    // The environment as the caller gave it, for a program started in prefpad's place.
    static void restoreEnvironment();

    // Where prefpad's keymap is: beside the binary (a build folder), else in the
    // installation's share/prefpad; empty when neither has it.
    static QByteArray ownKeymap();
    // The value of keymap= in an evdev keyboard specification ("/dev/input/event0:keymap=..."),
    // empty when it names none.
    static QByteArray namedIn(const QByteArray &specification);
    // The specification with its keymap= (if any) replaced by keymap.
    static QByteArray withKeymap(const QByteArray &specification, const QByteArray &keymap);
};
