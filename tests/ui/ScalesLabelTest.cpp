// The scales window's label commands: the designer opened for a selected DIGI scale only, and the
// label files of a picked folder sent to every ticked scale (simulated on loopback) with one
// summary in the status line.

#include "LabelDesigner.h"

#include "core/Settings/Settings.h"
#include "platform/Environment.h"
#include "tool/ScaleSim.h"
#include "ui/Common/FolderPicker.h"
#include "ui/ScalesForm/ScalesForm.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <fstream>

using namespace Plumeria;
using namespace Plumeria::Test;

namespace {

struct TScalesWindow
{
    TUiSandbox Box;
    TLoaderSettings Settings;
    TfrmScales Form;

    explicit TScalesWindow(std::vector<TScaleConfig> Scales)
    {
        Settings.Scales = std::move(Scales);
        Form.Open(&Settings, {});
    }
    QString Status() const { return Child<QLabel>(Form, "lblStatus")->text(); }
    void Click(const char* Button) { Child<QPushButton>(Form, Button)->click(); }
    void Select(const char* Name)
    {
        auto* List = Child<QTreeWidget>(Form, "lvScales");
        const auto Items =
            List->findItems(QString::fromUtf8(Name), Qt::MatchExactly | Qt::MatchRecursive, 0);
        QCOMPARE(Items.size(), 1);
        List->setCurrentItem(Items.front());
    }
    // A label folder: a new f34.dat of two formats and an f38.dat of one text record.
    std::filesystem::path LabelFolder()
    {
        const auto Folder = MakeLabelFolder(Box, "Этикетка");
        std::ofstream(Folder / "f38.dat") << "00000001000AAABBCCDD";
        return Folder;
    }
};

QString FolderText(const std::filesystem::path& Folder)
{
    return QString::fromStdString(PathToUtf8(Folder));
}

TScaleConfig Unticked(TScaleConfig Scale)
{
    Scale.Enabled = false;
    return Scale;
}

const QString Sent = QStringLiteral("Этикетка отправлена: 2 записи форматов, 1 текст");

} // namespace

class TScalesLabelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { TakeShownFolderPickers(); }

    void TheDesignerNeedsASelectedDigiScale()
    {
        TScalesWindow Empty({});
        Empty.Click("btnDesign");
        QCOMPARE(Empty.Status(), QStringLiteral("Выберите весы"));

        TScalesWindow W({MakeScale("Касса", "127.0.0.1", 1, TScaleKind::skCas, "", "*"),
                         MakeScale("Мясо", "127.0.0.1", 2, TScaleKind::skDigi, "", "*")});
        W.Select("Касса");
        W.Click("btnDesign");
        QCOMPARE(W.Status(), QStringLiteral("Дизайнер этикеток для этого типа ещё не готов CAS"));

        W.Select("Мясо");
        QCOMPARE(Child<QPushButton>(W.Form, "btnDesign")->text(), QStringLiteral("Макет DIGI"));
        bool Opened = false;
        WhenModal(QStringLiteral("frmLabel"), [&Opened](QWidget& Designer) {
            Opened = Designer.isModal();
            Child<QPushButton>(Designer, "btnUpload")->click();
            Opened = Opened && Child<QLabel>(Designer, "lblStatus")->text() ==
                                   QStringLiteral("Откройте или создайте этикетку");
            Designer.close();
        });
        W.Click("btnDesign");
        QVERIFY(Opened);
    }

    void NothingTickedAsksForNoFolder()
    {
        TScalesWindow None({});
        None.Click("btnLabel");
        QCOMPARE(None.Status(), QStringLiteral("Отметьте весы"));
        TScalesWindow W({Unticked(MakeScale("Мясо", "127.0.0.1", 2, TScaleKind::skDigi, "", "*"))});
        W.Click("btnLabel");
        QCOMPARE(W.Status(), QStringLiteral("Отметьте весы"));
        QVERIFY(TakeShownFolderPickers().empty());
    }

    void CancellingThePickerSendsNothing()
    {
        Tool::TScaleSim Sim;
        std::string Error;
        QVERIFY(Sim.Start({}, Error));
        TScalesWindow W({MakeScale("Мясо", "127.0.0.1", Sim.Port(), TScaleKind::skDigi, "", "*")});
        W.Click("btnDesign"); // a status to keep
        const QString Before = W.Status();
        PresetFolderAnswer(std::nullopt);
        W.Click("btnLabel");
        const auto Asked = TakeShownFolderPickers();
        QCOMPARE(Asked.size(), 1u);
        QCOMPARE(Asked[0].Title, QStringLiteral("Этикетка"));
        QVERIFY(!Asked[0].AllowCreate);
        QCOMPARE(W.Status(), Before);
        QCOMPARE(Sim.FrameCount(), 0);
    }

    void EveryTickedScaleGetsItsPartOfTheSummary()
    {
        Tool::TScaleSim Sim;
        Tool::TScaleSim Spare;
        std::string Error;
        QVERIFY(Sim.Start({}, Error));
        QVERIFY(Spare.Start({}, Error));
        TScalesWindow W({
            MakeScale("Касса", "10.0.0.7", 1, TScaleKind::skCas, "", "*"),
            MakeScale("", " ", 0, TScaleKind::skDigi, "", "*"),
            MakeScale("Рыба", "", 0, TScaleKind::skDigi, "", "*"),
            Unticked(MakeScale("Сыры", "127.0.0.1", Spare.Port(), TScaleKind::skDigi, "", "*")),
            MakeScale("Мясо", "127.0.0.1", Sim.Port(), TScaleKind::skDigi, "", "*"),
        });
        PresetFolderAnswer(FolderText(W.LabelFolder()));
        W.Click("btnLabel");
        QCOMPARE(W.Status(), QStringLiteral("Касса  10.0.0.7: Этикетка только для DIGI   "
                                            "Укажите адрес   Рыба: Укажите адрес   "
                                            "Мясо  127.0.0.1: ") +
                                 Sent);
        QCOMPARE(Sim.FrameCount(), 3);
        QCOMPARE(Spare.FrameCount(), 0);
    }

    void AFailedScaleDoesNotStopTheOthers()
    {
        Tool::TScaleSim Sim;
        std::string Error;
        QVERIFY(Sim.Start({}, Error));
        TScalesWindow W({MakeScale("Мясо", "127.0.0.1", Sim.Port(), TScaleKind::skDigi, "", "*"),
                         MakeScale("Рыба", "fish.local", 0, TScaleKind::skDigi, "", "*"),
                         MakeScale("Сыры", "127.0.0.1", Sim.Port(), TScaleKind::skDigi, "", "*")});
        PresetFolderAnswer(FolderText(W.LabelFolder()));
        W.Click("btnLabel");
        QCOMPARE(W.Status(), QStringLiteral("Мясо  127.0.0.1: ") + Sent +
                                 QStringLiteral("   Рыба  fish.local: Этикетка не отправлена: порт "
                                                "весов DIGI: 2000 + последнее число адреса   "
                                                "Сыры  127.0.0.1: ") +
                                 Sent);
        QCOMPARE(Sim.FrameCount(), 6);
    }

    // A folder without f38.dat (a new layout) sends its formats alone to every scale; one
    // without f34.dat is named before any scale is contacted.
    void TheFormatsGoWithoutTextsButNothingGoesWithoutFormats()
    {
        Tool::TScaleSim Sim;
        std::string Error;
        QVERIFY(Sim.Start({}, Error));
        TScalesWindow W({MakeScale("Мясо", "127.0.0.1", Sim.Port(), TScaleKind::skDigi, "", "*"),
                         MakeScale("Рыба", "127.0.0.1", Sim.Port(), TScaleKind::skDigi, "", "*")});
        const auto Folder = MakeLabelFolder(W.Box, "Этикетка");
        PresetFolderAnswer(FolderText(Folder));
        W.Click("btnLabel");
        const QString Alone =
            QStringLiteral("Этикетка отправлена: 2 записи форматов, без текстов (нет f38.dat)");
        QCOMPARE(W.Status(), QStringLiteral("Мясо  127.0.0.1: ") + Alone +
                                 QStringLiteral("   Рыба  127.0.0.1: ") + Alone);
        QCOMPARE(Sim.FrameCount(), 4);
        for (const auto& Frame : Sim.Frames())
            QCOMPARE(Frame.Bytes.at(1), std::uint8_t{0x34});

        const auto Texts = W.Box.Folder("Только тексты");
        std::ofstream(Texts / "f38.dat") << "00000001000AAABBCCDD";
        PresetFolderAnswer(FolderText(Texts));
        W.Click("btnLabel");
        QCOMPARE(W.Status(), QStringLiteral("Нет файла f34.dat в папке ") +
                                 QDir::toNativeSeparators(FolderText(Texts)) +
                                 QStringLiteral(": этикетка не отправлена"));
        QCOMPARE(Sim.FrameCount(), 4);
    }

    // What a scale or a label file did wrong, in the user's words (the journal keeps English);
    // records the scale took before it are said to be there.
    void AFailureIsSaidInRussian_data()
    {
        QTest::addColumn<int>("Answer"); // 0 acknowledge, 1 no answer, 2 close, 3 0x15
        QTest::addColumn<int>("AtFrame");
        QTest::addColumn<QString>("Formats"); // f34.dat; empty: a new layout of two formats
        QTest::addColumn<QString>("Texts");   // f38.dat
        QTest::addColumn<bool>("Listening");
        QTest::addColumn<QString>("Said");
        const QString Text = QStringLiteral("00000001000AAABBCCDD 00000002000A11223344");
        QTest::newRow("no answer to the first format")
            << 1 << 1 << QString() << Text << true
            << QStringLiteral("Этикетка не отправлена: весы не подтвердили запись 1 из f34.dat");
        QTest::newRow("connection closed at the second format")
            << 2 << 2 << QString() << Text << true
            << QStringLiteral("Этикетка отправлена не полностью: весы не подтвердили запись 2 "
                              "из f34.dat");
        QTest::newRow("second text refused")
            << 3 << 4 << QString() << Text << true
            << QStringLiteral("Этикетка отправлена не полностью: весы не подтвердили запись 2 "
                              "из f38.dat");
        QTest::newRow("nobody listens")
            << 0 << 0 << QString() << Text << false
            << QStringLiteral("Этикетка не отправлена: весы не отвечают");
        QTest::newRow("texts cut short")
            << 0 << 0 << QString() << QStringLiteral("00000001000AAABBCCDD 0000") << true
            << QStringLiteral("Этикетка отправлена не полностью: f38.dat: последняя запись "
                              "обрезана");
        QTest::newRow("texts without records")
            << 0 << 0 << QString() << QStringLiteral(" \r\n") << true
            << QStringLiteral("Этикетка отправлена не полностью: f38.dat: в файле нет записей");
        QTest::newRow("formats not hex")
            << 0 << 0 << QStringLiteral("00 0G") << Text << true
            << QStringLiteral("Этикетка не отправлена: f34.dat: не только шестнадцатеричные "
                              "цифры");
        QTest::newRow("format length wrong")
            << 0 << 0 << QStringLiteral("000000010005") << Text << true
            << QStringLiteral("Этикетка не отправлена: f34.dat: длина записи не сходится с "
                              "файлом");
    }
    void AFailureIsSaidInRussian()
    {
        QFETCH(int, Answer);
        QFETCH(int, AtFrame);
        QFETCH(QString, Formats);
        QFETCH(QString, Texts);
        QFETCH(bool, Listening);
        QFETCH(QString, Said);
        Tool::TScaleSimOptions Options;
        Options.Answer = [Answer, AtFrame](const Tool::TSimFrame& Frame) {
            Tool::TSimAnswer Reply;
            if (Frame.Number != AtFrame || Answer == 0)
                return Reply;
            if (Answer == 1)
                Reply.Action = Tool::TSimAnswer::TAction::saSilent;
            else if (Answer == 2)
                Reply.Action = Tool::TSimAnswer::TAction::saClose;
            else
                Reply.Bytes = {0x15};
            return Reply;
        };
        Tool::TScaleSim Sim;
        std::string Error;
        QVERIFY(Sim.Start(std::move(Options), Error));
        const int Port = Sim.Port();
        if (!Listening)
            Sim.Stop();
        TScalesWindow W({MakeScale("Мясо", "127.0.0.1", Port, TScaleKind::skDigi, "", "*")});
        W.Settings.ConnectTimeoutMs = 200;
        const auto Folder = MakeLabelFolder(W.Box, "Этикетка");
        if (!Formats.isEmpty())
            std::ofstream(Folder / "f34.dat") << Formats.toStdString();
        std::ofstream(Folder / "f38.dat") << Texts.toStdString();
        PresetFolderAnswer(FolderText(Folder));
        W.Click("btnLabel");
        QCOMPARE(W.Status(), QStringLiteral("Мясо  127.0.0.1: ") + Said);
        // The journal keeps the upload's own words.
        QVERIFY(JournalText().find("ERROR | label ip=127.0.0.1") != std::string::npos);
    }

    void AnUnreadableLabelFileEndsInTheStatusLineAndTheJournal()
    {
        Tool::TScaleSim Sim;
        std::string Error;
        QVERIFY(Sim.Start({}, Error));
        TScalesWindow W({MakeScale("Мясо", "127.0.0.1", Sim.Port(), TScaleKind::skDigi, "", "*"),
                         MakeScale("Рыба", "127.0.0.1", Sim.Port(), TScaleKind::skDigi, "", "*")});
        const auto Folder = MakeLabelFolder(W.Box, "Этикетка");
        std::filesystem::create_directory(Folder / "f38.dat"); // there, but no file to read
        PresetFolderAnswer(FolderText(Folder));
        W.Click("btnLabel");
        QCOMPARE(W.Status(), QStringLiteral("Мясо  127.0.0.1: Файл этикетки не читается"));
        QVERIFY(JournalText().find("ERROR | label ip=127.0.0.1 cannot read label file") !=
                std::string::npos);
        QVERIFY(W.Form.isEnabled());
    }
};

QTEST_MAIN(TScalesLabelTest)
#include "ScalesLabelTest.moc"
