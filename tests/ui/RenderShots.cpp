// Renders the windows, the notification menu and the shared images to PNG files, offscreen, so
// that they can be looked at without a display:
//
//   QT_QPA_PLATFORM=offscreen build/tests/ui/plumeria_ui_render OUTPUT_FOLDER

#include "LabelDesigner.h"
#include "UiSandbox.h"

#include "core/Delivery/DeliveryEngine.h"
#include "core/Delivery/DeliveryStatus.h"
#include "core/Journal/Journal.h"
#include "core/LabelGeom/LabelGeom.h"
#include "core/Settings/Settings.h"
#include "platform/Environment.h"
#include "tool/ScaleSim.h"
#include "ui/Common/MessageBox.h"
#include "ui/DigiForm/DigiForm.h"
#include "ui/GeneralForm/GeneralForm.h"
#include "ui/Icons/Icons.h"
#include "ui/Main/MainWindow.h"
#include "ui/ScalesForm/ScalesForm.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTreeWidget>

#include <fstream>

#include <cstdio>

using namespace Plumeria;

namespace {

// The 22 images at their own size and enlarged, on a light and on a dark ground.
QImage ImageSheet()
{
    constexpr int Zoom = 4;
    constexpr int Cell = 20 * Zoom + 12;
    const TImageList& List = SharedImages();
    QImage Sheet(Cell * 11, Cell * 2 * 2, QImage::Format_ARGB32);
    Sheet.fill(QColor(0xF0, 0xF0, 0xF0));
    QPainter P(&Sheet);
    P.fillRect(QRect(0, Cell * 2, Sheet.width(), Cell * 2), QColor(0x30, 0x30, 0x30));
    for (int Ground = 0; Ground < 2; ++Ground)
        for (int I = 0; I < List.Count(); ++I) {
            const int X = (I % 11) * Cell + 6;
            const int Y = Ground * Cell * 2 + (I / 11) * Cell + 6;
            P.drawImage(QRect(X, Y, 20 * Zoom, 20 * Zoom), List.Image(I));
            P.drawImage(QPoint(X + 20 * Zoom - 20, Y + 20 * Zoom - 20), List.Image(I));
        }
    P.end();
    return Sheet;
}

// Four scales of three makes, as the scales and DIGI windows show them. The scales window probes
// them while it is open, so their addresses stay on loopback.
std::vector<TScaleConfig> ShotScales()
{
    auto Off = Test::MakeScale("Касса 2", "127.0.0.7", 20304, TScaleKind::skShtrihPrint,
                               "Штрих-Принт М", "*.csv;*.txt");
    Off.Enabled = false;
    return {
        Test::MakeScale("Весы мясного отдела", "127.0.100.201", 0, TScaleKind::skDigi, "SM-100",
                        "meat*.csv"),
        Test::MakeScale("Рыба и сыры", "127.0.100.202", 2202, TScaleKind::skDigi, "SM-300",
                        "fish*.csv"),
        Test::MakeScale("Овощи", "127.0.100.15", 8111, TScaleKind::skMettlerToledo, "bPlus",
                        "*.txt"),
        Off,
    };
}

// What the shot scales last got: the first the changes of the file, the second is owed 120
// articles (it was off) and refuses one PLU, the third has a make without a protocol. An
// entry that reaches the scale of one above it is marked so.
std::vector<TScaleState> ShotStates(const std::vector<TScaleConfig>& Scales, bool Late = false)
{
    std::vector<TScaleState> States(Scales.size());
    for (std::size_t I = 0; I < Scales.size() && I < 3; ++I) {
        TScaleDelivery& Delivery = States[I].Delivery;
        Delivery.Host = Scales[I].Host;
        Delivery.Port = PortInUse(Scales[I]);
        Delivery.LastFile = I == 1 ? "fish.csv" : "prices.csv";
        Delivery.LastTime = I == 1 ? "2026-12-11 10:16:40" : "2026-12-11 10:15:02";
        Delivery.Articles = I == 1 ? 120 : 4821;
        Delivery.LastResult = I == 0   ? TDeliveryResult::drSent
                              : I == 1 ? TDeliveryResult::drFailed
                                       : TDeliveryResult::drNotSent;
        if (I == 0) {
            Delivery.ChangesOnly = true;
            Delivery.Changed = 37;
            Delivery.GoodFile = Delivery.LastFile;
            Delivery.GoodTime = Delivery.LastTime;
        }
        if (I == 1 && Late) {
            // The scale came back and got the file on its own.
            Delivery.LastResult = TDeliveryResult::drSent;
            Delivery.LastTime = Delivery.GoodTime = "2026-12-11 10:17:05";
            Delivery.GoodFile = Delivery.LastFile;
        } else if (I == 1) {
            Delivery.GoodFile = "prices.csv";
            Delivery.GoodTime = "2026-12-10 18:02:11";
            Delivery.LastError = "scale did not accept the connection";
            States[I].Courier.Pending = 120;
            States[I].Courier.LastFailure = Delivery.LastError;
            States[I].Courier.SetAside = {1042};
        }
    }
    // A second entry shares the record and the delivery of the first one, as in the engine.
    for (std::size_t I = 0; I < Scales.size(); ++I)
        for (std::size_t Above = 0; Above < I; ++Above)
            if (Scales[Above].Host == Scales[I].Host &&
                PortInUse(Scales[Above]) == PortInUse(Scales[I])) {
                States[I] = States[Above];
                States[I].Duplicate = true;
                break;
            }
    return States;
}

// The records kept in a data folder, as a run of the program leaves them, with the articles the
// second scale is owed in its delivery tables (what the scale refuses is learnt only by sending).
void KeepShotStates(const std::filesystem::path& DataDir, bool Late)
{
    std::vector<TScaleConfig> Scales = ShotScales();
    AssignScaleIds(Scales); // the ids the settings give the entries when they are read
    TDeliveryStatus Status(DataDir / "delivery.ini");
    std::string Error;
    const std::vector<TScaleState> States = ShotStates(Scales, Late);
    for (std::size_t I = 0; I < States.size(); ++I) {
        const TScaleDelivery& Kept = States[I].Delivery;
        if (Kept.Host.empty())
            continue;
        // An earlier good delivery, kept apart from a failed last attempt.
        if (!Kept.GoodFile.empty() && Kept.GoodTime != Kept.LastTime)
            Status.Record(Kept.Host, Kept.Port, "", Kept.GoodFile, Kept.GoodTime, 4821,
                          TDeliveryResult::drSent, "");
        Status.Record(Kept.Host, Kept.Port, "", Kept.LastFile, Kept.LastTime, Kept.Articles,
                      Kept.LastResult, Kept.LastError);
        if (Kept.ChangesOnly)
            Status.NoteChanged(Kept.Host, Kept.Port, Kept.Changed);
        const auto Owed = static_cast<int>(States[I].Courier.Pending);
        if (Owed > 0)
            if (const std::string Failed =
                    Test::KeepScaleTables(DataDir, Scales[I].Id, "fish.csv", Owed, 0);
                !Failed.empty())
                std::fprintf(stderr, "cannot keep the delivery tables: %s\n", Failed.c_str());
    }
    if (!Status.Save(Error))
        std::fprintf(stderr, "cannot keep the delivery status: %s\n", Error.c_str());
}

// prices.csv on its way to the three enabled shot scales.
TSendProgress ShotProgress()
{
    TSendProgress Progress;
    Progress.FileName = "prices.csv";
    const std::size_t Sent[] = {1200, 0, 0};
    const std::size_t Total[] = {4821, 4821, 0};
    const std::vector<TScaleConfig> Scales = ShotScales();
    for (std::size_t I = 0; I < 3; ++I) {
        TScaleProgress& Scale = Progress.Scales.emplace_back();
        Scale.Host = Scales[I].Host;
        Scale.Port = PortInUse(Scales[I]);
        Scale.Name = ScaleDisplayName(Scales[I]);
        Scale.Sent = Sent[I];
        Scale.Total = Total[I];
    }
    return Progress;
}

enum class TShotDelivery
{
    sdNone,    ///< nothing sent yet
    sdSending, ///< a file on its way
    sdAfter,   ///< the states a file left: one scale was off and is owed the file
    sdLate     ///< and then that scale came back and got it
};

// A main window with everything filled in: scales, recent files and journal lines, and the
// delivery as asked.
QImage MainWindowShot(QSize ClientSize, TShotDelivery Delivery = TShotDelivery::sdNone,
                      QString* Tooltip = nullptr)
{
    Test::TUiSandbox Box;
    TLoaderSettings Settings;
    Settings.AutoUpdate = false;
    Settings.RunWithWindows = false;
    Settings.Scales = ShotScales();
    Settings.WatchFolder = PathToUtf8(Box.Folder("Обмен"));
    Settings.Save();
    if (Delivery != TShotDelivery::sdNone)
        KeepShotStates(Box.DataDir(), Delivery == TShotDelivery::sdLate);
    TfrmMain Window(Box.Options(true));
    LogInfo("file=C:\\Обмен\\prices.csv ip=192.168.100.201 name=Весы мясного отдела kind=digi "
            "cp=866 mask=* sent 412 PLU");
    LogWarn("plu=1042 name is longer than 40 characters file=C:\\Обмен\\prices.csv");
    LogError("read failed: C:\\Обмен\\сыры.csv cannot open file");
    Window.AddRecent("prices.csv | отправлено 412 PLU");
    Window.AddRecent("сыры_и_колбасы_весовые_длинное_имя_файла.csv | отклонён");
    Window.AddRecent("fish.csv | ошибка отправки");
    Window.AddRecent("остатки.txt | разобрано, не отправлено 27 PLU");
    if (Delivery == TShotDelivery::sdLate)
        Window.AddRecent("fish.csv | Рыба и сыры: доставлено позже, 120 PLU");
    Window.ShowMainWindow();
    Window.resize(ClientSize);
    if (Delivery == TShotDelivery::sdSending)
        Window.ProgressChanged(ShotProgress());
    QCoreApplication::processEvents();
    if (Tooltip)
        *Tooltip = Window.Tray()->toolTip();
    return Window.grab().toImage();
}

// The very first start: no settings yet, so the window opens by itself with its first steps.
QImage FirstStartShot(QSize ClientSize)
{
    Test::TUiSandbox Box;
    TfrmMain Window(Box.Options(true));
    Window.resize(ClientSize);
    QCoreApplication::processEvents();
    return Window.grab().toImage();
}

QImage TrayMenuShot(bool Paused)
{
    Test::TUiSandbox Box;
    TfrmMain Window(Box.Options(true));
    if (Paused)
        Window.TogglePause();
    QMenu* Menu = Window.TrayMenu();
    Menu->popup(QPoint(0, 0));
    QCoreApplication::processEvents();
    QImage Shot = Menu->grab().toImage();
    Menu->hide();
    return Shot;
}

// Shows the designer at `ClientSize` with field `Selected` chosen in its list.
void ShowWithFieldSelected(TfrmLabel& Form, int Selected, QSize ClientSize)
{
    auto* List = Test::Child<QListWidget>(Form, "lstFields");
    const QString Caption =
        QStringLiteral("   ") + QString::fromStdString(FieldCaption(GetSlot(Selected)));
    for (QListWidgetItem* Row : List->findItems(Caption, Qt::MatchExactly))
        Row->setSelected(true);
    Form.show();
    Form.resize(ClientSize);
    QCoreApplication::processEvents();
}

// The label designer with fields of every kind, one of them turned, `Selected` chosen.
QImage LabelDesignerShot(QSize ClientSize, int Selected)
{
    Test::TUiSandbox Box;
    TfrmLabel Form;
    Test::OpenInDesigner(Form, Test::MakeLabelFolder(Box, "Этикетки/Мясной отдел"));
    TDigiLabelDoc& Doc = *Form.Document();
    // Places (dots) that keep every field on the label: above the band Y counts upwards.
    const struct
    {
        int Slot, X, Y, W, H;
    } Fields[] = {
        {7, 16, 157, 250, 51},  {13, 300, 157, 0, 0}, {38, 16, 95, 0, 0},   {1, 140, 125, 0, 0},
        {3, 140, 100, 0, 0},    {51, 230, 44, 0, 0},  {28, 300, 95, 0, 0},  {11, 16, 16, 0, 60},
        {57, 300, 16, 120, 60}, {0, 16, 230, 0, 0},   {54, 140, 226, 0, 0}, {16, 4, 2, 424, 210},
    };
    for (const auto& Field : Fields) {
        Doc.PlaceDefault(0, Field.Slot, Field.X, Field.Y);
        if (Field.H > 0)
            Doc.ResizeSlot(0, Field.Slot, Field.W, Field.H);
    }
    Doc.PutWord(0, GetSlot(16).Offset + 10, 5);
    Doc.PutWord(0, GetSlot(51).Offset + 4, 0x4070); // "Хранить: при -4" turned by 90
    Doc.PutWord(0, GetSlot(1).Offset + 4, 0x8070);  // "Цена" upside down
    Form.RefreshAll();
    ShowWithFieldSelected(Form, Selected, ClientSize);
    QImage Shot = Form.grab().toImage();
    PresetMessageAnswer(QMessageBox::No);
    Form.close();
    return Shot;
}

// The designer on a label of 58 x 40 mm with a value that would put the selected field off the
// label typed into `Edit`: the refusal and its note.
QImage LabelRefusedShot(QSize ClientSize, int Selected, const char* Edit, const QString& Typed)
{
    Test::TUiSandbox Box;
    TfrmLabel Form;
    Test::OpenInDesigner(Form, Test::MakeLabelFolder(Box, "Этикетки/Новая", 464, 320));
    TDigiLabelDoc& Doc = *Form.Document();
    Doc.PlaceDefault(0, 7, 32, 150);
    Doc.PlaceDefault(0, Selected, 32, 32);
    std::string Error;
    Doc.Save(Error);
    Form.RefreshAll();
    ShowWithFieldSelected(Form, Selected, ClientSize);
    auto* Control = Test::Child<QLineEdit>(Form, Edit);
    Control->setText(Typed);
    QTest::keyClick(Control, Qt::Key_Return);
    QCoreApplication::processEvents();
    QImage Shot = Form.grab().toImage();
    PresetMessageAnswer(QMessageBox::No);
    Form.close();
    return Shot;
}

// A new label (formats only) sent by "В весы" to two DIGI scales simulated on loopback: the
// summary in the status line.
QImage LabelSentShot(QSize ClientSize)
{
    Test::TUiSandbox Box;
    Tool::TScaleSim Meat;
    Tool::TScaleSim Fish;
    std::string Error;
    if (!Meat.Start({}, Error) || !Fish.Start({}, Error)) {
        std::fprintf(stderr, "no simulated scale: %s\n", Error.c_str());
        return {};
    }
    TLoaderSettings Settings;
    Settings.Scales = {
        Test::MakeScale("Весы мясного отдела", "127.0.0.1", Meat.Port(), TScaleKind::skDigi, "",
                        "*"),
        Test::MakeScale("Рыба и сыры", "127.0.0.1", Fish.Port(), TScaleKind::skDigi, "", "*"),
    };
    TfrmLabel Form;
    Form.SetSettings(&Settings);
    Test::OpenInDesigner(Form, Test::MakeLabelFolder(Box, "Этикетки/Новая", 464, 320));
    Form.show();
    Form.resize(ClientSize);
    Test::WhenModal(QStringLiteral("dlgUploadLabel"), [](QWidget& Dialog) {
        Test::Child<QPushButton>(Dialog, "btnUploadScales")->click();
    });
    Test::Child<QPushButton>(Form, "btnUpload")->click();
    // The status line's new height reaches the window's layout one posted event after another.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QImage Shot = Form.grab().toImage();
    Form.close();
    return Shot;
}

// One of the designer's own dialogs, grabbed while it is open.
QImage LabelDialogShot(bool SizeDialog)
{
    Test::TUiSandbox Box;
    TLoaderSettings Settings;
    Settings.Scales = {
        Test::MakeScale("Весы мясного отдела", "127.0.100.201", 0, TScaleKind::skDigi, "", "*"),
        Test::MakeScale("Рыба и сыры", "127.0.100.202", 2202, TScaleKind::skDigi, "", "*"),
        Test::MakeScale("", "127.0.100.17", 0, TScaleKind::skDigi, "", "*"),
    };
    Settings.Scales[1].Enabled = false;
    TfrmLabel Form;
    Form.SetSettings(&Settings);
    const auto Folder = Test::MakeLabelFolder(Box, "Этикетка");
    // "В весы" asks for the scales only when both label files are there.
    std::ofstream(Folder / "f38.dat", std::ios::binary) << "00000001000AAABBCCDD";
    Test::OpenInDesigner(Form, Folder);
    QImage Shot;
    Test::WhenModal(QString::fromLatin1(SizeDialog ? "dlgLabelSize" : "dlgUploadLabel"),
                    [&Shot](QWidget& Dialog) {
                        Shot = Dialog.grab().toImage();
                        Test::Child<QPushButton>(Dialog, "btnCancel")->click();
                    });
    Test::Child<QPushButton>(Form, SizeDialog ? "btnNew" : "btnUpload")->click();
    return Shot;
}

// The DIGI dialog after two scales were collected, the second one shown in the fields; or,
// with `Status`, that text in the status line (the end of a search through the system's
// adapter).
QImage DigiDialogShot(bool Editing, const QString& Status = {})
{
    TLoaderSettings Settings;
    TfrmDigi Dialog;
    Dialog.Prepare(&Settings, ShotScales()[0], Editing);
    if (!Editing) {
        auto* Host = Dialog.findChild<QLineEdit*>(QStringLiteral("edtHost"));
        auto* Name = Dialog.findChild<QLineEdit*>(QStringLiteral("edtName"));
        auto* Add = Dialog.findChild<QPushButton*>(QStringLiteral("btnAdd"));
        Name->setText(QStringLiteral("Весы мясного отдела"));
        Host->setText(QStringLiteral("127.0.100.201"));
        Add->click();
        Name->setText(QStringLiteral("Рыба"));
        Host->setText(QStringLiteral("127.0.100.202"));
        Dialog.findChild<QLabel*>(QStringLiteral("lblStatus"))
            ->setText(Status.isEmpty() ? QStringLiteral("Выберите адаптер в окне «Основные»")
                                       : Status);
    }
    Dialog.show();
    QCoreApplication::processEvents();
    return Dialog.grab().toImage();
}

// The DIGI dialog as it opens to add a scale, active, so that the caret shows where typing goes.
QImage DigiFirstFocusShot()
{
    TLoaderSettings Settings;
    TfrmDigi Dialog;
    Dialog.Prepare(&Settings, TScaleConfig{}, false);
    Dialog.show();
    Dialog.activateWindow();
    QElapsedTimer Waited;
    Waited.start();
    while (!Dialog.isActiveWindow() && Waited.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::processEvents();
    return Dialog.grab().toImage();
}

// The scales window with every state: on line, off line and still checking; with a delivery
// also what each scale last got or the file being sent, scrolled to those columns.
// A simulated scale at a shot scale's address; a shot without it only shows that scale off line.
void StartShotSim(Tool::TScaleSim& Sim, const char* Ip, int Port)
{
    Tool::TScaleSimOptions Options;
    Options.BindIp = Ip;
    Options.Port = Port;
    std::string Error;
    if (!Sim.Start(Options, Error))
        std::fprintf(stderr, "no simulated scale at %s:%d: %s\n", Ip, Port, Error.c_str());
}

QImage ScalesWindowShot(TShotDelivery Shown = TShotDelivery::sdNone)
{
    const bool Delivered = Shown != TShotDelivery::sdNone;
    Test::TUiSandbox Box;
    TLoaderSettings Settings;
    Settings.Scales = ShotScales();
    // A scale without a name goes by its host; a second entry of a scale is marked.
    Settings.Scales.push_back(
        Test::MakeScale("", "127.0.100.203", 0, TScaleKind::skDigi, "SM-100", "*"));
    Settings.Scales.push_back(Test::MakeScale("Рыба (второй отдел)", "127.0.100.202", 2202,
                                              TScaleKind::skDigi, "SM-300", "*"));
    // The first scale is on line; the second too once a file was delivered (it is back).
    Tool::TScaleSim Meat;
    Tool::TScaleSim Fish;
    StartShotSim(Meat, "127.0.100.201", 2201);
    if (Delivered)
        StartShotSim(Fish, "127.0.100.202", 2202);
    TfrmScales Window;
    if (Delivered)
        Window.SetDelivery({[Shown](const std::vector<TScaleConfig>& Scales) {
                                return ShotStates(Scales, Shown == TShotDelivery::sdLate);
                            },
                            {},
                            {},
                            [Shown] {
                                return Shown == TShotDelivery::sdSending ? ShotProgress()
                                                                         : TSendProgress{};
                            }});
    Window.Open(&Settings, {});
    Window.show();
    auto* List = Window.findChild<QTreeWidget*>(QStringLiteral("lvScales"));
    // The probe finds what listens: the first scale, and the second once it is back.
    QElapsedTimer Probing;
    Probing.start();
    const auto Checking = [List] {
        for (int Row : {0, 1})
            if (List->topLevelItem(0)->child(Row)->text(3) == QStringLiteral("Проверка"))
                return true;
        return false;
    };
    while (Checking() && Probing.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    List->setCurrentItem(List->topLevelItem(1)->child(0));
    Window.findChild<QLabel*>(QStringLiteral("lblStatus"))
        ->setText(QStringLiteral("Форма для этого типа ещё не готова Mettler-Toledo"));
    if (Delivered) {
        List->setCurrentItem(List->topLevelItem(0)->child(1));
        Window.findChild<QLabel*>(QStringLiteral("lblStatus"))
            ->setText(
                QStringLiteral("Отправляется снова: Рыба и сыры  127.0.100.202, ждёт 120 товаров"));
        if (Shown == TShotDelivery::sdLate)
            Window.findChild<QLabel*>(QStringLiteral("lblStatus"))->clear();
        List->scrollToItem(List->topLevelItem(0)->child(1));
    }
    QCoreApplication::processEvents();
    QImage Shot = Window.grab().toImage();
    return Shot;
}

// The general dialog with `AdapterIp` stored and, when given, `Timeout` typed.
QImage GeneralDialogShot(const std::string& AdapterIp, const QString& Timeout = {})
{
    TLoaderSettings Settings;
    Settings.WatchFolder = "C:\\Обмен\\Весы";
    Settings.AdapterIp = AdapterIp;
    const TLogLevel Level = GetLogLevel();
    TfrmGeneral Dialog(nullptr, [] {
        return std::vector<TNetAdapter>{{"192.168.100.5", "Ethernet Intel(R) I219-LM"},
                                        {"10.0.0.2", "Wi-Fi"}};
    });
    Dialog.LoadFrom(Settings);
    if (!Timeout.isEmpty())
        Dialog.findChild<QLineEdit*>(QStringLiteral("edtTimeout"))->setText(Timeout);
    Dialog.show();
    QCoreApplication::processEvents();
    QImage Shot = Dialog.grab().toImage();
    Dialog.reject();
    SetLogLevel(Level);
    return Shot;
}

bool Save(const QImage& Image, const QDir& Out, const char* Name)
{
    const QString File = Out.filePath(QString::fromLatin1(Name));
    if (!Image.save(File, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(File));
        return false;
    }
    std::printf("%s\n", qPrintable(File));
    return true;
}

} // namespace

int main(int Argc, char** Argv)
{
    QApplication App(Argc, Argv);
    const QStringList Args = QCoreApplication::arguments();
    const QDir Out(Args.size() > 1 ? Args.at(1) : QDir::currentPath());
    if (!QDir().mkpath(Out.path()))
        return 1;
    bool Ok = Save(ImageSheet(), Out, "images.png");
    Ok = Save(MainWindowShot(QSize(900, 520)), Out, "main-window.png") && Ok;
    Ok = Save(MainWindowShot(QSize(744, 420)), Out, "main-window-small.png") && Ok;
    QString Tooltip;
    Ok = Save(MainWindowShot(QSize(900, 520), TShotDelivery::sdSending, &Tooltip), Out,
              "main-window-sending.png") &&
         Ok;
    std::printf("tooltip while sending: %s\n", qPrintable(Tooltip));
    Ok = Save(MainWindowShot(QSize(744, 420), TShotDelivery::sdSending), Out,
              "main-window-sending-small.png") &&
         Ok;
    Ok = Save(MainWindowShot(QSize(900, 520), TShotDelivery::sdAfter), Out,
              "main-window-delivered.png") &&
         Ok;
    // Wide enough for every column of the scale list.
    Ok = Save(MainWindowShot(QSize(1360, 520), TShotDelivery::sdSending), Out,
              "main-window-sending-wide.png") &&
         Ok;
    Ok = Save(MainWindowShot(QSize(1360, 520), TShotDelivery::sdAfter), Out,
              "main-window-delivered-wide.png") &&
         Ok;
    Ok = Save(FirstStartShot(QSize(900, 520)), Out, "main-window-first-start.png") && Ok;
    Ok = Save(FirstStartShot(QSize(744, 420)), Out, "main-window-first-start-small.png") && Ok;
    Ok = Save(TrayMenuShot(false), Out, "tray-menu.png") && Ok;
    Ok = Save(TrayMenuShot(true), Out, "tray-menu-paused.png") && Ok;
    Ok = Save(LabelDesignerShot(QSize(1100, 700), 11), Out, "label-designer.png") && Ok;
    Ok = Save(LabelDesignerShot(QSize(1100, 700), 0), Out, "label-designer-line.png") && Ok;
    Ok = Save(LabelDesignerShot(QSize(960, 570), 16), Out, "label-designer-small.png") && Ok;
    Ok = Save(LabelRefusedShot(QSize(1100, 700), 7, "edtX", QStringLiteral("100")), Out,
              "label-designer-refused-x.png") &&
         Ok;
    Ok = Save(LabelRefusedShot(QSize(960, 570), 13, "edtY", QStringLiteral("27")), Out,
              "label-designer-refused-y-small.png") &&
         Ok;
    Ok = Save(LabelRefusedShot(QSize(960, 570), 57, "edtW", QStringLiteral("60")), Out,
              "label-designer-refused-width-small.png") &&
         Ok;
    Ok = Save(LabelSentShot(QSize(1100, 700)), Out, "label-designer-sent.png") && Ok;
    Ok = Save(LabelSentShot(QSize(960, 570)), Out, "label-designer-sent-small.png") && Ok;
    Ok = Save(LabelDialogShot(true), Out, "label-size.png") && Ok;
    Ok = Save(LabelDialogShot(false), Out, "label-upload.png") && Ok;
    Ok = Save(DigiDialogShot(false), Out, "digi-dialog.png") && Ok;
    Ok = Save(DigiDialogShot(true), Out, "digi-dialog-editing.png") && Ok;
    Ok = Save(DigiFirstFocusShot(), Out, "digi-dialog-first-focus.png") && Ok;
    Ok = Save(ScalesWindowShot(), Out, "scales-window.png") && Ok;
    Ok = Save(ScalesWindowShot(TShotDelivery::sdSending), Out, "scales-window-sending.png") && Ok;
    Ok = Save(ScalesWindowShot(TShotDelivery::sdAfter), Out, "scales-window-delivered.png") && Ok;
    Ok = Save(ScalesWindowShot(TShotDelivery::sdLate), Out, "scales-window-late.png") && Ok;
    Ok =
        Save(MainWindowShot(QSize(900, 520), TShotDelivery::sdLate), Out, "main-window-late.png") &&
        Ok;
    Ok = Save(DigiDialogShot(false,
                             QStringLiteral("Поиск закончен. Найдено 3 (через 192.168.1.10).")),
              Out, "digi-dialog-system-adapter.png") &&
         Ok;
    Ok = Save(GeneralDialogShot("192.168.100.5"), Out, "general-dialog.png") && Ok;
    Ok = Save(GeneralDialogShot(""), Out, "general-dialog-system.png") && Ok;
    Ok = Save(GeneralDialogShot("192.168.100.9", QStringLiteral("30000")), Out,
              "general-dialog-missing.png") &&
         Ok;
    return Ok ? 0 : 1;
}
