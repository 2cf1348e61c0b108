#include "core/Delivery/Courier.h"

#include "core/Journal/Journal.h"
#include "platform/Clock.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <map>
#include <set>
#include <utility>

namespace Plumeria {

namespace {

std::int64_t UnixNow()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

/// Whether the article of a file is on the scale: that version, or a newer one from a file
/// processed later (which carries its own outcome).
bool Delivered(const TScaleTables& Tables, const TArticle& Article)
{
    const auto Wanted = Tables.Wanted.find(Article.Record.Plu);
    if (Wanted != Tables.Wanted.end() && Wanted->second->Seq > Article.Seq)
        return true;
    const auto Acked = Tables.Acked.find(Article.Record.Plu);
    return Acked != Tables.Acked.end() && Acked->second == Article.Digest;
}

bool ScheduledFullSendDue(const TScaleTables& Tables, std::int32_t Hours, std::int64_t Now)
{
    if (Hours <= 0 || Tables.LastFullSendAt == 0)
        return false;
    // A clock set back makes the last full send lie in the future: send everything once more
    // rather than trust an age that cannot be measured.
    return Now < Tables.LastFullSendAt ||
           Now - Tables.LastFullSendAt >= static_cast<std::int64_t>(Hours) * 3600;
}

std::string PluList(const std::vector<std::int32_t>& Plus)
{
    std::string Text;
    for (const std::int32_t Plu : Plus)
        Text += (Text.empty() ? "" : ", ") + std::to_string(Plu);
    return Text;
}

} // namespace

/// A ticket as the courier tracks it.
struct TOpenTicket
{
    TTicket Ticket;
    std::size_t Cursor = 0; ///< the next of its articles to consider
    std::size_t Served = 0; ///< its articles handed to the driver in this attempt
    bool InAttempt = false; ///< the running attempt is responsible for it
    bool Complete = false;
};

// ---------------------------------------------------------------------------------------------

/// The articles of one attempt: the files' articles first, then the older owed ones, then (on a
/// full send) everything else; each version once.
class TCourier::TFeed : public IArticleFeed
{
public:
    TFeed(TCourier& Owner, bool Full, std::vector<TArticleRef> Older)
        : FOwner(Owner), FFull(Full), FOlder(std::move(Older))
    {
    }

    const TPluRecord* Next() override
    {
        std::unique_lock Guard(FOwner.FLock);
        if (FOwner.FWantedDirty && FOwner.FStoreError.empty()) {
            // A file handed over during the exchange: its articles are written before they
            // can end it.
            Guard.unlock();
            std::string Error;
            FOwner.SaveWanted(Error);
            Guard.lock();
        }
        for (const auto& Open : FOwner.FOpen) {
            if (Open->Complete)
                continue;
            Open->InAttempt = true;
            while (Open->Cursor < Open->Ticket.Articles.size()) {
                const TArticleRef& Article = Open->Ticket.Articles[Open->Cursor++];
                if (Serve(Article, Open->Ticket.WholeFile, true)) {
                    ++Open->Served;
                    return &FServed.back()->Record;
                }
            }
        }
        Settle(Guard);
        Guard.lock();
        while (FOlderPos < FOlder.size())
            if (Serve(FOlder[FOlderPos++], false))
                return &FServed.back()->Record;
        if (FFull) {
            if (!FFullListed) {
                FFullListed = true;
                for (const auto& [Plu, Article] : FOwner.FTables.Wanted)
                    FFullList.push_back(Article);
                std::sort(
                    FFullList.begin(), FFullList.end(),
                    [](const TArticleRef& A, const TArticleRef& B) { return A->Seq > B->Seq; });
            }
            while (FFullPos < FFullList.size())
                if (Serve(FFullList[FFullPos++], true))
                    return &FServed.back()->Record;
        }
        return nullptr;
    }

    void Outcome(TArticleOutcome Outcome) override
    {
        std::unique_lock Guard(FOwner.FLock);
        if (FAnswered >= FServed.size())
            return;
        const TArticle& Article = *FServed[FAnswered];
        ++FAnswered;
        TScaleTables& Tables = FOwner.FTables;
        if (Outcome == TArticleOutcome::aoAcknowledged) {
            Tables.NoteAcknowledged(Article);
            ++FOwner.FSent;
        } else if (Tables.NoteRefused(Article)) {
            LogError("PLU " + std::to_string(Article.Record.Plu) + " set aside for " +
                     ScaleDisplayName(FOwner.FConfig.Scale) + ": the scale refused it " +
                     std::to_string(RefusalsBeforeSetAside) + " times in a row (file " +
                     Article.File + ")");
        }
        FOwner.FAckedDirty = true;
        const std::size_t Sent = FOwner.FSent;
        const std::size_t ToSend = FOwner.FToSend;
        const TScaleConfig Scale = FOwner.FHooks.Progress ? FOwner.FConfig.Scale : TScaleConfig{};
        const std::uint64_t Now = MonotonicTickMs();
        const bool SaveDue = Now - FLastSave >= FOwner.FHooks.SaveIntervalMs;
        if (SaveDue)
            FLastSave = Now;
        Settle(Guard);
        if (FOwner.FHooks.Progress)
            FOwner.FHooks.Progress(Scale, Sent, ToSend);
        if (SaveDue)
            FOwner.SaveAcked();
    }

    /// Whether the attempt gave out everything of the tickets it started.
    bool AllAnswered() const { return FAnswered == FServed.size(); }

private:
    /// `Ticket`: the article is a file's own.
    bool Serve(const TArticleRef& Article, bool Whole, bool Ticket = false)
    {
        const TScaleTables& Tables = FOwner.FTables;
        const auto Wanted = Tables.Wanted.find(Article->Record.Plu);
        if (Wanted == Tables.Wanted.end())
            return false;
        if (Wanted->second->Seq > Article->Seq && Wanted->second->Digest != Article->Digest)
            return false; // a newer file changed it: that version goes in its own turn
        // A whole file goes out as it came, even when an earlier file of this attempt carried
        // the same version; what the attempt sent on its own (owed or full) counts for it.
        const auto [Given, Fresh] =
            FGiven.try_emplace({Article->Record.Plu, Article->Digest}, Ticket);
        if (!Fresh && !(Ticket && Whole && Given->second))
            return false;
        if (!Whole && !Tables.Owed(Article->Record.Plu, *Article))
            return false;
        if (Tables.SetAside(Article->Record.Plu, *Article))
            return false;
        FServed.push_back(Article);
        FOwner.FToSend = std::max(FOwner.FToSend, FServed.size());
        return true;
    }

    /// Completes every ticket whose articles were all given out and answered; their outcomes
    /// are told with the lock released. Leaves `Guard` unlocked.
    void Settle(std::unique_lock<std::mutex>& Guard)
    {
        std::vector<std::pair<std::shared_ptr<TOpenTicket>, TUploadResult>> Done;
        if (AllAnswered())
            for (const auto& Open : FOwner.FOpen)
                if (Open->InAttempt && !Open->Complete &&
                    Open->Cursor == Open->Ticket.Articles.size()) {
                    Open->Complete = true;
                    Done.push_back({Open, FOwner.Judge(*Open)});
                }
        FOwner.DropComplete();
        Guard.unlock();
        for (auto& [Open, Result] : Done)
            FOwner.Tell(*Open, Result);
    }

    TCourier& FOwner;
    const bool FFull;
    std::vector<TArticleRef> FOlder;
    std::size_t FOlderPos = 0;
    bool FFullListed = false;
    std::vector<TArticleRef> FFullList;
    std::size_t FFullPos = 0;
    /// Each version given in this attempt, and whether a file's own articles gave it.
    std::map<std::pair<std::int32_t, std::uint64_t>, bool> FGiven;
    std::vector<TArticleRef> FServed;
    std::size_t FAnswered = 0;
    std::uint64_t FLastSave = MonotonicTickMs();
};

// ---------------------------------------------------------------------------------------------

TCourier::TCourier(std::filesystem::path Folder, std::string Id, TScaleTables Tables,
                   TCourierHooks Hooks)
    : FFolder(std::move(Folder)), FId(std::move(Id)), FHooks(std::move(Hooks)),
      FTables(std::move(Tables))
{
    FThread = std::thread([this] { Execute(); });
}

TCourier::~TCourier()
{
    {
        std::lock_guard Guard(FLock);
        FStop = true;
        FCancel = true;
    }
    FWake.notify_all();
    if (FThread.joinable())
        FThread.join();
    FailOpen({TUploadStatus::usFailed, UploadCancelledMessage}, true);
    std::unique_lock Guard(FLock);
    const bool Wanted = FWantedDirty;
    const bool Acked = FAckedDirty;
    Guard.unlock();
    std::string Error;
    if (Wanted)
        SaveWanted(Error);
    if (Acked)
        SaveAcked();
}

void TCourier::Configure(const TCourierConfig& Config)
{
    {
        std::lock_guard Guard(FLock);
        const bool Moved =
            FConfigured && (Config.Scale.Host != FConfig.Scale.Host ||
                            Config.Port != FConfig.Port || Config.Scale.Kind != FConfig.Scale.Kind);
        FConfig = Config;
        FConfigured = true;
        FWaitForChange = false;
        if (Moved) {
            // Another device, or the same one reached another way: what it holds is unknown.
            FTables.AskFullSend("the scale's address or make changed");
            FNextTryMs = 0;
            FBackoffMs = 0;
        }
    }
    FWake.notify_all();
}

void TCourier::SetActive(bool Active)
{
    {
        std::lock_guard Guard(FLock);
        FActive = Active;
    }
    FWake.notify_all();
}

void TCourier::Want(const std::vector<TArticleRef>& Articles)
{
    {
        std::lock_guard Guard(FLock);
        FTables.Want(Articles);
        FWaitForChange = false;
        FWantedDirty = true;
    }
    // No wake: the file's ticket follows and wakes the courier, which then sends the file as
    // the file and not first as owed articles of their own.
}

void TCourier::Add(TTicket Ticket)
{
    {
        std::lock_guard Guard(FLock);
        auto Open = std::make_shared<TOpenTicket>();
        Open->Ticket = std::move(Ticket);
        FOpen.push_back(std::move(Open));
        FWaitForChange = false;
    }
    FWake.notify_all();
}

void TCourier::Kick()
{
    {
        std::lock_guard Guard(FLock);
        FKicked = true;
        FWaitForChange = false;
    }
    FWake.notify_all();
}

void TCourier::AskFullSend(const std::string& Reason, bool Now)
{
    {
        std::lock_guard Guard(FLock);
        FTables.AskFullSend(Reason);
        FAckedDirty = true;
        if (Now) {
            FKicked = true;
            FWaitForChange = false;
        }
    }
    FWake.notify_all();
    Changed();
}

void TCourier::Cancel()
{
    std::unique_lock Guard(FLock);
    FCancel = true;
    FIdle.wait(Guard, [this] { return !FBusy; });
    FCancel = false;
    Guard.unlock();
    FailOpen({TUploadStatus::usFailed, UploadCancelledMessage}, true);
}

TCourierState TCourier::State() const
{
    std::lock_guard Guard(FLock);
    TCourierState State;
    State.Wanted = FTables.Wanted.size();
    State.Pending = FTables.PendingCount();
    State.SetAside = FTables.SetAsidePlus();
    State.FullSendDue = FTables.FullSendDue;
    State.FullSendReason = FTables.FullSendReason;
    State.LastFullSendAt = FTables.LastFullSendAt;
    State.LastFailure = FLastFailure;
    State.StoreError = FStoreError;
    State.Busy = FBusy;
    State.Sent = FSent;
    State.ToSend = FToSend;
    return State;
}

TScaleTables TCourier::Tables() const
{
    std::lock_guard Guard(FLock);
    return FTables;
}

// --- the thread ------------------------------------------------------------------------------

bool TCourier::HasWork(std::uint64_t Now) const
{
    if (!FConfigured || !FConfig.Scale.Enabled)
        return false;
    for (const auto& Open : FOpen)
        if (!Open->Complete)
            return true;
    if (FKicked)
        return true;
    if (!FActive || FWaitForChange || FTables.Wanted.empty())
        return false;
    const bool Owed = FTables.FullSendDue || FTables.PendingCount() > 0 ||
                      ScheduledFullSendDue(FTables, FConfig.FullSendHours, UnixNow());
    return Owed && (FNextTryMs == 0 || Now >= FNextTryMs);
}

std::uint64_t TCourier::NextWake(std::uint64_t Now) const
{
    std::uint64_t Wake = 0;
    const auto Earliest = [&Wake](std::uint64_t At) { Wake = Wake == 0 ? At : std::min(Wake, At); };
    if (FNextTryMs != 0 && FActive && !FWaitForChange)
        Earliest(FNextTryMs);
    if (!FStoreError.empty())
        Earliest(Now + FHooks.RetryFirstMs); // try to write again once space may be back
    else if (FAckedDirty)
        Earliest(FAckedSavedMs + FHooks.SaveIntervalMs);
    if (FActive && FConfig.FullSendHours > 0 && FTables.LastFullSendAt != 0) {
        const std::int64_t Due =
            FTables.LastFullSendAt + static_cast<std::int64_t>(FConfig.FullSendHours) * 3600;
        const std::int64_t Left = std::max<std::int64_t>(Due - UnixNow(), 1);
        Earliest(Now + static_cast<std::uint64_t>(std::min<std::int64_t>(Left, 3600)) * 1000);
    }
    return Wake;
}

void TCourier::Execute()
{
    std::unique_lock Guard(FLock);
    for (;;) {
        if (FStop)
            return;
        if (FWantedDirty && FStoreError.empty()) {
            // Written here, on each scale's own thread, before any attempt that could end a
            // file: a file never ends with its articles only in memory while the disk takes them.
            Guard.unlock();
            std::string Error;
            SaveWanted(Error);
            Guard.lock();
            continue;
        }
        const std::uint64_t Now = MonotonicTickMs();
        if (FAckedDirty && FStoreError.empty() && !FBusy &&
            Now - FAckedSavedMs >= FHooks.SaveIntervalMs) {
            Guard.unlock();
            SaveAcked();
            Guard.lock();
            continue;
        }
        if (HasWork(Now)) {
            Attempt(Guard);
            continue;
        }
        if (!FStoreError.empty()) {
            Guard.unlock();
            std::string Error;
            const bool Saved = SaveWanted(Error) && SaveAcked();
            Guard.lock();
            if (Saved)
                continue;
        }
        const std::uint64_t Wake = NextWake(MonotonicTickMs());
        if (Wake == 0)
            FWake.wait(Guard);
        else
            FWake.wait_for(Guard, std::chrono::milliseconds(
                                      Wake > MonotonicTickMs() ? Wake - MonotonicTickMs() : 0));
    }
}

void TCourier::Attempt(std::unique_lock<std::mutex>& Guard)
{
    FBusy = true;
    FKicked = false;
    const TCourierConfig Config = FConfig;
    const std::int64_t Started = UnixNow();
    if (!FTables.FullSendDue && ScheduledFullSendDue(FTables, Config.FullSendHours, Started))
        FTables.AskFullSend("the last full send is older than " +
                            std::to_string(Config.FullSendHours) + " hours");
    const bool Full = FTables.FullSendDue;
    std::vector<TArticleRef> Older;
    for (const auto& [Plu, Article] : FTables.Wanted)
        if (FTables.Owed(Plu, *Article) && !FTables.SetAside(Plu, *Article))
            Older.push_back(Article);
    std::sort(Older.begin(), Older.end(),
              [](const TArticleRef& A, const TArticleRef& B) { return A->Seq < B->Seq; });
    // What this attempt is known to send, each PLU once; articles arriving meanwhile add to it.
    std::set<std::int32_t> Known;
    for (const auto& Open : FOpen)
        if (!Open->Complete) {
            Open->InAttempt = true;
            for (const TArticleRef& Article : Open->Ticket.Articles)
                if (Open->Ticket.WholeFile || FTables.Owed(Article->Record.Plu, *Article))
                    Known.insert(Article->Record.Plu);
        }
    for (const TArticleRef& Article : Older)
        Known.insert(Article->Record.Plu);
    FSent = 0;
    FToSend = Full ? FTables.Wanted.size() - FTables.SetAsidePlus().size() : 0;
    FToSend = std::max(FToSend, Known.size());
    Guard.unlock();
    Changed();

    TFeed Feed(*this, Full, std::move(Older));
    TUploadResult Result;
    try {
        const TScaleDriverRef Driver = FHooks.CreateDriver ? FHooks.CreateDriver(Config.Scale.Kind)
                                                           : CreateScaleDriver(Config.Scale.Kind);
        TUploadControl Control;
        Control.Cancel = &FCancel;
        Result = Driver->SendArticles(
            Config.Scale.Host, Config.Scale.Port, Config.TimeoutMs, Config.LocalIp,
            Config.Scale.Model, "delivery to " + ScaleDisplayName(Config.Scale), Feed, Control);
    } catch (const std::exception& Failure) {
        Result = {TUploadStatus::usFailed, Failure.what()};
    }
    // A stop asked while the driver waited for an answer ends as a stop, not as a scale that
    // failed: the files stay for their next turn.
    const bool Cancelled = Result.Message == UploadCancelledMessage ||
                           (FCancel.load() && Result.Status != TUploadStatus::usSent);
    if (Cancelled)
        Result = {TUploadStatus::usFailed, UploadCancelledMessage};

    Guard.lock();
    if (Result.Status == TUploadStatus::usNotSent) {
        FLastFailure = Result.Message;
        FWaitForChange = true; // nothing changes until a file, a kick or new settings
    } else if (Result.Status == TUploadStatus::usFailed && !Cancelled) {
        FLastFailure = Result.Message;
        // It may have been reset meanwhile: what it holds is no longer known.
        FTables.AskFullSend("the scale did not answer");
        FAckedDirty = true;
        FBackoffMs =
            FBackoffMs == 0 ? FHooks.RetryFirstMs : std::min(FBackoffMs * 2, FHooks.RetryMaxMs);
        FNextTryMs = MonotonicTickMs() + FBackoffMs;
    } else if (!Cancelled) {
        FLastFailure.clear();
        FBackoffMs = 0;
        FNextTryMs = 0;
        if (Full && Feed.AllAnswered()) {
            FTables.FullSendDue = false;
            FTables.FullSendReason.clear();
            FTables.LastFullSendAt = UnixNow();
            FAckedDirty = true;
        }
        // Owed articles the scale refused wait for the retry time, not for the next wake.
        if (FTables.PendingCount() > 0) {
            FBackoffMs = FBackoffMs == 0 ? FHooks.RetryFirstMs : FBackoffMs;
            FNextTryMs = MonotonicTickMs() + FBackoffMs;
        }
    }
    Guard.unlock();
    if (Result.Status != TUploadStatus::usSent || Cancelled)
        FailOpen(Result, false);
    TellLate();
    Guard.lock();
    // Acknowledgements lost to a crash are only sent again, so a run of quick attempts (a scale
    // that is off while a backlog comes) writes them at most every SaveIntervalMs; a changed
    // full-send state is written at once.
    const bool SaveNow =
        FAckedDirty && (FFullSendSaved != FTables.FullSendDue ||
                        MonotonicTickMs() - FAckedSavedMs >= FHooks.SaveIntervalMs);
    Guard.unlock();
    if (SaveNow)
        SaveAcked();
    Guard.lock();
    FBusy = false;
    FSent = 0;
    FToSend = 0;
    FIdle.notify_all();
    Guard.unlock();
    Changed();
    Guard.lock();
}

TUploadResult TCourier::Judge(const TOpenTicket& Open)
{
    std::vector<std::int32_t> Refused;
    std::vector<std::int32_t> Missing;
    for (const TArticleRef& Article : Open.Ticket.Articles) {
        if (Delivered(FTables, *Article))
            continue;
        const auto Refusal = FTables.Refusals.find(Article->Record.Plu);
        if (Refusal != FTables.Refusals.end() && Refusal->second.Digest == Article->Digest)
            Refused.push_back(Article->Record.Plu);
        else
            Missing.push_back(Article->Record.Plu);
    }
    const std::size_t Total = Open.Ticket.Articles.size();
    if (!Refused.empty())
        return {TUploadStatus::usFailed, "the scale refused PLU " + PluList(Refused)};
    if (!Missing.empty())
        return {TUploadStatus::usFailed, "PLU " + PluList(Missing) + " was not acknowledged"};
    if (Open.Ticket.WholeFile)
        return {TUploadStatus::usSent, "sent " + std::to_string(Total) + " PLU"};
    if (Open.Served == 0)
        return {TUploadStatus::usSent, "no changes among " + std::to_string(Total) + " PLU"};
    return {TUploadStatus::usSent, "sent " + std::to_string(Open.Served) + " changed of " +
                                       std::to_string(Total) + " PLU"};
}

void TCourier::Tell(TOpenTicket& Open, const TUploadResult& Result)
{
    if (Result.Status == TUploadStatus::usFailed && Result.Message != UploadCancelledMessage) {
        std::lock_guard Guard(FLock);
        FTables.NoteLate(Open.Ticket.FileName, Open.Ticket.Articles);
        FAckedDirty = true;
    }
    if (Open.Ticket.Done)
        Open.Ticket.Done(Result, Result.Status == TUploadStatus::usSent ? Open.Served : 0);
}

void TCourier::DropComplete()
{
    FOpen.erase(
        std::remove_if(FOpen.begin(), FOpen.end(), [](const auto& Open) { return Open->Complete; }),
        FOpen.end());
}

void TCourier::FailOpen(const TUploadResult& Result, bool All)
{
    std::vector<std::shared_ptr<TOpenTicket>> Failed;
    {
        std::lock_guard Guard(FLock);
        for (const auto& Open : FOpen)
            if (!Open->Complete && (All || Open->InAttempt)) {
                Open->Complete = true;
                Failed.push_back(Open);
            }
        DropComplete();
        for (const auto& Open : FOpen) {
            // Untouched by the attempt that ended: the next one starts from its first article.
            Open->Cursor = 0;
            Open->Served = 0;
            Open->InAttempt = false;
        }
    }
    for (const auto& Open : Failed) {
        // Articles the scale took before the break count; the rest is owed and the file says so.
        TUploadResult Told = Result;
        if (Result.Status == TUploadStatus::usNotSent || Result.Message == UploadCancelledMessage) {
            Tell(*Open, Told);
            continue;
        }
        {
            std::lock_guard Guard(FLock);
            const TUploadResult Judged = Judge(*Open);
            if (Judged.Status == TUploadStatus::usSent)
                Told = Judged;
        }
        Tell(*Open, Told);
    }
}

void TCourier::TellLate()
{
    std::vector<TLateFile> Arrived;
    TScaleConfig Scale;
    {
        std::lock_guard Guard(FLock);
        Scale = FConfig.Scale;
        Arrived = FTables.TakeArrived();
        if (!Arrived.empty())
            FAckedDirty = true;
    }
    if (FHooks.LateDelivery && !Arrived.empty())
        FHooks.LateDelivery(Scale, Arrived);
}

bool TCourier::SaveWanted(std::string& Error)
{
    std::lock_guard SaveGuard(FSaveLock);
    std::string Text;
    {
        std::lock_guard Guard(FLock);
        Text = WantedText(FTables);
        FWantedDirty = false;
    }
    const bool Saved = WriteStateFile(WantedFile(FFolder, FId), Text, Error);
    NoteSaved(Saved, Error, true);
    return Saved;
}

bool TCourier::SaveAcked()
{
    std::lock_guard SaveGuard(FSaveLock);
    std::string Text;
    {
        std::lock_guard Guard(FLock);
        Text = AckedText(FTables);
        FAckedDirty = false;
        FAckedSavedMs = MonotonicTickMs();
        FFullSendSaved = FTables.FullSendDue;
    }
    std::string Error;
    const bool Saved = WriteStateFile(AckedFile(FFolder, FId), Text, Error);
    NoteSaved(Saved, Error, false);
    return Saved;
}

void TCourier::NoteSaved(bool Saved, const std::string& Error, bool WantedTable)
{
    bool Told = false;
    {
        std::lock_guard Guard(FLock);
        if (Saved) {
            if (!FStoreError.empty() && !FWantedDirty && !FAckedDirty) {
                FStoreError.clear();
                Told = true;
                LogInfo("delivery state of " + ScaleDisplayName(FConfig.Scale) + " written again");
            }
        } else {
            if (WantedTable)
                FWantedDirty = true;
            else
                FAckedDirty = true;
            if (FStoreError.empty()) {
                LogError("cannot write the delivery state of " + ScaleDisplayName(FConfig.Scale) +
                         ": " + Error + "; delivery goes on from memory");
                Told = true;
            }
            FStoreError = Error;
        }
    }
    if (Told) {
        FWake.notify_all();
        Changed();
    }
}

void TCourier::Changed()
{
    if (FHooks.StateChanged)
        FHooks.StateChanged();
}

} // namespace Plumeria
