#include "zmainwidget.h"

#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace {
constexpr int titleBarHeight = 20;
}

ZMainWidget::ZMainWidget(const QString &title, bool /*editorMode*/, QWidget *parent,
                         const char *name, unsigned int /*flags*/)
    : QWidget(parent)
    , titleBar(new QLabel(title, this))
    , frameLayout(new QVBoxLayout(this))
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    titleBar->setObjectName(QStringLiteral("titleBar"));
    titleBar->setFixedHeight(titleBarHeight);
    // The title comes from the settings file: shown as it is, never as markup.
    titleBar->setTextFormat(Qt::PlainText);
    titleBar->setAutoFillBackground(true);
    titleBar->setBackgroundRole(QPalette::Highlight);
    titleBar->setForegroundRole(QPalette::HighlightedText);

    // The title bar stands over the layout's top margin, placed by resizeEvent(): its text
    // plays no part in the window's size, so it is never measured for a layout.
    frameLayout->setContentsMargins(0, titleBarHeight, 0, 0);
    frameLayout->setSpacing(0);
    // The window takes its screen's size, whatever it holds: a title wider than the screen
    // would otherwise become the window's least width and push it off the screen.
    frameLayout->setSizeConstraint(QLayout::SetNoConstraint);
    resize(240, 320);
    titleBar->setGeometry(0, 0, width(), titleBarHeight);
}

ZMainWidget::~ZMainWidget() = default;

void ZMainWidget::placeInSlot(QWidget *&slot, QWidget *widget, int layoutIndex, int stretch)
{
    if (slot == widget)
        return;
    if (slot)
        frameLayout->removeWidget(slot);
    slot = widget;
    if (!widget)
        return;
    if (widget->parentWidget() != this)
        widget->setParent(this);
    frameLayout->insertWidget(layoutIndex, widget, stretch);
    // A hidden window shows its children with itself, laid out once at its own size; only
    // a child hidden on purpose, or one added to a window on the screen, is shown here.
    if (isVisible() || widget->testAttribute(Qt::WA_WState_ExplicitShowHide))
        widget->show();
}

void ZMainWidget::setCSTWidget(QWidget *cst)
{
    // Appended, while the content goes in first: the bar ends below it whichever comes first.
    placeInSlot(cstWidget, cst, -1, 0);
}

void ZMainWidget::setContentWidget(QWidget *content)
{
    // Stretched: the list and the panel get all the height the two bars leave.
    placeInSlot(contentWidget, content, 0, 1);
}

void ZMainWidget::resizeEvent(QResizeEvent *event)
{
    titleBar->setGeometry(0, 0, width(), titleBarHeight);
    QWidget::resizeEvent(event);
}

void ZMainWidget::showEvent(QShowEvent *event)
{
    // With no window manager nobody acts on the full-screen request: the window takes its
    // screen itself. With one, it is the place the manager gives it anyway.
    if (isFullScreen() && screen() && geometry() != screen()->geometry())
        setGeometry(screen()->geometry());
    QWidget::showEvent(event);
}
