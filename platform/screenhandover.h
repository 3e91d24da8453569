#pragma once

// What a program started in prefpad's place finds of the screen: the platform named on
// prefpad's command line, the environment as the caller set it, and on linuxfb the
// console as prefpad found it.
class ScreenHandOver
{
public:
    // Before the toolkit starts: notes the platform the command line names and the
    // console's display and keyboard modes.
    static void prepareBeforeStart(int argc, char **argv);

    // Once the toolkit has started on linuxfb: the console's keyboard off while prefpad
    // runs, so that no key read from the input devices (libinput does not grab them) also
    // reaches a reader on the console; given back before a follow-on program, at the end,
    // and by a signal that ends prefpad.
    static void takeConsoleKeyboard();
    static void giveBackConsoleKeyboard();

    // Just before execvp: the environment and the console as the program should find them.
    static void leave();

    // execvp returned: prefpad's own screen and keys again.
    static void stay();

    // After the toolkit has gone: what was typed meanwhile is not left to the console's
    // next reader.
    static void flushConsoleInput();
};
