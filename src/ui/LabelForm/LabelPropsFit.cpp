// The property panel's rule for positions and sizes: a value that would put the selected field
// off the label is refused, and the note says where the field may go, in millimetres as the
// panel shows them. The rule itself is in LabelFit.h; here it is tried on the field with the
// panel's own writes and put into words.

#include "ui/LabelForm/LabelForm.h"

#include "core/LabelGeom/LabelGeom.h"
#include "ui/LabelForm/LabelFit.h"

#include <QLineEdit>
#include <QStringList>

namespace Plumeria {

namespace {

// Tenths of a millimetre in a rule: "52" for a whole number, "51,9" otherwise.
QString RuleMm(int Tenths)
{
    return Tenths % 10 == 0 ? QString::number(Tenths / 10)
                            : QStringLiteral("%1,%2").arg(Tenths / 10).arg(Tenths % 10);
}

} // namespace

QString TfrmLabel::OffLabelNote(QLineEdit* Edit, int Value) const
{
    const int Rotation = SlotRotation(*FDoc, FFormat, FSelected);
    const TSlotBox Box = SlotBox(*FDoc, FFormat, FSelected);
    const TFieldExtent Old = FieldExtent(Box, Rotation);
    const bool Position = Edit == edtX || Edit == edtY;
    // The field as a value would leave it, tried on a copy of the document with the very writes
    // that would follow.
    const auto Tried = [this, Edit, Position, Rotation](int Tenths) {
        TDigiLabelDoc Trial = *FDoc;
        if (Position)
            ApplyPosition(Trial, Edit, Tenths);
        else
            ApplySize(Trial, Edit, Tenths);
        return FieldExtent(SlotBox(Trial, FFormat, FSelected), Rotation);
    };
    // Only what the edit moves is judged: a field that already stuck out of an old file on one
    // side can still be mended on the other.
    const TFieldExtent New = Tried(Value);
    const bool Across =
        (New.Left != Old.Left || New.Width != Old.Width) && !FitsAcross(New, FWidthDots);
    const bool Down =
        (New.Top != Old.Top || New.Height != Old.Height) && !FitsDown(New, FHeightDots);
    if (!Across && !Down)
        return {};
    const auto Fits = [this, &Tried, Across, Down](int Tenths) {
        const TFieldExtent Field = Tried(Tenths);
        return (!Across || FitsAcross(Field, FWidthDots)) &&
               (!Down || FitsDown(Field, FHeightDots));
    };
    const QString LabelWidth = RuleMm(TenthsFromDots(FWidthDots));
    const QString LabelHeight = RuleMm(TenthsFromDots(FHeightDots));
    const bool Banded = FHeightDots > LabelBandDots;

    if (Position) {
        // The range from the present size; a frame's far corner is rounded on its own, so its
        // ends are tried and drawn in where a try says so.
        const auto Values = [&Fits](TDotRange Stored, int Shift) {
            TDotRange Tenths =
                TenthsWithin({Stored.From + Shift, Stored.To + Shift}, MaxLengthTenths);
            for (int Step = 0; Step < 4 && !Tenths.Empty() && !Fits(Tenths.From); ++Step)
                ++Tenths.From;
            for (int Step = 0; Step < 4 && !Tenths.Empty() && !Fits(Tenths.To); ++Step)
                --Tenths.To;
            return Tenths;
        };
        const auto Span = [](const TDotRange& Tenths) {
            return QStringLiteral("от %1 до %2 мм").arg(RuleMm(Tenths.From), RuleMm(Tenths.To));
        };
        if (Edit == edtX) {
            const QString Field =
                QStringLiteral("поле шириной %1 мм").arg(RuleMm(TenthsFromDots(Old.Width)));
            const TDotRange Lefts = Values(LeftsOnLabel(Old.Width, FWidthDots), Box.X - Old.Left);
            if (Lefts.Empty())
                return QStringLiteral("X не принят: %1 шире этикетки (%2 мм)")
                    .arg(Field, LabelWidth);
            return QStringLiteral("X должен быть %1: %2 должно помещаться на этикетке шириной "
                                  "%3 мм")
                .arg(Span(Lefts), Field, LabelWidth);
        }
        const QString Field =
            QStringLiteral("поле высотой %1 мм").arg(RuleMm(TenthsFromDots(Old.Height)));
        const TDotRange Above = Values(TopsAboveBand(Old.Height, FHeightDots), Box.Y - Old.Top);
        const TDotRange InBand = Values(TopsInBand(Old.Height, FHeightDots), Box.Y - Old.Top);
        QStringList Spans;
        if (!Above.Empty())
            Spans << Span(Above) +
                         (InBand.Empty() ? QString() : QStringLiteral(" (над пунктиром)"));
        if (!InBand.Empty())
            Spans << Span(InBand) + QStringLiteral(" (под пунктиром)");
        if (Spans.isEmpty())
            return Banded ? QStringLiteral("Y не принят: %1 не помещается ни над пунктиром "
                                           "(%2 мм), ни под ним (10 мм)")
                                .arg(Field, RuleMm(TenthsFromDots(BandLine(FHeightDots))))
                          : QStringLiteral("Y не принят: %1 выше этикетки (%2 мм)")
                                .arg(Field, LabelHeight);
        return QStringLiteral("Y должен быть %1: %2 должно помещаться на этикетке высотой %3 мм")
            .arg(Spans.join(QStringLiteral(" или ")), Field, LabelHeight);
    }

    // A size: the largest that keeps the field on, found by halving (the field only grows with
    // the value).
    const bool Width = Edit == edtW;
    const bool Barcode = GetSlot(FSelected).Kind == TDigiFieldKind::dfEan;
    const bool Turned = Rotation == 90 || Rotation == 270;
    const QString Field = Barcode ? QStringLiteral("штрихкод (он вдвое шире своей высоты)")
                          : Turned ? QStringLiteral("повёрнутое поле")
                                   : QStringLiteral("поле");
    const QString X = QStringLiteral("X = %1 мм").arg(RuleMm(FShownX));
    const QString Y = QStringLiteral("Y = %1 мм").arg(RuleMm(FShownY));
    QString With;
    QString OnLabel;
    if (Across && Down) {
        With = QStringLiteral("с %1 и %2").arg(X, Y);
        OnLabel = QStringLiteral("на этикетке %1 × %2 мм").arg(LabelWidth, LabelHeight);
    } else if (Across) {
        With = QStringLiteral("с ") + X;
        OnLabel = QStringLiteral("на этикетке шириной %1 мм").arg(LabelWidth);
    } else {
        With = QStringLiteral("с ") + Y;
        // Above the band Y counts upwards from the dashed line: the room ends at the top edge.
        OnLabel = Banded && Old.Top < BandLine(FHeightDots)
                      ? QStringLiteral("между пунктиром и верхним краем этикетки")
                      : QStringLiteral("на этикетке высотой %1 мм").arg(LabelHeight);
    }
    const QString Name = Width ? QStringLiteral("Ширина") : QStringLiteral("Высота");
    if (!Fits(0))
        return QStringLiteral("%1 не принята: %2 %3 не помещается %4 ни при какой %5")
            .arg(Name, Field, With, OnLabel,
                 Width ? QStringLiteral("ширине") : QStringLiteral("высоте"));
    int Low = 0;
    int High = MaxLengthTenths;
    if (Fits(High))
        Low = High;
    while (High - Low > 1) {
        const int Middle = Low + (High - Low) / 2;
        (Fits(Middle) ? Low : High) = Middle;
    }
    return QStringLiteral("%1 должна быть не больше %2 мм: %3 %4 %5 помещаться %6")
        .arg(Name, RuleMm(Low), Field, With,
             Barcode ? QStringLiteral("должен") : QStringLiteral("должно"), OnLabel);
}

} // namespace Plumeria
