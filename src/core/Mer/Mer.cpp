#include "core/Mer/Mer.h"

#include "core/Digi/Digi.h"
#include "core/DigiSearch/SubnetScan.h"
#include "core/DigiSearch/TcpTransport.h"
#include "core/Journal/Journal.h"
#include "core/Mer/MerFrame.h"

#include <cstdio>
#include <exception>

namespace Plumeria {

namespace {

std::string Hex2(std::uint8_t Value)
{
    char Text[8];
    std::snprintf(Text, sizeof Text, "0x%02X", Value);
    return Text;
}

/// Reads one whole answer; false when none came in time, the scale closed or sent no message.
bool ReceiveAnswer(TSocketHandle Socket, int Timeout, std::vector<std::uint8_t>& Answer)
{
    TMerReader Reader;
    std::vector<std::uint8_t> Bytes;
    for (;;) {
        switch (Reader.Next(Answer)) {
        case TMerReader::TNext::mnWhole:
            return true;
        case TMerReader::TNext::mnBad:
            return false;
        case TMerReader::TNext::mnMore:
            break;
        }
        if (!TcpReceive(Socket, 4096, Timeout, Bytes))
            return false;
        Reader.Append(Bytes.data(), Bytes.size());
    }
}

/// What the stage of a file command is called in messages.
const char* StageName(const std::vector<std::uint8_t>& Command)
{
    // 4-byte length, STX, length byte, code, 4-byte password, stage.
    switch (Command.size() > 11 ? Command[11] : 0) {
    case MerStagePath:
        return "file name";
    case MerStageDigest:
        return "file digest";
    default:
        return "file data";
    }
}

TUploadResult SendFile(const std::string& Host, std::int32_t Port, std::int32_t TimeoutMs,
                       const std::string& LocalIp, const std::string& PasswordText,
                       const std::string& SourceFile, const std::vector<TPluRecord>& Items,
                       const TUploadControl& Control)
{
    TUploadResult Result;
    Result.Status = TUploadStatus::usFailed;
    if (Port <= 0)
        Port = MerDefaultPort;
    const std::string Where =
        "file=" + SourceFile + " ip=" + Host + " port=" + std::to_string(Port) + " ";
    if (Port > 65535) {
        Result.Message = "port is out of range";
        LogError(Where + Result.Message);
        return Result;
    }
    if (Items.empty()) {
        Result.Message = "no PLU to send";
        LogError("file=" + SourceFile + " " + Result.Message);
        return Result;
    }
    std::uint32_t Password = 0;
    if (!ParseMerPassword(PasswordText, Password)) {
        Result.Message = "M-ER password must be a number from 0 to 4294967295";
        LogError(Where + Result.Message);
        return Result;
    }
    std::string File;
    if (!EncodeMerArticlesFile(Items, File, Result.Message)) {
        LogError("file=" + SourceFile + " ip=" + Host + " " + Result.Message);
        return Result;
    }
    const std::vector<std::uint8_t> FileBytes(File.begin(), File.end());
    const auto Commands = MerFileCommands(Password, MerArticlesPath, FileBytes);

    const int Timeout = ClampDigiTimeout(TimeoutMs);
    const std::string BindIp = ChooseBindAddress(Host, LocalIp);
    TSocketHandle Socket = NoSocket;
    if (!TcpConnect(Host, BindIp, Port, Timeout, Socket)) {
        Result.Message = "scale did not accept the connection";
        if (IsConnectableIpv4(BindIp) && !IsLocalAddress(BindIp))
            Result.Message += ": " + MissingAdapterText(BindIp);
        LogError(Where + Result.Message);
        return Result;
    }
    TTcpConnection Connection(Socket);
    const std::uint8_t Code[] = {MerSendFile};
    std::vector<std::uint8_t> Answer;
    for (const auto& Command : Commands) {
        if (Control.Cancelled()) {
            Result.Message = UploadCancelledMessage;
            LogWarn(Where + Result.Message + " before the scale took the articles file");
            return Result;
        }
        const bool Sent = TcpSendAll(Connection.Get(), Command, Timeout);
        LogExchange(Host, Port, "tx", Command);
        if (!Sent) {
            Result.Message =
                std::string("articles file ") + StageName(Command) + " was not written";
            LogError(Where + Result.Message);
            return Result;
        }
        if (!ReceiveAnswer(Connection.Get(), Timeout, Answer)) {
            Result.Message =
                std::string("articles file ") + StageName(Command) + " was not answered";
            LogError(Where + Result.Message);
            return Result;
        }
        LogExchange(Host, Port, "rx", Answer);
        std::uint8_t Code0 = 0;
        if (!ParseMerAnswer(Answer, Code, Code0)) {
            Result.Message = std::string("scale answered the articles file ") + StageName(Command) +
                             " with something else";
            LogError(Where + Result.Message);
            return Result;
        }
        if (Code0 != MerResultOk) {
            Result.Message = std::string("scale refused the articles file ") + StageName(Command) +
                             " with result code " + Hex2(Code0);
            LogError(Where + Result.Message);
            return Result;
        }
    }
    Connection.Close();
    // The scale answers for the file, so every article counts as taken only now.
    if (IsLogVerbose())
        for (const TPluRecord& Item : Items)
            LogInfo(Where + "plu=" + std::to_string(Item.Plu) + " status=sent");
    if (Control.Progress)
        Control.Progress(Items.size());
    Result.Status = TUploadStatus::usSent;
    Result.Message = "sent " + std::to_string(Items.size()) + " PLU";
    return Result;
}

} // namespace

bool TMerDriver::Identify(const std::string& Host, std::int32_t Port, std::int32_t TimeoutMs,
                          std::string& Model)
{
    Model.clear();
    try {
        if (Port <= 0)
            Port = MerDefaultPort;
        TSocketHandle Socket = NoSocket;
        if (!TcpConnect(Host, "", Port, TimeoutMs, Socket))
            return false;
        TTcpConnection Connection(Socket);
        if (!TcpSendAll(Connection.Get(), MerScaleInfoCommand(), TimeoutMs))
            return false;
        std::vector<std::uint8_t> Answer;
        if (!ReceiveAnswer(Connection.Get(), TimeoutMs > 0 ? TimeoutMs : 1, Answer))
            return false;
        const std::uint8_t Code[] = {MerExtended, MerScaleInfo};
        std::uint8_t Result = 0;
        return ParseMerAnswer(Answer, Code, Result) && Result == MerResultOk;
    } catch (const std::exception&) {
        return false;
    }
}

bool TMerDriver::CheckArticle(const TPluRecord& Item, std::string& Refusal) const
{
    std::string Json;
    return EncodeMerArticle(Item, Json, Refusal);
}

TUploadResult TMerDriver::Upload(const std::string& Host, std::int32_t Port, std::int32_t TimeoutMs,
                                 const std::string& LocalIp, const std::string& Model,
                                 const std::string& SourceFile,
                                 const std::vector<TPluRecord>& Items)
{
    return UploadControlled(Host, Port, TimeoutMs, LocalIp, Model, SourceFile, Items,
                            TUploadControl{});
}

TUploadResult TMerDriver::UploadControlled(const std::string& Host, std::int32_t Port,
                                           std::int32_t TimeoutMs, const std::string& LocalIp,
                                           const std::string&, const std::string& SourceFile,
                                           const std::vector<TPluRecord>& Items,
                                           const TUploadControl& Control)
{
    try {
        return SendFile(Host, Port, TimeoutMs, LocalIp, FPassword, SourceFile, Items, Control);
    } catch (const std::exception& Error) {
        return {TUploadStatus::usFailed, std::string("upload failed: ") + Error.what()};
    }
}

TUploadResult TMerDriver::SendArticles(const std::string& Host, std::int32_t Port,
                                       std::int32_t TimeoutMs, const std::string& LocalIp,
                                       const std::string& Model, const std::string& SourceFile,
                                       IArticleFeed& Feed, const TUploadControl& Control)
{
    try {
        // Outcomes go to the feed in the order it gave the articles, so they are kept until the
        // file's fate is known.
        std::vector<TPluRecord> Items;
        std::vector<bool> Held;
        std::string Refused;
        while (const TPluRecord* Item = Feed.Next()) {
            std::string Refusal;
            const bool Ok = CheckArticle(*Item, Refusal);
            Held.push_back(Ok);
            if (Ok) {
                Items.push_back(*Item);
            } else {
                LogError("file=" + SourceFile + " ip=" + Host + " PLU " +
                         std::to_string(Item->Plu) + ": " + Refusal);
                Refused += (Refused.empty() ? "" : ", ") + std::to_string(Item->Plu);
            }
        }
        if (Held.empty())
            return {TUploadStatus::usSent, "nothing to send"};
        TUploadResult Result{TUploadStatus::usSent, "sent 0 PLU"};
        if (!Items.empty())
            Result =
                UploadControlled(Host, Port, TimeoutMs, LocalIp, Model, SourceFile, Items, Control);
        const bool Taken = Result.Status == TUploadStatus::usSent;
        for (const bool Ok : Held) {
            if (!Ok)
                Feed.Outcome(TArticleOutcome::aoRefused);
            else if (Taken)
                Feed.Outcome(TArticleOutcome::aoAcknowledged);
            else
                break; // the rest were not taken
        }
        if (Taken && !Refused.empty())
            Result.Message += "; refused PLU " + Refused;
        return Result;
    } catch (const std::exception& Error) {
        return {TUploadStatus::usFailed, std::string("upload failed: ") + Error.what()};
    }
}

} // namespace Plumeria
