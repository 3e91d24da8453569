#pragma once

#include "settingentries.h"
#include "settinglistdelegate.h"

#include <QAbstractTableModel>
#include <QStringList>

// The rows of the settings list as an item model: column 0 the name (with a
// check box for a Boolean entry), column 1 the value. The entries live in a
// compact store; the model only answers what the view asks for.
class SettingListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // The display role gives at most this many characters of a text: at a pixel or more
    // each, more than SettingListDelegate lays out, and never a copy of a huge value.
    static constexpr qsizetype displayLength = qsizetype(SettingListDelegate::widestText) + 1;

    explicit SettingListModel(QObject *parent = nullptr);

    // Columns come from the headings that were added.
    void addColumn(const QString &heading);
    void setEntries(SettingEntries entries);
    const SettingEntries &entries() const { return store; }

    // Column text as the writer and the editing slots see it.
    QString text(int row, int column) const;
    // What the display role gives of a column.
    QString displayText(int row, int column) const;
    // Replaces the value of a SettingItem row (column 1).
    void setText(int row, int column, const QString &text);
    void setOn(int row, bool on);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // The base class's answers; a search of the display texts by their beginnings, as
    // type-ahead makes over every row, compares them where they lie, in the file's bytes
    // as long as those are ASCII.
    QModelIndexList match(const QModelIndex &start, int role, const QVariant &value, int hits = 1,
                          Qt::MatchFlags flags
                          = Qt::MatchFlags(Qt::MatchStartsWith | Qt::MatchWrap)) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    // Whether the display text of the row's column starts with text, which holds
    // no more than displayLength units.
    bool displayStartsWith(int row, int column, QStringView text, bool asciiText,
                           Qt::CaseSensitivity cs) const;

    SettingEntries store;
    QStringList headings;
};
