// How quickly and how exactly the delivery engine brings scales to the newest prices. In-process:
// folder watch, delivery engine and DIGI simulators on 127.0.0.1 that answer every frame after
// 5 ms and remember the last frame of every PLU, i.e. what a scale would hold.
//  1. A large list to a few scales with only changes sent, then the same list with a few prices
//     changed: from the file's rename into the watched folder to the last acknowledgement of the
//     last scale, for both (goal: the second within 3 % of the first). The scales' contents are
//     compared with a run that sends whole files.
//  2. The first list to 1, 4, 16 and 64 scales (goal: 64 within 1.5 times one).
//  3. Live scales alone, then beside scales that accept the connection and never answer (goal:
//     the live ones within 10 % of their time alone).
//  4. A scale that is off while thousands of small files go by, then comes back: from its return
//     to its last acknowledgement, beside one file of the final state to a fresh scale (goal:
//     within twice that).
// Prints numbers, asserts nothing.
//   ./build/bench/bench_convergence [--quick] [--part N]... [--articles N] [--changed N]
//       [--scales N] [--live-articles N] [--backlog-files N] [--assortment N]

#include "BenchSupport.h"
#include "core/Delivery/DeliveryEngine.h"
#include "core/FolderWatch/FolderWatch.h"
#include "core/Journal/Journal.h"
#include "core/Settings/Settings.h"
#include "core/Text/Text.h"
#include "platform/Environment.h"
#include "tool/ScaleSim.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace Plumeria;
using namespace Plumeria::Bench;
using namespace std::chrono_literals;

namespace {

constexpr auto AnswerDelay = 5ms;
/// The longest time-out the settings allow: a silent scale holds its courier as long as it can.
constexpr std::int32_t TimeoutMs = MaxConnectTimeoutMs;
/// Short retries, so that a scale coming back is noticed within a second.
constexpr std::uint32_t RetryFirstMs = 200;
constexpr std::uint32_t ResendIntervalMs = 1000;

struct TSizes
{
    int Articles = 10000;
    int Changed = 100;
    int Scales = 4;
    int LiveArticles = 2000;
    int Live = 4;
    int Silent = 16;
    int BacklogFiles = 10000;
    int Assortment = 2000;
    int Batch = 500;
    std::set<int> Parts;
};

/// What a scale holds: the last frame it took for each PLU.
using TContents = std::map<int, std::vector<std::uint8_t>>;

/// The PLU of a DIGI article frame (bytes 2-5, BCD).
int PluOf(const std::vector<std::uint8_t>& Frame)
{
    int Plu = 0;
    for (std::size_t I = 2; I < 6 && I < Frame.size(); ++I)
        Plu = Plu * 100 + (Frame[I] >> 4) * 10 + (Frame[I] & 0x0F);
    return Plu;
}

enum class TBehaviour
{
    sbLive,   ///< answers every frame after AnswerDelay
    sbSilent, ///< accepts the connection, never answers
};

class TSimScale
{
public:
    bool Start(TBehaviour Behaviour, int Port = 0)
    {
        Tool::TScaleSimOptions Options;
        Options.Port = Port;
        Options.KeepFrames = false;
        if (Behaviour == TBehaviour::sbSilent)
            Options.Answer = [](const Tool::TSimFrame&) {
                return Tool::TSimAnswer{Tool::TSimAnswer::TAction::saSilent, {}};
            };
        else
            Options.OnFrame = [this](const Tool::TSimFrame& Frame) {
                {
                    std::lock_guard Guard(FLock);
                    FContents[PluOf(Frame.Bytes)] = Frame.Bytes;
                }
                std::this_thread::sleep_for(AnswerDelay);
                // The answer leaves right after this call returns.
                FLastAck = Clock::now().time_since_epoch().count();
                ++FFrames;
            };
        std::string Error;
        if (!FSim.Start(std::move(Options), Error)) {
            std::fprintf(stderr, "simulator on port %d: %s\n", Port, Error.c_str());
            return false;
        }
        return true;
    }
    int Port() const { return FSim.Port(); }
    int Connections() const { return FSim.Connections(); }
    int Frames() const { return FFrames.load(); }
    Clock::time_point LastAck() const
    {
        return Clock::time_point{Clock::duration(FLastAck.load())};
    }
    TContents Contents() const
    {
        std::lock_guard Guard(FLock);
        return FContents;
    }
    std::size_t Held() const
    {
        std::lock_guard Guard(FLock);
        return FContents.size();
    }

private:
    mutable std::mutex FLock;
    TContents FContents;
    std::atomic<long long> FLastAck{0};
    std::atomic<int> FFrames{0};
    Tool::TScaleSim FSim; // last: stopped before the fields its thread uses go
};

using TSims = std::vector<std::unique_ptr<TSimScale>>;

bool StartSims(TSims& Sims, int Count, TBehaviour Behaviour)
{
    for (int I = 0; I < Count; ++I) {
        Sims.push_back(std::make_unique<TSimScale>());
        if (!Sims.back()->Start(Behaviour))
            return false;
    }
    return true;
}

std::vector<int> PortsOf(const TSims& Sims)
{
    std::vector<int> Ports;
    for (const auto& Sim : Sims)
        Ports.push_back(Sim->Port());
    return Ports;
}

/// A port on 127.0.0.1 that nothing listens on now: connects to it are refused at once.
int FreePort()
{
    Tool::TScaleSim Probe;
    std::string Error;
    if (!Probe.Start(Tool::TScaleSimOptions{}, Error)) {
        std::fprintf(stderr, "simulator: %s\n", Error.c_str());
        return 0;
    }
    const int Port = Probe.Port();
    Probe.Stop();
    return Port;
}

std::string PriceText(int Cents)
{
    char Text[32];
    std::snprintf(Text, sizeof Text, "%d,%02d", Cents / 100, Cents % 100);
    return Text;
}

std::string ArticleLine(int Plu, int Cents)
{
    return "A;" + std::to_string(Plu) + ";" + std::to_string(1000000 + Plu) + ";" +
           PriceText(Cents) + ";0;0;0;Товар " + std::to_string(Plu) + "\r\n";
}

/// UTF-8 lines as the back office writes them: code page 1251.
std::string Cp1251(const std::string& Utf8)
{
    std::string Bytes;
    if (!EncodeCodePage(Utf8, 1251, Bytes))
        std::fprintf(stderr, "cannot encode a PLU file in code page 1251\n");
    return Bytes;
}

int FirstCents(int Plu)
{
    return 100 + (Plu * 37) % 9900;
}

/// Every `Articles / Changed`-th PLU gets a new price.
bool IsChanged(int Plu, int Articles, int Changed)
{
    const int Step = std::max(1, Articles / std::max(1, Changed));
    return Changed > 0 && (Plu - 1) % Step == 0 && (Plu - 1) / Step < Changed;
}

std::string ListFile(int Articles, int Changed)
{
    std::string Text;
    for (int Plu = 1; Plu <= Articles; ++Plu)
        Text += ArticleLine(Plu, FirstCents(Plu) + (IsChanged(Plu, Articles, Changed) ? 1 : 0));
    return Cp1251(Text);
}

/// The first difference between two scales' contents; empty when they are equal.
std::string FirstDifference(const TContents& A, const TContents& B, const char* NameA,
                            const char* NameB)
{
    auto ItA = A.begin();
    auto ItB = B.begin();
    while (ItA != A.end() || ItB != B.end()) {
        if (ItB == B.end() || (ItA != A.end() && ItA->first < ItB->first))
            return "PLU " + std::to_string(ItA->first) + " only with " + NameA;
        if (ItA == A.end() || ItB->first < ItA->first)
            return "PLU " + std::to_string(ItB->first) + " only with " + NameB;
        if (ItA->second != ItB->second) {
            const auto& X = ItA->second;
            const auto& Y = ItB->second;
            std::size_t At = 0;
            while (At < X.size() && At < Y.size() && X[At] == Y[At])
                ++At;
            return "PLU " + std::to_string(ItA->first) + ": frames differ from byte " +
                   std::to_string(At) + " (" + NameA + " " + std::to_string(X.size()) + " bytes, " +
                   NameB + " " + std::to_string(Y.size()) + " bytes)";
        }
        ++ItA;
        ++ItB;
    }
    return {};
}

/// File processing's reports, counted: a returning scale may bring many at once.
class TCountingReporter : public IProcessReporter
{
public:
    void AddRecent(const std::string&) override { ++Recent; }
    void ShowBalloon(const std::string&, const std::string&) override { ++Balloons; }
    void RefreshView() override {}
    std::size_t Recent = 0;
    std::size_t Balloons = 0;
};

/// Folder watch and delivery engine as the program runs them, on folders of their own.
class TRig
{
public:
    TRig(const std::vector<int>& Ports, bool ChangesOnly)
        : FRoot(MakeFolder("convergence")), FWatched(FRoot / "in"), FStage(FRoot / "stage")
    {
        fs::create_directories(FWatched);
        fs::create_directories(FStage);
        fs::create_directories(FRoot / "data");
        for (const int Port : Ports)
            FSettings.Scales.push_back(ScaleAt(Port));
        FSettings.WatchFolder = PathToUtf8(FWatched);
        FSettings.ConnectTimeoutMs = TimeoutMs;
        FSettings.SendChangesOnly = ChangesOnly;
        TDeliveryOptions Options;
        Options.DataFolder = FRoot / "data";
        Options.RetryFirstMs = RetryFirstMs;
        Options.ResendIntervalMs = ResendIntervalMs;
        FEngine = std::make_unique<TDeliveryEngine>(FLoop.Poster(), FReporter, nullptr, Options);
        FEngine->SetSettings(FSettings, true);
        FWatch = std::make_unique<TFolderWatch>(
            FSettings.WatchFolder, "*.csv",
            [this](const std::string& FileName) { FEngine->Offer(FileName); }, FLoop.Poster());
        FEngine->Attach(FWatch.get());
        // A file that is there before the watch's first scan waits for a quiet spell instead.
        Run(300ms);
    }
    ~TRig()
    {
        FEngine->Pause();
        FEngine.reset();
        FWatch.reset();
        std::error_code Ignored;
        fs::remove_all(FRoot, Ignored);
    }
    TRig(const TRig&) = delete;
    TRig& operator=(const TRig&) = delete;

    /// Written beside the watched folder, to be renamed into it.
    void Stage(const std::string& Name, const std::string& Bytes)
    {
        std::ofstream Out(FStage / Name, std::ios::binary | std::ios::trunc);
        Out << Bytes;
    }
    /// Renames a staged file into the watched folder; the moment it is there.
    Clock::time_point Enter(const std::string& Name)
    {
        fs::rename(FStage / Name, FWatched / Name);
        return Clock::now();
    }
    Clock::time_point Drop(const std::string& Name, const std::string& Bytes)
    {
        Stage(Name, Bytes);
        return Enter(Name);
    }
    bool Gone(const std::string& Name) const { return !fs::exists(FWatched / Name); }
    std::size_t FilesWaiting() const
    {
        std::size_t Count = 0;
        for (const auto& Entry : fs::directory_iterator(FWatched))
            if (Entry.is_regular_file() && Entry.path().extension() == ".csv")
                ++Count;
        return Count;
    }
    /// Runs the interface thread's calls for `For`.
    void Run(std::chrono::milliseconds For)
    {
        FLoop.RunUntil([] { return false; }, For);
    }
    /// Runs the interface thread's calls until `Done` or the time-out; true when done.
    bool Await(const std::function<bool()>& Done, std::chrono::milliseconds Timeout)
    {
        const auto End = Clock::now() + Timeout;
        while (!Done()) {
            if (Clock::now() >= End)
                return false;
            Run(20ms);
        }
        return true;
    }
    TCourierState CourierOf(std::size_t Scale) const
    {
        return FEngine->States({FSettings.Scales.at(Scale)}).at(0).Courier;
    }
    std::size_t Waiting() const { return FEngine->Waiting(); }
    const TCountingReporter& Reports() const { return FReporter; }

private:
    fs::path FRoot;
    fs::path FWatched;
    fs::path FStage;
    TLoop FLoop;
    TCountingReporter FReporter;
    TLoaderSettings FSettings;
    std::unique_ptr<TDeliveryEngine> FEngine;
    std::unique_ptr<TFolderWatch> FWatch;
};

std::chrono::milliseconds SendTimeout(std::size_t Frames)
{
    return 60s + std::chrono::duration_cast<std::chrono::milliseconds>(AnswerDelay) *
                     static_cast<long long>(3 * Frames);
}

Clock::time_point LastAckOf(const TSims& Sims, Clock::time_point Since)
{
    Clock::time_point Last = Since;
    for (const auto& Sim : Sims)
        Last = std::max(Last, Sim->LastAck());
    return Last;
}

struct TRange
{
    int Least = 1 << 30;
    int Most = 0;
    void Note(int Value)
    {
        Least = std::min(Least, Value);
        Most = std::max(Most, Value);
    }
};

/// Frames and connections each scale took during a file, fewest and most.
struct TFrameSpread
{
    TRange Frames;
    TRange Connections;
};

struct TCounts
{
    std::vector<int> Frames;
    std::vector<int> Connections;
};

TCounts CountsOf(const TSims& Sims)
{
    TCounts Counts;
    for (const auto& Sim : Sims) {
        Counts.Frames.push_back(Sim->Frames());
        Counts.Connections.push_back(Sim->Connections());
    }
    return Counts;
}

TFrameSpread SpreadSince(const TSims& Sims, const TCounts& Before)
{
    TFrameSpread Spread;
    const TCounts Now = CountsOf(Sims);
    for (std::size_t I = 0; I < Sims.size(); ++I) {
        Spread.Frames.Note(Now.Frames[I] - Before.Frames[I]);
        Spread.Connections.Note(Now.Connections[I] - Before.Connections[I]);
    }
    return Spread;
}

std::string RangeText(const TRange& Range)
{
    if (Range.Least > Range.Most)
        return "-";
    if (Range.Least == Range.Most)
        return std::to_string(Range.Least);
    return std::to_string(Range.Least) + "-" + std::to_string(Range.Most);
}

std::string SpreadText(const TFrameSpread& Spread)
{
    return RangeText(Spread.Frames) + ", connections " + RangeText(Spread.Connections);
}

/// One file through the rig: from its rename into the watched folder to the last
/// acknowledgement of every scale, in ms; nothing when it did not end in time.
std::optional<double> SendFile(TRig& Rig, const TSims& Sims, const std::string& Name,
                               const std::string& Bytes, std::size_t Frames, TFrameSpread& Taken)
{
    const TCounts Before = CountsOf(Sims);
    Rig.Stage(Name, Bytes);
    const Clock::time_point Closed = Rig.Enter(Name);
    if (!Rig.Await([&] { return Rig.Gone(Name); }, SendTimeout(Frames))) {
        std::printf("   %s was not processed in time\n", Name.c_str());
        return std::nullopt;
    }
    Taken = SpreadSince(Sims, Before);
    return Ms(LastAckOf(Sims, Closed) - Closed);
}

struct TTwoFiles
{
    double First = 0;
    double Second = 0;
    TFrameSpread FirstFrames;
    TFrameSpread SecondFrames;
    std::vector<TContents> Contents; ///< per scale, after both files
};

/// The list, then (when `Second` is not empty) the list with changed prices, to `Count` scales.
bool TwoFiles(int Count, bool ChangesOnly, const std::string& First, const std::string& Second,
              std::size_t Articles, TTwoFiles& Out)
{
    TSims Sims;
    if (!StartSims(Sims, Count, TBehaviour::sbLive))
        return false;
    TRig Rig(PortsOf(Sims), ChangesOnly);
    const auto FirstMs = SendFile(Rig, Sims, "list-1.csv", First, Articles, Out.FirstFrames);
    if (!FirstMs)
        return false;
    Out.First = *FirstMs;
    if (!Second.empty()) {
        // The tables' writes after the first file settle before the second comes, as they
        // would between two deliveries of a day.
        Rig.Run(500ms);
        const auto SecondMs = SendFile(Rig, Sims, "list-2.csv", Second, Articles, Out.SecondFrames);
        if (!SecondMs)
            return false;
        Out.Second = *SecondMs;
    }
    for (const auto& Sim : Sims)
        Out.Contents.push_back(Sim->Contents());
    return true;
}

/// First-file times of runs with only changes sent, by scale count: a run of 1. counts for 2.
using TFirstTimes = std::map<int, double>;

void ChangesOnlyAgainstWholeFiles(const TSizes& Sizes, TFirstTimes& FirstTimes)
{
    std::printf("1. a list of %d articles to %d scales, only changes sent: from the file's rename "
                "into the watched folder to the last acknowledgement of the last scale\n",
                Sizes.Articles, Sizes.Scales);
    const std::string First = ListFile(Sizes.Articles, 0);
    const std::string Second = ListFile(Sizes.Articles, Sizes.Changed);
    const auto Articles = static_cast<std::size_t>(Sizes.Articles);
    TTwoFiles Changes;
    if (!TwoFiles(Sizes.Scales, true, First, Second, Articles, Changes)) {
        std::printf("   the run with only changes sent did not end\n");
        return;
    }
    FirstTimes[Sizes.Scales] = Changes.First;
    std::printf("   first file (every article new):     %10.1f ms (frames per scale: %s)\n",
                Changes.First, SpreadText(Changes.FirstFrames).c_str());
    std::printf("   same list, %d prices changed:       %10.1f ms (frames per scale: %s)\n",
                Sizes.Changed, Changes.Second, SpreadText(Changes.SecondFrames).c_str());
    std::printf("   second / first: %.2f %% (goal <= 3 %%)\n",
                Changes.First > 0 ? 100.0 * Changes.Second / Changes.First : 0.0);

    TTwoFiles Whole;
    if (!TwoFiles(Sizes.Scales, false, First, Second, Articles, Whole)) {
        std::printf("   the run with whole files sent did not end\n");
        return;
    }
    std::printf("   the same two files, whole files sent: first %.1f ms (frames per scale: %s), "
                "second %.1f ms (frames per scale: %s)\n",
                Whole.First, SpreadText(Whole.FirstFrames).c_str(), Whole.Second,
                SpreadText(Whole.SecondFrames).c_str());
    std::string Difference;
    for (std::size_t I = 0; I < Changes.Contents.size() && Difference.empty(); ++I) {
        Difference =
            FirstDifference(Changes.Contents[I], Whole.Contents[I], "changes only", "whole files");
        if (!Difference.empty())
            Difference = "scale " + std::to_string(I + 1) + ", " + Difference;
    }
    std::printf("   scales' final contents, only changes vs whole files: %s (%zu scales, %zu PLU "
                "on the first)\n",
                Difference.empty() ? "identical" : Difference.c_str(), Changes.Contents.size(),
                Changes.Contents.empty() ? std::size_t{0} : Changes.Contents[0].size());
}

void ManyScales(const TSizes& Sizes, TFirstTimes& FirstTimes)
{
    std::printf("2. the first list (%d articles) to N scales, only changes sent: from the file's "
                "rename to the last acknowledgement of the last scale\n",
                Sizes.Articles);
    const std::string First = ListFile(Sizes.Articles, 0);
    for (const int Count : {1, 4, 16, 64}) {
        const bool Known = FirstTimes.count(Count) != 0;
        if (!Known) {
            TTwoFiles Run;
            if (!TwoFiles(Count, true, First, {}, static_cast<std::size_t>(Sizes.Articles), Run)) {
                std::printf("   %2d scales: did not end\n", Count);
                continue;
            }
            FirstTimes[Count] = Run.First;
            std::printf("   %2d scale%s %10.1f ms (frames per scale: %s)\n", Count,
                        Count == 1 ? ": " : "s:", Run.First, SpreadText(Run.FirstFrames).c_str());
        } else {
            std::printf("   %2d scale%s %10.1f ms (the run of 1.)\n", Count,
                        Count == 1 ? ": " : "s:", FirstTimes[Count]);
        }
    }
    if (FirstTimes.count(1) && FirstTimes.count(64) && FirstTimes[1] > 0)
        std::printf("   64 scales / 1 scale: %.3f (goal <= 1.5)\n", FirstTimes[64] / FirstTimes[1]);
}

std::optional<double> LiveOnes(int Live, int Silent, const std::string& List, std::size_t Articles)
{
    TSims Sims;
    TSims Mute;
    if (!StartSims(Sims, Live, TBehaviour::sbLive) ||
        !StartSims(Mute, Silent, TBehaviour::sbSilent))
        return std::nullopt;
    std::vector<int> Ports = PortsOf(Sims);
    for (const int Port : PortsOf(Mute))
        Ports.push_back(Port);
    TRig Rig(Ports, true);
    TFrameSpread Taken;
    const auto Time = SendFile(Rig, Sims, "list.csv", List, Articles, Taken);
    for (const auto& Sim : Sims)
        if (Sim->Held() != Articles) {
            std::printf("   a live scale holds %zu PLU of %zu\n", Sim->Held(), Articles);
            return std::nullopt;
        }
    if (Time) {
        const std::string Who =
            std::to_string(Live) + " live" +
            (Silent > 0 ? " + " + std::to_string(Silent) + " silent" : " alone");
        std::printf("   %-20s %10.1f ms (frames per live scale: %s)\n", (Who + ":").c_str(), *Time,
                    SpreadText(Taken).c_str());
    }
    return Time;
}

void SilentNeighbours(const TSizes& Sizes)
{
    std::printf("3. a list of %d articles (smaller than in 1.) to %d live scales, then to the same "
                "beside %d silent ones (they accept the connection and never answer; time-out "
                "%d ms), only changes sent: from the file's rename to the last acknowledgement of "
                "the last live scale\n",
                Sizes.LiveArticles, Sizes.Live, Sizes.Silent, TimeoutMs);
    const std::string List = ListFile(Sizes.LiveArticles, 0);
    const auto Articles = static_cast<std::size_t>(Sizes.LiveArticles);
    const auto Alone = LiveOnes(Sizes.Live, 0, List, Articles);
    const auto Beside = LiveOnes(Sizes.Live, Sizes.Silent, List, Articles);
    if (Alone && Beside && *Alone > 0)
        std::printf("   with silent / alone: %.3f (goal within 10 %%: 0.90-1.10)\n",
                    *Beside / *Alone);
}

struct TBacklog
{
    std::vector<std::string> Files; ///< file contents, in order
    std::map<int, int> Final;       ///< PLU -> cents after the last file
    std::size_t Articles = 0;
};

TBacklog MakeBacklog(int Files, int Assortment)
{
    TBacklog Backlog;
    std::mt19937 Random(20240611);
    std::uniform_int_distribution<int> Count(1, 5);
    std::uniform_int_distribution<int> Plu(1, Assortment);
    std::uniform_int_distribution<int> Cents(100, 99999);
    for (int File = 0; File < Files; ++File) {
        std::set<int> Taken;
        std::string Text;
        for (int Article = Count(Random); Article > 0; --Article) {
            const int Which = Plu(Random);
            if (!Taken.insert(Which).second)
                continue;
            const int Price = Cents(Random);
            Text += ArticleLine(Which, Price);
            Backlog.Final[Which] = Price;
            ++Backlog.Articles;
        }
        Backlog.Files.push_back(Cp1251(Text));
    }
    return Backlog;
}

std::string FinalFile(const TBacklog& Backlog)
{
    std::string Text;
    for (const auto& [Plu, Cents] : Backlog.Final)
        Text += ArticleLine(Plu, Cents);
    return Cp1251(Text);
}

std::string FileName(int Number)
{
    char Name[32];
    std::snprintf(Name, sizeof Name, "small-%06d.csv", Number);
    return Name;
}

void Backlog(const TSizes& Sizes)
{
    std::printf("4. backlog: %d small files (1-5 articles each out of %d PLU, later files "
                "overwrite earlier prices) dropped in batches of %d while the one scale is off "
                "(nothing listens on its port), only changes sent\n",
                Sizes.BacklogFiles, Sizes.Assortment, Sizes.Batch);
    const TBacklog Files = MakeBacklog(Sizes.BacklogFiles, Sizes.Assortment);
    const std::size_t Owed = Files.Final.size();
    const int Port = FreePort();
    if (Port == 0)
        return;
    TContents Returned;
    double ReturnMs = 0;
    {
        TRig Rig({Port}, true);
        const Clock::time_point Began = Clock::now();
        for (int Start = 0; Start < Sizes.BacklogFiles; Start += Sizes.Batch) {
            const int End = std::min(Sizes.BacklogFiles, Start + Sizes.Batch);
            for (int I = Start; I < End; ++I)
                Rig.Stage(FileName(I + 1), Files.Files[static_cast<std::size_t>(I)]);
            for (int I = Start; I < End; ++I)
                Rig.Enter(FileName(I + 1));
            if (!Rig.Await([&] { return Rig.FilesWaiting() == 0; }, 600s)) {
                std::printf("   files %d-%d were not processed within 600 s\n", Start + 1, End);
                return;
            }
        }
        if (!Rig.Await([&] { return Rig.Waiting() == 0 && !Rig.CourierOf(0).Busy; }, 600s)) {
            std::printf("   the engine did not settle within 600 s\n");
            return;
        }
        const double ProcessedMs = Ms(Clock::now() - Began);
        const TCourierState Before = Rig.CourierOf(0);
        std::printf(
            "   processed while off: %d files (%zu articles) in %.1f ms = %.2f ms per file; "
            "the scale is owed %zu PLU (full send due: %s)\n",
            Sizes.BacklogFiles, Files.Articles, ProcessedMs,
            ProcessedMs / std::max(1, Sizes.BacklogFiles), Before.Pending,
            Before.FullSendDue ? "yes" : "no");

        TSimScale Scale;
        const std::size_t RecentBefore = Rig.Reports().Recent;
        const std::size_t BalloonsBefore = Rig.Reports().Balloons;
        const Clock::time_point On = Clock::now();
        if (!Scale.Start(TBehaviour::sbLive, Port))
            return;
        // Converged: the scale acknowledged what it should hold. Settled: the courier is idle
        // again, ready for the next file.
        const bool Converged = Rig.Await(
            [&] {
                if (Scale.Held() < Owed)
                    return false;
                const TCourierState State = Rig.CourierOf(0);
                return State.Pending == 0 && !State.FullSendDue;
            },
            SendTimeout(Owed));
        const TCourierState State = Rig.CourierOf(0);
        if (!Converged) {
            std::printf("   the returned scale did not converge in time: it holds %zu PLU of %zu "
                        "(%d frames); the courier: %zu owed, full send due %s, busy %s, last "
                        "failure \"%s\"\n",
                        Scale.Held(), Owed, Scale.Frames(), State.Pending,
                        State.FullSendDue ? "yes" : "no", State.Busy ? "yes" : "no",
                        State.LastFailure.c_str());
            return;
        }
        ReturnMs = Ms(Scale.LastAck() - On);
        std::printf("   its return (simulator started on its port) -> last acknowledgement: %.1f "
                    "ms (%d frames, %d connections)\n",
                    ReturnMs, Scale.Frames(), Scale.Connections());
        const bool Settled = Rig.Await([&] { return !Rig.CourierOf(0).Busy; }, 600s);
        std::printf(
            "   its courier %s %.1f ms after the return; meanwhile %zu recent lines and %zu "
            "balloons were posted to the interface thread\n",
            Settled ? "was idle again" : "was still busy", Ms(Clock::now() - On),
            Rig.Reports().Recent - RecentBefore, Rig.Reports().Balloons - BalloonsBefore);
        Returned = Scale.Contents();
    }

    TSims Fresh;
    if (!StartSims(Fresh, 1, TBehaviour::sbLive))
        return;
    TRig Rig(PortsOf(Fresh), true);
    TFrameSpread Taken;
    const auto Once = SendFile(Rig, Fresh, "final.csv", FinalFile(Files), Owed, Taken);
    if (!Once)
        return;
    std::printf(
        "   the final state (%zu articles) as one file to a fresh scale: from the rename to "
        "the last acknowledgement %.1f ms (frames: %s)\n",
        Owed, *Once, SpreadText(Taken).c_str());
    if (*Once > 0)
        std::printf("   returned / once: %.3f (goal <= 2)\n", ReturnMs / *Once);
    const std::string Difference =
        FirstDifference(Returned, Fresh[0]->Contents(), "the returned scale", "the fresh scale");
    std::printf("   contents, returned vs fresh scale: %s (%zu PLU)\n",
                Difference.empty() ? "identical" : Difference.c_str(), Returned.size());
}

bool Number(int Argc, char** Argv, int& I, int& Value)
{
    if (I + 1 >= Argc)
        return false;
    char* End = nullptr;
    const long Read = std::strtol(Argv[++I], &End, 10);
    if (*End != '\0' || Read < 1 || Read > 10000000)
        return false;
    Value = static_cast<int>(Read);
    return true;
}

bool ReadArguments(int Argc, char** Argv, TSizes& Sizes)
{
    // --quick first, so that a size given beside it wins whatever the order.
    for (int I = 1; I < Argc; ++I)
        if (std::strcmp(Argv[I], "--quick") == 0) {
            Sizes.Articles /= 10;
            Sizes.Changed /= 10;
            Sizes.LiveArticles /= 10;
            Sizes.BacklogFiles /= 10;
            Sizes.Assortment /= 10;
            Sizes.Batch /= 10;
        }
    for (int I = 1; I < Argc; ++I) {
        const std::string Arg = Argv[I];
        int Part = 0;
        if (Arg == "--quick")
            continue;
        if (Arg == "--part") {
            if (!Number(Argc, Argv, I, Part) || Part > 4)
                return false;
            Sizes.Parts.insert(Part);
        } else if (Arg == "--articles") {
            if (!Number(Argc, Argv, I, Sizes.Articles))
                return false;
        } else if (Arg == "--changed") {
            if (!Number(Argc, Argv, I, Sizes.Changed))
                return false;
        } else if (Arg == "--scales") {
            if (!Number(Argc, Argv, I, Sizes.Scales))
                return false;
        } else if (Arg == "--live-articles") {
            if (!Number(Argc, Argv, I, Sizes.LiveArticles))
                return false;
        } else if (Arg == "--backlog-files") {
            if (!Number(Argc, Argv, I, Sizes.BacklogFiles))
                return false;
        } else if (Arg == "--assortment") {
            if (!Number(Argc, Argv, I, Sizes.Assortment))
                return false;
        } else {
            return false;
        }
    }
    if (Sizes.Parts.empty())
        Sizes.Parts = {1, 2, 3, 4};
    Sizes.Changed = std::min(Sizes.Changed, Sizes.Articles);
    return true;
}

} // namespace

int main(int Argc, char** Argv)
{
    TSizes Sizes;
    if (!ReadArguments(Argc, Argv, Sizes)) {
        std::fprintf(stderr,
                     "usage: %s [--quick] [--part 1|2|3|4]... [--articles N] [--changed N] "
                     "[--scales N] [--live-articles N] [--backlog-files N] [--assortment N]\n"
                     "  --quick divides the sizes by 10 (default: 10000 articles, 100 changed, "
                     "2000 articles in 3., 10000 backlog files out of 2000 PLU)\n",
                     Argv[0]);
        return 2;
    }
    const fs::path Data = UseThrowAwayDataFolder();
    SetLogLevel(TLogLevel::llErrors);
    std::printf("simulators on 127.0.0.1 answer every frame after %lld ms; RetryFirstMs %u ms, "
                "ResendIntervalMs %u ms, ConnectTimeoutMs %d ms; journal level errors\n",
                static_cast<long long>(AnswerDelay.count()), RetryFirstMs, ResendIntervalMs,
                TimeoutMs);
    std::fflush(stdout);
    const Clock::time_point Began = Clock::now();
    TFirstTimes FirstTimes;
    const std::vector<std::pair<int, std::function<void()>>> Parts = {
        {1, [&] { ChangesOnlyAgainstWholeFiles(Sizes, FirstTimes); }},
        {2, [&] { ManyScales(Sizes, FirstTimes); }},
        {3, [&] { SilentNeighbours(Sizes); }},
        {4, [&] { Backlog(Sizes); }},
    };
    for (const auto& [Which, Part] : Parts)
        if (Sizes.Parts.count(Which)) {
            Part();
            std::fflush(stdout);
        }
    std::printf("whole run: %.1f s\n", Ms(Clock::now() - Began) / 1000);
    std::error_code Ignored;
    fs::remove_all(Data, Ignored);
    return 0;
}
