#pragma once

// What prefpad's caller gave it and a program started in its place gets back: each
// signal's disposition, the signal mask, and the open descriptors, no more.
class InheritedState
{
public:
    // First thing in main(), before anything opens a descriptor or sets a signal.
    static void record();

    // Just before execvp: every signal as inherited, and every descriptor opened since
    // closed on exec.
    static void restore();

    // execvp returned: prefpad's own signal handling again.
    static void takeBack();
};
