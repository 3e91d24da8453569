#include "editpanelgeometry.h"

#include <QEvent>
#include <QWidget>

#include <iterator>

namespace {
// The panel as it stands in the 240 x 272 content area of a 240 x 320 screen.
constexpr int fieldWidth = 160;
constexpr int labelHeight = 40;
constexpr int fieldTopBelowLabelTop = 35; // the field overlaps the label's lower edge
constexpr int fieldHeight = 30;
constexpr int buttonHeight = 30;
constexpr int rowWidth = 200; // three buttons of 60 and two gaps of 10
constexpr int buttonGap = 10;
constexpr int gapAbove = 60;
constexpr int gapBetween = 85; // from the field down to the buttons
constexpr int gapBelow = 32;
// What a narrower area keeps at its sides, and between its buttons.
constexpr int fieldMargin = 8;
constexpr int rowMargin = 4;
constexpr int narrowButtonGap = 4;
} // namespace

EditPanelGeometry::Places EditPanelGeometry::placesIn(const QRect &contentArea)
{
    const int width = contentArea.width();
    const int field = qBound(0, width - 2 * fieldMargin, fieldWidth);
    const int fieldX = contentArea.x() + (width - field) / 2;

    const int row = qBound(0, width - 2 * rowMargin, rowWidth);
    const int gap = row < rowWidth ? narrowButtonGap : buttonGap;
    const int button = qMax(0, (row - 2 * gap) / 3);
    const int rowX = contentArea.x() + (width - (3 * button + 2 * gap)) / 2;

    // The three gaps shrink together below the natural height; above it the panel keeps its
    // own and stands in the middle of what is left over.
    const int natural = gapAbove + gapBetween + gapBelow;
    const int spare
        = qMax(0, contentArea.height() - fieldTopBelowLabelTop - fieldHeight - buttonHeight);
    const int between = spare >= natural ? gapBetween : spare * gapBetween / natural;
    const int above
        = spare >= natural ? gapAbove + (spare - natural) / 2 : spare * gapAbove / natural;

    const int labelY = contentArea.y() + above;
    const int fieldY = labelY + fieldTopBelowLabelTop;
    const int buttonY = fieldY + fieldHeight + between;
    Places places;
    places.nameLabel = QRect(fieldX, labelY, field, labelHeight);
    places.valueEdit = QRect(fieldX, fieldY, field, fieldHeight);
    places.agreeButton = QRect(rowX, buttonY, button, buttonHeight);
    places.clearButton = QRect(rowX + button + gap, buttonY, button, buttonHeight);
    places.cancelButton = QRect(rowX + 2 * (button + gap), buttonY, button, buttonHeight);
    return places;
}

EditPanelGeometry::EditPanelGeometry(QWidget *contentArea, const QList<QWidget *> &panel,
                                     QObject *parent)
    : QObject(parent)
    , contentArea(contentArea)
    , panel(panel)
{
    contentArea->installEventFilter(this);
}

bool EditPanelGeometry::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == contentArea
        && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        place();
    return QObject::eventFilter(watched, event);
}

void EditPanelGeometry::place()
{
    const Places places = placesIn(contentArea->geometry());
    const QRect rects[] = { places.nameLabel, places.valueEdit, places.agreeButton,
                            places.clearButton, places.cancelButton };
    for (qsizetype i = 0; i < panel.size() && i < qsizetype(std::size(rects)); ++i)
        panel.at(i)->setGeometry(rects[i]);
}
