#include "mywidget.h"

#include "processstate.h"
#include "settinglistmodel.h"
#include "settinglistview.h"
#include "util_cst.h"
#include "zpushbutton.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>
#include <unistd.h>

MyWidget::MyWidget(QWidget *parent)
    : ZMainWidget(QString::fromLatin1("my prog"), true, parent, nullptr, 4097)
{
    softKeys = new UTIL_CST(this, uiText("Save Files  "), QString::fromLatin1("CST_Menu"),
                            QString::fromLatin1("CST_Exit"));
    setCSTWidget(softKeys);

    auto *contentBox = new QWidget(this);
    contentBox->setObjectName(QStringLiteral("contentBox"));
    auto *contentLayout = new QVBoxLayout(contentBox);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    setContentWidget(contentBox);
    contentBox->resize(240, 300);
    contentBox->show();

    connect(softKeys->getMidBtn(), &QPushButton::clicked, this, &MyWidget::sltSave);
    connect(softKeys->getRightBtn(), &QPushButton::clicked, this, &MyWidget::sltQuit);

    nameLabel = new QLabel(this);
    nameLabel->setObjectName(QStringLiteral("nameLabel"));
    nameLabel->move(40, 80);
    nameLabel->resize(160, 40);

    QFont panelFont = QApplication::font();
    panelFont.setPixelSize(18);
    nameLabel->setFont(panelFont);
    nameLabel->setAlignment(Qt::AlignHCenter);

    valueEdit = new QLineEdit(this);
    valueEdit->setObjectName(QStringLiteral("valueEdit"));
    agreeButton = new QPushButton(this);
    agreeButton->setObjectName(QStringLiteral("agreeButton"));
    cancelButton = new QPushButton(this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    clearButton = new QPushButton(this);
    clearButton->setObjectName(QStringLiteral("clearButton"));

    valueEdit->resize(160, 30);
    valueEdit->setFont(panelFont);
    valueEdit->move(40, 115);
    valueEdit->setAlignment(Qt::AlignHCenter);

    agreeButton->resize(60, 30);
    agreeButton->move(20, 230);
    cancelButton->resize(60, 30);
    cancelButton->move(160, 230);
    clearButton->resize(60, 30);
    clearButton->move(90, 230);

    agreeButton->setText(uiText("Agree "));
    cancelButton->setText(uiText("Cancel"));
    clearButton->setText(uiText("Clear "));

    connect(agreeButton, &QPushButton::clicked, this, &MyWidget::chgSave);
    connect(cancelButton, &QPushButton::clicked, this, &MyWidget::chgCancle);
    connect(clearButton, &QPushButton::clicked, this, &MyWidget::chgClear);

    nameLabel->hide();
    valueEdit->hide();
    agreeButton->hide();
    cancelButton->hide();
    clearButton->hide();

    settingList = new SettingListView(contentBox);
    settingList->setObjectName(QStringLiteral("settingList"));
    contentLayout->addWidget(settingList);
    settingList->addColumn(uiText("Item Name   "), -1);
    settingList->addColumn(uiText("ContentValue"), -1);

    settingList->header()->setSectionsClickable(false);

    connect(settingList, &QAbstractItemView::doubleClicked, this, &MyWidget::chgValue);

    getFile();

    settingList->setSorting(2, false);

    const int nameWidth = settingList->columnWidth(0);
    if (nameWidth < 160) {
        settingList->setColumnWidthMode(1, SettingListView::Manual);
        settingList->setColumnWidth(1, 235 - nameWidth);
    }

    getTitleBarWidget()->setText(programName);
    getTitleBarWidget()->setAlignment(Qt::AlignHCenter);
}

MyWidget::~MyWidget() = default;

void MyWidget::chgSave() { }

void MyWidget::chgCancle() { }

void MyWidget::chgClear() { }

void MyWidget::chgValue() { }

void MyWidget::getFile() { }

void MyWidget::sltSave() { }

void MyWidget::sltQuit()
{
    if (launchPath.isEmpty()) {
        QApplication::exit(0);
        return;
    }
    QByteArray file = launchPath.toLatin1();
    char *arguments[] = { file.data(), nullptr };
    execvp(file.constData(), arguments);
    // Still here: the program could not be started. Say so; the window stays
    // as it was and the exit key tries again.
    const int error = errno;
    notice(tr("Could not start %1: %2.")
                   .arg(QFile::decodeName(file), QString::fromLocal8Bit(std::strerror(error))));
}

void MyWidget::notice(const QString &text)
{
    QMessageBox::warning(this, QStringLiteral("prefpad"), text);
}
