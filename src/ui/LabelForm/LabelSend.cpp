#include "ui/LabelForm/LabelSend.h"

#include "core/Digi/LabelUpload.h"
#include "core/DigiSearch/SubnetScan.h"
#include "core/DigiSearch/TcpTransport.h"
#include "core/Journal/Journal.h"
#include "core/Settings/Settings.h"
#include "platform/Environment.h"
#include "ui/Common/Controls.h"
#include "ui/Common/DeliveryText.h"
#include "ui/UiText/RussianCount.h"

#include <QApplication>
#include <QDir>
#include <QStringList>

#include <exception>

namespace Plumeria {

int LabelTimeoutMs(const TLoaderSettings* Settings)
{
    if (!Settings || Settings->ConnectTimeoutMs < MinConnectTimeoutMs ||
        Settings->ConnectTimeoutMs > MaxConnectTimeoutMs)
        return DefaultConnectTimeoutMs;
    return Settings->ConnectTimeoutMs;
}

int DigiScalePort(const TScaleConfig& Scale)
{
    return Scale.Port > 0 ? Scale.Port : DigiDefaultPort(Scale.Host);
}

QString NativePathText(const std::filesystem::path& Path)
{
    return QDir::toNativeSeparators(QString::fromStdString(PathToUtf8(Path)));
}

namespace {

// The reader's and the exchange's reasons about one label file, in the user's words; `Records`
// is how many records of that file the scale had acknowledged.
QString FileReasonText(const std::string& File, const std::string& Reason, int Records)
{
    const QString Name = QtText(File);
    if (Reason == "label file is missing")
        return QStringLiteral("нет файла ") + Name;
    if (Reason == "label file is not hex")
        return Name + QStringLiteral(": не только шестнадцатеричные цифры");
    if (Reason == "label record is truncated")
        return Name + QStringLiteral(": последняя запись обрезана");
    if (Reason == "label record length does not match the file")
        return Name + QStringLiteral(": длина записи не сходится с файлом");
    if (Reason == "label file has no records")
        return Name + QStringLiteral(": в файле нет записей");
    const QString Record = QStringLiteral("запись %1 из ").arg(Records + 1) + Name;
    if (Reason == "label record was not written")
        return Record + QStringLiteral(" не передана");
    if (Reason == "label record was not acknowledged")
        return QStringLiteral("весы не подтвердили ") + Record;
    return Name + QStringLiteral(": ") + RussianReason(Reason);
}

} // namespace

QString LabelUploadText(const TLabelUploadOutcome& Outcome)
{
    if (Outcome.Result.Status == TUploadStatus::usSent) {
        const QString Formats = RussianCount(static_cast<std::size_t>(Outcome.FormatRecords),
                                             "запись", "записи", "записей") +
                                QStringLiteral(" форматов");
        const QString Texts = Outcome.NoTexts
                                  ? QStringLiteral("без текстов (нет f38.dat)")
                                  : RussianCount(static_cast<std::size_t>(Outcome.TextRecords),
                                                 "текст", "текста", "текстов");
        return QStringLiteral("Этикетка отправлена: ") + Formats + QStringLiteral(", ") + Texts;
    }
    const bool Formats = Outcome.File == "f34.dat";
    const QString Reason = Outcome.File.empty() ? RussianReason(Outcome.Reason)
                                                : FileReasonText(Outcome.File, Outcome.Reason,
                                                                 Formats ? Outcome.FormatRecords
                                                                         : Outcome.TextRecords);
    // Records the scale took before the failure stay there.
    const bool Partly = Outcome.FormatRecords + Outcome.TextRecords > 0;
    return (Partly ? QStringLiteral("Этикетка отправлена не полностью: ")
                   : QStringLiteral("Этикетка не отправлена: ")) +
           Reason;
}

TLabelSendOutcome SendLabelToScale(const TScaleConfig& Scale, const std::string& AdapterIp,
                                   int TimeoutMs, const std::filesystem::path& Folder)
{
    const QString Name = QString::fromStdString(ScaleDisplayName(Scale)) + QStringLiteral(": ");
    try {
        const TLabelUploadOutcome Outcome =
            UploadLabelFolder(Scale.Host, ChooseBindAddress(Scale.Host, AdapterIp),
                              DigiScalePort(Scale), TimeoutMs, Folder);
        return {Name + LabelUploadText(Outcome), false};
    } catch (const std::exception& Error) {
        LogError("label ip=" + Scale.Host + " " + Error.what());
        return {Name + QStringLiteral("Файл этикетки не читается"), true};
    }
}

QString MissingLabelFilesText(const std::filesystem::path& Folder)
{
    const std::vector<std::string> Missing = MissingLabelFiles(Folder);
    if (Missing.empty())
        return {};
    QStringList Names;
    for (const std::string& Name : Missing)
        Names << QString::fromStdString(Name);
    return (Missing.size() == 1 ? QStringLiteral("Нет файла ") : QStringLiteral("Нет файлов ")) +
           Names.join(QStringLiteral(", ")) + QStringLiteral(" в папке ") + NativePathText(Folder) +
           QStringLiteral(": этикетка не отправлена");
}

TWaitCursor::TWaitCursor()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

TWaitCursor::~TWaitCursor()
{
    QApplication::restoreOverrideCursor();
}

} // namespace Plumeria
