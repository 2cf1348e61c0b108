// The delivery engine against DIGI scale simulators on loopback and a real folder watch: files are
// processed on the engine's worker, oldest first; a file's scales are sent to at the same time;
// every scale ends with the newest price of every article, whatever it missed or refused; the
// tables follow the settings; pausing and quitting end an upload at an article boundary and leave
// the file for its next turn.

#include "core/Delivery/DeliveryEngine.h"

#include "core/Delivery/ScaleState.h"
#include "core/Delivery/Spool.h"

#include "core/FolderWatch/FolderWatch.h"
#include "core/Settings/Settings.h"
#include "core/Text/Text.h"
#include "platform/Clock.h"
#include "platform/Environment.h"
#include "support/PostQueue.h"
#include "support/ScaleNet.h"
#include "support/TempDir.h"
#include "tool/ScaleSim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Plumeria {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace Kit = Plumeria::Test;

const char* const OldPrices = "A;1;1234567;10,00;0;0;5;Хлеб вчерашний\r\n";
const char* const NewPrices = "A;1;1234567;20,00;0;0;5;Хлеб свежий\r\n";
const char* const OldName = "Хлеб вчерашний";
const char* const NewName = "Хлеб свежий";

std::string Encoded(const std::string& Utf8, int CodePage)
{
    std::string Bytes;
    EXPECT_TRUE(EncodeCodePage(Utf8, CodePage, Bytes));
    return Bytes;
}

void WriteBytes(const fs::path& Path, const std::string& Bytes)
{
    const fs::path Part = Path.string() + ".part";
    {
        std::ofstream Out(Part, std::ios::binary | std::ios::trunc);
        Out << Bytes;
    }
    fs::rename(Part, Path);
}

/// A list of `Count` articles named "Товар N".
std::string ManyArticles(int Count)
{
    std::string Text;
    for (int Plu = 1; Plu <= Count; ++Plu)
        Text += "A;" + std::to_string(Plu) + ";" + std::to_string(1000000 + Plu) +
                ";1,00;0;0;0;Товар " + std::to_string(Plu) + "\r\n";
    return Encoded(Text, 1251);
}

/// Which of `Names` the scale was given, in the order of its frames (a name once per frame).
std::vector<std::string> NamesReceived(const Tool::TScaleSim& Sim,
                                       const std::vector<std::string>& Names)
{
    std::vector<std::string> Seen;
    for (const Tool::TSimFrame& Frame : Sim.Frames())
        for (const std::string& Name : Names) {
            const std::string Text = Encoded(Name, 866);
            const std::vector<std::uint8_t> Piece(Text.begin(), Text.end());
            if (std::search(Frame.Bytes.begin(), Frame.Bytes.end(), Piece.begin(), Piece.end()) !=
                Frame.Bytes.end())
                Seen.push_back(Name);
        }
    return Seen;
}

class TRecordingReporter : public IProcessReporter
{
public:
    void AddRecent(const std::string& Line) override { Recent.push_back(Line); }
    void ShowBalloon(const std::string&, const std::string&) override {}
    void RefreshView() override {}
    std::vector<std::string> Recent;
};

class TRecordingObserver : public IDeliveryObserver
{
public:
    void ProgressChanged(const TSendProgress& Progress) override { Last = Progress; }
    void ScaleFinished(const std::string& FileName, const TScaleProgress& Scale) override
    {
        Finished.push_back(FileName + " " + Scale.Host + ":" + std::to_string(Scale.Port) +
                           (Scale.Ok        ? " ok"
                            : Scale.NotSent ? " not sent"
                                            : " failed"));
    }
    void StatusChanged() override { ++StatusChanges; }
    TSendProgress Last;
    std::vector<std::string> Finished;
    int StatusChanges = 0;
};

/// A port on 127.0.0.1 that nothing listens on: a scale there is off (its connects are refused
/// at once) until a simulator is started on it.
int FreePort()
{
    Tool::TScaleSim Probe;
    std::string Error;
    Tool::TScaleSimOptions Options;
    EXPECT_TRUE(Probe.Start(Options, Error)) << Error;
    const int Port = Probe.Port();
    Probe.Stop();
    return Port;
}

TScaleConfig ScaleAt(int Port, const std::string& Name)
{
    TScaleConfig Scale;
    Scale.Enabled = true;
    Scale.Name = Name;
    Scale.Host = "127.0.0.1";
    Scale.Port = Port;
    return Scale;
}

class DeliveryEngineTest : public ::testing::Test
{
protected:
    ~DeliveryEngineTest() override
    {
        // The worker tells the watch about finished files: it goes first.
        Engine.reset();
        Watch.reset();
    }

    void StartSim(Tool::TScaleSim& Sim, int Port = 0, Tool::TScaleSimOptions Options = {})
    {
        Options.BindIp = "127.0.0.1";
        Options.Port = Port;
        std::string Error;
        ASSERT_TRUE(Sim.Start(std::move(Options), Error)) << Error;
    }

    void StartEngine(TDeliveryOptions Options = {})
    {
        fs::create_directories(Watched);
        Settings.WatchFolder = PathToUtf8(Watched);
        Settings.ConnectTimeoutMs = Kit::SimAnswerWaitMs;
        Options.DataFolder = Data.DataDir();
        fs::create_directories(Options.DataFolder);
        Engine = std::make_unique<TDeliveryEngine>(Queue.Poster(), Reporter, &Observer,
                                                   std::move(Options));
        Engine->SetSettings(Settings, true);
    }

    void StartWatch()
    {
        TFolderWatchOptions Options;
        Options.RescanMs = 50;
        Options.FoundQuietMs = 200;
        Watch = std::make_unique<TFolderWatch>(
            PathToUtf8(Watched), "*.csv",
            [this](const std::string& FileName) { Engine->Offer(FileName); }, Queue.Poster(),
            Options);
        Engine->Attach(Watch.get());
    }

    void StopWatch()
    {
        Engine->Pause();
        Watch.reset();
    }

    /// Drops a file into the watched folder and runs the interface thread until it has gone.
    void Deliver(const std::string& Name, const std::string& Text)
    {
        WriteBytes(Watched / Name, Encoded(Text, 1251));
        ASSERT_TRUE(Queue.RunUntil([&] { return !fs::exists(Watched / Name); }, 20000ms))
            << Name << " was not processed";
        Queue.RunFor(50ms);
    }

    TScaleState StateOf(const TScaleConfig& Scale) const { return Engine->States({Scale})[0]; }

    bool WaitUntil(const std::function<bool()>& Done) { return Queue.RunUntil(Done, 20000ms); }

    Kit::TTempDataFolder Data;
    Kit::TTempDir Dir;
    fs::path Watched = Dir.Path() / "in";
    Kit::TPostQueue Queue;
    TRecordingReporter Reporter;
    TRecordingObserver Observer;
    TLoaderSettings Settings;
    std::unique_ptr<TDeliveryEngine> Engine;
    std::unique_ptr<TFolderWatch> Watch;
};

/// The PLUs of the frames a scale received, in order (the PLU is the frame's bytes 3-6, BCD).
std::vector<int> PlusReceived(const Tool::TScaleSim& Sim)
{
    std::vector<int> Plus;
    for (const Tool::TSimFrame& Frame : Sim.Frames()) {
        int Plu = 0;
        for (std::size_t I = 2; I < 6 && I < Frame.Bytes.size(); ++I)
            Plu = Plu * 100 + (Frame.Bytes[I] >> 4) * 10 + (Frame.Bytes[I] & 0x0F);
        Plus.push_back(Plu);
    }
    return Plus;
}

bool Contains(const std::vector<std::string>& Lines, const std::string& Line)
{
    return std::find(Lines.begin(), Lines.end(), Line) != Lines.end();
}

// The shop's everyday trouble: one of two scales is switched off when a list comes. The list goes
// to "error" as always and the status says which scale got it; when the scale is switched on it
// gets the articles on its own, the user hears that the file arrived after all, and the next list
// goes as usual.
TEST_F(DeliveryEngineTest, AScaleThatWasOffGetsTheFileOnItsOwnOnceItAnswers)
{
    Tool::TScaleSim On;
    Tool::TScaleSim Off;
    StartSim(On);
    const int OffPort = FreePort();
    const TScaleConfig OnScale = ScaleAt(On.Port(), "Касса 1");
    const TScaleConfig OffScale = ScaleAt(OffPort, "Касса 2");
    Settings.Scales = {OnScale, OffScale};
    TDeliveryOptions Options;
    Options.ResendIntervalMs = 300;
    Options.RetryFirstMs = 100;
    StartEngine(Options);
    StartWatch();

    Deliver("a.csv", OldPrices);
    EXPECT_TRUE(fs::exists(Watched / "error" / "a.csv"));
    const TScaleState Got = StateOf(OnScale);
    EXPECT_EQ(Got.Delivery.LastFile, "a.csv");
    EXPECT_EQ(Got.Delivery.LastResult, TDeliveryResult::drSent);
    EXPECT_EQ(Got.Delivery.Articles, 1u);
    EXPECT_EQ(Got.Courier.Pending, 0u);
    const TScaleState Missed = StateOf(OffScale);
    EXPECT_EQ(Missed.Delivery.LastFile, "a.csv");
    EXPECT_EQ(Missed.Delivery.LastResult, TDeliveryResult::drFailed);
    EXPECT_FALSE(Missed.Delivery.LastError.empty());
    EXPECT_EQ(Missed.Courier.Pending, 1u);
    EXPECT_FALSE(Missed.Courier.LastFailure.empty());
    // Both the status and what the scale is owed are on the disk, so a restart keeps them.
    EXPECT_NE(Kit::ReadFileBytes(Data.DataDir() / "delivery.ini").find("a.csv"), std::string::npos);
    const std::string OffId = "127.0.0.1:" + std::to_string(OffPort);
    EXPECT_NE(Kit::ReadFileBytes(WantedFile(Data.DataDir() / "scales", OffId)).find(OldName),
              std::string::npos);

    // The retries while the scale is off change nothing.
    Queue.RunFor(700ms);
    EXPECT_EQ(StateOf(OffScale).Courier.Pending, 1u);

    StartSim(Off, OffPort);
    ASSERT_TRUE(WaitUntil([&] { return StateOf(OffScale).Courier.Pending == 0; }))
        << "the missed article never reached the scale";
    const std::string LateReport = "a.csv 127.0.0.1:" + std::to_string(OffPort) + " ok";
    EXPECT_TRUE(WaitUntil([&] { return Contains(Observer.Finished, LateReport); }))
        << "the late delivery was never reported";
    EXPECT_TRUE(WaitUntil([&] {
        return Contains(Reporter.Recent, "a.csv | Касса 2  127.0.0.1: доставлено позже, 1 PLU");
    }));
    EXPECT_EQ(NamesReceived(Off, {OldName, NewName}), std::vector<std::string>{OldName});
    EXPECT_EQ(StateOf(OffScale).Delivery.LastResult, TDeliveryResult::drSent);
    EXPECT_EQ(Kit::CountJournal("INFO", "file=a.csv reached Касса 2  127.0.0.1 later"), 1);
    // Every scale has it now: out of "error", with its .err, into today's "processed".
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists(Watched / "error" / "a.csv"); }));
    EXPECT_FALSE(fs::exists(Watched / "error" / "a.csv.err"));
    bool InProcessed = false;
    for (const auto& Entry : fs::recursive_directory_iterator(Watched / "processed"))
        InProcessed = InProcessed || Entry.path().filename() == "a.csv";
    EXPECT_TRUE(InProcessed);

    Deliver("b.csv", NewPrices);
    EXPECT_TRUE(fs::exists(Watched / "processed"));
    EXPECT_EQ(NamesReceived(On, {OldName, NewName}), (std::vector<std::string>{OldName, NewName}));
    EXPECT_EQ(StateOf(OffScale).Delivery.LastFile, "b.csv");
}

// A scale back after missing many files tells of them in one recent line (and one balloon), each
// in the journal; a few are told one by one.
TEST_F(DeliveryEngineTest, ManyFilesThatArriveLaterAreToldInOneLine)
{
    const int OffPort = FreePort();
    const TScaleConfig Config = ScaleAt(OffPort, "Касса");
    Settings.Scales = {Config};
    TDeliveryOptions Options;
    Options.RetryFirstMs = 100;
    Options.ResendIntervalMs = 300;
    StartEngine(Options);
    StartWatch();
    for (int Plu = 1; Plu <= 5; ++Plu)
        Deliver("f" + std::to_string(Plu) + ".csv", "A;" + std::to_string(Plu) + ";" +
                                                        std::to_string(1000000 + Plu) +
                                                        ";1,00;0;0;0;Товар\r\n");
    Tool::TScaleSim Back;
    StartSim(Back, OffPort);
    const std::string Line = "f1.csv … f5.csv | Касса  127.0.0.1: доставлено позже, файлов: 5";
    ASSERT_TRUE(WaitUntil([&] { return Contains(Reporter.Recent, Line); }));
    Queue.RunFor(200ms);
    EXPECT_EQ(std::count_if(Reporter.Recent.begin(), Reporter.Recent.end(),
                            [](const std::string& Recent) {
                                return Recent.find("доставлено позже") != std::string::npos;
                            }),
              1);
    EXPECT_EQ(Kit::CountJournal("INFO", " reached Касса  127.0.0.1 later: 1 PLU"), 5);
}

// A make without a protocol sends nothing, so nothing may count as sent to it: what it is owed
// stays owed, however often it is asked.
TEST_F(DeliveryEngineTest, AScaleWithoutAProtocolIsNeverCountedAsSent)
{
    TScaleConfig Config = ScaleAt(FreePort(), "Касса");
    Settings.Scales = {Config};
    TDeliveryOptions Options;
    Options.ResendIntervalMs = 600000; // only the user and the files send
    StartEngine(Options);
    StartWatch();
    Deliver("a.csv", OldPrices);
    ASSERT_EQ(StateOf(Config).Courier.Pending, 1u);

    Config.Kind = TScaleKind::skCas;
    Settings.Scales = {Config};
    Engine->SetSettings(Settings, true);
    const std::string Where = " 127.0.0.1:" + std::to_string(Config.Port);
    Engine->ResendNow(Config.Host, Config.Port);
    Queue.RunFor(300ms);
    EXPECT_EQ(StateOf(Config).Courier.Pending, 1u) << "what the scale never got was dropped";

    Deliver("b.csv", NewPrices);
    EXPECT_TRUE(
        WaitUntil([&] { return Contains(Observer.Finished, "b.csv" + Where + " not sent"); }));
    EXPECT_FALSE(Contains(Observer.Finished, "b.csv" + Where + " ok"));
    EXPECT_EQ(StateOf(Config).Courier.Pending, 1u); // PLU 1, now in b.csv's version
    EXPECT_EQ(StateOf(Config).Delivery.LastFile, "b.csv");
    EXPECT_EQ(StateOf(Config).Delivery.LastResult, TDeliveryResult::drNotSent);
}

// One file the scale can never hold (a name the scale's code page has no letters for) goes to
// "error" as always, but it is never owed: the next file is not held back by it, for this scale
// nor for any other.
TEST_F(DeliveryEngineTest, AFileTheScaleCannotHoldDoesNotBlockTheNext)
{
    Tool::TScaleSim Scale;
    StartSim(Scale);
    const TScaleConfig Config = ScaleAt(Scale.Port(), "Весы");
    Settings.Scales = {Config};
    StartEngine();
    StartWatch();

    Deliver("bad.csv",
            "A;5;1000005;10,00;0;0;0;Хлеб «Бородинский»\r\nA;6;1000006;11,00;0;0;0;Батон\r\n");
    EXPECT_TRUE(fs::exists(Watched / "error" / "bad.csv"));
    EXPECT_EQ(Scale.FrameCount(), 0) << "a file the scale cannot hold was partly sent";
    EXPECT_EQ(StateOf(Config).Courier.Pending, 0u) << "a refused file became owed";

    Deliver("good.csv", NewPrices);
    EXPECT_TRUE(fs::exists(Watched / "processed"));
    EXPECT_EQ(NamesReceived(Scale, {NewName}), std::vector<std::string>{NewName});
    EXPECT_EQ(StateOf(Config).Courier.Pending, 0u);
}

// A scale that keeps refusing one article (0x15 for its frame) takes the others; the article is
// tried at the next two attempts, then set aside with one ERROR, and a newer file goes through.
TEST_F(DeliveryEngineTest, AnArticleTheScaleRefusesIsSetAsideAfterThreeTries)
{
    Tool::TScaleSim Scale;
    Tool::TScaleSimOptions Refusing;
    Refusing.Answer = [](const Tool::TSimFrame& Frame) {
        Tool::TSimAnswer Answer;
        if (Frame.Bytes.size() > 5 && Frame.Bytes[5] == 0x17) // PLU 17
            Answer.Bytes = {0x15};
        return Answer;
    };
    StartSim(Scale, 0, Refusing);
    const TScaleConfig Config = ScaleAt(Scale.Port(), "Весы");
    Settings.Scales = {Config};
    TDeliveryOptions Options;
    Options.RetryFirstMs = 100;
    Options.ResendIntervalMs = 400;
    StartEngine(Options);
    StartWatch();

    Deliver("a.csv", "A;16;1000016;1,00;0;0;0;Шестнадцать\r\nA;17;1000017;1,00;0;0;0;Семнадцать\r\n"
                     "A;18;1000018;1,00;0;0;0;Восемнадцать\r\n");
    EXPECT_TRUE(fs::exists(Watched / "error" / "a.csv"));
    EXPECT_NE(StateOf(Config).Delivery.LastError.find("PLU 17"), std::string::npos);
    ASSERT_TRUE(WaitUntil([&] { return !StateOf(Config).Courier.SetAside.empty(); }));
    EXPECT_EQ(StateOf(Config).Courier.SetAside, std::vector<std::int32_t>{17});
    EXPECT_EQ(StateOf(Config).Courier.Pending, 0u);
    const std::vector<int> Plus = PlusReceived(Scale);
    EXPECT_EQ(std::count(Plus.begin(), Plus.end(), 17), 3);
    EXPECT_EQ(std::count(Plus.begin(), Plus.end(), 16), 1);
    EXPECT_EQ(std::count(Plus.begin(), Plus.end(), 18), 1);
    EXPECT_EQ(Kit::CountJournal("ERROR", "PLU 17 set aside for Весы  127.0.0.1"), 1);
    Queue.RunFor(600ms);
    const std::vector<int> Later = PlusReceived(Scale);
    EXPECT_EQ(std::count(Later.begin(), Later.end(), 17), 3)
        << "an article set aside was tried again";

    Deliver("b.csv", "A;18;1000018;2,00;0;0;0;Восемнадцать\r\n");
    EXPECT_TRUE(fs::exists(Watched / "processed"));
}

// The user corrects a scale's port while it owes articles, or the program starts without its
// settings file: what the scale is owed is kept, and reaches it once it can.
enum class TKeepCase
{
    kcPortCorrected,
    kcStartWithoutSettings,
};

class DeliveryKeepsWhatIsOwed : public DeliveryEngineTest,
                                public ::testing::WithParamInterface<TKeepCase>
{
};

TEST_P(DeliveryKeepsWhatIsOwed, UntilTheScaleHasIt)
{
    TScaleConfig Config = ScaleAt(FreePort(), "Весы");
    Settings.Scales = {Config};
    TDeliveryOptions Options;
    Options.RetryFirstMs = 100;
    Options.ResendIntervalMs = 300;
    StartEngine(Options);
    StartWatch();
    Deliver("a.csv", OldPrices);
    ASSERT_EQ(StateOf(Config).Courier.Pending, 1u);
    const std::string Id = "127.0.0.1:" + std::to_string(Config.Port);

    Tool::TScaleSim Scale;
    if (GetParam() == TKeepCase::kcPortCorrected) {
        StartSim(Scale);
        Config.Id = Id;
        Config.Port = Scale.Port();
        Settings.Scales = {Config};
        Engine->SetSettings(Settings, true);
    } else {
        StopWatch();
        Engine.reset();
        TDeliveryOptions Unread = Options;
        Unread.DataFolder = Data.DataDir();
        Engine = std::make_unique<TDeliveryEngine>(Queue.Poster(), Reporter, &Observer, Unread);
        Engine->SetSettings(TLoaderSettings{}, false); // the settings file could not be read
        Queue.RunFor(200ms);
        EXPECT_EQ(Kit::CountJournal("WARN", "dropped"), 0);
        Engine.reset();
        StartSim(Scale, Config.Port);
        StartEngine(Options);
        StartWatch();
    }
    ASSERT_TRUE(WaitUntil([&] { return StateOf(Config).Courier.Pending == 0; }));
    EXPECT_EQ(NamesReceived(Scale, {OldName}), std::vector<std::string>{OldName});
    EXPECT_EQ(Engine->TablesOf(Id).Acked.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeliveryKeepsWhatIsOwed,
                         ::testing::Values(TKeepCase::kcPortCorrected,
                                           TKeepCase::kcStartWithoutSettings),
                         [](const auto& Info) {
                             return std::string(Info.param == TKeepCase::kcPortCorrected
                                                    ? "PortCorrected"
                                                    : "StartWithoutSettings");
                         });

// With the switch off every file goes whole, as it always did; with it on, only what changed
// since the scale's last acknowledgement goes, and a file with nothing new opens no connection.
struct TSwitchCase
{
    const char* Name;
    bool ChangesOnly;
    std::vector<int> SecondFileFrames; ///< the PLUs sent for the second file
    const char* Journal;               ///< the second file's outcome in the journal
};

class DeliverySwitch : public DeliveryEngineTest, public ::testing::WithParamInterface<TSwitchCase>
{
};

TEST_P(DeliverySwitch, DecidesWhatTheSecondFileSends)
{
    Tool::TScaleSim Scale;
    StartSim(Scale);
    const TScaleConfig Config = ScaleAt(Scale.Port(), "Весы");
    Settings.Scales = {Config};
    Settings.SendChangesOnly = GetParam().ChangesOnly;
    StartEngine();
    StartWatch();
    const std::string First = "A;1;1000001;1,00;0;0;0;Один\r\nA;2;1000002;2,00;0;0;0;Два\r\nA;3;"
                              "1000003;3,00;0;0;0;Три\r\n";
    const std::string Second = "A;1;1000001;1,00;0;0;0;Один\r\nA;2;1000002;2,50;0;0;0;Два\r\nA;3;"
                               "1000003;3,00;0;0;0;Три\r\n";
    Deliver("first.csv", First);
    const int AfterFirst = Scale.FrameCount();
    EXPECT_EQ(AfterFirst, 3);
    Deliver("second.csv", Second);
    EXPECT_TRUE(fs::exists(Watched / "processed"));
    std::vector<int> Plus = PlusReceived(Scale);
    Plus.erase(Plus.begin(), Plus.begin() + AfterFirst);
    EXPECT_EQ(Plus, GetParam().SecondFileFrames);
    const std::vector<std::string> Lines = Kit::JournalTexts("INFO");
    EXPECT_EQ(std::count_if(Lines.begin(), Lines.end(),
                            [](const std::string& Line) {
                                return Line.find("second.csv ip=") != std::string::npos &&
                                       Line.find(GetParam().Journal) != std::string::npos;
                            }),
              1);

    const int Connections = Scale.Connections();
    Deliver("third.csv", Second);
    EXPECT_EQ(Scale.Connections(), Connections + (GetParam().ChangesOnly ? 0 : 1))
        << "a file with nothing new opened a connection";
}

INSTANTIATE_TEST_SUITE_P(Switch, DeliverySwitch,
                         ::testing::Values(TSwitchCase{"Off", false, {1, 2, 3}, "sent 3 PLU"},
                                           TSwitchCase{"On", true, {2}, "sent 1 changed of 3 PLU"}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A full send gives the scale everything it should hold even where it acknowledged it before:
// when its tables are new or damaged, when it failed to answer since, when the last full send is
// older than the setting, and when the user asks.
enum class TFullReason
{
    frDamaged,
    frFailedToAnswer,
    frTooOld,
    frClockSetBack, ///< the last full send lies in the future: its age cannot be told
    frUserAsked,
};

class DeliveryFullSend : public DeliveryEngineTest,
                         public ::testing::WithParamInterface<TFullReason>
{
};

TEST_P(DeliveryFullSend, SendsEverythingWanted)
{
    Tool::TScaleSim Scale;
    StartSim(Scale);
    const TScaleConfig Config = ScaleAt(Scale.Port(), "Весы");
    const std::string Id = "127.0.0.1:" + std::to_string(Scale.Port());
    Settings.Scales = {Config};
    Settings.SendChangesOnly = true;
    TDeliveryOptions Options;
    Options.RetryFirstMs = 100;
    Options.ResendIntervalMs = 300;
    StartEngine(Options);
    StartWatch();
    Deliver("first.csv", "A;1;1000001;1,00;0;0;0;Один\r\nA;2;1000002;2,00;0;0;0;Два\r\n");
    ASSERT_EQ(Scale.FrameCount(), 2);
    const fs::path Folder = Data.DataDir() / "scales";
    Tool::TScaleSim Back; // the scale once it answers again
    Tool::TScaleSim* Watching = &Scale;
    int Times = 2; // each article once before, once in the full send

    switch (GetParam()) {
    case TFullReason::frDamaged:
    case TFullReason::frTooOld:
    case TFullReason::frClockSetBack: {
        StopWatch();
        Engine.reset();
        std::string Text = Kit::ReadFileBytes(AckedFile(Folder, Id));
        if (GetParam() == TFullReason::frDamaged) {
            Text.resize(Text.size() / 2);
        } else {
            TScaleTables Tables;
            std::string Error;
            ASSERT_TRUE(ReadAckedText(Text, Tables, Error)) << Error;
            Tables.LastFullSendAt += (GetParam() == TFullReason::frTooOld ? -25 : 240) * 3600;
            Text = AckedText(Tables);
        }
        WriteBytes(AckedFile(Folder, Id), Text);
        StartEngine(Options);
        StartWatch();
        break;
    }
    case TFullReason::frFailedToAnswer:
        Scale.Stop();
        Deliver("lost.csv", "A;3;1000003;3,00;0;0;0;Три\r\n");
        StartSim(Back, Config.Port);
        Watching = &Back;
        Times = 1;
        break;
    case TFullReason::frUserAsked:
        Engine->SendAllNow(Config.Host, Config.Port);
        break;
    }
    ASSERT_TRUE(WaitUntil([&] {
        const std::vector<int> Plus = PlusReceived(*Watching);
        return std::count(Plus.begin(), Plus.end(), 1) == Times &&
               std::count(Plus.begin(), Plus.end(), 2) == Times;
    })) << "the full send did not come";
    ASSERT_TRUE(WaitUntil([&] { return !StateOf(Config).Courier.FullSendDue; }));
    EXPECT_GT(StateOf(Config).Courier.LastFullSendAt, 0);
}

std::string FullReasonName(TFullReason Reason)
{
    switch (Reason) {
    case TFullReason::frDamaged:
        return "Damaged";
    case TFullReason::frFailedToAnswer:
        return "FailedToAnswer";
    case TFullReason::frTooOld:
        return "TooOld";
    case TFullReason::frClockSetBack:
        return "ClockSetBack";
    case TFullReason::frUserAsked:
        break;
    }
    return "UserAsked";
}

INSTANTIATE_TEST_SUITE_P(Reasons, DeliveryFullSend,
                         ::testing::Values(TFullReason::frDamaged, TFullReason::frFailedToAnswer,
                                           TFullReason::frTooOld, TFullReason::frClockSetBack,
                                           TFullReason::frUserAsked),
                         [](const auto& Info) { return FullReasonName(Info.param); });

// Two entries that reach the same scale are one delivery: one connection per file, both rows
// told, one WARN, and the second marked.
TEST_F(DeliveryEngineTest, TwoEntriesForOneScaleAreDeliveredToOnce)
{
    Tool::TScaleSim Scale;
    StartSim(Scale);
    const TScaleConfig First = ScaleAt(Scale.Port(), "Зал");
    const TScaleConfig Second = ScaleAt(Scale.Port(), "Зал ещё раз");
    Settings.Scales = {First, Second};
    StartEngine();
    StartWatch();
    Deliver("a.csv", OldPrices);
    EXPECT_TRUE(fs::exists(Watched / "processed")) << "the second entry failed the file";
    EXPECT_EQ(Scale.Connections(), 1);
    EXPECT_EQ(Scale.FrameCount(), 1);
    EXPECT_EQ(Kit::CountJournal("WARN", "reaches the same scale as"), 1);
    const std::vector<TScaleState> States = Engine->States(Settings.Scales);
    EXPECT_FALSE(States[0].Duplicate);
    EXPECT_TRUE(States[1].Duplicate);
}

// A scale removed from the settings loses its tables (with a WARN); settings that could not be
// read say nothing about any scale, so nothing is dropped.
struct TRemoval
{
    const char* Name;
    bool SettingsRead;
};

class DeliveryRemovedScale : public DeliveryEngineTest,
                             public ::testing::WithParamInterface<TRemoval>
{
};

TEST_P(DeliveryRemovedScale, DropsItsTablesOnlyWhenTheSettingsSaySo)
{
    const TScaleConfig Gone = ScaleAt(FreePort(), "Убрана");
    Settings.Scales = {Gone};
    StartEngine();
    StartWatch();
    Deliver("a.csv", OldPrices);
    const std::string Id = "127.0.0.1:" + std::to_string(Gone.Port);
    const fs::path Folder = Data.DataDir() / "scales";
    ASSERT_TRUE(fs::exists(WantedFile(Folder, Id)));

    Settings.Scales.clear();
    Engine->SetSettings(Settings, GetParam().SettingsRead);
    const bool Dropped = GetParam().SettingsRead;
    EXPECT_EQ(fs::exists(WantedFile(Folder, Id)), !Dropped);
    EXPECT_EQ(Kit::CountJournal("WARN", "delivery state of " + Id + " dropped"), Dropped ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Settings, DeliveryRemovedScale,
                         ::testing::Values(TRemoval{"ReadSettings", true},
                                           TRemoval{"UnreadableSettings", false}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// An older program's spool is read once into what each scale is owed, then put aside; nothing
// the scale was owed is lost on the way.
TEST_F(DeliveryEngineTest, AnOlderSpoolBecomesWhatTheScaleIsOwed)
{
    Tool::TScaleSim Scale;
    StartSim(Scale);
    const TScaleConfig Config = ScaleAt(Scale.Port(), "Весы");
    Settings.Scales = {Config};
    {
        TSpool Spool(Data.DataDir() / "spool");
        std::string Error;
        ASSERT_TRUE(
            Spool.Add("127.0.0.1", Scale.Port(), "old.csv", Encoded(OldPrices, 1251), Error))
            << Error;
        ASSERT_TRUE(
            Spool.Add("127.0.0.1", Scale.Port(), "new.csv", Encoded(NewPrices, 1251), Error))
            << Error;
    }
    TDeliveryOptions Options;
    Options.RetryFirstMs = 100;
    StartEngine(Options);
    EXPECT_FALSE(fs::exists(Data.DataDir() / "spool"));
    EXPECT_TRUE(fs::exists(Data.DataDir() / "spool.retired"));
    StartWatch();
    ASSERT_TRUE(WaitUntil([&] { return Scale.FrameCount() >= 1; }));
    Queue.RunFor(200ms);
    // Only the newest of the two versions of PLU 1 is owed.
    EXPECT_EQ(NamesReceived(Scale, {OldName, NewName}), std::vector<std::string>{NewName});
    EXPECT_EQ(Kit::CountJournal("INFO", "taken over: 2 files, 2 articles"), 1);
}

// A file's scales are given it at the same time: the first scale holds its first answer until the
// second scale has a frame too, which one after the other could never happen within the answer
// time-out.
TEST_F(DeliveryEngineTest, AFilesScalesAreSentToAtTheSameTime)
{
    std::mutex Lock;
    std::condition_variable Changed;
    bool SecondHasFrame = false;
    Tool::TScaleSim First;
    Tool::TScaleSim Second;
    Tool::TScaleSimOptions Waiting;
    Waiting.OnFrame = [&](const Tool::TSimFrame&) {
        std::unique_lock Guard(Lock);
        Changed.wait_for(Guard, 5s, [&] { return SecondHasFrame; });
    };
    Tool::TScaleSimOptions Telling;
    Telling.OnFrame = [&](const Tool::TSimFrame&) {
        std::lock_guard Guard(Lock);
        SecondHasFrame = true;
        Changed.notify_all();
    };
    StartSim(First, 0, Waiting);
    StartSim(Second, 0, Telling);
    Settings.Scales = {ScaleAt(First.Port(), "Первые"), ScaleAt(Second.Port(), "Вторые")};
    StartEngine();
    Settings.ConnectTimeoutMs = 2000;
    Engine->SetSettings(Settings, true);
    StartWatch();

    Deliver("a.csv", OldPrices);
    EXPECT_TRUE(fs::exists(Watched / "processed")) << "a scale did not take the file";
    EXPECT_EQ(NamesReceived(First, {OldName}), std::vector<std::string>{OldName});
    EXPECT_EQ(NamesReceived(Second, {OldName}), std::vector<std::string>{OldName});
}

// A silent scale never holds back a live one: while the silent one waits out its time-outs, the
// next file's prices are on the live scale.
TEST_F(DeliveryEngineTest, ASilentScaleDoesNotDelayALiveOne)
{
    Tool::TScaleSim Live;
    Tool::TScaleSim Silent;
    StartSim(Live);
    Tool::TScaleSimOptions Mute;
    Mute.Answer = [](const Tool::TSimFrame&) {
        return Tool::TSimAnswer{Tool::TSimAnswer::TAction::saSilent, {}};
    };
    StartSim(Silent, 0, Mute);
    const TScaleConfig LiveScale = ScaleAt(Live.Port(), "Живые");
    Settings.Scales = {ScaleAt(Silent.Port(), "Молчат"), LiveScale};
    StartEngine();
    Settings.ConnectTimeoutMs = 3000;
    Engine->SetSettings(Settings, true);
    StartWatch();

    WriteBytes(Watched / "a.csv", Encoded(OldPrices, 1251));
    ASSERT_TRUE(WaitUntil([&] { return Live.FrameCount() == 1; }));
    WriteBytes(Watched / "b.csv", Encoded(NewPrices, 1251));
    ASSERT_TRUE(WaitUntil([&] { return Live.FrameCount() == 2; }));
    // The silent scale's first exchange is still waiting for its answer: nothing of the live
    // scale's waited for that time-out.
    EXPECT_EQ(Silent.Connections(), 1);
    EXPECT_FALSE(Silent.WaitConnectionsClosed(1, 0))
        << "the live scale waited for the silent one's time-out";
    EXPECT_EQ(NamesReceived(Live, {OldName, NewName}),
              (std::vector<std::string>{OldName, NewName}));
}

// When the tables cannot be written (a full disk; here a "scales" that is a file), delivery goes
// on from memory and the scale's state says so; once the disk takes them they are written.
TEST_F(DeliveryEngineTest, TablesThatCannotBeWrittenAreSaidAndWrittenLater)
{
    Tool::TScaleSim Scale;
    StartSim(Scale);
    const TScaleConfig Config = ScaleAt(Scale.Port(), "Весы");
    Settings.Scales = {Config};
    fs::create_directories(Data.DataDir());
    std::ofstream(Data.DataDir() / "scales") << "not a folder";
    TDeliveryOptions Options;
    Options.RetryFirstMs = 100;
    StartEngine(Options);
    StartWatch();
    Deliver("a.csv", OldPrices);
    EXPECT_TRUE(fs::exists(Watched / "processed"));
    EXPECT_EQ(NamesReceived(Scale, {OldName}), std::vector<std::string>{OldName});
    EXPECT_FALSE(StateOf(Config).Courier.StoreError.empty());
    EXPECT_EQ(Kit::CountJournal("ERROR", "cannot write the delivery state of Весы"), 1);

    fs::remove(Data.DataDir() / "scales");
    ASSERT_TRUE(WaitUntil([&] { return StateOf(Config).Courier.StoreError.empty(); }));
    const std::string Id = "127.0.0.1:" + std::to_string(Scale.Port());
    EXPECT_NE(Kit::ReadFileBytes(WantedFile(Data.DataDir() / "scales", Id)).find(OldName),
              std::string::npos);
    EXPECT_TRUE(fs::exists(AckedFile(Data.DataDir() / "scales", Id)));
}

// Pausing the watch or quitting while a long list is being sent ends the exchange at the next
// article: the call returns, the scale's connection is closed, and the file stays in the watched
// folder, unjudged, for its next turn, where it is sent whole.
enum class TStop
{
    stPause,
    stQuit,
};

class DeliveryStopMidUpload : public DeliveryEngineTest, public ::testing::WithParamInterface<TStop>
{
};

TEST_P(DeliveryStopMidUpload, LeavesTheFileForItsNextTurn)
{
    constexpr int Articles = 300;
    std::atomic<int> Frames{0};
    Tool::TScaleSim Scale;
    Tool::TScaleSimOptions Slow;
    Slow.OnFrame = [&](const Tool::TSimFrame&) {
        ++Frames;
        std::this_thread::sleep_for(5ms);
    };
    StartSim(Scale, 0, Slow);
    const TScaleConfig Config = ScaleAt(Scale.Port(), "Весы");
    Settings.Scales = {Config};
    StartEngine();
    StartWatch();

    WriteBytes(Watched / "long.csv", ManyArticles(Articles));
    ASSERT_TRUE(WaitUntil([&] { return Frames >= 20; }));
    if (GetParam() == TStop::stPause)
        StopWatch();
    else {
        Engine.reset();
        Watch.reset();
    }
    const int AtStop = Frames;
    std::this_thread::sleep_for(300ms);
    EXPECT_LE(Frames - AtStop, 1) << "the exchange went on after the call returned";
    EXPECT_LT(Frames, Articles);
    EXPECT_TRUE(fs::exists(Watched / "long.csv"));
    EXPECT_FALSE(fs::exists(Watched / "processed"));
    EXPECT_FALSE(fs::exists(Watched / "error"));
    EXPECT_EQ(Kit::CountJournal("ERROR", ""), 0);

    if (GetParam() == TStop::stQuit) {
        StartEngine();
        EXPECT_EQ(StateOf(Config).Delivery.LastFile, "") << "a cancelled upload was recorded";
        EXPECT_EQ(StateOf(Config).Courier.Wanted, static_cast<std::size_t>(Articles))
            << "what the scale should hold was not kept";
    }
    StartWatch();
    ASSERT_TRUE(WaitUntil([&] { return !fs::exists(Watched / "long.csv"); }));
    EXPECT_TRUE(fs::exists(Watched / "processed"));
    EXPECT_EQ(StateOf(Config).Delivery.Articles, static_cast<std::size_t>(Articles));
    EXPECT_EQ(Scale.Connections(), 2);
}

INSTANTIATE_TEST_SUITE_P(Ways, DeliveryStopMidUpload,
                         ::testing::Values(TStop::stPause, TStop::stQuit), [](const auto& Info) {
                             return std::string(Info.param == TStop::stPause ? "Pause" : "Quit");
                         });

// While a file is sent the observer hears the file's name and each scale's count of its total,
// also the total of a scale that never answers.
TEST_F(DeliveryEngineTest, ProgressNamesTheFileAndCountsEachScale)
{
    constexpr std::size_t Articles = 120;
    Tool::TScaleSim Scale;
    Tool::TScaleSimOptions Slow;
    Slow.OnFrame = [](const Tool::TSimFrame&) { std::this_thread::sleep_for(2ms); };
    StartSim(Scale, 0, Slow);
    Settings.Scales = {ScaleAt(Scale.Port(), "Весы"), ScaleAt(FreePort(), "Выключены")};
    TDeliveryOptions Options;
    Options.ProgressIntervalMs = 20;
    StartEngine(Options);
    StartWatch();

    std::vector<TSendProgress> Seen;
    WriteBytes(Watched / "long.csv", ManyArticles(static_cast<int>(Articles)));
    ASSERT_TRUE(WaitUntil([&] {
        if (!Observer.Last.FileName.empty())
            Seen.push_back(Observer.Last);
        return !fs::exists(Watched / "long.csv");
    }));
    Queue.RunFor(50ms);
    ASSERT_FALSE(Seen.empty());
    EXPECT_EQ(Seen.front().FileName, "long.csv");
    ASSERT_EQ(Seen.back().Scales.size(), 2u);
    const bool MidWay = std::any_of(Seen.begin(), Seen.end(), [](const TSendProgress& P) {
        return P.Scales.size() == 2 && P.Scales[0].Sent > 0 && P.Scales[0].Sent < Articles &&
               P.Scales[0].Total == Articles && P.Scales[1].Total == Articles;
    });
    EXPECT_TRUE(MidWay) << "no count between the first and the last article with both totals";
    EXPECT_TRUE(Observer.Last.FileName.empty()) << "the progress was not cleared at the end";
}

// ---------------------------------------------------------------------------------------------
// Order: ready files found together are processed oldest first (modification time, then name),
// whether they wait when watching starts or come while watching was paused; files that come one by
// one while another is sent are taken as they come. The order of the folder's listing and of
// their names must not matter.

struct TAged
{
    const char* Name;
    int HoursOld;
};

// Written in this order; by name a, b, c, d; by age b, then a and c (same time: by name), then d.
const TAged Files[] = {{"d.csv", 1}, {"b.csv", 3}, {"a.csv", 2}, {"c.csv", 2}};
const std::vector<std::string> OldestFirst = {"b.csv", "a.csv", "c.csv", "d.csv"};

void WriteAged(const fs::path& Folder, const TAged& File)
{
    const fs::path Path = Folder / File.Name;
    WriteBytes(Path, Encoded(std::string("A;1;1234567;1;0;0;0;") + File.Name + "\r\n", 1251));
    fs::last_write_time(Path, fs::file_time_type::clock::now() - std::chrono::hours(File.HoursOld));
}

enum class TWhen
{
    wnWaitingAtStart,
    wnArrivingWhileAnotherIsSent,
    wnArrivingWhileWatchingIsPaused,
};

class DeliveryOrder : public DeliveryEngineTest, public ::testing::WithParamInterface<TWhen>
{
protected:
    /// The names the scale was given, one per upload, in order.
    std::vector<std::string> Sent() const
    {
        std::vector<std::string> Names;
        for (const std::string& Line : Reporter.Recent)
            for (const char* Name : {"first.csv", "a.csv", "b.csv", "c.csv", "d.csv"})
                if (Line.find(Name) != std::string::npos)
                    Names.push_back(Name);
        return Names;
    }
};

TEST_P(DeliveryOrder, OldestFileFirst)
{
    Tool::TScaleSim Scale;
    Tool::TScaleSimOptions Options;
    if (GetParam() == TWhen::wnArrivingWhileAnotherIsSent)
        // A slow upload of the first file, during which the others come, each on its own scan.
        Options.OnFrame = [&](const Tool::TSimFrame& Frame) {
            if (Frame.Connection != 1)
                return;
            for (const TAged& File : Files) {
                WriteAged(Watched, File);
                std::this_thread::sleep_for(600ms);
            }
        };
    StartSim(Scale, 0, Options);
    Settings.Scales = {ScaleAt(Scale.Port(), "Весы")};
    Settings.ConnectTimeoutMs = 5000;
    StartEngine();
    std::vector<std::string> Expected = OldestFirst;
    switch (GetParam()) {
    case TWhen::wnWaitingAtStart:
        for (const TAged& File : Files)
            WriteAged(Watched, File);
        StartWatch();
        break;
    case TWhen::wnArrivingWhileAnotherIsSent:
        // Each comes on a scan of its own and is taken at once: a file seen later is never put
        // before one already taken, whatever its time.
        WriteAged(Watched, {"first.csv", 5});
        Expected = {"first.csv", "d.csv", "b.csv", "a.csv", "c.csv"};
        StartWatch();
        break;
    case TWhen::wnArrivingWhileWatchingIsPaused:
        StartWatch();
        Queue.RunFor(300ms);
        StopWatch();
        for (const TAged& File : Files)
            WriteAged(Watched, File);
        Queue.RunFor(300ms);
        EXPECT_TRUE(Sent().empty()) << "processed while watching was paused";
        StartWatch();
        break;
    }
    ASSERT_TRUE(WaitUntil([&] { return Sent().size() >= Expected.size(); }));
    EXPECT_EQ(Sent(), Expected);
    // The recent line comes from the file's end, a moment before the engine counts it done.
    EXPECT_TRUE(WaitUntil([&] { return Engine->Waiting() == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Moments, DeliveryOrder,
                         ::testing::Values(TWhen::wnWaitingAtStart,
                                           TWhen::wnArrivingWhileAnotherIsSent,
                                           TWhen::wnArrivingWhileWatchingIsPaused));

// An engine that died drops what was still queued for it instead of calling into its reporter.
TEST_F(DeliveryEngineTest, CallsQueuedForADeadEngineDoNothing)
{
    StartEngine();
    Engine->Offer("/nowhere/a.csv");
    Engine->ResendNow("127.0.0.1", 1);
    Engine.reset();
    Queue.RunQueued();
    EXPECT_TRUE(Reporter.Recent.empty());
    EXPECT_EQ(Observer.Finished.size(), 0u);
}

} // namespace
} // namespace Plumeria
