#pragma once
// One scale's delivery, on a thread of its own: it keeps the scale's tables (ScaleState.h) and
// makes what the scale acknowledged equal what it should hold. The articles of the files handed
// to it go first, in file order, then whatever the scale still owes from earlier files, and
// everything on a full send. Only acknowledged articles count; an article the scale refuses three
// times in a row is set aside until a file brings it again. A failed attempt is tried again after
// about 5 s, doubling up to the steady check; a new file is tried at once. No scale waits for
// another: each courier has its own connection and its own timing.

#include "core/Delivery/ScaleState.h"
#include "core/Driver/Driver.h"
#include "core/Settings/Settings.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Plumeria {

struct TOpenTicket;

/// One file's share for one scale, waiting for the scale's answer.
struct TTicket
{
    std::string FileName;              ///< without folder
    std::vector<TArticleRef> Articles; ///< the file's articles for this scale
    bool WholeFile = true;             ///< send them all, not only what changed
    /// Called once, on the courier's thread, with the outcome and the articles sent for it.
    std::function<void(const TUploadResult& Result, std::size_t Sent)> Done;
};

/// What a courier is told of its scale; changed with the settings.
struct TCourierConfig
{
    TScaleConfig Scale;
    int Port = 0; ///< the port in use
    std::int32_t TimeoutMs = DefaultConnectTimeoutMs;
    std::string LocalIp;
    std::int32_t FullSendHours = 24; ///< 0: no scheduled full send
};

/// The courier's state as the windows and `plumeria status` show it.
struct TCourierState
{
    std::size_t Wanted = 0;
    std::size_t Pending = 0; ///< owed and not set aside
    std::vector<std::int32_t> SetAside;
    bool FullSendDue = false;
    std::string FullSendReason;
    std::int64_t LastFullSendAt = 0;
    std::string LastFailure; ///< the last attempt's failure; empty after a success
    std::string StoreError;  ///< why the tables could not be written; empty when they were
    bool Busy = false;       ///< an attempt is running
    std::size_t Sent = 0;    ///< articles acknowledged in the running attempt
    std::size_t ToSend = 0;  ///< articles known to be sent in it
};

struct TCourierHooks
{
    std::function<TScaleDriverRef(TScaleKind)> CreateDriver; ///< empty: CreateScaleDriver
    std::function<void()> StateChanged;                      ///< any thread; may be empty
    /// Articles acknowledged in the running attempt, of those it is known to send; courier
    /// thread, no lock held.
    std::function<void(const TScaleConfig& Scale, std::size_t Sent, std::size_t ToSend)> Progress;
    /// Files that failed earlier and are on the scale now (every article of them, or a newer
    /// version), oldest first, all that one attempt brought.
    std::function<void(const TScaleConfig& Scale, const std::vector<TLateFile>& Files)>
        LateDelivery;
    std::uint32_t RetryFirstMs = 5000;   ///< first retry after a failure
    std::uint32_t RetryMaxMs = 60000;    ///< the steady check
    std::uint32_t SaveIntervalMs = 2000; ///< least time between two saves during an attempt
};

class TCourier
{
public:
    /// Takes the loaded tables; starts its thread (idle until there is work and it may send).
    TCourier(std::filesystem::path Folder, std::string Id, TScaleTables Tables,
             TCourierHooks Hooks);
    /// Ends the attempt at hand at its next article; tickets still open are told "cancelled".
    ~TCourier();
    TCourier(const TCourier&) = delete;
    TCourier& operator=(const TCourier&) = delete;

    const std::string& Id() const { return FId; }
    void Configure(const TCourierConfig& Config);
    /// Whether it may send unasked (a working watch); a ticket or a kick sends anyway.
    void SetActive(bool Active);
    /// Puts a file's articles into the wanted table; the courier's thread writes it before its
    /// next attempt (a failure to write is shown in the state; delivery goes on from memory).
    void Want(const std::vector<TArticleRef>& Articles);
    /// The file's outcome comes through `Ticket.Done`; the scale is tried at once.
    void Add(TTicket Ticket);
    /// Try now, without waiting for the retry time.
    void Kick();
    /// Everything wanted goes out at the next attempt; `Now` tries at once.
    void AskFullSend(const std::string& Reason, bool Now);
    /// Ends the attempt at hand at its next article and tells every open ticket "cancelled";
    /// returns once no attempt runs.
    void Cancel();
    TCourierState State() const;
    /// The tables as they are now (tests and the status command).
    TScaleTables Tables() const;

private:
    class TFeed;
    void Execute();
    bool HasWork(std::uint64_t Now) const;
    std::uint64_t NextWake(std::uint64_t Now) const;
    /// One exchange with the scale; `Guard` is held on entry and on return.
    void Attempt(std::unique_lock<std::mutex>& Guard);
    /// The ticket's outcome from the tables (lock held).
    TUploadResult Judge(const TOpenTicket& Open);
    /// Tells the ticket's owner (lock not held); a failed file is remembered for a late arrival.
    void Tell(TOpenTicket& Open, const TUploadResult& Result);
    void DropComplete();
    /// Ends the tickets of the attempt that broke off (`All`: every open ticket) with `Result`,
    /// or with success where their articles reached the scale before the break.
    void FailOpen(const TUploadResult& Result, bool All);
    /// Files that failed earlier and whose articles are all on the scale now.
    void TellLate();
    bool SaveWanted(std::string& Error);
    bool SaveAcked();
    void NoteSaved(bool Saved, const std::string& Error, bool WantedTable);
    void Changed();

    const std::filesystem::path FFolder;
    const std::string FId;
    const TCourierHooks FHooks;

    mutable std::mutex FLock;
    std::condition_variable FWake;
    std::condition_variable FIdle;
    TScaleTables FTables;
    TCourierConfig FConfig;
    bool FConfigured = false;
    bool FActive = false;
    bool FStop = false;
    bool FKicked = false;
    bool FBusy = false;
    bool FAckedDirty = false;
    bool FWantedDirty = false;
    std::uint64_t FAckedSavedMs = 0; ///< monotonic time of the last write of the acknowledged
    bool FFullSendSaved = false;     ///< the full-send state that write carried
    std::mutex FSaveLock;            ///< one writer of the files at a time, taken before FLock
    std::deque<std::shared_ptr<TOpenTicket>> FOpen; ///< oldest first
    std::uint64_t FNextTryMs = 0;                   ///< monotonic; 0: no retry waiting
    std::uint32_t FBackoffMs = 0;
    bool FWaitForChange = false; ///< the make sends nothing: wait for a file or new settings
    std::string FLastFailure;
    std::string FStoreError;
    std::size_t FSent = 0;
    std::size_t FToSend = 0;
    std::atomic<bool> FCancel{false};
    std::thread FThread;
};

} // namespace Plumeria
