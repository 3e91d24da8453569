#pragma once

// A runtime folder for the toolkit's start where the session gave none (a console, ssh,
// a handset's init): the toolkit looks one up as it starts and warns when
// XDG_RUNTIME_DIR is not set. A private folder made for the start, and taken back once
// the toolkit runs, so that a program started in prefpad's place sees what prefpad saw.
class RuntimeFolder
{
public:
    static void chooseBeforeStart();
    static void forgetAfterStart();
};
