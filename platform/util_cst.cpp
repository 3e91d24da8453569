#include "util_cst.h"

#include "softkeybinding.h"
#include "zpushbutton.h"

#include <QEvent>

namespace {
constexpr int softKeyBarHeight = 28;
// What a label keeps clear of its key's edges, and the smallest it is drawn to fit.
constexpr int labelClearance = 4;
constexpr int smallestLabelPixelSize = 8;
} // namespace

UTIL_CST::UTIL_CST(QWidget *parent, const QString &midText, const QString &leftId,
                   const QString &rightId)
    : QWidget(parent)
    , leftBtn(new ZPushButton(this))
    , midBtn(new ZPushButton(this))
    , rightBtn(new ZPushButton(this))
{
    setObjectName(QStringLiteral("softKeys"));
    setFixedHeight(softKeyBarHeight);
    // The keys stand over fixed hardware buttons: never mirrored, whatever the layout direction.
    setLayoutDirection(Qt::LeftToRight);
    leftBtn->setObjectName(QStringLiteral("leftSoftKey"));
    midBtn->setObjectName(QStringLiteral("midSoftKey"));
    rightBtn->setObjectName(QStringLiteral("rightSoftKey"));
    leftBtn->setText(labelForId(leftId));
    midBtn->setText(midText);
    rightBtn->setText(labelForId(rightId));

    for (ZPushButton *key : { leftBtn, midBtn, rightBtn }) {
        // Placed by resizeEvent(), whatever their labels ask for.
        key->setFocusPolicy(Qt::NoFocus);
        key->installEventFilter(this);
    }
    SoftKeyBinding::bind(leftBtn, SoftKeyBinding::Left);
    SoftKeyBinding::bind(midBtn, SoftKeyBinding::Middle);
    SoftKeyBinding::bind(rightBtn, SoftKeyBinding::Right);
}

QString UTIL_CST::labelForId(const QString &id)
{
    if (id == QLatin1String("CST_Menu"))
        return QStringLiteral("Menu");
    if (id == QLatin1String("CST_Exit"))
        return QStringLiteral("Exit");
    return id;
}

void UTIL_CST::resizeEvent(QResizeEvent *event)
{
    // A third of the width each; a pixel left over goes to the middle key, two to the outer
    // ones, so that the bar stays symmetric.
    const int outer = (width() + 1) / 3;
    leftBtn->setGeometry(0, 0, outer, height());
    midBtn->setGeometry(outer, 0, width() - 2 * outer, height());
    rightBtn->setGeometry(width() - outer, 0, outer, height());
    QWidget::resizeEvent(event);
}

bool UTIL_CST::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize) {
        for (ZPushButton *key : { leftBtn, midBtn, rightBtn }) {
            if (watched == key)
                fitLabel(key);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void UTIL_CST::fitLabel(ZPushButton *key)
{
    // On a screen narrower than 240 px a label may be wider than its key: drawn smaller
    // rather than cut at both ends. Otherwise the key keeps the bar's font.
    QFont font = this->font();
    const int room = key->width() - 2 * labelClearance;
    if (font.pixelSize() <= 0 || QFontMetrics(font).horizontalAdvance(key->text()) <= room) {
        key->setFont(QFont());
        return;
    }
    while (font.pixelSize() > smallestLabelPixelSize
           && QFontMetrics(font).horizontalAdvance(key->text()) > room)
        font.setPixelSize(font.pixelSize() - 1);
    key->setFont(font);
}
