// The scales window driven through its controls, offscreen: the grouped list with its grid lines
// and nameless scales shown by their host, the on-line probe against a simulated scale on
// loopback (its port derived from the host), a removal asked about first and one in the middle
// of a probe, a probe given up when the window closes, a configured adapter that is gone, the
// check boxes, the add menu and the status texts; each scale's delivery in two columns with a
// second entry of a scale marked, and the commands that send the selected scale what it is owed
// or everything it should hold, by button and by the list's menu, through the main window's
// delivery engine to a simulated scale.

#include "UiSandbox.h"

#include "core/DigiSearch/TcpTransport.h"
#include "core/Journal/Journal.h"
#include "support/ScaleNet.h"
#include "ui/Common/MessageBox.h"
#include "ui/DigiForm/DigiForm.h"
#include "ui/Icons/Icons.h"
#include "ui/Main/MainWindow.h"
#include "ui/ScalesForm/ScalesForm.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <ctime>
#include <map>
#include <memory>
#include <span>
#include <utility>
#include <vector>

using namespace Plumeria;
using namespace Plumeria::Test;

namespace {

// A DIGI scale at its default port (port 0 in the settings) on a loopback network of the test's
// own, so that nothing else on the machine answers in its place or holds its port: with `Sim` the
// simulator listens there, without it nobody does. Host empty when no such address was found.
TDigiHit DefaultPortScale(Tool::TScaleSim* Sim)
{
    const TLoopbackNetwork Net = QuietLoopbackNetwork();
    std::vector<int> Quiet;
    for (int N = 15; N < 250 && Quiet.size() < 8; ++N)
        if (std::find(Net.Listening.begin(), Net.Listening.end(), N) == Net.Listening.end())
            Quiet.push_back(N);
    if (Sim) {
        const std::vector<TDigiHit> Started =
            StartSimsOnDefaultPorts(std::span<Tool::TScaleSim>(Sim, 1), Quiet, Net.Prefix);
        return Started.empty() ? TDigiHit{} : Started[0];
    }
    return {Net.Prefix + std::to_string(Quiet.front()), 2000 + Quiet.front()};
}

// A scales window opened (without its modal loop) on `Settings`, counting the change events.
struct TScalesDriver
{
    explicit TScalesDriver(TLoaderSettings& Settings)
    {
        Window.Open(&Settings, [this] { ++Changes; });
        Window.show();
    }

    template <typename T> T* Get(const char* Name)
    {
        return Window.findChild<T*>(QString::fromLatin1(Name));
    }
    QTreeWidget* List() { return Get<QTreeWidget>("lvScales"); }
    QString Status() { return Get<QLabel>("lblStatus")->text(); }
    void Click(const char* Name) { Get<QPushButton>(Name)->click(); }
    /// The item of row `Row` (scales are listed under their make's group row).
    QTreeWidgetItem* Item(int Row)
    {
        for (int G = 0; G < List()->topLevelItemCount(); ++G) {
            QTreeWidgetItem* Group = List()->topLevelItem(G);
            for (int I = 0; I < Group->childCount(); ++I)
                if (Group->child(I)->data(0, Qt::UserRole).toInt() == Row)
                    return Group->child(I);
        }
        return nullptr;
    }
    QString State(int Row) { return Item(Row) ? Item(Row)->text(3) : QString(); }
    QMenu* AddMenu() { return Get<QMenu>("FAddMenu"); }

    int Changes = 0;
    TfrmScales Window;
};

TScaleConfig Digi(const char* Host, int Port)
{
    return MakeScale("", Host, Port, TScaleKind::skDigi, "SM-100", "*");
}

} // namespace

class TScalesFormTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { FBox = std::make_unique<TUiSandbox>(); }
    void cleanup() { FBox.reset(); }

    void AnEmptyListAsksForASelection()
    {
        TLoaderSettings Settings;
        TScalesDriver D(Settings);
        QCOMPARE(D.Window.windowTitle(), QStringLiteral("Весы"));
        QCOMPARE(D.List()->topLevelItemCount(), 0);
        QCOMPARE(D.Get<QPushButton>("btnDesign")->text(), QStringLiteral("Макет"));
        for (const char* Button : {"btnRemove", "btnEdit"}) {
            D.Get<QLabel>("lblStatus")->clear();
            D.Click(Button);
            QCOMPARE(D.Status(), QStringLiteral("Выберите весы"));
        }
        QCOMPARE(D.Changes, 0);
        QCOMPARE(CountJournal("INFO", "digi tcp"), 0); // no probe without scales
        QCOMPARE(D.Get<QPushButton>("btnLabel")->text(), QStringLiteral("Этикетка"));
        D.Click("btnHelp");
        QCOMPARE(FBox->Opened.size(), std::size_t{1});
        QVERIFY(FBox->Opened[0].toString().endsWith(QStringLiteral("/help/scales.html")));
        QCOMPARE(D.Get<QPushButton>("btnHelp")->toolTip(), QStringLiteral("Весы"));
    }

    void NothingIsClippedOrOverlapping()
    {
        TLoaderSettings Settings;
        Settings.Scales = {MakeScale("Овощи", "", 0, TScaleKind::skMettlerToledo, "", "*")};
        TScalesDriver D(Settings);
        D.List()->setCurrentItem(D.Item(0)); // the longest layout caption: "Макет Mettler-Toledo"
        QCOMPARE(D.Get<QPushButton>("btnDesign")->text(), QStringLiteral("Макет Mettler-Toledo"));
        QCOMPARE(D.Window.size(), QSize(920, 460));
        const QString Fault = LayoutFault(D.Window);
        QVERIFY2(Fault.isEmpty(), qPrintable(Fault));
    }

    void ScalesAreGroupedByMakeInEnumerationOrder()
    {
        TLoaderSettings Settings;
        Settings.ConnectTimeoutMs = 100;
        Settings.Scales = {MakeScale("Касса", "", 5000, TScaleKind::skMer, "", "*.txt"),
                           MakeScale("Мясо", "", 0, TScaleKind::skDigi, "", "meat*.csv"),
                           MakeScale("Сыр", "", 0, TScaleKind::skCas, "", "*")};
        TScalesDriver D(Settings);
        QCOMPARE(D.List()->topLevelItemCount(), 3);
        QCOMPARE(D.List()->topLevelItem(0)->text(0), QStringLiteral("DIGI"));
        QCOMPARE(D.List()->topLevelItem(1)->text(0), QStringLiteral("CAS"));
        QCOMPARE(D.List()->topLevelItem(2)->text(0), QStringLiteral("M-ER"));
        QCOMPARE(D.Item(1)->text(0), QStringLiteral("Мясо"));
        QCOMPARE(D.Item(1)->text(2), QStringLiteral(":0"));
        QCOMPARE(D.Item(1)->text(4), QStringLiteral("meat*.csv"));
        // No host: off line without any attempt.
        QTRY_COMPARE(D.State(0), QStringLiteral("Не в сети"));
        QTRY_COMPARE(D.State(2), QStringLiteral("Не в сети"));
        QCOMPARE(CountJournal("INFO", "digi tcp"), 0);

        D.List()->setCurrentItem(D.Item(2));
        QCOMPARE(D.Get<QPushButton>("btnDesign")->text(), QStringLiteral("Макет CAS"));
        D.Click("btnEdit");
        QCOMPARE(D.Status(), QStringLiteral("Форма для этого типа ещё не готова"));
        D.AddMenu()->actions()[1]->trigger();
        QCOMPARE(D.Status(), QStringLiteral("Форма для этого типа ещё не готова CAS"));
        QCOMPARE(D.AddMenu()->actions().size(), 6);
        QCOMPARE(D.AddMenu()->actions()[4]->text(), QStringLiteral("Mettler-Toledo"));
        QCOMPARE(D.Changes, 0);
    }

    void APortOfZeroIsProbedOnTheDefaultPort_data()
    {
        QTest::addColumn<bool>("Listening");
        QTest::addColumn<int>("Owed");
        QTest::addColumn<QString>("State");
        QTest::addColumn<int>("Image");
        QTest::newRow("simulator listens")
            << true << 0 << QStringLiteral("В сети") << int(siCheckMark);
        // On line but owed articles: not all well, it waits for them.
        QTest::newRow("listens, owed articles")
            << true << 3 << QStringLiteral("В сети, ждёт") << int(siRefresh);
        QTest::newRow("nobody listens")
            << false << 0 << QStringLiteral("Не в сети") << int(siCross);
        QTest::newRow("nobody listens, owed articles")
            << false << 3 << QStringLiteral("Не в сети") << int(siCross);
    }
    void APortOfZeroIsProbedOnTheDefaultPort()
    {
        QFETCH(bool, Listening);
        QFETCH(int, Owed);
        QFETCH(QString, State);
        QFETCH(int, Image);
        Tool::TScaleSim Sim;
        const TDigiHit Scale = DefaultPortScale(Listening ? &Sim : nullptr);
        QVERIFY(!Scale.Host.empty());
        TLoaderSettings Settings;
        Settings.Scales = {Digi(Scale.Host.c_str(), 0)};
        TScalesDriver D(Settings);
        TScalesDelivery Delivery;
        Delivery.States = [Owed](const std::vector<TScaleConfig>& Scales) {
            std::vector<TScaleState> States(Scales.size());
            for (TScaleState& One : States)
                One.Courier.Pending = static_cast<std::size_t>(Owed);
            return States;
        };
        D.Window.SetDelivery(Delivery);
        QCOMPARE(D.Item(0)->text(2), QString::fromStdString(Scale.Host + ":0"));
        QTRY_COMPARE(D.State(0), State);
        QCOMPARE(D.Item(0)
                     ->icon(0)
                     .pixmap(QSize(20, 20))
                     .toImage()
                     .convertToFormat(QImage::Format_ARGB32_Premultiplied),
                 SharedImages().Image(Image));
        QCOMPARE(CountJournal("INFO",
                              "digi tcp ip=" + Scale.Host + " port=" + std::to_string(Scale.Port)),
                 1);
    }

    void RemovingARowDuringAProbeStartsExactlyOneNewProbe()
    {
        TUnansweredEndpoint Slow;
        QVERIFY(Slow.Ready());
        Tool::TScaleSim Sim;
        const TDigiHit Scale = DefaultPortScale(&Sim);
        QVERIFY(!Scale.Host.empty());
        const QString Shown = QString::fromStdString(Scale.Host + ":0");

        TLoaderSettings Settings;
        Settings.ConnectTimeoutMs = 1500;
        Settings.Scales = {Digi("127.0.0.1", Slow.Port()), Digi(Scale.Host.c_str(), 0)};
        TScalesDriver D(Settings);
        // Every state the remaining scale goes through from here on.
        QStringList Seen;
        connect(D.List(), &QTreeWidget::itemChanged, this, [&](QTreeWidgetItem* Item) {
            if (Item->text(2) == Shown)
                Seen << Item->text(3);
        });
        D.List()->setCurrentItem(D.Item(0));
        PresetMessageAnswer(QMessageBox::Yes);
        D.Click("btnRemove");
        QCOMPARE(D.Status(), QStringLiteral("Весы удалены"));
        QCOMPARE(D.Changes, 1);
        QCOMPARE(Settings.Scales.size(), std::size_t{1});
        QCOMPARE(D.State(0), QStringLiteral("Проверка"));

        // The old run ends with its slow attempt; its result (row 0, another host, an old
        // generation) is dropped, and one new run probes the remaining scale.
        QTRY_COMPARE_WITH_TIMEOUT(D.State(0), QStringLiteral("В сети"), 10000);
        QTest::qWait(300);
        QCOMPARE(CountJournal("INFO",
                              "digi tcp ip=" + Scale.Host + " port=" + std::to_string(Scale.Port)),
                 1);
        QVERIFY2(!Seen.contains(QStringLiteral("Не в сети")), qPrintable(Seen.join(u',')));
        QCOMPARE(D.State(0), QStringLiteral("В сети"));
    }

    void TickingSavesWithoutProbing()
    {
        TLoaderSettings Settings;
        Settings.ConnectTimeoutMs = 100;
        Settings.Scales = {Digi("127.0.0.15", 0)};
        TScalesDriver D(Settings);
        QTRY_COMPARE(D.State(0), QStringLiteral("Не в сети"));
        const int Attempts = CountJournal("INFO", "digi tcp");
        const std::string Before = JournalText();

        D.Item(0)->setCheckState(0, Qt::Unchecked);
        QCOMPARE(D.Changes, 1);
        QVERIFY(!Settings.Scales[0].Enabled);
        D.Item(0)->setCheckState(0, Qt::Checked);
        QCOMPARE(D.Changes, 2);
        QVERIFY(Settings.Scales[0].Enabled);
        QTest::qWait(200);
        QCOMPARE(CountJournal("INFO", "digi tcp"), Attempts);
        QCOMPARE(JournalText(), Before);
        QCOMPARE(D.State(0), QStringLiteral("Не в сети"));
    }

    void AHostThatDiffersOnlyInCaseAddsNothing()
    {
        TLoaderSettings Settings;
        Settings.ConnectTimeoutMs = 100;
        Settings.Scales = {Digi("Scale.Local", 2100)};
        TScalesDriver D(Settings);
        QVERIFY(DriveModal<TfrmDigi>(
            [&] { D.AddMenu()->actions()[0]->trigger(); },
            [](TfrmDigi& Dialog) {
                auto* Host = Dialog.findChild<QLineEdit*>(QStringLiteral("edtHost"));
                TypeText(Host, QStringLiteral("scale.LOCAL"));
                TypeText(Dialog.findChild<QLineEdit*>(QStringLiteral("edtPort")),
                         QStringLiteral("2100"));
                Dialog.findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
                QCOMPARE(Dialog.findChild<QLabel*>(QStringLiteral("lblStatus"))->text(),
                         QStringLiteral("Весы с адресом scale.LOCAL уже есть в списке"));
                Dialog.findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
            }));
        QCOMPARE(Settings.Scales.size(), std::size_t{1});
        QCOMPARE(D.Changes, 0);
        QCOMPARE(D.Status(), QString());
    }

    void EditingThroughTheDialogReplacesTheRow()
    {
        TLoaderSettings Settings;
        Settings.ConnectTimeoutMs = 100;
        Settings.Scales = {Digi("127.0.0.16", 0)};
        TScalesDriver D(Settings);
        D.List()->setCurrentItem(D.Item(0));
        QVERIFY(DriveModal<TfrmDigi>(
            [&] { D.Click("btnEdit"); },
            [](TfrmDigi& Dialog) {
                auto* Name = Dialog.findChild<QLineEdit*>(QStringLiteral("edtName"));
                TypeText(Name, QStringLiteral("Овощи"));
                Dialog.findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
            }));
        QCOMPARE(D.Status(), QStringLiteral("Весы изменены"));
        QCOMPARE(D.Changes, 1);
        QCOMPARE(Settings.Scales[0].Name, std::string("Овощи"));
        QCOMPARE(Settings.Scales[0].Port, 2016);
        QCOMPARE(D.Item(0)->text(0), QStringLiteral("Овощи"));
        QVERIFY(JournalText().find("| INFO | scale updated") != std::string::npos);
    }

    void TheListHasGridLinesAndNamesANamelessScaleByItsHost()
    {
        TLoaderSettings Settings;
        Settings.Scales = {MakeScale("Мясо", "", 0, TScaleKind::skDigi, "", "*"),
                           MakeScale("  ", " scale.local ", 0, TScaleKind::skDigi, "", "*")};
        TScalesDriver D(Settings);
        QCOMPARE(D.Item(0)->text(0), QStringLiteral("Мясо"));
        QCOMPARE(D.Item(1)->text(0), QStringLiteral("scale.local"));
        QTRY_COMPARE(D.State(1), QStringLiteral("Не в сети"));
        for (int Column = 0; Column < 4; ++Column)
            QVERIFY2(DrawsGridLines(D.List(), D.Item(0), Column),
                     qPrintable(QString::number(Column)));
    }

    void RemovingAScaleAsksFirst()
    {
        TLoaderSettings Settings;
        Settings.ConnectTimeoutMs = 100;
        Settings.Scales = {MakeScale("Мясо", "", 0, TScaleKind::skDigi, "", "*"),
                           MakeScale("", "", 0, TScaleKind::skCas, "", "*")};
        TScalesDriver D(Settings);
        TakeShownMessages();
        D.List()->setCurrentItem(D.Item(0));
        PresetMessageAnswer(QMessageBox::No);
        D.Click("btnRemove");
        std::vector<TShownMessage> Shown = TakeShownMessages();
        QCOMPARE(Shown.size(), std::size_t{1});
        QCOMPARE(Shown[0].Text, QStringLiteral("Удалить весы «Мясо»?"));
        QCOMPARE(Shown[0].Caption, QStringLiteral("Весы"));
        QVERIFY(Shown[0].Icon == TMessageIcon::miQuestion);
        QVERIFY(Shown[0].HadOwner);
        QCOMPARE(Settings.Scales.size(), std::size_t{2});
        QCOMPARE(D.Changes, 0);
        QCOMPARE(D.Status(), QString());

        PresetMessageAnswer(QMessageBox::Yes);
        D.Click("btnRemove");
        QCOMPARE(Settings.Scales.size(), std::size_t{1});
        QCOMPARE(D.Changes, 1);
        QCOMPARE(D.Status(), QStringLiteral("Весы удалены"));

        // A scale with neither name nor host is asked about all the same.
        D.List()->setCurrentItem(D.Item(0));
        PresetMessageAnswer(QMessageBox::No);
        D.Click("btnRemove");
        Shown = TakeShownMessages();
        QCOMPARE(Shown.size(), std::size_t{2});
        QCOMPARE(Shown[1].Text, QStringLiteral("Удалить эти весы?"));
        QCOMPARE(Settings.Scales.size(), std::size_t{1});
    }

    void ClosingGivesUpTheAttemptInProgress()
    {
        TUnansweredEndpoint Slow;
        QVERIFY(Slow.Ready());
        TLoaderSettings Settings;
        Settings.ConnectTimeoutMs = 3000;
        Settings.Scales = {Digi("127.0.0.1", Slow.Port())};
        {
            TScalesDriver D(Settings);
            QTest::qWait(200); // the attempt is under way
            D.Click("btnClose");
            QVERIFY(!D.Window.isVisible());
        }
        // Given up when the window went, not waited out for three seconds.
        QCOMPARE(CountJournal("INFO", "digi tcp ip=127.0.0.1 port=" + std::to_string(Slow.Port()) +
                                          " bind=- result=cancelled"),
                 1);
    }

    void TheDeliveryColumnsShowEachScalesStateAndFollowItsChanges()
    {
        TLoaderSettings Settings;
        Settings.ConnectTimeoutMs = 100;
        Settings.Scales = {MakeScale("Мясо", "", 2001, TScaleKind::skDigi, "", "*"),
                           MakeScale("Сыр", "", 2002, TScaleKind::skCas, "", "*"),
                           MakeScale("Рыба", "", 2003, TScaleKind::skDigi, "", "*")};
        TScalesDriver D(Settings);
        QCOMPARE(D.List()->columnCount(), 7);
        QCOMPARE(D.List()->headerItem()->text(5), QStringLiteral("Последняя отправка"));
        QCOMPARE(D.List()->headerItem()->text(6), QStringLiteral("Результат"));
        // Without a delivery the columns stay empty.
        for (int Row = 0; Row < 3; ++Row) {
            QCOMPARE(D.Item(Row)->text(5), QString());
            QCOMPARE(D.Item(Row)->text(6), QString());
        }

        // States by port: what the delivery knows at the moment it is asked.
        std::map<int, TScaleState> Known;
        const auto Record = [&](int Port, TDeliveryResult Result, const char* Error,
                                std::size_t Pending) {
            TScaleState& State = Known[Port];
            State.Delivery.Port = Port;
            State.Delivery.LastFile = "цены от поставщика.csv";
            State.Delivery.LastTime = "2026-12-11 10:15:02";
            State.Delivery.Articles = 4821;
            State.Delivery.LastResult = Result;
            State.Delivery.LastError = Error;
            // Those that failed last got yesterday's file.
            State.Delivery.GoodFile =
                Result == TDeliveryResult::drSent ? State.Delivery.LastFile : "вчера.csv";
            State.Delivery.GoodTime =
                Result == TDeliveryResult::drSent ? State.Delivery.LastTime : "2026-12-10 18:00:00";
            State.Courier.Pending = Pending;
            State.Courier.LastFailure = Pending > 0 ? Error : "";
        };
        Record(2001, TDeliveryResult::drSent, "", 0);
        Record(2002, TDeliveryResult::drNotSent, "", 0);
        Record(2003, TDeliveryResult::drFailed, "PLU 1042 was not acknowledged", 5);
        int Asked = 0;
        TScalesDelivery Delivery;
        Delivery.States = [&](const std::vector<TScaleConfig>& Scales) {
            ++Asked;
            std::vector<TScaleState> States;
            for (const TScaleConfig& Scale : Scales)
                States.push_back(Known[Scale.Port]);
            return States;
        };
        D.Window.SetDelivery(Delivery);
        const struct
        {
            int Row;
            const char* Last;
            const char* Result;
        } Shown[] = {
            {0, "2026-12-11 10:15:02 цены от поставщика.csv", "отправлено, 4821 PLU"},
            {1, "2026-12-10 18:00:00 вчера.csv",
             "не отправлено: нет протокола для этой марки весов"},
            {2, "2026-12-10 18:00:00 вчера.csv", "ждёт 5 товаров (весы не подтвердили PLU 1042)"}};
        D.Window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&D.Window));
        const QHeaderView* Header = D.List()->header();
        for (const auto& Case : Shown) {
            QCOMPARE(D.Item(Case.Row)->text(5), QString::fromUtf8(Case.Last));
            QCOMPARE(D.Item(Case.Row)->text(6), QString::fromUtf8(Case.Result));
            QCOMPARE(D.Item(Case.Row)->toolTip(6), QString::fromUtf8(Case.Result));
            // The state and the delivery are in sight in the window as it opens, without
            // scrolling sideways, and the last delivery is not cut short.
            for (const int Column : {3, 5, 6}) {
                const int Left = Header->sectionViewportPosition(Column);
                QVERIFY2(Left >= 0 &&
                             Left + Header->sectionSize(Column) <= D.List()->viewport()->width(),
                         qPrintable(QString::number(Column)));
            }
            QVERIFY2(D.List()->fontMetrics().horizontalAdvance(D.Item(Case.Row)->text(5)) <
                         D.List()->columnWidth(5),
                     qPrintable(D.Item(Case.Row)->text(5)));
        }
        QVERIFY(D.Item(2)->toolTip(5).contains(QStringLiteral(
            "Последняя попытка: 2026-12-11 10:15:02 цены от поставщика.csv — весы не "
            "подтвердили PLU 1042")));

        // The owed articles went out: the window reads the states again when told.
        Record(2003, TDeliveryResult::drSent, "", 0);
        QCOMPARE(D.Item(2)->text(6),
                 QStringLiteral("ждёт 5 товаров (весы не подтвердили PLU 1042)"));
        const int Before = Asked;
        D.Window.DeliveryChanged();
        QCOMPARE(Asked, Before + 1);
        QCOMPARE(D.Item(2)->text(6), QStringLiteral("отправлено, 4821 PLU"));
        // A file on its way shows its count on its scales' rows, until it is through.
        TSendProgress Sending;
        Sending.FileName = "prices.csv";
        Sending.Scales.emplace_back();
        Sending.Scales[0].Host = "";
        Sending.Scales[0].Port = 2002;
        Sending.Scales[0].Sent = 300;
        Sending.Scales[0].Total = 4821;
        D.Window.ProgressChanged(Sending);
        QCOMPARE(D.Item(1)->text(6), QStringLiteral("отправка 300/4821"));
        QCOMPARE(D.Item(0)->text(6), QStringLiteral("отправлено, 4821 PLU"));
        D.Window.ProgressChanged({});
        QCOMPARE(D.Item(1)->text(6),
                 QStringLiteral("не отправлено: нет протокола для этой марки весов"));
        // A rebuilt list keeps them.
        D.Item(0)->setCheckState(0, Qt::Unchecked);
        D.List()->setCurrentItem(D.Item(1));
        PresetMessageAnswer(QMessageBox::Yes);
        D.Click("btnRemove");
        QCOMPARE(D.Item(1)->text(0), QStringLiteral("Рыба"));
        QCOMPARE(D.Item(1)->text(6), QStringLiteral("отправлено, 4821 PLU"));
    }

    void BothSendCommandsAskForTheSelectedScaleOnItsPortInUse()
    {
        TLoaderSettings Settings;
        Settings.ConnectTimeoutMs = 100;
        Settings.Scales = {Digi("127.0.0.15", 0), Digi("127.0.0.16", 2100)};
        TScalesDriver D(Settings);
        auto* Resend = D.Get<QPushButton>("btnResend");
        auto* SendAll = D.Get<QPushButton>("btnSendAll");
        QCOMPARE(Resend->text(), QStringLiteral("Отправить снова"));
        QCOMPARE(SendAll->text(), QStringLiteral("Отправить всё"));
        auto* Menu = D.Get<QMenu>("FListMenu");
        QCOMPARE(Menu->actions().size(), 2);
        QAction* ResendEntry = Menu->actions()[0];
        QAction* SendAllEntry = Menu->actions()[1];
        QCOMPARE(ResendEntry->text(), QStringLiteral("Отправить снова"));
        QCOMPARE(SendAllEntry->text(), QStringLiteral("Отправить всё"));
        // Nothing selected: neither command is offered.
        for (QPushButton* Button : {Resend, SendAll})
            QVERIFY(!Button->isEnabled());
        for (QAction* Entry : {ResendEntry, SendAllEntry})
            QVERIFY(!Entry->isEnabled());
        // Without a delivery to ask, the commands do nothing.
        D.List()->setCurrentItem(D.Item(0));
        Resend->click();
        SendAll->click();
        QCOMPARE(D.Status(), QString());

        std::vector<std::pair<std::string, int>> Resent;
        std::vector<std::pair<std::string, int>> SentAll;
        TScalesDelivery Delivery;
        Delivery.States = [](const std::vector<TScaleConfig>& Scales) {
            std::vector<TScaleState> States(Scales.size());
            for (std::size_t I = 0; I < Scales.size(); ++I)
                States[I].Courier.Pending = Scales[I].Port == 0 ? 2 : 0;
            return States;
        };
        Delivery.ResendNow = [&](const std::string& Host, int Port) {
            Resent.emplace_back(Host, Port);
        };
        Delivery.SendAllNow = [&](const std::string& Host, int Port) {
            SentAll.emplace_back(Host, Port);
        };
        D.Window.SetDelivery(Delivery);
        D.List()->clearSelection();
        QVERIFY(!Resend->isEnabled());
        QVERIFY(!SendAll->isEnabled());

        const struct
        {
            int Row;
            bool All;
            bool FromMenu;
            const char* Host;
            int Port;
            const char* Status;
        } Cases[] = {
            {0, false, false, "127.0.0.15", 2015, "Отправляется снова: 127.0.0.15, ждёт 2 товара"},
            {1, false, true, "127.0.0.16", 2100, "Весы ничего не ждут: 127.0.0.16"},
            // Everything goes whatever is owed, on the port in use.
            {0, true, false, "127.0.0.15", 2015, "Отправляется всё: 127.0.0.15"},
            {1, true, true, "127.0.0.16", 2100, "Отправляется всё: 127.0.0.16"},
        };
        for (const auto& Case : Cases) {
            D.List()->setCurrentItem(D.Item(Case.Row));
            for (QPushButton* Button : {Resend, SendAll})
                QVERIFY(Button->isEnabled());
            for (QAction* Entry : {ResendEntry, SendAllEntry})
                QVERIFY(Entry->isEnabled());
            if (Case.FromMenu)
                (Case.All ? SendAllEntry : ResendEntry)->trigger();
            else
                (Case.All ? SendAll : Resend)->click();
            // Exactly the command asked for reached the delivery, and only once.
            const auto& Asked = Case.All ? SentAll : Resent;
            QCOMPARE((Case.All ? Resent : SentAll).size(), std::size_t(0));
            QCOMPARE(Asked.size(), std::size_t(1));
            QCOMPARE(QString::fromStdString(Asked[0].first), QString::fromLatin1(Case.Host));
            QCOMPARE(Asked[0].second, Case.Port);
            QCOMPARE(D.Status(), QString::fromUtf8(Case.Status));
            Resent.clear();
            SentAll.clear();
        }
        QCOMPARE(D.Changes, 0);
        QCOMPARE(Settings.Scales[0].Port, 0); // the settings keep what the user stored
    }

    void TheListsMenuOffersBothCommandsForTheRowUnderThePointer()
    {
        TLoaderSettings Settings;
        Settings.ConnectTimeoutMs = 100;
        Settings.Scales = {Digi("127.0.0.15", 0), Digi("127.0.0.16", 2100)};
        TScalesDriver D(Settings);
        auto* Menu = D.Get<QMenu>("FListMenu");
        QVERIFY(!Menu->isVisible());
        const QRect Row = D.List()->visualItemRect(D.Item(1));
        Q_EMIT D.List()->customContextMenuRequested(Row.center());
        QTRY_VERIFY(Menu->isVisible());
        QCOMPARE(D.Window.SelectedIndex(), 1);
        for (QAction* Entry : Menu->actions())
            QVERIFY2(Entry->isEnabled(), qPrintable(Entry->text()));
        Menu->hide();
    }

    void TheMainWindowSendsEverythingToTheScaleAndMarksItsSecondEntry()
    {
        // A scale that already acknowledged all three articles it should hold, kept under the id
        // of its first entry; a second entry reaches the same scale.
        Tool::TScaleSim Sim;
        Tool::TScaleSimOptions Options;
        Options.BindIp = "127.0.0.27";
        Options.Port = 0;
        std::string Error;
        QVERIFY2(Sim.Start(Options, Error), Error.c_str());
        TLoaderSettings Settings;
        Settings.AutoUpdate = false;
        Settings.RunWithWindows = false;
        Settings.Scales = {
            MakeScale("Весы", "127.0.0.27", Sim.Port(), TScaleKind::skDigi, "SM-100", "*"),
            MakeScale("Весы (копия)", "127.0.0.27", Sim.Port(), TScaleKind::skDigi, "", "*")};
        AssignScaleIds(Settings.Scales);
        Settings.Save();
        const std::string Kept = KeepScaleTables(FBox->DataDir(), Settings.Scales[0].Id,
                                                 "prices.csv", 3, 3, std::time(nullptr));
        QVERIFY2(Kept.empty(), Kept.c_str());

        TfrmMain Main(FBox->Options());
        auto* MainList = Main.findChild<QTreeWidget*>(QStringLiteral("lvScales"));
        QCOMPARE(MainList->topLevelItem(1)->text(6),
                 QStringLiteral("те же весы, что и выше: доставка одна"));
        QCOMPARE(MainList->topLevelItem(0)->text(6), QString());
        QVERIFY(DriveModal<TfrmScales>(
            [&] { Main.ShowScalesWindow(); },
            [&](TfrmScales& Window) {
                auto* List = Window.findChild<QTreeWidget*>(QStringLiteral("lvScales"));
                auto* Status = Window.findChild<QLabel*>(QStringLiteral("lblStatus"));
                QTreeWidgetItem* First = List->topLevelItem(0)->child(0);
                QTreeWidgetItem* Second = List->topLevelItem(0)->child(1);
                QCOMPARE(Second->text(6), QStringLiteral("те же весы, что и выше: доставка одна"));
                QCOMPARE(First->text(6), QString());
                // Owed nothing: sending again sends nothing.
                List->setCurrentItem(Second);
                Window.findChild<QPushButton*>(QStringLiteral("btnResend"))->click();
                QCOMPARE(Status->text(),
                         QStringLiteral("Весы ничего не ждут: Весы (копия)  127.0.0.27"));
                QTest::qWait(300);
                QCOMPARE(Sim.FrameCount(), 0);
                // Everything goes to the scale both entries reach, once.
                Window.findChild<QPushButton*>(QStringLiteral("btnSendAll"))->click();
                QCOMPARE(Status->text(),
                         QStringLiteral("Отправляется всё: Весы (копия)  127.0.0.27"));
                QTRY_COMPARE(Sim.FrameCount(), 3);
                QTRY_VERIFY(!Main.Engine()->States(Settings.Scales)[0].Courier.Busy);
                QCOMPARE(Second->text(6), QStringLiteral("те же весы, что и выше: доставка одна"));
                Window.findChild<QPushButton*>(QStringLiteral("btnClose"))->click();
            }));
        QCOMPARE(Sim.FrameCount(), 3);
        QCOMPARE(CountJournal("INFO", "full send to Весы  127.0.0.27 asked by the user"), 1);
    }

    void AConfiguredAdapterThatIsGoneIsNamedInTheJournal()
    {
        // An address of the range kept for tests of network equipment that no adapter here has;
        // the bind fails before anything is sent.
        std::string Gone;
        for (int Last = 77; Last < 90 && Gone.empty(); ++Last)
            if (!IsLocalAddress("198.18.0." + std::to_string(Last)))
                Gone = "198.18.0." + std::to_string(Last);
        QVERIFY(!Gone.empty());
        TLoaderSettings Settings;
        Settings.AdapterIp = Gone;
        Settings.Scales = {Digi("127.0.0.1", 2001)};
        TScalesDriver D(Settings);
        QTRY_COMPARE(D.State(0), QStringLiteral("Не в сети"));
        QCOMPARE(CountJournal("INFO", "bind=" + Gone + " result=bind error " +
                                          std::to_string(AddressNotAvailableError()) +
                                          " (адаптер " + Gone + " не найден)"),
                 1);
    }

private:
    std::unique_ptr<TUiSandbox> FBox;
};

QTEST_MAIN(TScalesFormTest)
#include "ScalesFormTest.moc"
