#include "noticetext.h"

#include <QScrollBar>
#include <QTextDocument>

#include <memory>

NoticeText::NoticeText(QWidget *parent)
    : QTextEdit(parent)
{
    setObjectName(QStringLiteral("noticeText"));
    setReadOnly(true);
    setAcceptRichText(false);
    setUndoRedoEnabled(false);
    setFrameShape(QFrame::NoFrame);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Reached by Tab for scrolling with keys; the default button keeps the first focus.
    setFocusPolicy(Qt::TabFocus);
    // Drawn on the dialog's own background, as a label would be.
    viewport()->setAutoFillBackground(false);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

bool NoticeText::hasHeightForWidth() const
{
    return true;
}

int NoticeText::heightForWidth(int width) const
{
    // Measured on a copy: the shown document keeps the width the view gives it.
    const std::unique_ptr<QTextDocument> measure(document()->clone());
    const int frame = 2 * frameWidth();
    measure->setTextWidth(qMax(1, width - frame));
    return qCeil(measure->size().height()) + frame;
}

QSize NoticeText::sizeHint() const
{
    const int width = QTextEdit::sizeHint().width();
    return QSize(width, heightForWidth(width));
}

QSize NoticeText::minimumSizeHint() const
{
    // Two lines at least; beyond what the screen leaves, the text scrolls.
    const int line = fontMetrics().lineSpacing();
    return QSize(4 * line, 2 * line + 2 * frameWidth() + qCeil(2 * document()->documentMargin()));
}
