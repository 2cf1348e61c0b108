#include "core/Digi/Digi.h"

#include "core/DigiFrame/DigiFrame.h"
#include "core/DigiSearch/SubnetScan.h"
#include "core/DigiSearch/TcpTransport.h"
#include "core/Journal/Journal.h"

#include <exception>

namespace Plumeria {

int ClampDigiTimeout(int TimeoutMs)
{
    return (TimeoutMs < 100 || TimeoutMs > 3000) ? 500 : TimeoutMs;
}

bool TDigiDriver::Identify(const std::string& Host, std::int32_t Port, std::int32_t TimeoutMs,
                           std::string& Model)
{
    Model.clear();
    if (Port <= 0)
        Port = DigiDefaultPort(Host);
    return TcpProbe(Host, Port, TimeoutMs, "");
}

namespace {

/// The port in use (a scale's default worked out from its host); false, journaled and said in
/// `Result`, when there is none.
bool PortOf(const std::string& Host, std::int32_t& Port, const std::string& SourceFile,
            TUploadResult& Result)
{
    if (Port <= 0)
        Port = DigiDefaultPort(Host);
    if (Port >= 1 && Port <= 65535)
        return true;
    Result.Message = "DIGI port is 2000 + the last octet of the host";
    LogError("file=" + SourceFile + " ip=" + Host + " " + Result.Message);
    return false;
}

/// Connects to the scale; false, journaled after `Where` and said in `Result`, when it cannot.
bool Connect(const std::string& Host, const std::string& BindIp, std::int32_t Port, int Timeout,
             const std::string& Where, TSocketHandle& Socket, TUploadResult& Result)
{
    if (TcpConnect(Host, BindIp, Port, Timeout, Socket))
        return true;
    Result.Message = "scale did not accept the connection";
    // A configured adapter that is gone fails every scale; say so instead of leaving the user to
    // decode a bind error.
    if (IsConnectableIpv4(BindIp) && !IsLocalAddress(BindIp))
        Result.Message += ": " + MissingAdapterText(BindIp);
    LogError(Where + Result.Message);
    return false;
}

/// What became of one frame.
enum class TFrameAnswer
{
    faAcknowledged,
    faOther,  ///< the scale answered, but not 0x06 (journaled as received)
    faFailed, ///< not written or not answered in time (journaled after `Where`, said in `Result`)
};

/// Writes one frame and reads its one-byte answer. `Written` runs once the frame has left, before
/// the frame is journaled: what is pending from the previous frame goes first.
template <typename TWritten>
TFrameAnswer ExchangeFrame(TTcpConnection& Connection, const std::vector<std::uint8_t>& Frame,
                           int Timeout, const std::string& Host, std::int32_t Port,
                           const std::string& Where, const std::string& Plu,
                           std::vector<std::uint8_t>& Answer, TUploadResult& Result,
                           TWritten Written)
{
    const bool Sent = TcpSendAll(Connection.Get(), Frame, Timeout);
    Written();
    LogExchange(Host, Port, "tx", Frame);
    if (!Sent) {
        Result.Message = "PLU " + Plu + " was not written";
        LogError(Where + Result.Message);
        return TFrameAnswer::faFailed;
    }
    if (!TcpReceive(Connection.Get(), 1, Timeout, Answer)) {
        Result.Message = "PLU " + Plu + " was not acknowledged";
        LogError(Where + Result.Message);
        return TFrameAnswer::faFailed;
    }
    if (Answer.size() != 1 || Answer[0] != DigiAck) {
        LogExchange(Host, Port, "rx", Answer);
        return TFrameAnswer::faOther;
    }
    return TFrameAnswer::faAcknowledged;
}

TUploadResult UploadFrames(const std::string& Host, std::int32_t Port, std::int32_t TimeoutMs,
                           const std::string& LocalIp, const std::string& SourceFile,
                           const std::vector<TPluRecord>& Items, const TUploadControl& Control)
{
    TUploadResult Result;
    Result.Status = TUploadStatus::usFailed;
    if (!PortOf(Host, Port, SourceFile, Result))
        return Result;
    const int Timeout = ClampDigiTimeout(TimeoutMs);
    const std::string BindIp = ChooseBindAddress(Host, LocalIp);
    if (Items.empty()) {
        Result.Message = "no PLU to send";
        LogError("file=" + SourceFile + " " + Result.Message);
        return Result;
    }

    std::vector<std::vector<std::uint8_t>> Frames(Items.size());
    for (std::size_t I = 0; I < Items.size(); ++I) {
        std::string Refusal;
        if (!EncodeDigiPlu(Items[I], Frames[I], Refusal)) {
            Result.Message = "PLU " + std::to_string(Items[I].Plu) + ": " + Refusal;
            LogError("file=" + SourceFile + " ip=" + Host + " " + Result.Message);
            return Result;
        }
    }

    const std::string Where =
        "file=" + SourceFile + " ip=" + Host + " port=" + std::to_string(Port) + " ";
    TSocketHandle Socket = NoSocket;
    if (!Connect(Host, BindIp, Port, Timeout, Where, Socket, Result))
        return Result;
    TTcpConnection Connection(Socket);
    const bool Verbose = IsLogVerbose();
    std::vector<std::uint8_t> Answer;
    // At level max the acknowledgement of a frame and its "sent" line are journaled after the
    // next frame has left, and every frame's own line after it has left: the journal is then
    // written while the scale reads and answers, not between the frames. The lines keep the
    // order of the exchange; a failure journals what is pending before its own line.
    const auto JournalAcknowledged = [&](std::size_t Index) {
        LogExchange(Host, Port, "rx", Answer);
        if (Verbose)
            LogInfo(Where + "plu=" + std::to_string(Items[Index].Plu) +
                    " status=sent bytes=" + std::to_string(Frames[Index].size()));
    };
    for (std::size_t I = 0; I < Items.size(); ++I) {
        if (Control.Cancelled()) {
            if (I > 0)
                JournalAcknowledged(I - 1);
            Result.Message = UploadCancelledMessage;
            LogWarn(Where + Result.Message + " after " + std::to_string(I) + " of " +
                    std::to_string(Items.size()) + " PLU");
            return Result;
        }
        const std::string Plu = std::to_string(Items[I].Plu);
        const TFrameAnswer Got = ExchangeFrame(
            Connection, Frames[I], Timeout, Host, Port, Where, Plu, Answer, Result, [&] {
                if (I > 0) // Answer still holds that frame's acknowledgement
                    JournalAcknowledged(I - 1);
            });
        if (Got == TFrameAnswer::faFailed)
            return Result;
        if (Got == TFrameAnswer::faOther) {
            Result.Message = "PLU " + Plu + " was not acknowledged";
            LogError(Where + Result.Message);
            return Result;
        }
        if (Control.Progress)
            Control.Progress(I + 1);
    }
    if (!Items.empty())
        JournalAcknowledged(Items.size() - 1);
    Connection.Close();
    Result.Status = TUploadStatus::usSent;
    Result.Message = "sent " + std::to_string(Items.size()) + " PLU";
    return Result;
}

/// The feed's articles over one connection; a refused frame is told to the feed and the next one
/// follows, since the scale answered and the exchange is still in step.
TUploadResult SendFeed(const std::string& Host, std::int32_t Port, std::int32_t TimeoutMs,
                       const std::string& LocalIp, const std::string& SourceFile,
                       IArticleFeed& Feed, const TUploadControl& Control)
{
    TUploadResult Result;
    Result.Status = TUploadStatus::usFailed;
    if (!PortOf(Host, Port, SourceFile, Result))
        return Result;
    const TPluRecord* Item = Feed.Next();
    if (!Item)
        return {TUploadStatus::usSent, "nothing to send"};
    const int Timeout = ClampDigiTimeout(TimeoutMs);
    const std::string BindIp = ChooseBindAddress(Host, LocalIp);
    const std::string Where =
        "file=" + SourceFile + " ip=" + Host + " port=" + std::to_string(Port) + " ";
    TSocketHandle Socket = NoSocket;
    if (!Connect(Host, BindIp, Port, Timeout, Where, Socket, Result))
        return Result;
    TTcpConnection Connection(Socket);
    const bool Verbose = IsLogVerbose();
    std::vector<std::uint8_t> Frame;
    std::vector<std::uint8_t> Answer;
    std::size_t Acknowledged = 0;
    std::string Refused;
    // As in an upload, an acknowledgement is journaled once the next frame has left.
    std::string PendingLine;
    const auto JournalPending = [&] {
        if (PendingLine.empty())
            return;
        LogExchange(Host, Port, "rx", Answer);
        if (Verbose)
            LogInfo(PendingLine);
        PendingLine.clear();
    };
    for (; Item; Item = Feed.Next()) {
        const std::string Plu = std::to_string(Item->Plu);
        if (Control.Cancelled()) {
            JournalPending();
            Result.Message = UploadCancelledMessage;
            LogWarn(Where + Result.Message + " after " + std::to_string(Acknowledged) + " PLU");
            return Result;
        }
        if (std::string Refusal; !EncodeDigiPlu(*Item, Frame, Refusal)) {
            JournalPending();
            LogError(Where + "PLU " + Plu + ": " + Refusal);
            Feed.Outcome(TArticleOutcome::aoRefused);
            Refused += (Refused.empty() ? "" : ", ") + Plu;
            continue;
        }
        const TFrameAnswer Got = ExchangeFrame(Connection, Frame, Timeout, Host, Port, Where, Plu,
                                               Answer, Result, JournalPending);
        if (Got == TFrameAnswer::faFailed)
            return Result;
        if (Got == TFrameAnswer::faOther) {
            LogError(Where + "PLU " + Plu + " was refused by the scale");
            Feed.Outcome(TArticleOutcome::aoRefused);
            Refused += (Refused.empty() ? "" : ", ") + Plu;
            continue;
        }
        Feed.Outcome(TArticleOutcome::aoAcknowledged);
        ++Acknowledged;
        PendingLine = Where + "plu=" + Plu + " status=sent bytes=" + std::to_string(Frame.size());
        if (Control.Progress)
            Control.Progress(Acknowledged);
    }
    JournalPending();
    Connection.Close();
    Result.Status = TUploadStatus::usSent;
    Result.Message = "sent " + std::to_string(Acknowledged) + " PLU";
    if (!Refused.empty())
        Result.Message += "; refused PLU " + Refused;
    return Result;
}

} // namespace

bool TDigiDriver::CheckArticle(const TPluRecord& Item, std::string& Refusal) const
{
    std::vector<std::uint8_t> Frame;
    return EncodeDigiPlu(Item, Frame, Refusal);
}

TUploadResult TDigiDriver::SendArticles(const std::string& Host, std::int32_t Port,
                                        std::int32_t TimeoutMs, const std::string& LocalIp,
                                        const std::string&, const std::string& SourceFile,
                                        IArticleFeed& Feed, const TUploadControl& Control)
{
    try {
        return SendFeed(Host, Port, TimeoutMs, LocalIp, SourceFile, Feed, Control);
    } catch (const std::exception& Error) {
        return {TUploadStatus::usFailed, std::string("upload failed: ") + Error.what()};
    }
}

TUploadResult TDigiDriver::Upload(const std::string& Host, std::int32_t Port,
                                  std::int32_t TimeoutMs, const std::string& LocalIp,
                                  const std::string& Model, const std::string& SourceFile,
                                  const std::vector<TPluRecord>& Items)
{
    return UploadControlled(Host, Port, TimeoutMs, LocalIp, Model, SourceFile, Items,
                            TUploadControl{});
}

TUploadResult TDigiDriver::UploadControlled(const std::string& Host, std::int32_t Port,
                                            std::int32_t TimeoutMs, const std::string& LocalIp,
                                            const std::string&, const std::string& SourceFile,
                                            const std::vector<TPluRecord>& Items,
                                            const TUploadControl& Control)
{
    // The contract is "never throws"; only running out of memory could get here, and the
    // connection is closed by then.
    try {
        return UploadFrames(Host, Port, TimeoutMs, LocalIp, SourceFile, Items, Control);
    } catch (const std::exception& Error) {
        TUploadResult Failed{TUploadStatus::usFailed,
                             std::string("upload failed: ") + Error.what()};
        try {
            const int UsedPort = Port > 0 ? Port : DigiDefaultPort(Host);
            LogError("file=" + SourceFile + " ip=" + Host + " port=" + std::to_string(UsedPort) +
                     " " + Failed.Message);
        } catch (...) {
            // Out of memory again: the result still tells the caller.
        }
        return Failed;
    }
}

} // namespace Plumeria
