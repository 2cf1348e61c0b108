#include "ui/Common/Controls.h"

#include "core/Settings/Settings.h"
#include "core/Text/Text.h"

#include "ui/Icons/Icons.h"
#include "ui/Main/Help.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QStringList>
#include <QTreeWidget>

#include <algorithm>
#include <vector>

namespace Plumeria {

namespace {

// A control that Tab stops at, and not a part of another one (the edit inside a spin box).
bool OwnTabStop(const QWidget* Control, const QWidget* Form)
{
    if (!(Control->focusPolicy() & Qt::TabFocus))
        return false;
    for (const QWidget* Up = Control->parentWidget(); Up && Up != Form; Up = Up->parentWidget())
        if (Up->focusPolicy() & Qt::TabFocus)
            return false;
    return true;
}

} // namespace

void OrderTabsTopToBottom(QWidget* Form)
{
    struct TStop
    {
        QWidget* Control;
        QRect Place;
    };
    std::vector<TStop> Stops;
    for (QWidget* Control : Form->findChildren<QWidget*>())
        if (OwnTabStop(Control, Form))
            Stops.push_back({Control, QRect(Control->mapTo(Form, QPoint()), Control->size())});
    std::stable_sort(Stops.begin(), Stops.end(),
                     [](const TStop& A, const TStop& B) { return A.Place.top() < B.Place.top(); });
    // Rows: a control whose middle lies within the height of the row's first control joins it.
    std::size_t RowStart = 0;
    for (std::size_t At = 1; At <= Stops.size(); ++At) {
        const QRect& First = Stops[RowStart].Place;
        if (At < Stops.size() && Stops[At].Place.center().y() <= First.bottom())
            continue;
        std::stable_sort(
            Stops.begin() + static_cast<std::ptrdiff_t>(RowStart),
            Stops.begin() + static_cast<std::ptrdiff_t>(At),
            [](const TStop& A, const TStop& B) { return A.Place.left() < B.Place.left(); });
        RowStart = At;
    }
    for (std::size_t At = 1; At < Stops.size(); ++At)
        QWidget::setTabOrder(Stops[At - 1].Control, Stops[At].Control);
}

void PlaceLabel(QLabel* Label, int Left, int Top)
{
    Label->move(Left, Top);
    Label->resize(Label->sizeHint());
}

QPushButton* HelpButton(QWidget* Parent, const char* Name, const QString& Hint, const QString& Page)
{
    auto* Button = Named(new QPushButton(QStringLiteral("?"), Parent), Name);
    Button->setToolTip(Hint);
    Button->setAutoDefault(false);
    QObject::connect(Button, &QPushButton::clicked, Button, [Page] { OpenHelp(Page); });
    return Button;
}

QPushButton* PlainButton(QWidget* Parent, const char* Name, const QString& Caption, int Image)
{
    auto* Button = Named(new QPushButton(Caption, Parent), Name);
    SetButtonImage(Button, Image);
    Button->setAutoDefault(false);
    return Button;
}

void SetListColumns(QTreeWidget* List, std::span<const TListColumn> Columns)
{
    List->setColumnCount(static_cast<int>(Columns.size()));
    QStringList Captions;
    for (const TListColumn& Column : Columns)
        Captions << QString::fromUtf8(Column.Caption);
    List->setHeaderLabels(Captions);
    for (std::size_t I = 0; I < Columns.size(); ++I)
        List->setColumnWidth(static_cast<int>(I), Columns[I].Width);
}

QString ScaleListName(const TScaleConfig& Scale)
{
    const std::string Name = Trim(Scale.Name);
    return QtText(Name.empty() ? Trim(Scale.Host) : Name);
}

void BringDeliveryColumnsForward(QTreeWidget* List, int Leading, int ResultColumn,
                                 int LastDeliveryColumn)
{
    QHeaderView* Header = List->header();
    Header->moveSection(Header->visualIndex(ResultColumn), 1 + Leading);
    Header->moveSection(Header->visualIndex(LastDeliveryColumn), 2 + Leading);
}

void FitDeliveryColumns(QTreeWidget* List, int ResultColumn, int ResultDesigned,
                        int LastDeliveryColumn, int LastDesigned)
{
    const auto Fit = [List](int Column, int Designed) {
        List->resizeColumnToContents(Column);
        List->setColumnWidth(Column, std::max(Designed, List->columnWidth(Column)));
    };
    Fit(LastDeliveryColumn, LastDesigned);
    Fit(ResultColumn, ResultDesigned);
    const QHeaderView* Header = List->header();
    int Before = 0;
    for (int Visual = 0; Visual < Header->visualIndex(ResultColumn); ++Visual)
        Before += Header->sectionSize(Header->logicalIndex(Visual));
    // The viewport's own width is known only once the list was shown; its frame is known now.
    int Visible = List->maximumViewportSize().width();
    if (List->verticalScrollBar()->isVisibleTo(List))
        Visible -= List->verticalScrollBar()->sizeHint().width();
    const int Room = Visible - Before - List->columnWidth(LastDeliveryColumn);
    if (List->columnWidth(ResultColumn) > Room)
        List->setColumnWidth(ResultColumn, std::max(ResultDesigned, Room));
}

} // namespace Plumeria
