#include "tool/ScaleSim.h"

#include "core/DigiSearch/TcpTransport.h"
#include "core/Mer/Md5.h"
#include "platform/Clock.h"

#include <chrono>
#include <map>

namespace Plumeria::Tool {

namespace {

/// How often the serving thread looks at its stop flag while it waits.
constexpr int PollMs = 50;
constexpr std::size_t HeaderBytes = 8;

bool SendAll(TSocketHandle Client, const std::vector<std::uint8_t>& Bytes)
{
    std::size_t Sent = 0;
    while (Sent < Bytes.size()) {
        int Error = 0;
        const std::ptrdiff_t Done =
            SocketSend(Client, Bytes.data() + Sent, Bytes.size() - Sent, Error);
        if (Done <= 0)
            return false;
        Sent += static_cast<std::size_t>(Done);
    }
    return true;
}

} // namespace

void TSimFrameReader::Append(const std::uint8_t* Bytes, std::size_t Count)
{
    if (FFraming == TSimFraming::sfMer) {
        FMer.Append(Bytes, Count);
        return;
    }
    // Whatever was taken already goes first, so the buffer never grows beyond one partial frame
    // and the bytes of one receive.
    FBuffer.erase(FBuffer.begin(), FBuffer.begin() + static_cast<std::ptrdiff_t>(FPos));
    FPos = 0;
    FBuffer.insert(FBuffer.end(), Bytes, Bytes + Count);
}

TSimFrameReader::TNext TSimFrameReader::Next(std::vector<std::uint8_t>& Frame)
{
    if (FFraming == TSimFraming::sfMer) {
        switch (FMer.Next(Frame)) {
        case TMerReader::TNext::mnWhole:
            return TNext::fnFrame;
        case TMerReader::TNext::mnMore:
            return TNext::fnMore;
        case TMerReader::TNext::mnBad:
            break;
        }
        return TNext::fnBad;
    }
    if (FBuffer.size() - FPos < HeaderBytes)
        return TNext::fnMore;
    const std::size_t Length =
        static_cast<std::size_t>(FBuffer[FPos + 6]) * 256 + FBuffer[FPos + 7] + 2;
    if (Length < HeaderBytes)
        return TNext::fnBad;
    if (FBuffer.size() - FPos < Length)
        return TNext::fnMore;
    const auto Begin = FBuffer.begin() + static_cast<std::ptrdiff_t>(FPos);
    Frame.assign(Begin, Begin + static_cast<std::ptrdiff_t>(Length));
    FPos += Length;
    return TNext::fnFrame;
}

void TSimFrameReader::Clear()
{
    FMer.Clear();
    FBuffer.clear();
    FPos = 0;
}

std::function<TSimAnswer(const TSimFrame&)> SimAnswerAfter(int NakAfter, int CloseAfter,
                                                           int SilentAfter)
{
    return [=](const TSimFrame& Frame) {
        TSimAnswer Answer;
        if (CloseAfter >= 0 && Frame.Number > CloseAfter)
            Answer.Action = TSimAnswer::TAction::saClose;
        else if (SilentAfter >= 0 && Frame.Number > SilentAfter)
            Answer.Action = TSimAnswer::TAction::saSilent;
        else if (NakAfter >= 0 && Frame.Number > NakAfter)
            Answer.Bytes = {0x15};
        return Answer;
    };
}

namespace {

/// One connection's file upload as far as it got.
struct TMerUpload
{
    bool Named = false;
    bool Announced = false;
    std::array<std::uint8_t, 16> Digest{};
    std::uint64_t Size = 0;
    std::vector<std::uint8_t> Data;
};

std::uint64_t ReadLe(const std::vector<std::uint8_t>& Bytes, std::size_t At, int Count)
{
    std::uint64_t Value = 0;
    for (int I = Count - 1; I >= 0; --I)
        Value = (Value << 8) | Bytes[At + static_cast<std::size_t>(I)];
    return Value;
}

std::vector<std::uint8_t> MerReply(std::vector<std::uint8_t> Body)
{
    return MerCommand(Body);
}

/// The answer to one file command (`Frame` without its 4-byte length): STX, length byte, 0xA9,
/// password, stage, data.
std::uint8_t FileResult(const std::vector<std::uint8_t>& Frame, std::uint32_t Password,
                        TMerUpload& Upload, std::vector<std::uint8_t>& Whole)
{
    constexpr std::size_t Stage = 7;
    if (Frame.size() < Stage + 1)
        return MerSimUnknownCommand;
    if (static_cast<std::uint32_t>(ReadLe(Frame, 3, 4)) != Password)
        return MerSimBadPassword;
    switch (Frame[Stage]) {
    case MerStagePath: {
        if (Frame.size() < Stage + 3 || Frame.size() != Stage + 3 + ReadLe(Frame, Stage + 1, 2))
            return MerSimBadFile;
        Upload = TMerUpload{};
        Upload.Named = true;
        return MerResultOk;
    }
    case MerStageDigest:
        if (!Upload.Named)
            return MerSimOutOfOrder;
        if (Frame.size() != Stage + 1 + 16 + 1 + 8 || Frame[Stage + 17] != MerParamFileSize)
            return MerSimBadFile;
        std::copy(Frame.begin() + Stage + 1, Frame.begin() + Stage + 17, Upload.Digest.begin());
        Upload.Size = ReadLe(Frame, Stage + 18, 8);
        Upload.Announced = true;
        return MerResultOk;
    case MerStageData: {
        if (!Upload.Announced)
            return MerSimOutOfOrder;
        if (Frame.size() < Stage + 3 || Frame.size() != Stage + 3 + ReadLe(Frame, Stage + 1, 2))
            return MerSimBadFile;
        Upload.Data.insert(Upload.Data.end(), Frame.begin() + Stage + 3, Frame.end());
        if (Upload.Data.size() > Upload.Size) {
            Upload = TMerUpload{};
            return MerSimBadFile;
        }
        if (Upload.Data.size() < Upload.Size)
            return MerResultOk;
        const bool Matches = Md5(Upload.Data) == Upload.Digest;
        if (Matches)
            Whole = Upload.Data;
        Upload = TMerUpload{};
        return Matches ? MerResultOk : MerSimBadFile;
    }
    default:
        return MerSimUnknownCommand;
    }
}

} // namespace

std::function<TSimAnswer(const TSimFrame&)>
MerSimAnswer(const TMerSimBehaviour& Behaviour, std::shared_ptr<std::vector<std::string>> Files)
{
    // Called on the simulator's one serving thread only, so the uploads need no lock; the
    // files are read by others only after the simulator stopped or the connection closed.
    auto Uploads = std::make_shared<std::map<int, TMerUpload>>();
    return [Behaviour, Uploads, Files](const TSimFrame& Frame) {
        TSimAnswer Answer;
        const int N = Frame.Number;
        if (Behaviour.CloseAfter >= 0 && N > Behaviour.CloseAfter) {
            Answer.Action = TSimAnswer::TAction::saClose;
            return Answer;
        }
        if (Behaviour.SilentAfter >= 0 && N > Behaviour.SilentAfter) {
            Answer.Action = TSimAnswer::TAction::saSilent;
            return Answer;
        }
        const std::vector<std::uint8_t>& Bytes = Frame.Bytes;
        const bool Wrong = Behaviour.ResultAfter >= 0 && N > Behaviour.ResultAfter;
        if (Bytes.size() >= 4 && Bytes[2] == MerExtended && Bytes[3] == MerScaleInfo) {
            const std::string Json = "{\"model\":\"plumeria scale-sim\"}";
            std::vector<std::uint8_t> Body{MerExtended, MerScaleInfo,
                                           Wrong ? Behaviour.WrongResult : MerResultOk,
                                           static_cast<std::uint8_t>(Json.size() & 0xFF),
                                           static_cast<std::uint8_t>(Json.size() >> 8)};
            Body.insert(Body.end(), Json.begin(), Json.end());
            Answer.Bytes = MerReply(std::move(Body));
            return Answer;
        }
        if (Bytes.size() >= 3 && Bytes[2] == MerSendFile) {
            std::vector<std::uint8_t> Whole;
            std::uint8_t Result =
                FileResult(Bytes, Behaviour.Password, (*Uploads)[Frame.Connection], Whole);
            if (Wrong)
                Result = Behaviour.WrongResult;
            else if (Files && !Whole.empty())
                Files->emplace_back(Whole.begin(), Whole.end());
            Answer.Bytes = MerReply({MerSendFile, Result});
            return Answer;
        }
        const std::uint8_t Code = Bytes.size() >= 3 ? Bytes[2] : 0;
        Answer.Bytes = MerReply({Code, MerSimUnknownCommand});
        return Answer;
    };
}

bool IsLoopbackIp(const std::string& Ip)
{
    std::uint32_t Value = 0;
    return ParseIpv4(Ip, Value) && (Value >> 24) == 127;
}

TScaleSim::~TScaleSim()
{
    Stop();
}

bool TScaleSim::Start(TScaleSimOptions Options, std::string& Error)
{
    Stop();
    FOptions = std::move(Options);
    std::uint32_t Ip = 0;
    if (!ParseIpv4(FOptions.BindIp, Ip)) {
        Error = "not an IPv4 address: " + FOptions.BindIp;
        return false;
    }
    if (FOptions.Port < 0 || FOptions.Port > 65535) {
        Error = "port out of range";
        return false;
    }
    int Code = 0;
    FListener = SocketListen(Ip, FOptions.Port, FOptions.Backlog, Code);
    if (FListener == NoSocket) {
        Error = "cannot listen on " + FOptions.BindIp + ":" + std::to_string(FOptions.Port) + ": " +
                SocketErrorText(Code);
        return false;
    }
    FPort = SocketLocalPort(FListener);
    FConnections = 0;
    FClosedConnections = 0;
    FFrameCount = 0;
    {
        std::lock_guard Guard(FLock);
        FFrames.clear();
    }
    FStop = false;
    FThread = std::thread([this] { Serve(); });
    return true;
}

void TScaleSim::Stop()
{
    FStop = true;
    {
        // Wakes the serving thread out of its blocking receive.
        std::lock_guard Guard(FClientLock);
        SocketShutdown(FClient);
    }
    if (FThread.joinable())
        FThread.join();
    SocketClose(FListener);
    FListener = NoSocket;
}

std::vector<TSimFrame> TScaleSim::Frames() const
{
    std::lock_guard Guard(FLock);
    return FFrames;
}

bool TScaleSim::WaitConnectionsClosed(int Count, int TimeoutMs) const
{
    const std::uint64_t Deadline = MonotonicTickMs() + static_cast<std::uint64_t>(TimeoutMs);
    while (FClosedConnections.load() < Count) {
        if (MonotonicTickMs() >= Deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void TScaleSim::Serve()
{
    while (!FStop) {
        int Error = 0;
        const TSocketHandle Client = SocketAccept(FListener, PollMs, Error);
        if (Client == NoSocket) {
            if (Error != 0) // out of descriptors or the like: do not spin on it
                std::this_thread::sleep_for(std::chrono::milliseconds(PollMs));
            continue;
        }
        const int Connection = ++FConnections;
        int Ignored = 0;
        SocketSetNoDelay(Client, Ignored);
        {
            std::lock_guard Guard(FClientLock);
            FClient = Client;
        }
        if (!FStop)
            ServeConnection(Client, Connection);
        {
            std::lock_guard Guard(FClientLock);
            FClient = NoSocket;
        }
        SocketClose(Client);
        ++FClosedConnections;
    }
}

void TScaleSim::ServeConnection(TSocketHandle Client, int Connection)
{
    TSimFrameReader Reader(FOptions.Framing);
    std::vector<std::uint8_t> Chunk(64 * 1024);
    int Number = 0;
    bool Silent = false;
    while (!FStop) {
        // A plain blocking receive, as a scale's firmware would do: Stop() shuts the connection
        // down to wake it, so no time-out polling costs a call per frame.
        int Error = 0;
        const std::ptrdiff_t Count = SocketReceive(Client, Chunk.data(), Chunk.size(), Error);
        if (Count < 0 && SocketErrorWouldBlock(Error))
            continue;
        if (Count <= 0)
            return; // the client left, the connection broke, or Stop() shut it down
        if (Silent)
            continue;
        Reader.Append(Chunk.data(), static_cast<std::size_t>(Count));

        // Answer every whole frame received; a partial one waits for more bytes.
        TSimFrame Frame;
        for (;;) {
            const TSimFrameReader::TNext Next = Reader.Next(Frame.Bytes);
            if (Next == TSimFrameReader::TNext::fnBad)
                return; // not a frame: a real scale would drop such a client too
            if (Next == TSimFrameReader::TNext::fnMore)
                break;
            Frame.Connection = Connection;
            Frame.Number = ++Number;
            ++FFrameCount;
            if (FOptions.OnFrame)
                FOptions.OnFrame(Frame);
            const TSimAnswer Answer = FOptions.Answer ? FOptions.Answer(Frame) : TSimAnswer{};
            if (FOptions.KeepFrames) {
                std::lock_guard Guard(FLock);
                FFrames.push_back(std::move(Frame));
            }
            if (Answer.Action == TSimAnswer::TAction::saClose)
                return;
            if (Answer.Action == TSimAnswer::TAction::saSilent) {
                Silent = true;
                break;
            }
            if (!SendAll(Client, Answer.Bytes))
                return;
        }
        if (Silent)
            Reader.Clear();
    }
}

} // namespace Plumeria::Tool
