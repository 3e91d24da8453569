#include "noticebox.h"

#include "noticetext.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QScreen>

namespace {
// QMessageBox's own text label: it keeps the text for text(), but it wraps at word
// boundaries only, so NoticeText shows the text in its place.
QLabel *boxLabel(const QMessageBox *box)
{
    return box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"), Qt::FindDirectChildrenOnly);
}
} // namespace

NoticeBox::NoticeBox(Icon icon, const QString &title, const QString &text, StandardButtons buttons,
                     QWidget *parent)
    : QMessageBox(icon, title, QString(), buttons, parent)
    , shownText(new NoticeText(this))
{
    // Text from a file, a path or the system is never taken for markup.
    setTextFormat(Qt::PlainText);
    setText(text);
    placeText();
}

QSize NoticeBox::sizeBound() const
{
    QSize bound(maximumWidth, maximumHeight);
    if (const QScreen *shownOn = screen())
        bound = bound.boundedTo(shownOn->availableGeometry().size());
    return bound;
}

void NoticeBox::placeText()
{
    QLabel *label = boxLabel(this);
    if (label && shownText->toPlainText() != label->text())
        shownText->setPlainText(label->text());
    auto *grid = qobject_cast<QGridLayout *>(layout());
    if (!label || !grid || grid->indexOf(shownText) >= 0)
        return;
    // QMessageBox builds its grid anew when parts are added; the text goes back in the
    // label's cell each time.
    const int at = grid->indexOf(label);
    if (at < 0)
        return;
    int row, column, rowSpan, columnSpan;
    grid->getItemPosition(at, &row, &column, &rowSpan, &columnSpan);
    label->hide();
    grid->addWidget(shownText, row, column, rowSpan, columnSpan);
    grid->setRowStretch(row, 1);
}

void NoticeBox::fitScreen()
{
    if (fitting || !layout())
        return;
    fitting = true;
    placeText();
    // QMessageBox sizes itself for a desktop; on the handset it takes the screen's width
    // and as much height as its text needs, up to the bound.
    const QSize bound = sizeBound();
    QLayout *grid = layout();
    const int height = grid->hasHeightForWidth() ? grid->totalHeightForWidth(bound.width())
                                                 : grid->totalSizeHint().height();
    setFixedSize(bound.width(), qMin(height, bound.height()));
    fitting = false;
}

bool NoticeBox::event(QEvent *event)
{
    const bool result = QMessageBox::event(event);
    if (event->type() == QEvent::LayoutRequest)
        fitScreen();
    return result;
}

void NoticeBox::showEvent(QShowEvent *event)
{
    QMessageBox::showEvent(event);
    fitScreen();
}
