// The delivery engine, timed. In-process: folder watch, delivery engine and DIGI simulators on
// 127.0.0.1 that each answer every frame after 5 ms, as a scale on a shop network does.
//  1. A 500-article file to one scale and to four: from the writer's close to the last
//     acknowledgement of the last scale. The four are sent to at the same time, so the goal is at
//     most 1.3 times the one.
//  2. While that runs for four and for 64 scales, a call posted to the interface thread every
//     10 ms: how late each one runs (goal: 99th percentile within 50 ms). Beside it the same with
//     the file processed on the interface thread, as before the engine.
//  3. A scale that was off when the file came: from the moment it answers again to the last
//     acknowledgement of the missed file (goal: the check interval plus its own upload time).
// Prints numbers, asserts nothing.
//   ./build/bench/bench_delivery [runs]

#include "BenchSupport.h"
#include "core/Delivery/DeliveryEngine.h"
#include "core/FolderWatch/FolderWatch.h"
#include "core/Journal/Journal.h"
#include "core/Processing/ProcessFile.h"
#include "core/Settings/Settings.h"
#include "platform/Environment.h"
#include "tool/ScaleSim.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace Plumeria;
using namespace Plumeria::Bench;
using namespace std::chrono_literals;

namespace {

constexpr int Articles = 500;
constexpr auto AnswerDelay = 5ms;

/// A scale that answers each frame after `AnswerDelay` and notes when it acknowledged the last.
struct TSlowScale
{
    Tool::TScaleSim Sim;
    std::atomic<long long> LastAck{0};
    std::atomic<int> Frames{0};

    bool Start(int Port = 0)
    {
        Tool::TScaleSimOptions Options;
        Options.Port = Port;
        Options.KeepFrames = false;
        Options.Answer = [this](const Tool::TSimFrame&) {
            std::this_thread::sleep_for(AnswerDelay);
            if (++Frames % Articles == 0)
                LastAck = Clock::now().time_since_epoch().count();
            return Tool::TSimAnswer{};
        };
        std::string Error;
        if (!Sim.Start(std::move(Options), Error)) {
            std::fprintf(stderr, "simulator: %s\n", Error.c_str());
            return false;
        }
        return true;
    }
    Clock::time_point Acked() const { return Clock::time_point{Clock::duration(LastAck.load())}; }
};

/// The interface thread's lateness: a call is posted every 10 ms from a thread of its own and
/// notes how long after its posting it ran.
class TTimerProbe
{
public:
    explicit TTimerProbe(TPoster Poster)
        : FPoster(std::move(Poster)), FThread([this] {
              while (!FStop) {
                  const Clock::time_point Posted = Clock::now();
                  FPoster([this, Posted] {
                      std::lock_guard Guard(FLock);
                      FLate.push_back(Ms(Clock::now() - Posted));
                  });
                  std::this_thread::sleep_for(10ms);
              }
          })
    {
    }
    ~TTimerProbe() { Stop(); }
    void Stop()
    {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
    }
    std::vector<double> Late()
    {
        std::lock_guard Guard(FLock);
        return FLate;
    }

private:
    TPoster FPoster;
    std::atomic<bool> FStop{false};
    std::mutex FLock;
    std::vector<double> FLate;
    std::thread FThread;
};

double Percentile(std::vector<double> Values, double Share)
{
    if (Values.empty())
        return 0;
    std::sort(Values.begin(), Values.end());
    const auto At = static_cast<std::size_t>(Share * static_cast<double>(Values.size() - 1) + 0.5);
    return Values[std::min(At, Values.size() - 1)];
}

struct TSendTimes
{
    double CloseToLastAck = 0;
    std::vector<double> Late;
};

/// One file to `ScaleCount` scales through the engine (or, with `OnInterfaceThread`, through
/// file processing called on the interface thread as before).
/// An engine as the program starts it, watching Dir and keeping its status in Data.
std::unique_ptr<TDeliveryEngine> StartEngine(const fs::path& Dir, const fs::path& Data,
                                             TDeliveryOptions Options, TLoaderSettings& Settings,
                                             TLoop& Loop, TQuietReporter& Reporter)
{
    Settings.WatchFolder = PathToUtf8(Dir);
    Settings.ConnectTimeoutMs = 1000;
    Options.DataFolder = Data;
    auto Engine = std::make_unique<TDeliveryEngine>(Loop.Poster(), Reporter, nullptr, Options);
    Engine->SetSettings(Settings, true);
    return Engine;
}

bool SendOnce(int ScaleCount, bool OnInterfaceThread, const std::string& Content, TSendTimes& Times)
{
    std::vector<std::unique_ptr<TSlowScale>> Scales;
    TLoaderSettings Settings;
    for (int I = 0; I < ScaleCount; ++I) {
        Scales.push_back(std::make_unique<TSlowScale>());
        if (!Scales.back()->Start())
            return false;
        Settings.Scales.push_back(ScaleAt(Scales.back()->Sim.Port()));
    }
    const fs::path Dir = MakeFolder("delivery");
    const fs::path Data = MakeFolder("delivery-data");
    TLoop Loop;
    TQuietReporter Reporter;
    auto Engine = StartEngine(Dir, Data, {}, Settings, Loop, Reporter);
    TProcessMemory Memory;
    std::unique_ptr<TFolderWatch> Watch;
    Watch = std::make_unique<TFolderWatch>(
        Settings.WatchFolder, "*.csv",
        [&](const std::string& FileName) {
            if (OnInterfaceThread)
                ProcessFile(FileName, &Settings, Watch.get(), Reporter, Memory);
            else
                Engine->Offer(FileName);
        },
        Loop.Poster());
    if (!OnInterfaceThread)
        Engine->Attach(Watch.get());
    std::this_thread::sleep_for(300ms);

    TTimerProbe Probe(Loop.Poster());
    const Clock::time_point Closed = WriteAndClose(Dir / "prices.csv", Content);
    const bool Ok = Loop.RunUntil([&] { return fs::exists(Dir / "processed"); }, 120s);
    Probe.Stop();
    // Calls held up behind a file processed on the interface thread run now, late.
    Loop.RunUntil([] { return false; }, 50ms);
    Engine->Pause();
    Engine.reset();
    Watch.reset();
    Clock::time_point Last = Closed;
    for (const auto& Scale : Scales)
        Last = std::max(Last, Scale->Acked());
    fs::remove_all(Dir);
    fs::remove_all(Data);
    if (!Ok)
        return false;
    Times = {Ms(Last - Closed), Probe.Late()};
    return true;
}

void Speed(int Runs, const std::string& Content)
{
    std::printf("1. %d articles, each frame answered after %lld ms: writer's close -> last scale's "
                "last acknowledgement\n",
                Articles, static_cast<long long>(AnswerDelay.count()));
    double One = 0;
    for (const int Count : {1, 4}) {
        std::vector<double> Totals;
        for (int Run = 0; Run < Runs; ++Run) {
            TSendTimes Times;
            if (SendOnce(Count, false, Content, Times))
                Totals.push_back(Times.CloseToLastAck);
        }
        if (Totals.empty()) {
            std::printf("   %d scales: never sent\n", Count);
            continue;
        }
        const double Median = Bench::Median(Totals);
        if (Count == 1)
            One = Median;
        std::printf("   %d scale%s: median %8.1f ms (min %8.1f, max %8.1f; %zu runs)", Count,
                    Count == 1 ? " " : "s", Median, *std::min_element(Totals.begin(), Totals.end()),
                    *std::max_element(Totals.begin(), Totals.end()), Totals.size());
        if (Count != 1 && One > 0)
            std::printf("  = %.2f x one scale (goal <= 1.30)", Median / One);
        std::printf("\n");
    }
}

void Latency(int Runs, const std::string& Content)
{
    std::printf("2. a call posted to the interface thread every 10 ms while the scales get the "
                "file: how late it runs (goal: p99 <= 50 ms)\n");
    const struct
    {
        int Scales;
        bool OnInterfaceThread;
        const char* Name;
    } Cases[] = {{4, false, "delivery engine, 4 scales:"},
                 {64, false, "delivery engine, 64 scales:"},
                 {4, true, "processed on the interface thread:"}};
    for (const auto& Case : Cases) {
        std::vector<double> Late;
        for (int Run = 0; Run < Runs; ++Run) {
            TSendTimes Times;
            if (SendOnce(Case.Scales, Case.OnInterfaceThread, Content, Times))
                Late.insert(Late.end(), Times.Late.begin(), Times.Late.end());
        }
        std::printf("   %-34s p50 %7.2f ms, p99 %8.2f ms, max %8.2f ms (%zu calls)\n", Case.Name,
                    Percentile(Late, 0.5), Percentile(Late, 0.99), Percentile(Late, 1.0),
                    Late.size());
    }
}

/// The scale is off when the file comes; it is switched on after the file went to "error".
bool ComebackOnce(std::uint32_t IntervalMs, const std::string& Content, double& Ms,
                  double& UploadMs)
{
    int Port = 0;
    {
        TSlowScale Probe;
        if (!Probe.Start())
            return false;
        Port = Probe.Sim.Port();
    }
    TLoaderSettings Settings;
    Settings.Scales = {ScaleAt(Port)};
    const fs::path Dir = MakeFolder("comeback");
    const fs::path Data = MakeFolder("comeback-data");
    TLoop Loop;
    TQuietReporter Reporter;
    TDeliveryOptions Options;
    Options.ResendIntervalMs = IntervalMs;
    auto Engine = StartEngine(Dir, Data, Options, Settings, Loop, Reporter);
    auto Watch = std::make_unique<TFolderWatch>(
        Settings.WatchFolder, "*.csv",
        [&](const std::string& FileName) { Engine->Offer(FileName); }, Loop.Poster());
    Engine->Attach(Watch.get());
    WriteAndClose(Dir / "prices.csv", Content);
    bool Ok = Loop.RunUntil([&] { return fs::exists(Dir / "error"); }, 60s);
    TSlowScale Scale;
    const Clock::time_point On = Clock::now();
    Ok = Ok && Scale.Start(Port);
    Ok = Ok && Loop.RunUntil([&] { return Scale.LastAck != 0; }, 120s);
    Engine->Pause();
    Engine.reset();
    Watch.reset();
    fs::remove_all(Dir);
    fs::remove_all(Data);
    if (!Ok)
        return false;
    Ms = Bench::Ms(Scale.Acked() - On);
    UploadMs = Articles * static_cast<double>(AnswerDelay.count());
    return true;
}

void Comeback(int Runs, const std::string& Content)
{
    constexpr std::uint32_t IntervalMs = 3000;
    std::vector<double> Times;
    double Upload = 0;
    for (int Run = 0; Run < Runs; ++Run) {
        double Ms = 0;
        if (ComebackOnce(IntervalMs, Content, Ms, Upload))
            Times.push_back(Ms);
    }
    std::printf("3. a scale that was off answers again: -> its last acknowledgement of the missed "
                "file, check interval %u ms\n",
                IntervalMs);
    if (Times.empty()) {
        std::printf("   never sent\n");
        return;
    }
    std::printf("   median %8.1f ms, max %8.1f ms (%zu runs); goal <= interval + upload = %.0f + "
                "%.0f (its frames' answer time alone) ms\n",
                Bench::Median(Times), *std::max_element(Times.begin(), Times.end()), Times.size(),
                static_cast<double>(IntervalMs), Upload);
}

} // namespace

int main(int Argc, char** Argv)
{
    const int Runs = Argc > 1 ? std::max(1, std::atoi(Argv[1])) : 3;
    const fs::path Data = UseThrowAwayDataFolder();
    SetLogLevel(TLogLevel::llErrors);
    const std::string Content = PluFile(Articles);
    Speed(Runs, Content);
    Latency(Runs, Content);
    Comeback(Runs, Content);
    fs::remove_all(Data);
    return 0;
}
