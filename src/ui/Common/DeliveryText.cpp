#include "ui/Common/DeliveryText.h"

#include "ui/Common/Controls.h"
#include "ui/Icons/Icons.h"
#include "ui/UiText/RussianCount.h"

#include <QStringList>

#include <string_view>

namespace Plumeria {

namespace {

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
                                                    RussianNoun(Delivery.Changed, "изменение",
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
    return Delivery.LastError.empty() ? QStringLiteral("ошибка")
                                      : RussianReason(Delivery.LastError);
}

} // namespace

QString RussianReason(const std::string& English)
{
    static const struct
    {
        const char* English;
        const char* Russian;
    } Whole[] = {
        {"text does not fit CP866", "текст не в кодировке весов (CP866)"},
        {"barcode must be 7 digits", "штрихкод должен быть из 7 цифр"},
        {"name is empty", "нет наименования"},
        {"name is longer than 80 characters", "наименование длиннее 80 знаков"},
        {"name line does not fit one length byte", "строка наименования слишком длинная"},
        {"ingredients are longer than 255 bytes", "состав длиннее 255 байт"},
        {"price does not fit 8 digits", "цена не помещается в 8 цифр"},
        {"PLU is out of range", "номер PLU вне допустимого"},
        {"piece items are not supported yet", "штучные товары пока не поддерживаются"},
        {"price per 100 g is not supported yet", "цена за 100 г пока не поддерживается"},
        {"shelf life days are invalid", "неверный срок годности"},
        {"shelf life does not fit 4 hour digits", "срок годности слишком длинный"},
        {"DIGI port is 2000 + the last octet of the host",
         "порт весов DIGI: 2000 + последнее число адреса"},
        {"upload cancelled", "отправка остановлена"},
    };
    const auto Starts = [&English](std::string_view Prefix) {
        return English.compare(0, Prefix.size(), Prefix) == 0;
    };
    for (const auto& Known : Whole)
        if (English == Known.English)
            return QString::fromUtf8(Known.Russian);
    if (Starts("scale did not accept the connection"))
        return QStringLiteral("весы не отвечают") + QtText(English.substr(35));
    if (Starts("the scale refused PLU "))
        return QStringLiteral("весы отказали: PLU ") + QtText(English.substr(22));
    // "PLU 17 was not acknowledged", "PLU 17 was not written", "PLU 17: <why it cannot be held>"
    if (Starts("PLU ")) {
        const std::size_t End = English.find_first_not_of("0123456789", 4);
        const QString Plu = QtText(English.substr(0, End));
        const std::string Rest = End == std::string::npos ? "" : English.substr(End);
        if (Rest == " was not acknowledged")
            return QStringLiteral("весы не подтвердили ") + Plu;
        if (Rest == " was not written")
            return Plu + QStringLiteral(" не передан");
        if (Rest.size() > 2 && Rest.compare(0, 2, ": ") == 0)
            return Plu + QStringLiteral(": ") + RussianReason(Rest.substr(2));
    }
    return QtText(English);
}

namespace {

QString TimeAndFile(const std::string& Time, const std::string& File)
{
    if (Time.empty())
        return QtText(File);
    if (File.empty())
        return QtText(Time);
    return QtText(Time) + QLatin1Char(' ') + QtText(File);
}

} // namespace

QString LastDeliveryText(const TScaleState& State)
{
    return TimeAndFile(State.Delivery.GoodTime, State.Delivery.GoodFile);
}

QString LastDeliveryToolTip(const TScaleState& State)
{
    const TScaleDelivery& Delivery = State.Delivery;
    const QString Good = LastDeliveryText(State);
    const bool AttemptFailed = Delivery.LastResult == TDeliveryResult::drFailed ||
                               Delivery.LastResult == TDeliveryResult::drNotSent;
    if (!AttemptFailed || (Delivery.LastTime.empty() && Delivery.LastFile.empty()))
        return Good;
    QString Attempt = QStringLiteral("Последняя попытка: ") +
                      TimeAndFile(Delivery.LastTime, Delivery.LastFile) + QStringLiteral(" — ") +
                      ResultWords(Delivery);
    if (Good.isEmpty())
        return Attempt + QStringLiteral("\nУдачных отправок ещё не было");
    return QStringLiteral("Последняя удачная: ") + Good + QLatin1Char('\n') + Attempt;
}

TDeliveryMark DeliveryMark(const TScaleState& State)
{
    using enum TDeliveryMark;
    if (State.Duplicate)
        return dmNone;
    const TCourierState& Courier = State.Courier;
    if (!Courier.SetAside.empty() || !Courier.StoreError.empty())
        return dmFailed;
    if (Courier.Pending > 0)
        return dmWaiting;
    switch (State.Delivery.LastResult) {
    case TDeliveryResult::drNone:
        return dmNone;
    case TDeliveryResult::drSent:
        return dmGood;
    case TDeliveryResult::drNotSent:
    case TDeliveryResult::drFailed:
        break;
    }
    return dmFailed;
}

QString WaitingArticlesText(std::size_t Count)
{
    return QStringLiteral("ждёт %1 %2")
        .arg(QString::number(Count), RussianNoun(Count, "товар", "товара", "товаров"));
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
            Text += QStringLiteral(" (") + RussianReason(Courier.LastFailure) + QLatin1Char(')');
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

QIcon DeliveryMarkIcon(TDeliveryMark Mark)
{
    switch (Mark) {
    case TDeliveryMark::dmNone:
        break;
    case TDeliveryMark::dmGood:
        return SharedImages().Icon(siCheckMark);
    case TDeliveryMark::dmWaiting:
        return SharedImages().Icon(siRefresh);
    case TDeliveryMark::dmFailed:
        return SharedImages().Icon(siCross);
    }
    return {};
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
