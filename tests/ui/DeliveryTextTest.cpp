// How the windows word a scale's delivery: the Russian count of owed articles, the last file and
// its time, the result (sent with its count or its changes, the error, not sent, owed articles,
// refused PLUs and a state that could not be written instead), the mark of a second entry of a
// scale, one scale's part of a file and the one line of the notification icon's tooltip.

#include "ui/Common/DeliveryText.h"

#include "UiSandbox.h"

#include <QTest>

#include <cstdint>
#include <vector>

using namespace Plumeria;
using Plumeria::Test::Part;

namespace {

/// What the record and the courier say of one scale.
struct TShown
{
    TDeliveryResult Result = TDeliveryResult::drNone;
    std::size_t Articles = 0;
    const char* Error = "";
    bool ChangesOnly = false;
    std::size_t Changed = 0;
    std::size_t Pending = 0;
    const char* Failure = "";
    std::vector<std::int32_t> SetAside = {};
    const char* StoreError = "";
    bool Duplicate = false;
};

TScaleState State(const TShown& Shown)
{
    TScaleState State;
    if (Shown.Result != TDeliveryResult::drNone) {
        State.Delivery.Host = "127.0.0.5";
        State.Delivery.Port = 2005;
        State.Delivery.LastFile = "prices.csv";
        State.Delivery.LastTime = "2026-12-11 10:15:02";
    }
    if (Shown.Result == TDeliveryResult::drSent) {
        State.Delivery.GoodFile = State.Delivery.LastFile;
        State.Delivery.GoodTime = State.Delivery.LastTime;
    }
    State.Delivery.Articles = Shown.Articles;
    State.Delivery.LastResult = Shown.Result;
    State.Delivery.LastError = Shown.Error;
    State.Delivery.ChangesOnly = Shown.ChangesOnly;
    State.Delivery.Changed = Shown.Changed;
    State.Courier.Pending = Shown.Pending;
    State.Courier.LastFailure = Shown.Failure;
    State.Courier.SetAside = Shown.SetAside;
    State.Courier.StoreError = Shown.StoreError;
    State.Duplicate = Shown.Duplicate;
    return State;
}

} // namespace

class TDeliveryTextTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The windows speak Russian; the journal keeps the drivers' English.
    void DriverReasonsAreShownInRussian()
    {
        const struct
        {
            const char* English;
            const char* Shown;
        } Cases[] = {
            {"scale did not accept the connection", "весы не отвечают"},
            {"PLU 1042 was not acknowledged", "весы не подтвердили PLU 1042"},
            {"PLU 7 was not written", "PLU 7 не передан"},
            {"the scale refused PLU 17, 18", "весы отказали: PLU 17, 18"},
            {"PLU 5: text does not fit CP866", "PLU 5: текст не в кодировке весов (CP866)"},
            {"PLU 9: barcode must be 7 digits", "PLU 9: штрихкод должен быть из 7 цифр"},
            {"DIGI port is 2000 + the last octet of the host",
             "порт весов DIGI: 2000 + последнее число адреса"},
            {"PLU 3: something new", "PLU 3: something new"}, // unknown: as it is
            {"PLU x was not acknowledged", "PLU x was not acknowledged"},
            {"", ""},
        };
        for (const auto& Case : Cases)
            QCOMPARE(RussianReason(Case.English), QString::fromUtf8(Case.Shown));
        TScaleState Failed;
        Failed.Delivery.LastResult = TDeliveryResult::drFailed;
        Failed.Delivery.LastError = "PLU 1042 was not acknowledged";
        QCOMPARE(DeliveryResultText(Failed), QStringLiteral("весы не подтвердили PLU 1042"));
    }

    void TheWaitingCountTakesItsRussianForm()
    {
        const struct
        {
            std::size_t Count;
            const char* Text;
        } Cases[] = {
            {0, "ждёт 0 товаров"},     {1, "ждёт 1 товар"},       {2, "ждёт 2 товара"},
            {4, "ждёт 4 товара"},      {5, "ждёт 5 товаров"},     {11, "ждёт 11 товаров"},
            {12, "ждёт 12 товаров"},   {14, "ждёт 14 товаров"},   {21, "ждёт 21 товар"},
            {22, "ждёт 22 товара"},    {25, "ждёт 25 товаров"},   {101, "ждёт 101 товар"},
            {111, "ждёт 111 товаров"}, {112, "ждёт 112 товаров"}, {1004, "ждёт 1004 товара"},
        };
        for (const auto& Case : Cases)
            QCOMPARE(WaitingArticlesText(Case.Count), QString::fromUtf8(Case.Text));
    }

    void TheResultSaysHowTheLastFileEndedOrWhatIsOwed()
    {
        using enum TDeliveryResult;
        const char* const NoConnection = "scale did not accept the connection";
        const struct
        {
            TShown Shown;
            const char* Text;
        } Cases[] = {
            {{.Result = drSent, .Articles = 1200}, "отправлено, 1200 PLU"},
            {{.Result = drSent}, "отправлено"},
            {{.Result = drNotSent, .Articles = 27},
             "не отправлено: нет протокола для этой марки весов"},
            {{.Result = drFailed, .Articles = 5, .Error = NoConnection}, "весы не отвечают"},
            {{.Result = drFailed, .Articles = 5}, "ошибка"},
            // Only what changed went out: the count of changes in its Russian form, of all.
            {{.Result = drSent, .Articles = 5000, .ChangesOnly = true, .Changed = 37},
             "отправлено 37 изменений из 5000"},
            {{.Result = drSent, .Articles = 5000, .ChangesOnly = true, .Changed = 1},
             "отправлено 1 изменение из 5000"},
            {{.Result = drSent, .Articles = 12, .ChangesOnly = true, .Changed = 3},
             "отправлено 3 изменения из 12"},
            {{.Result = drSent, .Articles = 500, .ChangesOnly = true, .Changed = 11},
             "отправлено 11 изменений из 500"},
            {{.Result = drSent, .Articles = 5000, .ChangesOnly = true}, "без изменений"},
            // Owed articles replace the outcome, with the failure that keeps them waiting.
            {{.Result = drFailed,
              .Articles = 5,
              .Error = NoConnection,
              .Pending = 120,
              .Failure = NoConnection},
             "ждёт 120 товаров (весы не отвечают)"},
            // The record's error belongs to the last file; the courier's last attempt went well.
            {{.Result = drFailed, .Articles = 5, .Error = NoConnection, .Pending = 3},
             "ждёт 3 товара"},
            // A later success does not explain what is still owed.
            {{.Result = drSent, .Articles = 5, .Pending = 6}, "ждёт 6 товаров"},
            {{.Result = drSent, .Articles = 5000, .SetAside = {17}}, "весы не принимают PLU 17"},
            {{.Result = drFailed,
              .Error = NoConnection,
              .Pending = 2,
              .Failure = "timeout",
              .SetAside = {17, 1042}},
             "ждёт 2 товара (timeout); весы не принимают PLU 17, 1042"},
            {{.Result = drSent, .Articles = 5, .StoreError = "No space left on device"},
             "состояние не записано (No space left on device)"},
            {{.Pending = 1, .SetAside = {9}, .StoreError = "No space left on device"},
             "ждёт 1 товар; весы не принимают PLU 9; состояние не записано (No space left on "
             "device)"},
            // A second entry of the same scale points at the row above instead of repeating it.
            {{.Result = drSent,
              .Articles = 5000,
              .Pending = 120,
              .SetAside = {17},
              .Duplicate = true},
             "те же весы, что и выше: доставка одна"},
            {{.Duplicate = true}, "те же весы, что и выше: доставка одна"},
            {{}, ""},
        };
        for (const auto& Case : Cases)
            QCOMPARE(DeliveryResultText(State(Case.Shown)), QString::fromUtf8(Case.Text));
    }

    // The column shows when the scale last got its prices; a failed attempt after that is in the
    // tooltip, never in place of it.
    void TheLastDeliveryIsTheLastGoodOneAndTheAttemptIsAHoverAway()
    {
        TScaleState Sent = State({.Result = TDeliveryResult::drSent, .Articles = 1});
        QCOMPARE(LastDeliveryText(Sent), QStringLiteral("2026-12-11 10:15:02 prices.csv"));
        QCOMPARE(LastDeliveryToolTip(Sent), QStringLiteral("2026-12-11 10:15:02 prices.csv"));
        Sent.Delivery.GoodFile = Sent.Delivery.LastFile = "цены.csv";
        QCOMPARE(LastDeliveryText(Sent), QStringLiteral("2026-12-11 10:15:02 цены.csv"));

        TScaleState FailedLater = State(
            {.Result = TDeliveryResult::drFailed, .Error = "scale did not accept the connection"});
        FailedLater.Delivery.GoodFile = "old.csv";
        FailedLater.Delivery.GoodTime = "2026-12-10 09:00:00";
        QCOMPARE(LastDeliveryText(FailedLater), QStringLiteral("2026-12-10 09:00:00 old.csv"));
        QCOMPARE(LastDeliveryToolTip(FailedLater),
                 QStringLiteral("Последняя удачная: 2026-12-10 09:00:00 old.csv\n"
                                "Последняя попытка: 2026-12-11 10:15:02 prices.csv — весы не "
                                "отвечают"));

        const TScaleState NeverGood = State({.Result = TDeliveryResult::drFailed});
        QCOMPARE(LastDeliveryText(NeverGood), QString());
        QCOMPARE(LastDeliveryToolTip(NeverGood),
                 QStringLiteral("Последняя попытка: 2026-12-11 10:15:02 prices.csv — ошибка\n"
                                "Удачных отправок ещё не было"));
        QCOMPARE(LastDeliveryText(TScaleState{}), QString());
        QCOMPARE(LastDeliveryToolTip(TScaleState{}), QString());
    }

    // The row's image: all well only when nothing is owed, refused or unwritten.
    void TheRowsMarkSaysWhetherTheScaleWaits()
    {
        using enum TDeliveryResult;
        using enum TDeliveryMark;
        const struct
        {
            TShown Shown;
            TDeliveryMark Mark;
        } Cases[] = {
            {{}, dmNone},
            {{.Result = drSent}, dmGood},
            {{.Result = drSent, .Pending = 2}, dmWaiting},
            {{.Result = drFailed, .Pending = 2, .Failure = "timeout"}, dmWaiting},
            {{.Result = drFailed}, dmFailed},
            {{.Result = drNotSent}, dmFailed},
            {{.Result = drSent, .SetAside = {17}}, dmFailed},
            {{.Result = drSent, .Pending = 1, .SetAside = {17}}, dmFailed},
            {{.Result = drSent, .StoreError = "No space left on device"}, dmFailed},
            {{.Result = drSent, .Pending = 3, .Duplicate = true}, dmNone},
        };
        for (const auto& Case : Cases)
            QCOMPARE(DeliveryMark(State(Case.Shown)), Case.Mark);
        QVERIFY(DeliveryMarkIcon(dmNone).isNull());
        for (const TDeliveryMark Mark : {dmGood, dmWaiting, dmFailed})
            QVERIFY(!DeliveryMarkIcon(Mark).isNull());
    }

    void TheFileBeingSentFitsOneLine()
    {
        TSendProgress Progress;
        QCOMPARE(SendSummaryText(Progress), QString());
        Progress.FileName = "prices.csv";
        Progress.Scales = {Part("127.0.0.1", 2001, "Весы 1", 700, 2000),
                           Part("127.0.0.2", 2002, "Весы 2", 500, 2000),
                           Part("127.0.0.3", 2003, "Весы 3", 0, 1000)};
        QCOMPARE(SendSummaryText(Progress),
                 QStringLiteral("Отправка prices.csv: 3 весов, 1200/5000"));
        QCOMPARE(ScaleSendText(Progress.Scales[0]), QStringLiteral("отправка 700/2000"));
        QCOMPARE(ScaleSendText(Part("127.0.0.4", 2004, "Весы 4", 0, 0)),
                 QStringLiteral("отправка"));
    }

    void AScalesPartIsFoundByHostAndThePortInUse()
    {
        TSendProgress Progress;
        Progress.FileName = "prices.csv";
        Progress.Scales = {Part("127.0.0.15", 2015, "Весы", 3, 9),
                           Part("127.0.0.16", 2100, "", 1, 9)};
        TScaleConfig Default;
        Default.Kind = TScaleKind::skDigi;
        Default.Host = "127.0.0.15";
        Default.Port = 0; // worked out: 2015
        QCOMPARE(FindScaleProgress(Progress, Default), &Progress.Scales[0]);
        TScaleConfig Other = Default;
        Other.Host = "127.0.0.16";
        QVERIFY(FindScaleProgress(Progress, Other) == nullptr); // 2016 is not 2100
        Other.Port = 2100;
        QCOMPARE(FindScaleProgress(Progress, Other), &Progress.Scales[1]);
    }

    void TheResultColumnShowsTheFileOnItsWayExceptOnASecondEntry()
    {
        TSendProgress Progress;
        Progress.FileName = "prices.csv";
        Progress.Scales = {Part("127.0.0.15", 2015, "Весы", 300, 4821)};
        TScaleConfig Scale;
        Scale.Kind = TScaleKind::skDigi;
        Scale.Host = "127.0.0.15";
        Scale.Port = 0;
        TScaleConfig Elsewhere = Scale;
        Elsewhere.Host = "127.0.0.16";
        const TScaleState Owed = State({.Result = TDeliveryResult::drSent, .Pending = 4});
        const TScaleState Second = State({.Result = TDeliveryResult::drSent, .Duplicate = true});
        const struct
        {
            const TScaleState& State;
            const TScaleConfig& Scale;
            bool Sending;
            const char* Text;
        } Cases[] = {
            {Owed, Scale, true, "отправка 300/4821"},
            {Owed, Scale, false, "ждёт 4 товара"},
            {Owed, Elsewhere, true, "ждёт 4 товара"},
            // Its file goes to the scale through the entry above; one count is enough.
            {Second, Scale, true, "те же весы, что и выше: доставка одна"},
        };
        for (const auto& Case : Cases)
            QCOMPARE(
                ScaleResultText(Case.State, Case.Sending ? Progress : TSendProgress{}, Case.Scale),
                QString::fromUtf8(Case.Text));
    }
};

QTEST_MAIN(TDeliveryTextTest)
#include "DeliveryTextTest.moc"
