// `plumeria scale-sim [--make digi|mer] [--bind ADDR] [--port P] [--nak-after N]
// [--close-after N] [--silent-after N] [--password N] [--result-after N] [--result CODE]
// [--answer-delay-ms N] [--connections N] [--record FILE] [--allow-any-address]`: a scale
// simulator for trying a setup without hardware. Takes connections one after another, reads whole
// frames and answers each (a DIGI frame with 0x06; an M-ER command as the maker's guide
// describes, checking the password and the file's size and digest), or misbehaves after N frames
// of a connection (a real scale takes a few milliseconds per frame), printing one line per frame
// and, with --record, writing every frame's bytes one after another into FILE (to compare what
// two senders sent). Listens on loopback only unless told otherwise.

#include "core/DigiSearch/TcpTransport.h"
#include "core/Mer/Mer.h"
#include "platform/Environment.h"
#include "tool/Args.h"
#include "tool/Commands.h"
#include "tool/ScaleSim.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace Plumeria::Tool {
namespace {

constexpr const char* ScaleSimUsage =
    "usage: plumeria scale-sim [--make digi|mer] [--bind ADDR] [--port P] [--nak-after N] "
    "[--close-after N] [--silent-after N] [--password N] [--result-after N] [--result CODE] "
    "[--answer-delay-ms N] [--connections N] [--record FILE] [--allow-any-address]";

volatile std::sig_atomic_t StopRequested = 0;

extern "C" void OnStopSignal(int)
{
    StopRequested = 1;
}

int UsageError(const std::string& Message)
{
    std::fprintf(stderr, "plumeria scale-sim: %s\n%s\n", Message.c_str(), ScaleSimUsage);
    return ExitUsage;
}

} // namespace

int RunScaleSim(const TArgs& Args)
{
    TArgReader Reader(Args,
                      {"make", "bind", "port", "nak-after", "close-after", "silent-after",
                       "password", "result-after", "result", "answer-delay-ms", "connections",
                       "record"},
                      {"allow-any-address"});
    if (!Reader.Ok())
        return UsageError(Reader.Error());
    if (!Reader.Positional().empty())
        return UsageError("unexpected argument '" + Reader.Positional()[0] + "'");
    const std::string Make = Reader.Value("make").value_or("digi");
    if (Make != "digi" && Make != "mer")
        return UsageError("--make must be digi or mer, not '" + Make + "'");
    const bool Mer = Make == "mer";
    if (Mer && Reader.Has("nak-after"))
        return UsageError("--nak-after is for DIGI; an M-ER simulator takes --result-after");
    if (!Mer && (Reader.Has("password") || Reader.Has("result-after") || Reader.Has("result")))
        return UsageError("--password, --result-after and --result are for --make mer");
    TScaleSimOptions Options;
    Options.Framing = Mer ? TSimFraming::sfMer : TSimFraming::sfDigi;
    Options.BindIp = Reader.Value("bind").value_or("127.0.0.1");
    std::uint32_t Ip = 0;
    if (!ParseIpv4(Options.BindIp, Ip))
        return UsageError("--bind must be an IPv4 address, not '" + Options.BindIp + "'");
    // A simulator answers anybody who connects; keep it off the network unless asked.
    if (!IsLoopbackIp(Options.BindIp) && !Reader.Has("allow-any-address"))
        return UsageError("refusing to listen on " + Options.BindIp +
                          " outside 127.0.0.0/8 (add --allow-any-address to insist)");
    // Without --port the simulator sits where a scale at that address would: 2000 + last number.
    // An M-ER simulator sits at the port an M-ER scale is asked on when none is configured.
    const int DefaultPort = Mer ? MerDefaultPort : DigiDefaultPort(Options.BindIp);
    Options.Port = Reader.IntValue("port", DefaultPort, 0, 65535);
    const int NakAfter = Reader.IntValue("nak-after", -1, 0, INT_MAX);
    const int CloseAfter = Reader.IntValue("close-after", -1, 0, INT_MAX);
    const int SilentAfter = Reader.IntValue("silent-after", -1, 0, INT_MAX);
    const int Connections = Reader.IntValue("connections", 0, 1, INT_MAX);
    const int AnswerDelayMs = Reader.IntValue("answer-delay-ms", 0, 0, 60000);
    const int ResultAfter = Reader.IntValue("result-after", -1, 0, INT_MAX);
    const int WrongResult = Reader.IntValue("result", MerSimBadFile, 1, 255);
    std::uint32_t Password = MerDefaultPassword;
    if (!ParseMerPassword(Reader.Value("password").value_or(""), Password))
        return UsageError("--password must be a number from 0 to 4294967295");
    if (!Reader.Ok())
        return UsageError(Reader.Error());
    if (!Reader.Value("port") && DefaultPort == 0)
        return UsageError("no default port for " + Options.BindIp + "; give --port");
    if (Mer) {
        TMerSimBehaviour Behaviour;
        Behaviour.Password = Password;
        Behaviour.ResultAfter = ResultAfter;
        Behaviour.WrongResult = static_cast<std::uint8_t>(WrongResult);
        Behaviour.CloseAfter = CloseAfter;
        Behaviour.SilentAfter = SilentAfter;
        Options.Answer = MerSimAnswer(Behaviour);
    } else {
        Options.Answer = SimAnswerAfter(NakAfter, CloseAfter, SilentAfter);
    }
    Options.KeepFrames = false;
    std::ofstream Record;
    if (const auto RecordPath = Reader.Value("record")) {
        Record.open(PathFromUtf8(*RecordPath), std::ios::binary | std::ios::trunc);
        if (!Record) {
            std::fprintf(stderr, "plumeria scale-sim: cannot write %s\n", RecordPath->c_str());
            return ExitFailed;
        }
    }
    std::mutex PrintLock;
    Options.OnFrame = [&PrintLock, &Record, AnswerDelayMs, Mer](const TSimFrame& Frame) {
        if (AnswerDelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(AnswerDelayMs));
        std::lock_guard Guard(PrintLock);
        if (Mer)
            std::printf("command connection=%d number=%d code=%02X bytes=%zu\n", Frame.Connection,
                        Frame.Number, Frame.Bytes.size() > 2 ? Frame.Bytes[2] : 0,
                        Frame.Bytes.size());
        else
            std::printf("frame connection=%d number=%d file=%02X bytes=%zu\n", Frame.Connection,
                        Frame.Number, Frame.Bytes.size() > 1 ? Frame.Bytes[1] : 0,
                        Frame.Bytes.size());
        std::fflush(stdout);
        if (Record.is_open()) {
            Record.write(reinterpret_cast<const char*>(Frame.Bytes.data()),
                         static_cast<std::streamsize>(Frame.Bytes.size()));
            Record.flush();
        }
    };

    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    TScaleSim Sim;
    {
        // Held from the start: a client quick enough to send a frame before "listening on" is
        // printed must not see its frame line come first.
        std::lock_guard Guard(PrintLock);
        std::string Error;
        if (!Sim.Start(std::move(Options), Error)) {
            std::fprintf(stderr, "plumeria scale-sim: %s\n", Error.c_str());
            return ExitFailed;
        }
        std::printf("listening on %s:%d\n", Reader.Value("bind").value_or("127.0.0.1").c_str(),
                    Sim.Port());
        std::fflush(stdout);
    }
    while (!StopRequested && !(Connections > 0 && Sim.WaitConnectionsClosed(Connections, 0)))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Sim.Stop();
    std::printf("stopped after %d connections, %d frames\n", Sim.Connections(), Sim.FrameCount());
    return ExitOk;
}

} // namespace Plumeria::Tool
