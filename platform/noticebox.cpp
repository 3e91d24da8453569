#include "noticebox.h"

#include "dialogplace.h"
#include "noticetext.h"
#include "softkeybinding.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// What a 240 px screen can spare around the text.
constexpr int margin = 8;
constexpr int spacing = 6;
} // namespace

NoticeBox::NoticeBox(const QString &title, const QString &text,
                     QDialogButtonBox::StandardButtons buttons, QWidget *parent)
    : QDialog(parent)
    , message(text)
    , label(new QLabel)
    , scroller(new QScrollArea)
    , buttonBox(new QDialogButtonBox(buttons))
{
    // Its own frame, so a window manager neither adds one nor takes room from the text for it.
    setWindowFlag(Qt::FramelessWindowHint);
    setWindowTitle(title);
    setAccessibleName(title);
    setAccessibleDescription(text);
    setSizeGripEnabled(false);

    // Text from a file, a path or the system is never taken for markup; NoticeText breaks
    // its lines, and a screen reader reads it whole.
    label->setObjectName(QStringLiteral("noticeText"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setAccessibleName(text);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    scroller->setObjectName(QStringLiteral("noticeScroller"));
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setFocusPolicy(Qt::NoFocus);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setWidgetResizable(true);
    scroller->setWidget(label);
    scroller->verticalScrollBar()->setSingleStep(label->fontMetrics().lineSpacing());

    buttonBox->setObjectName(QStringLiteral("noticeButtons"));
    buttonBox->setCenterButtons(true);
    // Accepting on the left, cancelling on the right, as the soft keys that press them,
    // whatever order the desktop's theme or the text's direction asks for.
    buttonBox->setStyleSheet(QStringLiteral("QDialogButtonBox { button-layout: 0; }"));
    buttonBox->setLayoutDirection(Qt::LeftToRight);
    connect(buttonBox, &QDialogButtonBox::clicked, this, [this](QAbstractButton *button) {
        clicked = button;
        done(standardButton(button));
        emit buttonClicked(button);
    });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(spacing);
    column->addWidget(scroller);
    column->addWidget(buttonBox);

    const QList<QAbstractButton *> all = buttonBox->buttons();
    for (QAbstractButton *each : all)
        each->installEventFilter(this);
    QPushButton *accepting = buttonOfRoles(QDialogButtonBox::AcceptRole, QDialogButtonBox::YesRole);
    QPushButton *cancelling = buttonOfRoles(QDialogButtonBox::RejectRole, QDialogButtonBox::NoRole);
    if (accepting)
        SoftKeyBinding::bind(accepting, SoftKeyBinding::Left);
    if (QPushButton *right = cancelling ? cancelling : accepting)
        SoftKeyBinding::bind(right, SoftKeyBinding::Right);
    if (QPushButton *first = accepting ? accepting : qobject_cast<QPushButton *>(all.value(0)))
        setDefaultButton(buttonBox->standardButton(first));
    escapeOne = cancelling ? cancelling : all.size() == 1 ? all.first() : nullptr;

    fitScreen();
}

QPushButton *NoticeBox::button(QDialogButtonBox::StandardButton which) const
{
    return buttonBox->button(which);
}

QDialogButtonBox::StandardButton NoticeBox::standardButton(QAbstractButton *button) const
{
    return buttonBox->standardButton(button);
}

void NoticeBox::setDefaultButton(QDialogButtonBox::StandardButton which)
{
    QPushButton *chosen = button(which);
    if (!chosen)
        return;
    defaultOne = chosen;
    chosen->setDefault(true);
    chosen->setFocus();
}

void NoticeBox::setEscapeButton(QDialogButtonBox::StandardButton which)
{
    if (QPushButton *chosen = button(which))
        escapeOne = chosen;
}

QPushButton *NoticeBox::buttonOfRoles(QDialogButtonBox::ButtonRole role,
                                      QDialogButtonBox::ButtonRole otherRole) const
{
    const QList<QAbstractButton *> all = buttonBox->buttons();
    for (QAbstractButton *each : all) {
        const QDialogButtonBox::ButtonRole its = buttonBox->buttonRole(each);
        if (its == role || its == otherRole)
            return qobject_cast<QPushButton *>(each);
    }
    return nullptr;
}

void NoticeBox::fitScreen()
{
    ensurePolished();
    const QRect room = DialogPlace::room(this);
    const int width = qMin(maximumWidth, room.width());
    const int textWidth = width - 2 * margin;
    const int around = 2 * margin + spacing + buttonBox->sizeHint().height();
    const QFontMetrics metrics = label->fontMetrics();
    label->setText(NoticeText::wrap(message, metrics, textWidth).join(QLatin1Char('\n')));
    // Only what is taller than the screen scrolls, and the scroll bar takes from the width.
    const bool scrolls = around + label->sizeHint().height() > room.height();
    if (scrolls) {
        const int bar = scroller->verticalScrollBar()->sizeHint().width();
        label->setText(NoticeText::wrap(message, metrics, textWidth - bar).join(QLatin1Char('\n')));
    }
    scroller->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    const int height = scrolls ? room.height() : around + label->sizeHint().height();
    scroller->setFixedHeight(height - around);
    setFixedSize(width, height);
    // Placed by hand, over its window: with no window manager nothing else would keep it on
    // the screen.
    move(DialogPlace::placed(this, size()).topLeft());
}

bool NoticeBox::answerKey(QKeyEvent *event)
{
    auto *focused = qobject_cast<QAbstractButton *>(focusWidget());
    QScrollBar *lines = scroller->verticalScrollBar();
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        // To the neighbouring button as they stand on the screen, whichever way text runs.
        QList<QAbstractButton *> row = buttonBox->buttons();
        std::sort(row.begin(), row.end(),
                  [](QAbstractButton *a, QAbstractButton *b) { return a->x() < b->x(); });
        const qsizetype to = row.indexOf(focused) + (event->key() == Qt::Key_Left ? -1 : 1);
        if (row.contains(focused) && to >= 0 && to < row.size())
            row.at(to)->setFocus(Qt::TabFocusReason);
        return true;
    }
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        // Only a text taller than the screen moves; the focus stays on its button.
        const bool back = event->key() == Qt::Key_Up || event->key() == Qt::Key_PageUp;
        if (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown)
            lines->triggerAction(back ? QAbstractSlider::SliderPageStepSub
                                      : QAbstractSlider::SliderPageStepAdd);
        else
            lines->triggerAction(back ? QAbstractSlider::SliderSingleStepSub
                                      : QAbstractSlider::SliderSingleStepAdd);
        return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
        // A held key answers this box only, not the next one too.
        if (!event->isAutoRepeat() && (focused || defaultOne))
            (focused ? focused : defaultOne)->click();
        return true;
    case Qt::Key_Escape:
        if (!event->isAutoRepeat())
            reject();
        return true;
    default:
        return false;
    }
}

bool NoticeBox::eventFilter(QObject *watched, QEvent *event)
{
    // The buttons' own arrow keys would walk the focus chain; the box answers for them.
    if (event->type() == QEvent::KeyPress && watched->parent() == buttonBox
        && answerKey(static_cast<QKeyEvent *>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

void NoticeBox::keyPressEvent(QKeyEvent *event)
{
    if (!answerKey(event))
        QDialog::keyPressEvent(event);
}

void NoticeBox::reject()
{
    if (escapeOne && !clicked)
        escapeOne->click();
    else
        QDialog::reject();
}

void NoticeBox::showEvent(QShowEvent *event)
{
    // Still before the box reaches the screen; the same sizes unless the screen changed.
    fitScreen();
    QDialog::showEvent(event);
}

void NoticeBox::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    // The frame that tells the box from the window under it.
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
