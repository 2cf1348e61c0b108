#include "core/Delivery/DeliveryEngine.h"

#include "core/Delivery/Spool.h"
#include "core/DigiSearch/TcpTransport.h"
#include "core/FolderWatch/FolderWatch.h"
#include "core/FolderWatch/Mask.h"
#include "core/Journal/Journal.h"
#include "core/PluCsv/PluCsv.h"
#include "core/Text/Text.h"
#include "platform/Clock.h"
#include "platform/Environment.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace Plumeria {

namespace {

bool SameScale(const TScaleProgress& Progress, const TScaleConfig& Scale)
{
    return Progress.Host == Scale.Host && Progress.Port == PortInUse(Scale);
}

TDeliveryResult ResultOf(TUploadStatus Status)
{
    switch (Status) {
    case TUploadStatus::usSent:
        return TDeliveryResult::drSent;
    case TUploadStatus::usNotSent:
        return TDeliveryResult::drNotSent;
    case TUploadStatus::usFailed:
        break;
    }
    return TDeliveryResult::drFailed;
}

std::pair<std::string, int> AddressOf(const TScaleConfig& Scale)
{
    return {Trim(Scale.Host), PortInUse(Scale)};
}

} // namespace

std::string DeliveryTimeText(const TLocalDateTime& Time)
{
    char Text[32];
    std::snprintf(Text, sizeof Text, "%04d-%02d-%02d %02d:%02d:%02d", Time.Year, Time.Month,
                  Time.Day, Time.Hour, Time.Minute, Time.Second);
    return Text;
}

int PortInUse(const TScaleConfig& Scale)
{
    if (Scale.Kind == TScaleKind::skDigi && Scale.Port <= 0)
        return DigiDefaultPort(Scale.Host);
    return Scale.Port;
}

// ---------------------------------------------------------------------------------------------

struct TDeliveryEngine::TLink
{
    std::mutex Lock;
    TDeliveryEngine* Engine = nullptr;
    IProcessReporter* Reporter = nullptr;
    IDeliveryObserver* Observer = nullptr;
    /// A status call is queued and has not run yet: 64 couriers changing at once make one.
    std::atomic<bool> StatusQueued{false};
};

namespace {

/// File processing's reports, carried to the interface thread.
class TPostedReporter : public IProcessReporter
{
public:
    TPostedReporter(TPoster Poster, std::function<IProcessReporter*()> Target)
        : FPoster(std::move(Poster)), FTarget(std::move(Target))
    {
    }
    void AddRecent(const std::string& Line) override
    {
        Post([Line](IProcessReporter& Reporter) { Reporter.AddRecent(Line); });
    }
    void ShowBalloon(const std::string& Title, const std::string& Text) override
    {
        Post([Title, Text](IProcessReporter& Reporter) { Reporter.ShowBalloon(Title, Text); });
    }
    void RefreshView() override
    {
        Post([](IProcessReporter& Reporter) { Reporter.RefreshView(); });
    }

private:
    void Post(std::function<void(IProcessReporter&)> Call)
    {
        FPoster([Target = FTarget, Call = std::move(Call)] {
            if (IProcessReporter* Reporter = Target())
                Call(*Reporter);
        });
    }

    TPoster FPoster;
    std::function<IProcessReporter*()> FTarget;
};

} // namespace

struct TDeliveryEngine::TFileOutcome
{
    std::mutex Lock;
    std::vector<TUploadResult> Results;
    std::vector<std::size_t> SameAs; ///< per share: the share whose outcome it takes (itself)
    std::size_t Left = 0;
    TDeliveryDone Done;
};

TDeliveryEngine::TDeliveryEngine(TPoster Poster, IProcessReporter& Reporter,
                                 IDeliveryObserver* Observer, TDeliveryOptions Options)
    : FPoster(std::move(Poster)), FLink(std::make_shared<TLink>()), FOptions(std::move(Options)),
      FScalesFolder(FOptions.DataFolder / "scales"), FStatus(FOptions.DataFolder / "delivery.ini")
{
    FLink->Engine = this;
    FLink->Reporter = &Reporter;
    FLink->Observer = Observer;
    // The reporter is looked up at the moment the call runs: after the engine died it is gone.
    FPostedReporter = std::make_unique<TPostedReporter>(
        FPoster, [Link = std::weak_ptr<TLink>(FLink)]() -> IProcessReporter* {
            const auto Alive = Link.lock();
            if (!Alive)
                return nullptr;
            std::lock_guard Guard(Alive->Lock);
            return Alive->Reporter;
        });
    std::string Error;
    FStatus.Load(Error); // a damaged file is journaled there and started afresh
    FThread = std::thread([this] { Execute(); });
}

TDeliveryEngine::~TDeliveryEngine()
{
    {
        std::lock_guard Guard(FLock);
        FStop = true;
    }
    FWake.notify_all();
    {
        // Open files end as "stopped" and stay for their next turn; the worker ends them.
        std::lock_guard Guard(FCourierLock);
        for (auto& [Id, Courier] : FCouriers) {
            Courier->SetActive(false);
            Courier->Cancel();
        }
    }
    FWake.notify_all();
    if (FThread.joinable())
        FThread.join();
    {
        std::lock_guard Guard(FCourierLock);
        FCouriers.clear();
    }
    std::lock_guard Guard(FLink->Lock);
    FLink->Engine = nullptr;
    FLink->Reporter = nullptr;
    FLink->Observer = nullptr;
}

void TDeliveryEngine::SetSettings(const TLoaderSettings& Settings, bool ScalesKnown)
{
    TLoaderSettings Named;
    Named.Assign(Settings); // every entry with its id
    {
        std::lock_guard Guard(FLock);
        FSettings.Assign(Named);
    }
    {
        std::lock_guard Guard(FCourierLock);
        MatchCouriers(Named, ScalesKnown);
    }
    if (ScalesKnown) {
        std::set<std::pair<std::string, int>> Configured;
        for (const TScaleConfig& Scale : Named.Scales)
            Configured.insert(AddressOf(Scale));
        bool Changed = false;
        {
            std::lock_guard Guard(FStoreLock);
            std::vector<std::pair<std::string, int>> Unknown;
            for (const auto& [Key, Delivery] : FStatus.Scales())
                if (!Configured.count({Delivery.Host, Delivery.Port}))
                    Unknown.push_back({Delivery.Host, Delivery.Port});
            for (const auto& [Host, Port] : Unknown)
                FStatus.Forget(Host, Port);
            Changed = !Unknown.empty();
        }
        if (Changed)
            SaveStatus();
    }
    PostStatusChanged();
    FWake.notify_all();
}

std::shared_ptr<TCourier> TDeliveryEngine::NewCourier(const std::string& Id)
{
    TScaleTables Tables;
    std::string Error;
    if (LoadScaleTables(FScalesFolder, Id, Tables, Error) == TLoadOutcome::loDamaged)
        LogError("delivery state damaged: " + Error +
                 "; kept aside, the scale gets everything it should hold again");
    for (std::uint64_t Seen = FSeq.load(); Seen < Tables.LastSeq;)
        FSeq.compare_exchange_weak(Seen, Tables.LastSeq);
    TCourierHooks Hooks;
    Hooks.CreateDriver = FOptions.Hooks.CreateDriver;
    Hooks.RetryFirstMs = std::min(FOptions.RetryFirstMs, FOptions.ResendIntervalMs);
    Hooks.RetryMaxMs = FOptions.ResendIntervalMs;
    Hooks.StateChanged = [this] { PostStatusChanged(); };
    // Called by the courier without its lock and never under the couriers' lock: a pause holds
    // that one while it waits for the courier.
    Hooks.Progress = [this](const TScaleConfig& Scale, std::size_t Sent, std::size_t ToSend) {
        NoteProgress(Scale, Sent, ToSend);
    };
    Hooks.LateDelivery = [this](const TScaleConfig& Scale, const std::vector<TLateFile>& Files) {
        LateDelivery(Scale, Files);
    };
    return std::make_shared<TCourier>(FScalesFolder, Id, std::move(Tables), std::move(Hooks));
}

const TScaleConfig* TDeliveryEngine::PrimaryOf(const TScaleConfig& Scale,
                                               const TLoaderSettings& Settings) const
{
    const auto Address = AddressOf(Scale);
    for (const TScaleConfig& Entry : Settings.Scales)
        if (!TrimView(Entry.Host).empty() && AddressOf(Entry) == Address)
            return &Entry;
    return nullptr;
}

void TDeliveryEngine::MatchCouriers(const TLoaderSettings& Settings, bool ScalesKnown)
{
    FCourierSettings.Assign(Settings);
    bool Active = false;
    {
        std::lock_guard Guard(FLock);
        Active = FWatch != nullptr;
    }
    std::set<std::string> Primaries;
    for (const TScaleConfig& Scale : FCourierSettings.Scales) {
        if (TrimView(Scale.Host).empty())
            continue;
        const TScaleConfig* Primary = PrimaryOf(Scale, FCourierSettings);
        if (Primary != &Scale) {
            if (FWarnedDuplicates.insert(Scale.Id).second)
                LogWarn("scale " + ScaleDisplayName(Scale) + " reaches the same scale as " +
                        ScaleDisplayName(*Primary) + " (" + Trim(Scale.Host) + ":" +
                        std::to_string(PortInUse(Scale)) + "); it is delivered to once");
            continue;
        }
        FWarnedDuplicates.erase(Scale.Id);
        Primaries.insert(Scale.Id);
        std::shared_ptr<TCourier>& Courier = FCouriers[Scale.Id];
        if (!Courier)
            Courier = NewCourier(Scale.Id);
        TCourierConfig Config;
        Config.Scale = Scale;
        Config.Port = PortInUse(Scale);
        Config.TimeoutMs = Settings.ConnectTimeoutMs;
        Config.LocalIp = Settings.AdapterIp;
        Config.FullSendHours = Settings.FullSendHours;
        Courier->Configure(Config);
        Courier->SetActive(Active);
    }
    if (!ScalesKnown)
        return;
    TakeOverSpool();
    for (auto& [Id, Courier] : FCouriers)
        Courier->SetActive(Active); // wakes them for what the spool brought
    std::set<std::string> Listed;
    for (const TScaleConfig& Scale : FCourierSettings.Scales)
        Listed.insert(Scale.Id);
    for (auto It = FCouriers.begin(); It != FCouriers.end();) {
        if (Primaries.count(It->first)) {
            ++It;
            continue;
        }
        // A removed entry, or one that became a second name of another scale.
        It->second->Cancel();
        const TCourierState State = It->second->State();
        if (!Listed.count(It->first)) {
            LogWarn("delivery state of " + It->first + " dropped with " +
                    std::to_string(State.Pending) + " articles owed: the scale was removed");
            It->second.reset();
            RemoveScaleTables(FScalesFolder, It->first);
        }
        It = FCouriers.erase(It);
    }
    for (const std::string& Id : StoredScaleIds(FScalesFolder))
        if (!Listed.count(Id)) {
            LogWarn("delivery state of " + Id + " dropped: the scale was removed");
            RemoveScaleTables(FScalesFolder, Id);
        }
}

void TDeliveryEngine::TakeOverSpool()
{
    const std::filesystem::path Folder = FOptions.DataFolder / "spool";
    std::error_code Code;
    if (!std::filesystem::is_directory(Folder, Code))
        return;
    const TSpool Spool(Folder);
    for (const auto& [Host, Port] : Spool.Scales()) {
        const TScaleConfig* Scale = nullptr;
        for (const TScaleConfig& Entry : FCourierSettings.Scales)
            if (AddressOf(Entry) == std::make_pair(Host, Port)) {
                Scale = &Entry;
                break;
            }
        const std::vector<TSpoolEntry> Entries = Spool.Entries(Host, Port);
        const auto Found = Scale ? FCouriers.find(Scale->Id) : FCouriers.end();
        if (Found == FCouriers.end()) {
            LogWarn("spool of " + Host + ":" + std::to_string(Port) + " dropped with " +
                    std::to_string(Entries.size()) + " files: the scale was removed");
            continue;
        }
        std::size_t Articles = 0;
        for (const TSpoolEntry& Entry : Entries) {
            TPluParseResult Parsed;
            try {
                if (FOptions.Hooks.ParseFile)
                    FOptions.Hooks.ParseFile(Entry.Path, NormalizeCodePage(Scale->FileCodePage),
                                             Parsed);
                else
                    ParsePluFile(Entry.Path, NormalizeCodePage(Scale->FileCodePage), Parsed);
            } catch (const std::exception& Failure) {
                LogError("spool copy " + Entry.FileName + " for " + Host +
                         " cannot be read: " + Failure.what());
                continue;
            }
            if (Parsed.Rejected()) {
                LogError("spool copy " + Entry.FileName + " for " + Host + " has errors; skipped");
                continue;
            }
            std::vector<TArticleRef> Wanted;
            const std::uint64_t Seq = ++FSeq;
            for (TPluRecord& Item : Parsed.Items)
                Wanted.push_back(MakeArticle(std::move(Item), Seq, Entry.FileName));
            Articles += Wanted.size();
            Found->second->Want(Wanted);
        }
        LogInfo("spool of " + Host + ":" + std::to_string(Port) +
                " taken over: " + std::to_string(Entries.size()) + " files, " +
                std::to_string(Articles) + " articles");
    }
    const std::filesystem::path Retired = FOptions.DataFolder / "spool.retired";
    std::filesystem::remove_all(Retired, Code);
    std::filesystem::rename(Folder, Retired, Code);
    if (Code)
        LogError("cannot retire the spool " + PathToUtf8(Folder) + ": " + Code.message() +
                 "; it is read again at the next start");
}

void TDeliveryEngine::Attach(TFolderWatch* Watch)
{
    {
        std::lock_guard Guard(FLock);
        FWatch = Watch;
    }
    std::lock_guard Guard(FCourierLock);
    for (auto& [Id, Courier] : FCouriers)
        Courier->SetActive(Watch != nullptr);
}

void TDeliveryEngine::Offer(const std::string& FileName)
{
    {
        std::lock_guard Guard(FLock);
        FQueue.Add(FileName);
        ++FUnreleased;
    }
    // The file may be taken only from a call queued behind this one: the watch reports a scan's
    // files in one call, so every file reported with it is queued before the oldest is picked.
    FPoster([Link = FLink] {
        std::lock_guard Guard(Link->Lock);
        if (Link->Engine)
            Link->Engine->Release();
    });
}

void TDeliveryEngine::Release()
{
    {
        std::lock_guard Guard(FLock);
        if (FUnreleased > 0)
            --FUnreleased;
    }
    FWake.notify_all();
}

void TDeliveryEngine::Pause()
{
    {
        std::unique_lock Guard(FLock);
        while (FQueue.TakeOldest()) {
        }
        FWatch = nullptr;
        FIdle.wait(Guard, [this] { return !FBusy; }); // no file is being handed over now
    }
    {
        std::lock_guard Guard(FCourierLock);
        for (auto& [Id, Courier] : FCouriers) {
            Courier->SetActive(false);
            Courier->Cancel();
        }
    }
    FWake.notify_all();
    std::unique_lock Guard(FLock);
    FIdle.wait(Guard, [this] { return !FBusy && FInFlight == 0 && FFinished.empty(); });
}

std::shared_ptr<TCourier> TDeliveryEngine::CourierOf(const TScaleConfig& Scale) const
{
    const TScaleConfig* Primary = PrimaryOf(Scale, FCourierSettings);
    if (!Primary)
        return nullptr;
    const auto Found = FCouriers.find(Primary->Id);
    return Found == FCouriers.end() ? nullptr : Found->second;
}

void TDeliveryEngine::ResendNow(const std::string& Host, int Port)
{
    std::lock_guard Guard(FCourierLock);
    for (const TScaleConfig& Scale : FCourierSettings.Scales)
        if (AddressOf(Scale) == std::make_pair(Trim(Host), Port))
            if (const auto Courier = CourierOf(Scale)) {
                Courier->Kick();
                return;
            }
}

void TDeliveryEngine::SendAllNow(const std::string& Host, int Port)
{
    std::lock_guard Guard(FCourierLock);
    for (const TScaleConfig& Scale : FCourierSettings.Scales)
        if (AddressOf(Scale) == std::make_pair(Trim(Host), Port))
            if (const auto Courier = CourierOf(Scale)) {
                LogInfo("full send to " + ScaleDisplayName(Scale) + " asked by the user");
                Courier->AskFullSend("asked by the user", true);
                return;
            }
}

TScaleTables TDeliveryEngine::TablesOf(const std::string& Id) const
{
    std::lock_guard Guard(FCourierLock);
    const auto Found = FCouriers.find(Id);
    return Found == FCouriers.end() ? TScaleTables{} : Found->second->Tables();
}

std::size_t TDeliveryEngine::Waiting() const
{
    std::lock_guard Guard(FLock);
    return FQueue.Size() + FInFlight;
}

std::vector<TScaleState> TDeliveryEngine::States(const std::vector<TScaleConfig>& Scales) const
{
    std::vector<TScaleState> States;
    States.reserve(Scales.size());
    for (const TScaleConfig& Scale : Scales) {
        TScaleState& State = States.emplace_back();
        const auto [Host, Port] = AddressOf(Scale);
        {
            std::lock_guard Guard(FStoreLock);
            if (const TScaleDelivery* Known = FStatus.Find(Scale.Host, Port))
                State.Delivery = *Known;
        }
        std::lock_guard Guard(FCourierLock);
        const TScaleConfig* Primary = PrimaryOf(Scale, FCourierSettings);
        // The caller's copy may carry no id yet: then it is the entry with its settings.
        const auto Self =
            std::find_if(FCourierSettings.Scales.begin(), FCourierSettings.Scales.end(),
                         [&](const TScaleConfig& Entry) {
                             return Scale.Id.empty() ? Entry == Scale : Entry.Id == Scale.Id;
                         });
        State.Duplicate = Primary && Self != FCourierSettings.Scales.end() && &*Self != Primary;
        if (const auto Courier = CourierOf(Scale))
            State.Courier = Courier->State();
    }
    return States;
}

TSendProgress TDeliveryEngine::Progress() const
{
    std::lock_guard Guard(FProgressLock);
    return FProgress;
}

// --- the worker ------------------------------------------------------------------------------

void TDeliveryEngine::Execute()
{
    std::unique_lock Guard(FLock);
    for (;;) {
        FWake.wait(Guard, [this] {
            return FStop || !FFinished.empty() || (!FQueue.Empty() && FWatch && FUnreleased == 0);
        });
        if (!FFinished.empty()) {
            const std::shared_ptr<TFileOutcome> Outcome = FFinished.front();
            FFinished.pop_front();
            FBusy = true;
            Guard.unlock();
            try {
                Outcome->Done(Outcome->Results);
            } catch (const std::exception& Failure) {
                LogError(std::string("delivery failed: ") + Failure.what());
            }
            SaveStatus(); // once per file, with every scale's outcome in it
            Guard.lock();
            --FInFlight;
            FBusy = false;
            FIdle.notify_all();
            continue;
        }
        if (FStop) {
            if (FInFlight == 0)
                break;
            FWake.wait(Guard, [this] { return !FFinished.empty(); });
            continue;
        }
        std::optional<std::string> File = FQueue.TakeOldest();
        if (!File)
            continue;
        FBusy = true;
        const TLoaderSettings Settings = FSettings;
        TFolderWatch* const Watch = FWatch;
        Guard.unlock();
        try {
            ProcessOne(*File, Settings, Watch);
        } catch (const std::exception& Failure) {
            LogError(std::string("delivery failed: ") + Failure.what());
        }
        Guard.lock();
        FBusy = false;
        FIdle.notify_all();
    }
}

void TDeliveryEngine::ProcessOne(const std::string& FileName, const TLoaderSettings& Settings,
                                 TFolderWatch* Watch)
{
    const std::string Name = PathToUtf8(PathFromUtf8(FileName).filename());
    StartProgress(Name, Settings);
    TProcessContext Context;
    Context.Deliver = [this, Name, Settings](const std::vector<TDeliveryShare>& Shares,
                                             TDeliveryDone Done) {
        Hand(Name, Shares, Settings, std::move(Done));
    };
    Context.ScaleDone = [this, Name](const TScaleConfig& Scale, const TUploadResult& Result,
                                     std::size_t Articles, const std::string*) {
        RecordOutcome(Name, Scale, Result, Articles);
        if (Result.Status != TUploadStatus::usFailed || Result.Message == UploadCancelledMessage)
            return;
        std::string Id;
        {
            std::lock_guard Guard(FCourierLock);
            if (const TScaleConfig* Primary = PrimaryOf(Scale, FCourierSettings))
                Id = Primary->Id;
        }
        std::lock_guard Guard(FStoreLock);
        FFailing[Name].insert(Id);
    };
    Context.Moved = [this, Name](const std::string& Folder, const std::string& NewPath) {
        std::lock_guard Guard(FStoreLock);
        const auto Failing = FFailing.find(Name);
        if (Failing == FFailing.end())
            return;
        if (Folder == "error")
            FMissed[Name] = {Failing->second, NewPath};
        FFailing.erase(Failing);
    };
    ProcessFile(FileName, &Settings, Watch, *FPostedReporter, FMemory, FOptions.Hooks, Context);
}

void TDeliveryEngine::Hand(const std::string& FileName, const std::vector<TDeliveryShare>& Shares,
                           const TLoaderSettings& Settings, TDeliveryDone Done)
{
    auto Outcome = std::make_shared<TFileOutcome>();
    Outcome->Results.resize(Shares.size());
    Outcome->SameAs.resize(Shares.size());
    Outcome->Done = std::move(Done);
    {
        std::lock_guard Guard(FLock);
        ++FInFlight;
    }
    const std::uint64_t Seq = ++FSeq;
    std::map<int, std::vector<TArticleRef>> Articles; // by code page, shared by its scales
    std::map<TCourier*, std::size_t> Given;           // each scale once, however often listed
    std::map<std::pair<TScaleKind, int>, std::string> Refusals; // by make and code page
    std::vector<std::pair<std::shared_ptr<TCourier>, TTicket>> Tickets;
    std::vector<std::shared_ptr<TCourier>> Couriers;
    {
        std::lock_guard CourierGuard(FCourierLock);
        for (const TDeliveryShare& Share : Shares)
            Couriers.push_back(CourierOf(*Share.Scale));
    }
    for (std::size_t I = 0; I < Shares.size(); ++I) {
        const TDeliveryShare& Share = Shares[I];
        Outcome->SameAs[I] = I;
        const std::shared_ptr<TCourier>& Courier = Couriers[I];
        if (!Courier) {
            Outcome->Results[I] = {TUploadStatus::usFailed, "the scale is not set up for delivery"};
            continue;
        }
        if (const auto Earlier = Given.find(Courier.get()); Earlier != Given.end()) {
            Outcome->SameAs[I] = Earlier->second;
            continue;
        }
        Given[Courier.get()] = I;
        NoteProgress(*Share.Scale, 0, Share.Items->size()); // a silent scale's total too
        // What the make can never hold is refused before it enters the wanted table, so it
        // can never hold back anything after it. Checked once per make and code page: 64 scales
        // of one make get the same articles.
        const auto Check = Refusals.try_emplace({Share.Scale->Kind, Share.CodePage});
        if (Check.second) {
            const TScaleDriverRef Driver = FOptions.Hooks.CreateDriver
                                               ? FOptions.Hooks.CreateDriver(Share.Scale->Kind)
                                               : CreateScaleDriver(Share.Scale->Kind);
            std::string Refusal;
            for (const TPluRecord& Item : *Share.Items)
                if (!Driver->CheckArticle(Item, Refusal)) {
                    Check.first->second = "PLU " + std::to_string(Item.Plu) + ": " + Refusal;
                    break;
                }
        }
        if (!Check.first->second.empty()) {
            Outcome->Results[I] = {TUploadStatus::usFailed, Check.first->second};
            LogError("file=" + FileName + " ip=" + Share.Scale->Host + " " +
                     Outcome->Results[I].Message);
            continue;
        }
        std::vector<TArticleRef>& Shared = Articles[Share.CodePage];
        if (Shared.empty())
            for (const TPluRecord& Item : *Share.Items)
                Shared.push_back(MakeArticle(Item, Seq, FileName));
        Courier->Want(Shared);
        TTicket Ticket;
        Ticket.FileName = FileName;
        Ticket.Articles = Shared;
        Ticket.WholeFile = !Settings.SendChangesOnly;
        const bool ChangesOnly = Settings.SendChangesOnly;
        Ticket.Done = [this, Outcome, I, ChangesOnly, FileName,
                       Id = Share.Scale->Id](const TUploadResult& Result, std::size_t Sent) {
            if (ChangesOnly && Result.Status == TUploadStatus::usSent) {
                std::lock_guard Guard(FStoreLock);
                FChangedCounts[{FileName, Id}] = Sent;
            }
            bool Last = false;
            {
                std::lock_guard Guard(Outcome->Lock);
                Outcome->Results[I] = Result;
                Last = --Outcome->Left == 0;
            }
            if (Last)
                Finished(Outcome);
        };
        Tickets.push_back({Courier, std::move(Ticket)});
    }
    {
        std::lock_guard Guard(Outcome->Lock);
        Outcome->Left = Tickets.size() + 1; // held until every ticket is out
    }
    for (auto& [Courier, Ticket] : Tickets)
        Courier->Add(std::move(Ticket));
    bool Last = false;
    {
        std::lock_guard Guard(Outcome->Lock);
        Last = --Outcome->Left == 0;
    }
    if (Last)
        Finished(Outcome);
}

void TDeliveryEngine::Finished(const std::shared_ptr<TFileOutcome>& Outcome)
{
    {
        std::lock_guard Guard(Outcome->Lock);
        for (std::size_t I = 0; I < Outcome->Results.size(); ++I)
            if (Outcome->SameAs[I] != I)
                Outcome->Results[I] = Outcome->Results[Outcome->SameAs[I]];
    }
    {
        std::lock_guard Guard(FLock);
        FFinished.push_back(Outcome);
    }
    FWake.notify_all();
}

void TDeliveryEngine::RecordOutcome(const std::string& FileName, const TScaleConfig& Scale,
                                    const TUploadResult& Result, std::size_t Articles)
{
    if (Result.Message == UploadCancelledMessage)
        return;
    const int Port = PortInUse(Scale);
    const bool NotSent = Result.Status == TUploadStatus::usNotSent;
    const bool Took = Result.Status == TUploadStatus::usSent;
    {
        std::lock_guard Guard(FStoreLock);
        FStatus.Record(Scale.Host, Port, ScaleDisplayName(Scale), FileName,
                       DeliveryTimeText(LocalNow()), Articles, ResultOf(Result.Status),
                       Took ? "" : Result.Message);
        if (const auto Changed = FChangedCounts.find({FileName, Scale.Id});
            Changed != FChangedCounts.end()) {
            if (Took)
                FStatus.NoteChanged(Scale.Host, Port, Changed->second);
            FChangedCounts.erase(Changed);
        }
    }
    {
        std::lock_guard Guard(FProgressLock);
        for (TScaleProgress& Progress : FProgress.Scales)
            if (SameScale(Progress, Scale)) {
                Progress.Done = true;
                Progress.Ok = Took;
                Progress.NotSent = NotSent;
                Progress.Sent = Took ? Articles : 0;
                Progress.Total = Articles;
                Progress.Message = Result.Message;
            }
        if (FProgress.FileName == FileName &&
            std::all_of(FProgress.Scales.begin(), FProgress.Scales.end(),
                        [](const TScaleProgress& Part) { return Part.Done; }))
            FProgress = {};
    }
    PostProgress();
    PostScaleFinished(FileName, {Scale.Host, Port, ScaleDisplayName(Scale), Took ? Articles : 0,
                                 Articles, true, Took, NotSent, Result.Message});
    PostStatusChanged();
}

void TDeliveryEngine::LateDelivery(const TScaleConfig& Scale, const std::vector<TLateFile>& Files)
{
    // A scale back after a long absence may bring thousands at once: one balloon, not thousands.
    constexpr std::size_t OneByOne = 3;
    const std::string Name = ScaleDisplayName(Scale);
    const int Port = PortInUse(Scale);
    for (const TLateFile& File : Files)
        LogInfo("file=" + File.File + " reached " + Name +
                " later: " + std::to_string(File.Articles.size()) + " PLU are on the scale now");
    const TLateFile& Last = Files.back();
    std::vector<std::string> Arrived; // files every scale that missed them has now
    {
        std::lock_guard Guard(FStoreLock);
        FStatus.Record(Scale.Host, Port, Name, Last.File, DeliveryTimeText(LocalNow()),
                       Last.Articles.size(), TDeliveryResult::drSent, "");
        for (const TLateFile& File : Files) {
            const auto Missed = FMissed.find(File.File);
            if (Missed == FMissed.end())
                continue;
            Missed->second.Scales.erase(Scale.Id);
            if (Missed->second.Scales.empty()) {
                Arrived.push_back(Missed->second.ErrorPath);
                FMissed.erase(Missed);
            }
        }
    }
    SaveStatus();
    for (const std::string& ErrorPath : Arrived)
        MoveArrived(ErrorPath);
    if (Files.size() <= OneByOne) {
        for (const TLateFile& File : Files) {
            FPostedReporter->AddRecent(File.File + " | " + Name + ": доставлено позже, " +
                                       std::to_string(File.Articles.size()) + " PLU");
            PostScaleFinished(File.File, {Scale.Host, Port, Name, File.Articles.size(),
                                          File.Articles.size(), true, true, false, ""});
        }
        FPostedReporter->ShowBalloon(ProcessBalloonTitle,
                                     Files.size() == 1
                                         ? "Доставлено позже: " + Last.File + " → " + Name
                                         : "Доставлено позже: " + std::to_string(Files.size()) +
                                               " файла → " + Name);
    } else {
        FPostedReporter->AddRecent(Files.front().File + " … " + Last.File + " | " + Name +
                                   ": доставлено позже, файлов: " + std::to_string(Files.size()));
        FPostedReporter->ShowBalloon(ProcessBalloonTitle,
                                     "Доставлено позже файлов: " + std::to_string(Files.size()) +
                                         " → " + Name);
        PostScaleFinished(Last.File, {Scale.Host, Port, Name, Last.Articles.size(),
                                      Last.Articles.size(), true, true, false, ""});
    }
    PostStatusChanged();
}

void TDeliveryEngine::MoveArrived(const std::string& ErrorPath)
{
    // Out of the way of a second drop: the file is where a file every scale took belongs, and
    // its .err, which only said that a scale had missed it, goes.
    std::string NewPath;
    std::string Failure;
    const std::string Processed = PathToUtf8(std::filesystem::path("..") / "processed");
    if (!MoveToSubfolder(ErrorPath, Processed, "", NewPath, true, Failure)) {
        LogWarn("file=" + ErrorPath +
                " stays in error although every scale has it now: " + Failure);
        return;
    }
    std::error_code Code;
    std::filesystem::remove(PathFromUtf8(ErrorPath + ".err"), Code);
    LogInfo("file=" + ErrorPath + " moved to " + NewPath +
            ": every scale that missed it has its prices now");
}

void TDeliveryEngine::SaveStatus()
{
    std::string Error;
    bool Saved = false;
    {
        std::lock_guard Guard(FStoreLock);
        Saved = FStatus.Save(Error);
    }
    if (!Saved)
        LogError("cannot save the delivery status: " + Error);
}

// --- progress --------------------------------------------------------------------------------

void TDeliveryEngine::StartProgress(const std::string& FileName, const TLoaderSettings& Settings)
{
    TSendProgress Progress;
    Progress.FileName = FileName;
    for (const TScaleConfig& Scale : Settings.Scales) {
        if (!Scale.Enabled || TrimView(Scale.Host).empty())
            continue;
        try {
            if (!MatchesScaleMask(FileName, Scale.FileMask))
                continue;
        } catch (const std::exception&) {
            continue; // file processing journals the mask
        }
        TScaleProgress& Entry = Progress.Scales.emplace_back();
        Entry.Host = Scale.Host;
        Entry.Port = PortInUse(Scale);
        Entry.Name = ScaleDisplayName(Scale);
    }
    {
        std::lock_guard Guard(FProgressLock);
        FProgress = std::move(Progress);
    }
    PostProgress();
}

void TDeliveryEngine::NoteProgress(const TScaleConfig& Scale, std::size_t Sent, std::size_t Total)
{
    {
        std::lock_guard Guard(FProgressLock);
        for (TScaleProgress& Progress : FProgress.Scales)
            if (SameScale(Progress, Scale)) {
                Progress.Sent = Sent;
                Progress.Total = Total;
            }
        const std::uint64_t Now = MonotonicTickMs();
        if (Sent != Total && Now - FLastProgressPost < FOptions.ProgressIntervalMs)
            return;
        FLastProgressPost = Now;
    }
    PostProgress();
}

void TDeliveryEngine::PostProgress()
{
    FPoster([Link = FLink, Progress = this->Progress()] {
        std::lock_guard Guard(Link->Lock);
        if (Link->Observer)
            Link->Observer->ProgressChanged(Progress);
    });
}

void TDeliveryEngine::PostScaleFinished(const std::string& FileName, const TScaleProgress& Scale)
{
    FPoster([Link = FLink, FileName, Scale] {
        std::lock_guard Guard(Link->Lock);
        if (Link->Observer)
            Link->Observer->ScaleFinished(FileName, Scale);
    });
}

void TDeliveryEngine::PostStatusChanged()
{
    if (FLink->StatusQueued.exchange(true))
        return;
    FPoster([Link = FLink] {
        Link->StatusQueued = false; // a change from now on queues the next call
        std::lock_guard Guard(Link->Lock);
        if (Link->Observer)
            Link->Observer->StatusChanged();
    });
}

} // namespace Plumeria
