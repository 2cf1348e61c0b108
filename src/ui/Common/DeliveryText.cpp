#include "ui/Common/DeliveryText.h"

#include "ui/Common/Controls.h"

#include <QStringList>

namespace Plumeria {

namespace {

/// The noun of a count in its Russian form: `One` after 1, 21, 101 ..., `Few` after 2-4, 22-24
/// ..., `Many` after the rest (11-14 among them).
QString CountNoun(std::size_t Count, const char* One, const char* Few, const char* Many)
{
    const std::size_t LastTwo = Count % 100;
    const std::size_t Last = Count % 10;
    if (Last == 1 && LastTwo != 11)
        return QString::fromUtf8(One);
    if (Last >= 2 && Last <= 4 && (LastTwo < 12 || LastTwo > 14))
        return QString::fromUtf8(Few);
    return QString::fromUtf8(Many);
}

QString ResultWords(const TScaleDelivery& Delivery)
{
    switch (Delivery.LastResult) {
    case TDeliveryResult::drNone:
        return {};
    case TDeliveryResult::drSent:
        if (Delivery.ChangesOnly)
            return Delivery.Changed == 0 ? QStringLiteral("без изменений")
                                         : QStringLiteral("отправлено %1 %2 из %3")
                                               .arg(QString::number(Delivery.Changed),
                                                    CountNoun(Delivery.Changed, "изменение",
                                                              "изменения", "изменений"),
                                                    QString::number(Delivery.Articles));
        return Delivery.Articles > 0
                   ? QStringLiteral("отправлено, %1 PLU").arg(QString::number(Delivery.Articles))
                   : QStringLiteral("отправлено");
    case TDeliveryResult::drNotSent:
        return QStringLiteral("не отправлено: нет протокола для этой марки весов");
    case TDeliveryResult::drFailed:
        break;
    }
    return Delivery.LastError.empty() ? QStringLiteral("ошибка") : QtText(Delivery.LastError);
}

} // namespace

QString LastDeliveryText(const TScaleState& State)
{
    const TScaleDelivery& Delivery = State.Delivery;
    if (Delivery.LastFile.empty() && Delivery.LastTime.empty())
        return {};
    if (Delivery.LastTime.empty())
        return QtText(Delivery.LastFile);
    return QtText(Delivery.LastTime) + QLatin1Char(' ') + QtText(Delivery.LastFile);
}

QString WaitingArticlesText(std::size_t Count)
{
    return QStringLiteral("ждёт %1 %2")
        .arg(QString::number(Count), CountNoun(Count, "товар", "товара", "товаров"));
}

QString DuplicateScaleText()
{
    return QStringLiteral("те же весы, что и выше: доставка одна");
}

QString DeliveryResultText(const TScaleState& State)
{
    // The entry above shows the one delivery both share; saying it twice reads as two scales.
    if (State.Duplicate)
        return DuplicateScaleText();
    const TCourierState& Courier = State.Courier;
    QStringList Parts;
    if (Courier.Pending > 0) {
        QString Text = WaitingArticlesText(Courier.Pending);
        // Why they wait is the last failure; an older success says nothing about them.
        if (!Courier.LastFailure.empty())
            Text += QStringLiteral(" (") + QtText(Courier.LastFailure) + QLatin1Char(')');
        Parts << Text;
    }
    if (!Courier.SetAside.empty()) {
        QStringList Plus;
        for (const std::int32_t Plu : Courier.SetAside)
            Plus << QString::number(Plu);
        Parts << QStringLiteral("весы не принимают PLU ") + Plus.join(QStringLiteral(", "));
    }
    if (!Courier.StoreError.empty())
        Parts << QStringLiteral("состояние не записано (") + QtText(Courier.StoreError) +
                     QLatin1Char(')');
    if (Parts.isEmpty())
        return ResultWords(State.Delivery);
    return Parts.join(QStringLiteral("; "));
}

QString ScaleSendText(const TScaleProgress& Scale)
{
    if (Scale.Total == 0)
        return QStringLiteral("отправка");
    return QStringLiteral("отправка %1/%2")
        .arg(QString::number(Scale.Sent), QString::number(Scale.Total));
}

QString SendSummaryText(const TSendProgress& Progress)
{
    if (Progress.FileName.empty())
        return {};
    std::size_t Sent = 0;
    std::size_t Total = 0;
    for (const TScaleProgress& Scale : Progress.Scales) {
        Sent += Scale.Sent;
        Total += Scale.Total;
    }
    return QStringLiteral("Отправка %1: %2 весов, %3/%4")
        .arg(QtText(Progress.FileName), QString::number(Progress.Scales.size()),
             QString::number(Sent), QString::number(Total));
}

QString ScaleResultText(const TScaleState& State, const TSendProgress& Progress,
                        const TScaleConfig& Scale)
{
    const TScaleProgress* Sending = State.Duplicate ? nullptr : FindScaleProgress(Progress, Scale);
    return Sending ? ScaleSendText(*Sending) : DeliveryResultText(State);
}

const TScaleProgress* FindScaleProgress(const TSendProgress& Progress, const TScaleConfig& Scale)
{
    const int Port = PortInUse(Scale);
    for (const TScaleProgress& Part : Progress.Scales)
        if (Part.Host == Scale.Host && Part.Port == Port)
            return &Part;
    return nullptr;
}

} // namespace Plumeria
