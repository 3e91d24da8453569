#include "handsetkeys.h"

#include "handsetkeycodes.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>

namespace {
// xkbcommon's key codes (libinput, X, Wayland) are the kernel's plus 8.
constexpr quint32 xkbOffset = 8;
} // namespace

HandsetKeys::HandsetKeys(QObject *parent)
    : QObject(parent)
{
}

int HandsetKeys::meaning(int key, quint32 nativeScanCode)
{
    if ((key == 0 || key == Qt::Key_unknown) && nativeScanCode > xkbOffset) {
        for (const HandsetKeyCode &known : handsetKeyCodes) {
            if (known.linuxCode == nativeScanCode - xkbOffset) {
                key = known.qtKey;
                break;
            }
        }
    }
    return key == Qt::Key_Select ? int(Qt::Key_Return) : key;
}

bool HandsetKeys::eventFilter(QObject *watched, QEvent *event)
{
    // The Menu key is the left soft key; Qt's X client also asks the focused widget for its
    // context menu, which would stand over the edit panel, wider than the handset's screen.
    if (event->type() == QEvent::ContextMenu
        && static_cast<QContextMenuEvent *>(event)->reason() == QContextMenuEvent::Keyboard)
        return true;
    if ((event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        || !watched->isWidgetType())
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const int meant = meaning(key->key(), key->nativeScanCode());
    if (meant == key->key())
        return false;
    QString text = key->text();
    if (meant == Qt::Key_Return)
        text = QStringLiteral("\r");
    else if (text.isEmpty() && meant > 0 && meant < 0x80)
        text = QString(QChar(meant));
    // Sent again as the key it means; not spontaneous, so shortcuts are tried first.
    QKeyEvent meaningful(key->type(), meant, key->modifiers(), key->nativeScanCode(),
                         key->nativeVirtualKey(), key->nativeModifiers(), text, key->isAutoRepeat(),
                         key->count());
    QCoreApplication::sendEvent(watched, &meaningful);
    key->setAccepted(meaningful.isAccepted());
    return true;
}
