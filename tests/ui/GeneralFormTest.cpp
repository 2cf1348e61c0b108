// The general settings dialog driven through its controls, offscreen: what it collects from the
// typed values and the changes-only switch, a time-out it refuses, the live journal level taken
// back on every close but "Сохранить", the days of journal kept and the room the journal takes,
// the adapter list with the system's choice and a missing adapter, the folder picker and help
// buttons, and the main window applying what it saved or saying it could not.

#include "UiSandbox.h"

#include "core/Journal/Journal.h"
#include "platform/Environment.h"
#include "support/ScaleNet.h"
#include "ui/Common/FolderPicker.h"
#include "ui/Common/MessageBox.h"
#include "ui/GeneralForm/GeneralForm.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>

using namespace Plumeria;
using namespace Plumeria::Test;

namespace {

std::vector<TNetAdapter> TwoAdapters()
{
    return {{"192.168.1.5", "eth0"}, {"10.0.0.2", "Беспроводная сеть"}};
}

template <typename T> T* Find(const QWidget& Dialog, const char* Name)
{
    return Dialog.findChild<T*>(QString::fromLatin1(Name));
}

// A dialog loaded from `Source` whose "Сохранить" was pressed after `Edit`; what it collected.
TLoaderSettings SavedAfter(const TLoaderSettings& Source,
                           const std::function<void(TfrmGeneral&)>& Edit)
{
    TfrmGeneral Dialog(nullptr, TwoAdapters);
    Dialog.LoadFrom(Source);
    Dialog.show();
    Edit(Dialog);
    QTest::mouseClick(Find<QPushButton>(Dialog, "btnSave"), Qt::LeftButton);
    TLoaderSettings Collected = Source;
    if (Dialog.result() == QDialog::Accepted)
        Dialog.Collect(Collected);
    return Collected;
}

} // namespace

class TGeneralFormTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { FBox = std::make_unique<TUiSandbox>(); }
    void cleanup()
    {
        FBox.reset();
        SetLogLevel(TLogLevel::llMaximum);
    }

    void TheTimeOutTakesDigitsAndRefusesWhatItCannotStore_data()
    {
        QTest::addColumn<QString>("Typed");
        QTest::addColumn<QString>("Shown");
        QTest::addColumn<int>("Stored"); // -1: refused, the dialog stays open
        QTest::newRow("spaces around") << " 250 "
                                       << "250" << 250;
        QTest::newRow("lowest") << "100"
                                << "100" << 100;
        QTest::newRow("highest") << "3000"
                                 << "3000" << 3000;
        QTest::newRow("below 100") << "99"
                                   << "99" << -1;
        QTest::newRow("above 3000") << "3001"
                                    << "3001" << -1;
        QTest::newRow("letters never get in") << "abc"
                                              << "" << -1;
        QTest::newRow("letters among digits") << "7a5b0"
                                              << "750" << 750;
        QTest::newRow("empty") << ""
                               << "" << -1;
    }
    void TheTimeOutTakesDigitsAndRefusesWhatItCannotStore()
    {
        QFETCH(QString, Typed);
        QFETCH(QString, Shown);
        QFETCH(int, Stored);
        TLoaderSettings Source;
        Source.ConnectTimeoutMs = 1234;
        TakeShownMessages();
        const TLoaderSettings Saved = SavedAfter(Source, [&](TfrmGeneral& Dialog) {
            auto* Timeout = Find<QLineEdit>(Dialog, "edtTimeout");
            QCOMPARE(Timeout->text(), QStringLiteral("1234"));
            TypeText(Timeout, Typed);
            QCOMPARE(Timeout->text(), Shown);
            if (Stored < 0)
                PresetMessageAnswer(QMessageBox::Ok);
        });
        const std::vector<TShownMessage> Messages = TakeShownMessages();
        if (Stored >= 0) {
            QCOMPARE(Saved.ConnectTimeoutMs, Stored);
            QVERIFY(Messages.empty());
            return;
        }
        QCOMPARE(Saved.ConnectTimeoutMs, 1234); // not saved
        QCOMPARE(Messages.size(), std::size_t{1});
        QCOMPARE(Messages[0].Text, QStringLiteral("Таймаут — число от 100 до 3000 мс"));
        QCOMPARE(Messages[0].Caption, QStringLiteral("Основные"));
    }

    void FolderAndMaskAreTrimmedAndAnEmptyMaskDefaulted()
    {
        TLoaderSettings Source;
        Source.AutoUpdate = false;
        Source.RunWithWindows = true;
        const TLoaderSettings Saved = SavedAfter(Source, [](TfrmGeneral& Dialog) {
            QVERIFY(!Find<QCheckBox>(Dialog, "chkAutoUpdate")->isChecked());
            TypeText(Find<QLineEdit>(Dialog, "edtWatch"), QStringLiteral("  /srv/Обмен\t"));
            TypeText(Find<QLineEdit>(Dialog, "edtMask"), QStringLiteral("   "));
            // Not there: kept as typed.
            PresetMessageAnswer(QMessageBox::No);
            Find<QCheckBox>(Dialog, "chkAutoUpdate")->click();
            Find<QCheckBox>(Dialog, "chkRunWithWindows")->click();
        });
        QCOMPARE(Saved.WatchFolder, std::string("/srv/Обмен"));
        QCOMPARE(Saved.FileMask, std::string("*.csv;*.txt"));
        QVERIFY(Saved.AutoUpdate);
        QVERIFY(!Saved.RunWithWindows);
    }

    void TheChangesOnlySwitchShowsTheStoredValueAndSavesTheChosenOne_data()
    {
        QTest::addColumn<bool>("Stored");
        QTest::addColumn<bool>("Click");
        QTest::addColumn<bool>("Saved");
        QTest::newRow("off, left") << false << false << false;
        QTest::newRow("off, switched on") << false << true << true;
        QTest::newRow("on, left") << true << false << true;
        QTest::newRow("on, switched off") << true << true << false;
    }
    void TheChangesOnlySwitchShowsTheStoredValueAndSavesTheChosenOne()
    {
        QFETCH(bool, Stored);
        QFETCH(bool, Click);
        QFETCH(bool, Saved);
        TLoaderSettings Source;
        Source.SendChangesOnly = Stored;
        const TLoaderSettings Collected = SavedAfter(Source, [&](TfrmGeneral& Dialog) {
            auto* Switch = Find<QCheckBox>(Dialog, "chkSendChangesOnly");
            QVERIFY(Switch);
            QCOMPARE(Switch->text(), QStringLiteral("Отправлять на весы только изменённые товары"));
            QCOMPARE(Switch->isChecked(), Stored);
            if (Click)
                QTest::mouseClick(Switch, Qt::LeftButton);
        });
        QCOMPARE(Collected.SendChangesOnly, Saved);
        // The switch is its own: nothing else of the settings moves with it.
        TLoaderSettings Rest = Collected;
        Rest.SendChangesOnly = Source.SendChangesOnly;
        QVERIFY(Rest == Source);
    }

    void TheJournalLevelIsLiveAndTakenBackUnlessSaved_data()
    {
        QTest::addColumn<QString>("Close");
        QTest::addColumn<bool>("Kept");
        QTest::newRow("Сохранить") << "btnSave" << true;
        QTest::newRow("Отмена") << "btnCancel" << false;
        QTest::newRow("Esc") << "" << false;
    }
    void TheJournalLevelIsLiveAndTakenBackUnlessSaved()
    {
        QFETCH(QString, Close);
        QFETCH(bool, Kept);
        TLoaderSettings Source;
        Source.LogLevel = TLogLevel::llMaximum;
        SetLogLevel(TLogLevel::llErrors);
        TfrmGeneral Dialog(nullptr, TwoAdapters);
        Dialog.LoadFrom(Source);
        QCOMPARE(GetLogLevel(), TLogLevel::llMaximum); // the loaded level applies at once
        Dialog.show();
        auto* Level = Find<QComboBox>(Dialog, "cmbLog");
        QCOMPARE(Level->currentText(), QStringLiteral("Максимум"));
        Level->setFocus();
        QTest::keyClick(Level, Qt::Key_Down);
        QCOMPARE(Level->currentText(), QStringLiteral("Только ошибки"));
        QCOMPARE(GetLogLevel(), TLogLevel::llErrors); // live, before any close

        if (Close.isEmpty())
            QTest::keyClick(&Dialog, Qt::Key_Escape);
        else
            QTest::mouseClick(Find<QPushButton>(Dialog, Close.toLatin1().constData()),
                              Qt::LeftButton);
        QVERIFY(!Dialog.isVisible());
        QCOMPARE(GetLogLevel(), Kept ? TLogLevel::llErrors : TLogLevel::llMaximum);
        if (Kept) {
            TLoaderSettings Collected;
            Dialog.Collect(Collected);
            QCOMPARE(Collected.LogLevel, TLogLevel::llErrors);
        }
    }

    void TheKeptDaysShowTheStoredValueAndSaveTheChosenOne_data()
    {
        QTest::addColumn<int>("Stored");
        QTest::addColumn<QString>("Typed"); // "down": one press of the down arrow
        QTest::addColumn<QString>("Shown");
        QTest::addColumn<int>("Saved");
        QTest::newRow("every day, left") << 0 << ""
                                         << "всегда" << 0;
        QTest::newRow("a month, left") << 30 << ""
                                       << "30" << 30;
        QTest::newRow("the most, left") << 99999 << ""
                                        << "99999" << 99999;
        QTest::newRow("every day, two weeks typed") << 0 << "14"
                                                    << "14" << 14;
        QTest::newRow("a month, 0 typed") << 30 << "0"
                                          << "0" << 0;
        QTest::newRow("one day, arrow down") << 1 << "down"
                                             << "всегда" << 0;
        QTest::newRow("more than the most never gets in") << 7 << "123456"
                                                          << "12345" << 12345;
        QTest::newRow("letters never get in") << 7 << "1a0"
                                              << "10" << 10;
    }
    void TheKeptDaysShowTheStoredValueAndSaveTheChosenOne()
    {
        QFETCH(int, Stored);
        QFETCH(QString, Typed);
        QFETCH(QString, Shown);
        QFETCH(int, Saved);
        TLoaderSettings Source;
        Source.LogKeepDays = Stored;
        const TLoaderSettings Collected = SavedAfter(Source, [&](TfrmGeneral& Dialog) {
            auto* Days = Find<QSpinBox>(Dialog, "spnLogKeepDays");
            QVERIFY(Days);
            QCOMPARE(Find<QLabel>(Dialog, "lblLogKeepDays")->text(),
                     QStringLiteral("Хранить журнал, дней:"));
            QCOMPARE(Days->value(), Stored);
            Days->setFocus();
            if (Typed == QStringLiteral("down")) {
                QTest::keyClick(Days, Qt::Key_Down);
            } else if (!Typed.isEmpty()) {
                Days->selectAll();
                QTest::keyClicks(Days, Typed);
            }
            QCOMPARE(Days->text(), Shown);
        });
        QCOMPARE(Collected.LogKeepDays, Saved);
        // The kept days are their own: nothing else of the settings moves with them.
        TLoaderSettings Rest = Collected;
        Rest.LogKeepDays = Source.LogKeepDays;
        QVERIFY(Rest == Source);
    }

    void TheRoomTheJournalTakesIsShownInRussian_data()
    {
        QTest::addColumn<QList<qint64>>("Sizes"); // of the files in the logs folder
        QTest::addColumn<QString>("Shown");
        QTest::newRow("no journal") << QList<qint64>{} << "Журнал пуст";
        QTest::newRow("a few bytes") << QList<qint64>{500} << "Журнал занимает меньше 1 КБ";
        QTest::newRow("kilobytes") << QList<qint64>{1000, 536} << "Журнал занимает 1,5 КБ";
        QTest::newRow("a byte short of a megabyte")
            << QList<qint64>{1048575} << "Журнал занимает 1,0 МБ";
        QTest::newRow("megabytes") << QList<qint64>{13002342} << "Журнал занимает 12,4 МБ";
        QTest::newRow("three days")
            << QList<qint64>{9961472, 9961472, 1153434} << "Журнал занимает 20,1 МБ";
    }
    void TheRoomTheJournalTakesIsShownInRussian()
    {
        QFETCH(QList<qint64>, Sizes);
        QFETCH(QString, Shown);
        const std::filesystem::path Logs = FBox->DataDir() / "logs";
        std::filesystem::remove_all(Logs);
        if (!Sizes.isEmpty())
            std::filesystem::create_directories(Logs);
        for (qsizetype I = 0; I < Sizes.size(); ++I) {
            const std::filesystem::path File =
                Logs / ("2024-01-0" + std::to_string(I + 1) + ".log");
            std::ofstream(File, std::ios::binary) << "x";
            // Holes: the size counts, not the bytes.
            std::filesystem::resize_file(File, static_cast<std::uintmax_t>(Sizes[I]));
        }
        TfrmGeneral Dialog(nullptr, TwoAdapters);
        Dialog.LoadFrom(TLoaderSettings());
        Dialog.show();
        auto* Size = Find<QLabel>(Dialog, "lblLogSize");
        QVERIFY(Size);
        QCOMPARE(Size->text(), Shown);
        QVERIFY(Size->isVisible());
        const QString Fault = LayoutFault(Dialog);
        QVERIFY2(Fault.isEmpty(), qPrintable(Fault));
        Dialog.reject();
    }

    void TheSystemsChoiceIsAnEntryOfItsOwnAndKept()
    {
        TLoaderSettings Source;
        Source.AdapterIp.clear();
        TLoaderSettings Saved = SavedAfter(Source, [](TfrmGeneral& Dialog) {
            auto* List = Find<QComboBox>(Dialog, "cmbAdapter");
            QCOMPARE(List->count(), 3);
            QCOMPARE(List->itemText(0), QStringLiteral("Выбирает система"));
            QCOMPARE(List->itemText(1), QStringLiteral("192.168.1.5  eth0"));
            QCOMPARE(List->itemText(2), QStringLiteral("10.0.0.2  Беспроводная сеть"));
            QCOMPARE(List->currentIndex(), 0);
        });
        QCOMPARE(Saved.AdapterIp, std::string());

        Source.AdapterIp = "10.0.0.2";
        Saved = SavedAfter(Source, [](TfrmGeneral& Dialog) {
            QCOMPARE(Find<QComboBox>(Dialog, "cmbAdapter")->currentIndex(), 2);
        });
        QCOMPARE(Saved.AdapterIp, std::string("10.0.0.2"));

        // Going back to the system's choice stores no adapter.
        Saved = SavedAfter(Source, [](TfrmGeneral& Dialog) {
            Find<QComboBox>(Dialog, "cmbAdapter")->setCurrentIndex(0);
        });
        QCOMPARE(Saved.AdapterIp, std::string());
        QCOMPARE(CountJournal("WARN", "adapter"), 0);
    }

    void AStoredAdapterThatIsGoneIsMarkedKeptAndJournalledOnce()
    {
        TLoaderSettings Source;
        Source.AdapterIp = "10.0.0.5";
        const TLoaderSettings Saved = SavedAfter(Source, [](TfrmGeneral& Dialog) {
            auto* List = Find<QComboBox>(Dialog, "cmbAdapter");
            QCOMPARE(List->count(), 4);
            QCOMPARE(List->itemText(0), QStringLiteral("Выбирает система"));
            QCOMPARE(List->itemText(1), QStringLiteral("10.0.0.5  (не найден)"));
            QCOMPARE(List->currentIndex(), 1);
        });
        QCOMPARE(Saved.AdapterIp, std::string("10.0.0.5"));
        QCOMPARE(JournalTexts("WARN"),
                 std::vector<std::string>{"adapter 10.0.0.5 not found among the local adapters"});
    }

    void NothingIsClippedOrOverlapping()
    {
        TfrmGeneral Dialog(nullptr, TwoAdapters);
        Dialog.LoadFrom(TLoaderSettings());
        Dialog.show();
        QCOMPARE(Dialog.size(), QSize(640, 468));
        const QString Fault = LayoutFault(Dialog);
        QVERIFY2(Fault.isEmpty(), qPrintable(Fault));
        Dialog.reject();
    }

    void TheLinkMethodIsFixedAndTheHelpButtonsOpenTheirPages()
    {
        TfrmGeneral Dialog(nullptr, TwoAdapters);
        Dialog.LoadFrom(TLoaderSettings());
        QCOMPARE(Dialog.windowTitle(), QStringLiteral("Основные"));
        auto* Link = Find<QComboBox>(Dialog, "cmbLink");
        QVERIFY(!Link->isEnabled());
        QCOMPARE(Link->count(), 1);
        QCOMPARE(Link->currentText(), QStringLiteral("не задан"));
        for (const char* Help : {"btnHelpWork", "btnHelpLink", "btnHelpFiles"})
            Find<QPushButton>(Dialog, Help)->click();
        QCOMPARE(FBox->Opened.size(), std::size_t{3});
        QVERIFY(FBox->Opened[0].toString().endsWith(QStringLiteral("/general.html#work")));
        QVERIFY(FBox->Opened[1].toString().endsWith(QStringLiteral("/general.html#link")));
        QVERIFY(FBox->Opened[2].toString().endsWith(QStringLiteral("/general.html#files")));
        QCOMPARE(Find<QPushButton>(Dialog, "btnHelpLink")->toolTip(),
                 QStringLiteral("Связь с Кварта-Лаб"));
    }

    // A folder that is not there is said in the dialog: created, kept as typed (a network drive
    // may come later), or back to the field; a folder that cannot be made says why.
    void AMissingFolderIsAskedAboutOnSaving_data()
    {
        QTest::addColumn<QString>("Case");
        QTest::addColumn<int>("Answer");
        QTest::addColumn<bool>("Saved");
        QTest::addColumn<bool>("Made");
        QTest::addColumn<int>("Messages");
        QTest::newRow("there") << "there" << int(QMessageBox::NoButton) << true << true << 0;
        QTest::newRow("created") << "missing" << int(QMessageBox::Yes) << true << true << 1;
        QTest::newRow("kept as typed") << "missing" << int(QMessageBox::No) << true << false << 1;
        QTest::newRow("back to the field")
            << "missing" << int(QMessageBox::Cancel) << false << false << 1;
        QTest::newRow("cannot be made")
            << "under a file" << int(QMessageBox::Yes) << false << false << 2;
    }
    void AMissingFolderIsAskedAboutOnSaving()
    {
        QFETCH(QString, Case);
        QFETCH(int, Answer);
        QFETCH(bool, Saved);
        QFETCH(bool, Made);
        QFETCH(int, Messages);
        const std::filesystem::path Root = FBox->Folder("Папки");
        std::filesystem::path Folder = Root / "Обмен";
        if (Case == QStringLiteral("there"))
            std::filesystem::create_directories(Folder);
        if (Case == QStringLiteral("under a file")) {
            std::ofstream(Root / "файл", std::ios::binary) << "x";
            Folder = Root / "файл" / "Обмен";
        }
        TLoaderSettings Source;
        TfrmGeneral Dialog(nullptr, TwoAdapters);
        Dialog.LoadFrom(Source);
        Dialog.show();
        auto* Watch = Find<QLineEdit>(Dialog, "edtWatch");
        TypeText(Watch, QString::fromStdString(PathToUtf8(Folder)));
        TakeShownMessages();
        if (Answer != int(QMessageBox::NoButton))
            PresetMessageAnswer(static_cast<QMessageBox::StandardButton>(Answer));
        if (Case == QStringLiteral("under a file"))
            PresetMessageAnswer(QMessageBox::Ok);
        QTest::mouseClick(Find<QPushButton>(Dialog, "btnSave"), Qt::LeftButton);

        QCOMPARE(Dialog.result() == QDialog::Accepted, Saved);
        QCOMPARE(Dialog.isVisible(), !Saved);
        QCOMPARE(std::filesystem::is_directory(Folder), Made);
        const std::vector<TShownMessage> Shown = TakeShownMessages();
        QCOMPARE(int(Shown.size()), Messages);
        if (Messages > 0)
            QVERIFY2(Shown[0].Text.startsWith(QStringLiteral("Папки «%1» нет.")
                                                  .arg(QString::fromStdString(PathToUtf8(Folder)))),
                     qPrintable(Shown[0].Text));
        if (Messages > 1)
            QVERIFY2(Shown[1].Text.startsWith(QStringLiteral("Не удалось создать папку")),
                     qPrintable(Shown[1].Text));
        if (!Saved)
            QCOMPARE(Dialog.focusWidget(), static_cast<QWidget*>(Watch));
        if (Saved) {
            TLoaderSettings Collected;
            Dialog.Collect(Collected);
            QCOMPARE(Collected.WatchFolder, PathToUtf8(Folder));
        }
    }

    void BrowseTakesTheChosenFolderAndKeepsTheTextOnCancel()
    {
        TLoaderSettings Source;
        Source.WatchFolder = PathToUtf8(FBox->Folder("Обмен"));
        TfrmGeneral Dialog(nullptr, TwoAdapters);
        Dialog.LoadFrom(Source);
        auto* Watch = Find<QLineEdit>(Dialog, "edtWatch");
        PresetFolderAnswer(std::nullopt);
        Find<QPushButton>(Dialog, "btnBrowse")->click();
        QCOMPARE(Watch->text(), QString::fromStdString(Source.WatchFolder));
        PresetFolderAnswer(QStringLiteral("/srv/Новая"));
        Find<QPushButton>(Dialog, "btnBrowse")->click();
        QCOMPARE(Watch->text(), QStringLiteral("/srv/Новая"));
        PresetFolderAnswer(std::nullopt);
        Find<QPushButton>(Dialog, "btnBrowse")->click();
        QCOMPARE(Watch->text(), QStringLiteral("/srv/Новая"));

        const std::vector<TShownFolderPicker> Shown = TakeShownFolderPickers();
        QCOMPARE(Shown.size(), std::size_t{3});
        QCOMPARE(Shown[0].Title, QStringLiteral("Папка файлов"));
        QCOMPARE(Shown[0].Start, QString::fromStdString(Source.WatchFolder));
        QVERIFY(Shown[0].AllowCreate);
        QCOMPARE(Shown[2].Start, QString()); // a folder that does not exist: no selection
    }

    void TheMainWindowSavesWhatTheDialogCollected()
    {
        TLoaderSettings Initial;
        Initial.RunWithWindows = false;
        Initial.AutoUpdate = false;
        Initial.Save();
        TfrmMain Window(FBox->Options());
        QAction* Entry = Window.TrayMenu()->actions()[1];
        QCOMPARE(Entry->text(), QStringLiteral("Основные"));

        // A day file of long ago, which the kept days set below make old.
        const std::filesystem::path OldDay = FBox->DataDir() / "logs" / "2001-02-03.log";
        std::ofstream(OldDay, std::ios::binary) << "old\r\n";

        // Cancelled: nothing is saved.
        QVERIFY(DriveModal<TfrmGeneral>([&] { Entry->trigger(); },
                                        [](TfrmGeneral& Dialog) {
                                            TypeText(Find<QLineEdit>(Dialog, "edtTimeout"),
                                                     QStringLiteral("700"));
                                            Find<QCheckBox>(Dialog, "chkSendChangesOnly")->click();
                                            Find<QSpinBox>(Dialog, "spnLogKeepDays")->setValue(30);
                                            Find<QPushButton>(Dialog, "btnCancel")->click();
                                        }));
        TLoaderSettings Loaded;
        Loaded.Load();
        QCOMPARE(Loaded.ConnectTimeoutMs, 500);
        QVERIFY(!Loaded.SendChangesOnly);
        QCOMPARE(Loaded.LogKeepDays, 0);
        QVERIFY(!Window.Settings()->SendChangesOnly);
        QVERIFY(std::filesystem::exists(OldDay));

        const std::string Watched = PathToUtf8(FBox->Folder("Обмен"));
        QVERIFY(DriveModal<TfrmGeneral>(
            [&] { Entry->trigger(); },
            [&](TfrmGeneral& Dialog) {
                TypeText(Find<QLineEdit>(Dialog, "edtTimeout"), QStringLiteral("700"));
                TypeText(Find<QLineEdit>(Dialog, "edtWatch"), QString::fromStdString(Watched));
                Find<QCheckBox>(Dialog, "chkSendChangesOnly")->click();
                Find<QSpinBox>(Dialog, "spnLogKeepDays")->setValue(30);
                Find<QPushButton>(Dialog, "btnSave")->click();
            }));
        Loaded.Load();
        QCOMPARE(Loaded.LogKeepDays, 30);
        QCOMPARE(Window.Settings()->LogKeepDays, 30);
        QVERIFY(!std::filesystem::exists(OldDay)); // applied on saving, not at the next start
        QVERIFY(std::filesystem::exists(LogFilePath()));
        QVERIFY(JournalText().find("| INFO | journal: removed 1 day file older than 30 days (5 "
                                   "bytes)") != std::string::npos);
        Loaded.Load();
        QCOMPARE(Loaded.ConnectTimeoutMs, 700);
        QCOMPARE(Loaded.WatchFolder, Watched);
        QVERIFY(Loaded.SendChangesOnly);
        QVERIFY(Window.Settings()->SendChangesOnly);
        QCOMPARE(Window.Settings()->ConnectTimeoutMs, 700);
        QVERIFY(Window.Watch() != nullptr); // restarted on the new folder
        QVERIFY(JournalText().find("| INFO | settings saved") != std::string::npos);
    }

    void AFailedSaveIsSaidInTheDialogsWordsAndNotJournalledAsSaved()
    {
        TLoaderSettings Initial;
        Initial.RunWithWindows = false;
        Initial.AutoUpdate = false;
        Initial.Save();
        TfrmMain Window(FBox->Options());
        QSignalSpy Balloons(&Window, &TfrmMain::BalloonShown);
        // A folder where the file should be: no rights trick, so it holds for any user.
        std::filesystem::remove(FBox->SettingsFile());
        std::filesystem::create_directory(FBox->SettingsFile());
        TakeShownMessages();
        PresetMessageAnswer(QMessageBox::Ok);
        QVERIFY(DriveModal<TfrmGeneral>([&] { Window.ShowGeneralDialog(); },
                                        [](TfrmGeneral& Dialog) {
                                            TypeText(Find<QLineEdit>(Dialog, "edtTimeout"),
                                                     QStringLiteral("700"));
                                            Find<QPushButton>(Dialog, "btnSave")->click();
                                        }));
        QVERIFY(JournalText().find("| ERROR | cannot save settings: ") != std::string::npos);
        QVERIFY(JournalText().find("settings saved") == std::string::npos);
        const std::vector<TShownMessage> Shown = TakeShownMessages();
        QCOMPARE(Shown.size(), std::size_t{1});
        QVERIFY2(Shown[0].Text.startsWith(QStringLiteral("Настройки не сохранены: не удалось "
                                                         "записать файл ")),
                 qPrintable(Shown[0].Text));
        QVERIFY(Shown[0].Text.contains(QStringLiteral("settings.ini")));
        QCOMPARE(Shown[0].Caption, QStringLiteral("Основные"));
        QVERIFY(Shown[0].Icon == TMessageIcon::miError);
        QCOMPARE(Balloons.count(), 0);
        QCOMPARE(Window.Settings()->ConnectTimeoutMs, 700); // kept for the next save
    }

private:
    std::unique_ptr<TUiSandbox> FBox;
};

QTEST_MAIN(TGeneralFormTest)
#include "GeneralFormTest.moc"
