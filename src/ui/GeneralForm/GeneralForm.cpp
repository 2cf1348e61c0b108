#include "ui/GeneralForm/GeneralForm.h"

#include "core/Journal/Journal.h"
#include "core/Settings/GeneralEntry.h"
#include "core/Settings/Settings.h"
#include "core/Text/Text.h"
#include "platform/Environment.h"
#include "platform/FileOps.h"
#include "ui/Common/Controls.h"
#include "ui/Common/FolderPicker.h"
#include "ui/Common/Fonts.h"
#include "ui/Common/MessageBox.h"
#include "ui/Icons/Icons.h"
#include "ui/UiText/UiText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <optional>
#include <utility>

namespace Plumeria {

namespace {

constexpr int DialogWidth = 640;
constexpr int DialogHeight = 468;
constexpr int LevelErrorsItem = 1;
constexpr int AdapterIpRole = Qt::UserRole;

/// The trimmed text as a time-out the settings accept, or nothing.
std::optional<std::int32_t> TypedTimeout(const QString& Text)
{
    std::int32_t Value = 0;
    if (!TryParseInt32(TrimView(Utf8(Text)), Value) || Value < MinConnectTimeoutMs ||
        Value > MaxConnectTimeoutMs)
        return std::nullopt;
    return Value;
}

/// "Журнал занимает 12,4 МБ": binary units, one decimal, written as Russian numbers are.
QString JournalSizeText(std::uintmax_t Bytes)
{
    if (Bytes == 0)
        return QStringLiteral("Журнал пуст");
    if (Bytes < 1024)
        return QStringLiteral("Журнал занимает меньше 1 КБ");
    static const QString Units[] = {QStringLiteral("КБ"), QStringLiteral("МБ"),
                                    QStringLiteral("ГБ"), QStringLiteral("ТБ")};
    double Value = static_cast<double>(Bytes) / 1024.0;
    std::size_t Unit = 0;
    // Past 1023,95 the one decimal would read 1024,0 of the smaller unit.
    while (Value >= 1023.95 && Unit + 1 < std::size(Units)) {
        Value /= 1024.0;
        ++Unit;
    }
    QLocale Russian(QLocale::Russian, QLocale::Russia);
    Russian.setNumberOptions(QLocale::OmitGroupSeparator);
    return QStringLiteral("Журнал занимает %1 %2")
        .arg(Russian.toString(Value, 'f', 1), Units[Unit]);
}

} // namespace

TfrmGeneral::TfrmGeneral(QWidget* Parent, TAdapterSource Adapters)
    : QDialog(Parent), FAdapters(std::move(Adapters))
{
    if (!FAdapters)
        FAdapters = [] { return ListAdapters(); };
    CreateControls();
    LayOut();
}

void TfrmGeneral::CreateControls()
{
    setObjectName(QStringLiteral("frmGeneral"));
    setWindowTitle(UiGeneral());
    setFont(InterfaceFont());

    grpWork = Named(new QGroupBox(QStringLiteral("Работа"), this), "grpWork");
    chkRunWithWindows =
        Named(new QCheckBox(QStringLiteral("Автозапуск"), grpWork), "chkRunWithWindows");
    chkAutoUpdate =
        Named(new QCheckBox(QStringLiteral("Автообновления"), grpWork), "chkAutoUpdate");
    lblLog = Named(new QLabel(UiJournal(), grpWork), "lblLog");
    cmbLog = Named(new QComboBox(grpWork), "cmbLog");
    cmbLog->addItems({QStringLiteral("Максимум"), QStringLiteral("Только ошибки")});
    lblLogKeepDays =
        Named(new QLabel(QStringLiteral("Хранить журнал, дней:"), grpWork), "lblLogKeepDays");
    spnLogKeepDays = Named(new QSpinBox(grpWork), "spnLogKeepDays");
    spnLogKeepDays->setRange(0, MaxLogKeepDays);
    spnLogKeepDays->setSpecialValueText(QStringLiteral("всегда"));
    spnLogKeepDays->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblLogKeepDays->setBuddy(spnLogKeepDays);
    lblLogSize = Named(new QLabel(grpWork), "lblLogSize");
    btnHelpWork = HelpButton(grpWork, "btnHelpWork", QStringLiteral("Автозапуск и журнал"),
                             QStringLiteral("general.html#work"));

    const QString LinkCaption = QStringLiteral("Связь с Кварта-Лаб");
    grpLink = Named(new QGroupBox(LinkCaption, this), "grpLink");
    lblLink = Named(new QLabel(QStringLiteral("Метод связи"), grpLink), "lblLink");
    cmbLink = Named(new QComboBox(grpLink), "cmbLink");
    cmbLink->addItem(QStringLiteral("не задан"));
    cmbLink->setCurrentIndex(0);
    cmbLink->setEnabled(false);
    btnHelpLink =
        HelpButton(grpLink, "btnHelpLink", LinkCaption, QStringLiteral("general.html#link"));

    grpFiles = Named(new QGroupBox(QStringLiteral("Файлы"), this), "grpFiles");
    lblWatch = Named(new QLabel(QStringLiteral("Папка файлов"), grpFiles), "lblWatch");
    edtWatch = Named(new QLineEdit(grpFiles), "edtWatch");
    btnBrowse = PlainButton(grpFiles, "btnBrowse", UiBrowse(), siOpen);
    btnHelpFiles = HelpButton(grpFiles, "btnHelpFiles", QStringLiteral("Папка и общая маска"),
                              QStringLiteral("general.html#files"));
    lblMask = Named(new QLabel(QStringLiteral("Общая маска"), grpFiles), "lblMask");
    edtMask = Named(new QLineEdit(grpFiles), "edtMask");
    lblAdapter = Named(new QLabel(QStringLiteral("Адаптер"), grpFiles), "lblAdapter");
    cmbAdapter = Named(new QComboBox(grpFiles), "cmbAdapter");
    lblTimeout = Named(new QLabel(QStringLiteral("Таймаут, мс"), grpFiles), "lblTimeout");
    edtTimeout = Named(new QLineEdit(grpFiles), "edtTimeout");
    // Digits only: a letter never gets in, so nothing typed is quietly read as another value.
    edtTimeout->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edtTimeout));
    edtTimeout->setMaxLength(6);
    chkSendChangesOnly = Named(
        new QCheckBox(QStringLiteral("Отправлять на весы только изменённые товары"), grpFiles),
        "chkSendChangesOnly");

    btnSave = Named(new QPushButton(UiSave(), this), "btnSave");
    SetButtonImage(btnSave, siSave);
    btnSave->setDefault(true);
    btnCancel = PlainButton(this, "btnCancel", UiCancel(), siExit);

    connect(cmbLog, &QComboBox::activated, this, &TfrmGeneral::cmbLogChange);
    connect(btnBrowse, &QPushButton::clicked, this, &TfrmGeneral::btnBrowseClick);
    connect(btnSave, &QPushButton::clicked, this, &TfrmGeneral::btnSaveClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmGeneral::LayOut()
{
    setFixedSize(DialogWidth, DialogHeight);
    grpWork->setGeometry(12, 12, 616, 118);
    grpLink->setGeometry(12, 138, 616, 92);
    grpFiles->setGeometry(12, 238, 616, 168);
    for (QPushButton* Help : {btnHelpWork, btnHelpLink, btnHelpFiles})
        Help->setGeometry(564, 18, 28, 25);

    chkRunWithWindows->setGeometry(16, 28, 300, 20);
    chkAutoUpdate->setGeometry(16, 56, 300, 20);
    PlaceLabel(lblLog, 16, 89);
    cmbLog->setGeometry(110, 84, 200, 25);
    lblLogSize->setGeometry(340, 59, 220, 20);
    PlaceLabel(lblLogKeepDays, 340, 89);
    spnLogKeepDays->setGeometry(lblLogKeepDays->geometry().right() + 8, 84, 90, 25);

    PlaceLabel(lblLink, 16, 28);
    cmbLink->setGeometry(16, 52, 420, 25);

    PlaceLabel(lblWatch, 16, 24);
    edtWatch->setGeometry(16, 44, 420, 25);
    btnBrowse->setGeometry(444, 43, std::max(110, btnBrowse->sizeHint().width()), 27);
    PlaceLabel(lblMask, 16, 78);
    edtMask->setGeometry(16, 98, 160, 25);
    PlaceLabel(lblAdapter, 188, 78);
    cmbAdapter->setGeometry(188, 98, 250, 25);
    PlaceLabel(lblTimeout, 450, 78);
    edtTimeout->setGeometry(450, 98, 80, 25);
    chkSendChangesOnly->setGeometry(16, 134, 576, 20);

    btnSave->setGeometry(400, 424, 108, 27);
    btnCancel->setGeometry(516, 424, 108, 27);
    OrderTabsTopToBottom(this);
}

void TfrmGeneral::LoadFrom(const TLoaderSettings& Source)
{
    edtWatch->setText(QtText(Source.WatchFolder));
    edtMask->setText(QtText(Source.FileMask));
    chkAutoUpdate->setChecked(Source.AutoUpdate);
    chkRunWithWindows->setChecked(Source.RunWithWindows);
    chkSendChangesOnly->setChecked(Source.SendChangesOnly);
    edtTimeout->setText(QString::number(Source.ConnectTimeoutMs));
    FillAdapters(Source.AdapterIp);

    FLogLevelOnOpen = Source.LogLevel;
    cmbLog->setCurrentIndex(Source.LogLevel == TLogLevel::llErrors ? LevelErrorsItem : 0);
    SetLogLevel(Source.LogLevel);
    spnLogKeepDays->setValue(std::clamp(Source.LogKeepDays, 0, MaxLogKeepDays));
    // Once per opening: one look at the sizes in one folder, never a walk through the data.
    lblLogSize->setText(JournalSizeText(JournalSize()));
    // Without a folder to watch nothing is delivered: that is the field to fill first.
    QWidget* First =
        edtWatch->text().trimmed().isEmpty() ? static_cast<QWidget*>(edtWatch) : chkRunWithWindows;
    First->setFocus(Qt::OtherFocusReason);
}

void TfrmGeneral::FillAdapters(const std::string& AdapterIp)
{
    const std::string Stored = Trim(AdapterIp);
    cmbAdapter->clear();
    cmbAdapter->addItem(QStringLiteral("Выбирает система"), QString());
    bool Present = Stored.empty();
    for (const TNetAdapter& Adapter : FAdapters()) {
        cmbAdapter->addItem(QtText(AdapterItemText(Adapter)), QtText(Adapter.Ip));
        Present = Present || Adapter.Ip == Stored;
    }
    if (!Present) {
        // Kept, so that saving does not quietly change it, but marked: every connect from it
        // fails until the adapter is back or another one is chosen.
        cmbAdapter->insertItem(1, QStringLiteral("%1  (не найден)").arg(QtText(Stored)),
                               QtText(Stored));
        LogWarn("adapter " + Stored + " not found among the local adapters");
    }
    cmbAdapter->setCurrentIndex(std::max(0, cmbAdapter->findData(QtText(Stored), AdapterIpRole)));
}

void TfrmGeneral::Collect(TLoaderSettings& Dest) const
{
    Dest.WatchFolder = Trim(Utf8(edtWatch->text()));
    Dest.FileMask = Trim(Utf8(edtMask->text()));
    if (Dest.FileMask.empty())
        Dest.FileMask = DefaultWatchMask;
    Dest.AutoUpdate = chkAutoUpdate->isChecked();
    Dest.RunWithWindows = chkRunWithWindows->isChecked();
    Dest.SendChangesOnly = chkSendChangesOnly->isChecked();
    Dest.ConnectTimeoutMs = ReadConnectTimeout(Utf8(edtTimeout->text()));
    Dest.AdapterIp = Trim(Utf8(cmbAdapter->currentData(AdapterIpRole).toString()));
    Dest.LogLevel =
        cmbLog->currentIndex() == LevelErrorsItem ? TLogLevel::llErrors : TLogLevel::llMaximum;
    Dest.LogKeepDays = spnLogKeepDays->value();
}

void TfrmGeneral::cmbLogChange(int Index)
{
    SetLogLevel(Index == LevelErrorsItem ? TLogLevel::llErrors : TLogLevel::llMaximum);
}

void TfrmGeneral::btnSaveClick()
{
    if (!TypedTimeout(edtTimeout->text())) {
        ShowMessageBox(this, QStringLiteral("Таймаут — число от 100 до 3000 мс"), UiGeneral(),
                       TMessageIcon::miWarning);
        edtTimeout->setFocus();
        edtTimeout->selectAll();
        return;
    }
    if (!ConfirmWatchFolder()) {
        edtWatch->setFocus();
        edtWatch->selectAll();
        return;
    }
    accept();
}

bool TfrmGeneral::ConfirmWatchFolder()
{
    const QString Typed = edtWatch->text().trimmed();
    if (Typed.isEmpty())
        return true;
    const std::filesystem::path Folder = PathFromUtf8(Utf8(Typed));
    if (IsExistingFolder(Folder))
        return true;
    // The watch waits for a folder that is not there, as it must for a network drive that comes
    // later; a mistyped path would make it wait for ever without a word in the window.
    const QMessageBox::StandardButton Answer = ShowMessageBox(
        this,
        QStringLiteral("Папки «%1» нет.\n\nСоздать её? «Нет» сохраняет путь как есть: программа "
                       "начнёт наблюдать за папкой, когда она появится (например, сетевой диск).")
            .arg(Typed),
        UiGeneral(), TMessageIcon::miQuestion,
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (Answer == QMessageBox::No)
        return true;
    if (Answer != QMessageBox::Yes)
        return false;
    std::error_code Failure;
    std::filesystem::create_directories(Folder, Failure);
    if (!Failure && IsExistingFolder(Folder)) {
        LogInfo("watch folder created: " + PathToUtf8(Folder));
        return true;
    }
    const std::string Reason = Failure ? Failure.message() : std::string("not a folder");
    LogError("cannot create watch folder " + PathToUtf8(Folder) + ": " + Reason);
    ShowMessageBox(this,
                   QStringLiteral("Не удалось создать папку «%1» (%2). Выберите другую папку.")
                       .arg(Typed, QString::fromLocal8Bit(Reason.c_str())),
                   UiGeneral(), TMessageIcon::miError);
    return false;
}

void TfrmGeneral::btnBrowseClick()
{
    const std::optional<QString> Folder =
        PickFolder(this, QStringLiteral("Папка файлов"), edtWatch->text(), true);
    if (Folder)
        edtWatch->setText(*Folder);
}

void TfrmGeneral::done(int Result)
{
    if (Result != QDialog::Accepted)
        SetLogLevel(FLogLevelOnOpen);
    QDialog::done(Result);
}

} // namespace Plumeria
