#pragma once
// The item delegates of the montage editor's four tables: the enabled check box, the delete
// button, the combo boxes of chain type, reference type, chain reference and chain signal type,
// the chain colour, the scaling editor and the delegates that only add tool tips.
//
// Every value a delegate sends to the database goes as a bound parameter; names typed or chosen
// are matched with "=", never with LIKE. The reference and signal-type names of the chain table
// come from one MontageLookupCache per editor, read once per montage, so painting the chain
// table runs no query per cell.
#include <QColorDialog>
#include <QItemDelegate>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSqlDatabase>
#include <QStringList>
#include <QStyledItemDelegate>

class QTableView;
class MontageEditor;

// Identifiers and names of the references and signal types of one montage at a time.
class MontageLookupCache
{
public:
    using Rows = QList<QPair<int, QString>>;  // identifier, name; in the database's order

    explicit MontageLookupCache(QSqlDatabase database) : db(std::move(database)) {}

    // False (rows empty, the error logged) when the rows could not be read.
    bool references(int montageID, Rows &rows);
    bool signalTypes(int montageID, Rows &rows);
    // The name of the row `id` of the montage; empty when the montage has no such row.
    QString referenceName(int montageID, int id);
    QString signalTypeName(int montageID, int id);
    // The identifier of the row of the montage whose name is exactly `name`; -1 when none.
    int referenceId(int montageID, const QString &name);
    int signalTypeId(int montageID, const QString &name);
    // Forgets everything; the next look-up reads the montage again.
    void clear();
    // Statements run since construction (one per montage and table while nothing changes).
    int queriesRun() const { return queries; }

private:
    bool load(bool referencesTable, int montageID);

    QSqlDatabase db;
    QMap<int, Rows> referenceRows;
    QMap<int, Rows> signalTypeRows;
    int queries = 0;
};

// Shows the delegate's tool tip over cells whose value is text.
bool showDelegateToolTip(QHelpEvent *event, QAbstractItemView *view, const QModelIndex &index, const QString &tip);

class BooleanItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit BooleanItemDelegate(QObject *parent) : QStyledItemDelegate(parent) {}
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
private slots:
    void slot_Toggled(bool checked);
};

// The two combo boxes over a fixed list of texts.
class ChainTypeComboBoxDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    explicit ChainTypeComboBoxDelegate(QObject *parent);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    QStringList items;
};

class ReferenceTypeComboBoxDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    explicit ReferenceTypeComboBoxDelegate(QObject *parent);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    QStringList items;

private:
    // The item that shows a stored (untranslated) type.
    QString shownType(const QString &stored) const;
};

// The chain's reference: empty item for none, then the references of the chain's montage.
class ReferenceNameComboBoxDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    ReferenceNameComboBoxDelegate(QTableView *view, MontageLookupCache *cache);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QString displayText(const QVariant &value, const QLocale &locale) const override;
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    QTableView *view;

private:
    MontageLookupCache *cache;
};

// The chain's signal type among those of the chain's montage; no empty item.
class ReferenceSigTypeComboBoxDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    ReferenceSigTypeComboBoxDelegate(QTableView *view, MontageLookupCache *cache);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QString displayText(const QVariant &value, const QLocale &locale) const override;
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    QTableView *view;

private:
    MontageLookupCache *cache;
};

class ORVColorDialog : public QColorDialog
{
    Q_OBJECT
public:
    explicit ORVColorDialog(QWidget *parent = nullptr) : QColorDialog(parent) {}
    bool colorAccepted = false;
private slots:
    void slot_colorSelected(QColor color);
    friend class ColorEditorDelegate;
};

class ColorEditorDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    ColorEditorDelegate() = default;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
    // Red, green and blue of a stored colour text ("r,g,b"); false with fewer than three parts.
    static bool colourOf(const QString &text, QColor &colour);
};

class LineEditIntegerDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    LineEditIntegerDelegate() = default;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
};

// The delete button of every table: the editor deletes the row and what belongs to it.
class MontageDelButtonDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    MontageDelButtonDelegate(QTableView *view, int tableKind, MontageEditor *editor);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // None: the deleted mark is set by the button only, which removes the row at once.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
    // The button's 20 x 20 square, centred in the cell.
    static QRect buttonRect(const QRect &cell);

    int tableKind;

private:
    MontageEditor *editor;
};

// Delegates that add a tool tip to the standard display and editing.
class ToolTipDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
    // The styled delegate's editor, holding a text of any length.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
protected:
    virtual QString toolTipText() const = 0;
};

class ToolTipDelegateMontageName : public ToolTipDelegate
{
    Q_OBJECT
protected:
    QString toolTipText() const override;
};

class ToolTipDelegateMontageDescription : public ToolTipDelegate
{
    Q_OBJECT
protected:
    QString toolTipText() const override;
};

class ToolTipDelegateMontageChainsElectrodes : public ToolTipDelegate
{
    Q_OBJECT
protected:
    QString toolTipText() const override;
};

class ToolTipDelegateMontageReferencesReferenceName : public ToolTipDelegate
{
    Q_OBJECT
protected:
    QString toolTipText() const override;
};

class ToolTipDelegateMontageReferencesReferenceElectrodes : public ToolTipDelegate
{
    Q_OBJECT
protected:
    QString toolTipText() const override;
};

class ToolTipDelegateSignalTypesSignalType : public ToolTipDelegate
{
    Q_OBJECT
protected:
    QString toolTipText() const override;
};
