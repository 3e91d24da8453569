#!/usr/bin/env python3
"""Writes prefpad's keymap for Qt's evdev keyboard: a PC keyboard's keys as Qt's own
built-in map gives them (the Linux console's "us" layout) and a handset keypad's keys,
which Qt's built-in map leaves without any event.

  handsetkeymap.py --qt-header qnamespace.h --linux-header input-event-codes.h \
      [--qmap OUT.qmap] [--codes OUT.h] [--add KEY_CODE=Key_Name ...]

--qmap writes Qt's binary .qmap (what keymap= in QT_QPA_EVDEV_KEYBOARD_PARAMETERS loads);
--codes writes the handset keys as a C++ table for prefpad's own key handling. Every name
is looked up in the two headers, so a name that is not there stops the build. --add maps
a board's own codes as well (a later mapping of the same code replaces the earlier one).
"""

import argparse
import re
import struct
import sys

# The .qmap file: big-endian (QDataStream's default) magic, version, the number of
# mappings and of compositions; then each mapping as keycode (16 bits), unicode (16),
# Qt key with its modifier bits (32), modifiers (8), flags (8), special (16); then each
# composition as first, second, result (16 bits each).
MAGIC = 0x514D4150
VERSION = 1

# A mapping's modifiers: the console's modifier bits held when it applies.
PLAIN, SHIFT, ALTGR, CTRL, ALT = 0x00, 0x01, 0x02, 0x04, 0x08
# A mapping's flags.
IS_DEAD, IS_LETTER, IS_MODIFIER, IS_SYSTEM = 0x01, 0x02, 0x04, 0x08
# What a system mapping does: switch to a console (first + n), to the previous or next
# one, reboot, or end the program (zap).
CONSOLE_FIRST, CONSOLE_PREVIOUS, CONSOLE_NEXT, REBOOT, ZAP = 0x100, 0x180, 0x181, 0x200, 0x300
NO_TEXT = 0xFFFF

# The handset's keys: the Linux code and the Qt key it gives. The centre keys go to Select,
# which prefpad takes for the centre key of a keypad; digits, star and pound type
# themselves.
HANDSET_KEYS = [
    ("KEY_OK", "Key_Select"),
    ("KEY_SELECT", "Key_Select"),
    ("KEY_MENU", "Key_Menu"),
    ("KEY_CONTEXT_MENU", "Key_Menu"),
    ("KEY_COMPOSE", "Key_Menu"),  # a PC keyboard's menu key
    ("KEY_BACK", "Key_Back"),
    ("KEY_SEND", "Key_Send"),
    ("KEY_PHONE", "Key_Phone"),
    ("KEY_HOMEPAGE", "Key_HomePage"),
    ("KEY_EXIT", "Key_Exit"),
    ("KEY_CANCEL", "Key_Cancel"),
    ("KEY_CLEAR", "Key_Clear"),
] + [("KEY_NUMERIC_%d" % n, "Key_%d" % n) for n in range(10)] + [
    ("KEY_NUMERIC_STAR", "Key_Asterisk"),
    ("KEY_NUMERIC_POUND", "Key_NumberSign"),
]


def read_names(path, pattern):
    """NAME -> number for every definition the pattern finds, aliases followed."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    found = {}
    for name, value in re.findall(pattern, text):
        found[name] = value
    resolved = {}
    for name in found:
        value, seen = found[name], set()
        while value in found and value not in seen:
            seen.add(value)
            value = found[value]
        try:
            resolved[name] = int(value, 0)
        except ValueError:
            pass
    return resolved


class Names:
    def __init__(self, qt_header, linux_header):
        self.qt = read_names(qt_header, r"\b((?:Key_\w+)|(?:\w+Modifier))\s*=\s*(0x[0-9a-fA-F]+|\d+)")
        self.linux = read_names(linux_header, r"#define\s+(KEY_\w+)\s+(0x[0-9a-fA-F]+|\d+|KEY_\w+)")

    def key(self, name):
        if name not in self.qt:
            sys.exit("handsetkeymap: Qt has no %s" % name)
        return self.qt[name]

    def code(self, name):
        if name not in self.linux:
            sys.exit("handsetkeymap: Linux has no %s" % name)
        return self.linux[name]


def char_key(ch):
    """The Qt key of a printable ASCII character: its upper-case code."""
    return ord(ch.upper())


def pc_keyboard(n):
    """The console's "us" keyboard as Qt's evdev keyboard gives it: (code, unicode, qt, mods,
    flags, special) for each key and modifier state it answers."""
    shift_mod, ctrl_mod, alt_mod, keypad_mod = (n.key("ShiftModifier"), n.key("ControlModifier"),
                                                n.key("AltModifier"), n.key("KeypadModifier"))
    out = []

    def add(code, mods, unicode, qt, flags=0, special=0):
        out.append((n.code(code) if isinstance(code, str) else code, unicode, qt, mods, flags, special))

    def char(code, mods, ch, extra=0):
        add(code, mods, ord(ch), char_key(ch) | extra)

    def special_key(code, mods, name, flags=0, special=0):
        add(code, mods, NO_TEXT, n.key(name), flags, special)

    def system(code, mods, what):
        add(code, mods, NO_TEXT, n.key("Key_Escape"), IS_SYSTEM, what)

    # Letters: every combination of the four modifiers; Shift (or Caps Lock, through the
    # letter flag) gives the capital, Control and Alt go into the Qt key's modifiers.
    rows = {"KEY_Q": "qwertyuiop", "KEY_A": "asdfghjkl", "KEY_Z": "zxcvbnm"}
    for first, letters in rows.items():
        for offset, letter in enumerate(letters):
            code = n.code(first) + offset
            for mods in range(16):
                text = letter.upper() if mods & SHIFT else letter
                extra = (ctrl_mod if mods & CTRL else 0) | (alt_mod if mods & ALT else 0)
                add(code, mods, ord(text), char_key(letter) | extra, IS_LETTER)

    # The digit row and the punctuation keys: plain, shifted, with AltGr (a pair for a dead
    # key: its Qt key and its accent), with Control.
    printable = [
        # code, plain, shift, altgr, control
        ("KEY_1", "1", "!", None, None),
        ("KEY_2", "2", "@", "@", None),
        ("KEY_3", "3", "#", None, "Key_Escape"),
        ("KEY_4", "4", "$", "$", "\\"),
        ("KEY_5", "5", "%", None, "]"),
        ("KEY_6", "6", "^", ("Key_Dead_Circumflex", "^"), "^"),
        ("KEY_7", "7", "&", "{", "_"),
        ("KEY_8", "8", "*", "[", "Key_Backspace"),
        ("KEY_9", "9", "(", "]", None),
        ("KEY_0", "0", ")", "}", None),
        ("KEY_MINUS", "-", "_", "\\", "_"),
        ("KEY_EQUAL", "=", "+", None, None),
        ("KEY_LEFTBRACE", "[", "{", None, "Key_Escape"),
        ("KEY_RIGHTBRACE", "]", "}", "~", "]"),
        ("KEY_SEMICOLON", ";", ":", None, None),
        ("KEY_APOSTROPHE", "'", '"', ("Key_Dead_Acute", "'"), "g"),
        ("KEY_GRAVE", "`", "~", ("Key_Dead_Grave", "`"), None),
        ("KEY_BACKSLASH", "\\", "|", None, "\\"),
        ("KEY_COMMA", ",", "<", ("Key_Dead_Cedilla", ","), None),
        ("KEY_DOT", ".", ">", "Key_Multi_key", None),
        ("KEY_SLASH", "/", "?", None, "Key_Backspace"),
        ("KEY_102ND", "<", ">", "|", None),
    ]
    for code, plain, shifted, altgr, control in printable:
        char(code, PLAIN, plain)
        char(code, SHIFT, shifted)
        if isinstance(altgr, tuple):  # a dead key, which types its accent
            add(code, ALTGR, ord(altgr[1]), n.key(altgr[0]), IS_DEAD)
        elif altgr and altgr.startswith("Key_"):
            special_key(code, ALTGR, altgr)
        elif altgr:
            char(code, ALTGR, altgr)
        if control and control.startswith("Key_"):
            special_key(code, CTRL, control)
        elif control:
            add(code, CTRL, ord(control), char_key(control) | ctrl_mod)
    # The dead keys that AltGr with Shift gives.
    add("KEY_APOSTROPHE", ALTGR | SHIFT, ord('"'), n.key("Key_Dead_Diaeresis"), IS_DEAD)
    add("KEY_GRAVE", ALTGR | SHIFT, ord("~"), n.key("Key_Dead_Tilde"), IS_DEAD)
    add("KEY_MINUS", SHIFT | CTRL, ord("_"), ord("_") | ctrl_mod)

    # Keys that type no text, and the modifiers.
    special_key("KEY_ESC", PLAIN, "Key_Escape")
    special_key("KEY_BACKSPACE", PLAIN, "Key_Backspace")
    system("KEY_BACKSPACE", CTRL | ALT, ZAP)
    special_key("KEY_TAB", PLAIN, "Key_Tab")
    special_key("KEY_ENTER", PLAIN, "Key_Return")
    add("KEY_ENTER", ALT, ord("m"), char_key("m") | ctrl_mod | alt_mod)
    char("KEY_SPACE", PLAIN, " ")
    for code, name, which in (("KEY_LEFTSHIFT", "Key_Shift", SHIFT), ("KEY_RIGHTSHIFT", "Key_Shift", SHIFT),
                              ("KEY_LEFTCTRL", "Key_Control", CTRL), ("KEY_RIGHTCTRL", "Key_Control", CTRL),
                              ("KEY_LEFTALT", "Key_Alt", ALT), ("KEY_RIGHTALT", "Key_AltGr", ALTGR)):
        special_key(code, PLAIN, name, IS_MODIFIER, which)
    special_key("KEY_CAPSLOCK", PLAIN, "Key_CapsLock")
    special_key("KEY_NUMLOCK", PLAIN, "Key_NumLock")
    special_key("KEY_SCROLLLOCK", PLAIN, "Key_ScrollLock")
    special_key("KEY_SCROLLLOCK", ALT, "Key_ScrollLock")
    add("KEY_SYSRQ", PLAIN, ord("\\"), ord("\\") | ctrl_mod)

    # F1 to F12: Shift adds 12, Control 24 (not for F12), Control with Alt switches consoles.
    for number in range(1, 13):
        code = "KEY_F%d" % number
        special_key(code, PLAIN, "Key_F%d" % number)
        special_key(code, SHIFT, "Key_F%d" % (number + 12))
        if number < 12:
            special_key(code, CTRL, "Key_F%d" % (number + 24))
        system(code, CTRL | ALT, CONSOLE_FIRST + number - 1)

    # The numeric keypad, as with Num Lock on.
    for code, ch in (("KEY_KP7", "7"), ("KEY_KP8", "8"), ("KEY_KP9", "9"), ("KEY_KPMINUS", "-"),
                     ("KEY_KP4", "4"), ("KEY_KP5", "5"), ("KEY_KP6", "6"), ("KEY_KPPLUS", "+"),
                     ("KEY_KP1", "1"), ("KEY_KP2", "2"), ("KEY_KP3", "3"), ("KEY_KP0", "0"),
                     ("KEY_KPDOT", "."), ("KEY_KPASTERISK", "*"), ("KEY_KPSLASH", "/")):
        add(code, PLAIN, ord(ch), ord(ch) | keypad_mod)
    add("KEY_KPENTER", PLAIN, NO_TEXT, n.key("Key_Enter") | keypad_mod)

    # The editing and cursor block; Control with Alt on Delete reboots, as the console's.
    for code, name in (("KEY_HOME", "Key_Home"), ("KEY_UP", "Key_Up"), ("KEY_PAGEUP", "Key_PageUp"),
                       ("KEY_LEFT", "Key_Left"), ("KEY_RIGHT", "Key_Right"), ("KEY_END", "Key_End"),
                       ("KEY_DOWN", "Key_Down"), ("KEY_PAGEDOWN", "Key_PageDown"),
                       ("KEY_INSERT", "Key_Insert"), ("KEY_DELETE", "Key_Delete")):
        special_key(code, PLAIN, name)
    system("KEY_LEFT", CTRL | ALT, CONSOLE_PREVIOUS)
    system("KEY_RIGHT", CTRL | ALT, CONSOLE_NEXT)
    for code in ("KEY_DELETE", "KEY_KPDOT"):
        system(code, CTRL | ALTGR, REBOOT)
        system(code, CTRL | ALT, REBOOT)

    # Media and remote-control keys.
    for code, name in (("KEY_MUTE", "Key_VolumeMute"), ("KEY_VOLUMEDOWN", "Key_VolumeDown"),
                       ("KEY_VOLUMEUP", "Key_VolumeUp"), ("KEY_POWER", "Key_PowerOff"),
                       ("KEY_PAUSE", "Key_Pause"), ("KEY_STOP", "Key_Stop"), ("KEY_SETUP", "Key_Settings"),
                       ("KEY_RECORD", "Key_MediaRecord"), ("KEY_REWIND", "Key_AudioRewind"),
                       ("KEY_PLAYPAUSE", "Key_MediaTogglePlayPause"), ("KEY_PLAY", "Key_MediaPlay"),
                       ("KEY_FASTFORWARD", "Key_AudioForward"), ("KEY_MICMUTE", "Key_MicMute"),
                       ("KEY_INFO", "Key_Info"), ("KEY_PROGRAM", "Key_Guide"),
                       ("KEY_CALENDAR", "Key_Calendar"), ("KEY_RED", "Key_Red"), ("KEY_GREEN", "Key_Green"),
                       ("KEY_YELLOW", "Key_Yellow"), ("KEY_BLUE", "Key_Blue"),
                       ("KEY_CHANNELUP", "Key_ChannelUp"), ("KEY_CHANNELDOWN", "Key_ChannelDown")):
        special_key(code, PLAIN, name)
    return out


def handset_keys(n, extra):
    """(code, unicode, qt) of the handset's keys, with the board's own after them."""
    out = []
    for code, name in HANDSET_KEYS + extra:
        qt = n.key(name)
        text = qt if qt < 0x80 else NO_TEXT
        out.append((n.code(code) if not code.isdigit() else int(code), text, qt))
    return out


# Dead key, then letter, gives the accented letter; the compositions of a US console.
ACCENTS = {"`": "ÀÈÌÒÙàèìòù", "'": "ÁÉÍÓÚÝáéíóúý", "^": "ÂÊÎÔÛâêîôû", "~": "ÃÑÕãñõ",
           '"': "ÄËÏÖÜäëïöüÿ", ",": "Çç"}


def compositions():
    import unicodedata
    out = []
    for accent, letters in ACCENTS.items():
        for letter in letters:
            base = unicodedata.normalize("NFD", letter)[0]
            out.append((ord(accent), ord(base), ord(letter)))
    return out


def write_qmap(path, mappings, composed):
    with open(path, "wb") as f:
        f.write(struct.pack(">IIII", MAGIC, VERSION, len(mappings), len(composed)))
        for code, unicode, qt, mods, flags, special in mappings:
            f.write(struct.pack(">HHIBBH", code, unicode, qt, mods, flags, special))
        for first, second, result in composed:
            f.write(struct.pack(">HHH", first, second, result))


def write_codes(path, handset):
    lines = ["// Written by platform/handsetkeymap.py: the handset keys of prefpad's keymap, as Linux",
             "// codes and the Qt keys they give.", "#pragma once", "",
             "struct HandsetKeyCode", "{", "    unsigned short linuxCode;", "    int qtKey;", "};", "",
             "inline constexpr HandsetKeyCode handsetKeyCodes[] = {"]
    lines += ["    { %d, 0x%08x }," % (code, qt) for code, _, qt in handset]
    lines += ["};", ""]
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--qt-header", required=True, help="Qt's qnamespace.h")
    parser.add_argument("--linux-header", required=True, help="linux/input-event-codes.h")
    parser.add_argument("--qmap", help="the .qmap file to write")
    parser.add_argument("--codes", help="the C++ table of the handset keys to write")
    parser.add_argument("--add", action="append", default=[], metavar="KEY_CODE=Key_Name",
                        help="also map a Linux code (a name or a number) to a Qt key")
    args = parser.parse_args()
    n = Names(args.qt_header, args.linux_header)
    extra = []
    for given in args.add:
        code, sep, name = given.partition("=")
        if not sep:
            sys.exit("handsetkeymap: --add takes KEY_CODE=Key_Name, not %s" % given)
        extra.append((code, name))
    handset = handset_keys(n, extra)
    # A handset mapping replaces whatever the PC keyboard gave the same code.
    taken = {code for code, _, _ in handset}
    mappings = [m for m in pc_keyboard(n) if m[0] not in taken]
    seen = {}
    for code, text, qt in handset:
        seen[code] = (code, text, qt, PLAIN, 0, 0)
    mappings += seen.values()
    mappings.sort(key=lambda m: (m[0], m[3]))
    if args.qmap:
        write_qmap(args.qmap, mappings, compositions())
    if args.codes:
        write_codes(args.codes, handset[:len(HANDSET_KEYS)])


if __name__ == "__main__":
    main()
