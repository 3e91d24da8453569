#pragma once

#include "uniquefd.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The user's own folder for what prefpad keeps between runs (backups of a write in place),
// used only when it is the user's alone.
class StateFolder
{
public:
    // Where it may be, best first: $XDG_STATE_HOME/prefpad, ~/.local/state/prefpad with HOME,
    // then with the home the password database gives; root's only the last, never a user's.
    static QList<QByteArray> candidates();

    // The folder, made as one only this user may enter where it is missing; walked as
    // the settings file is, so a link another user planted is not followed. Not valid when
    // it cannot be used; refusal then says why in words, or error as errno.
    static UniqueFd open(const QByteArray &folder, QString *refusal, int *error);
};
