#pragma once
// The delivery engine. The watch's ready files are processed on a worker thread of their own, one
// at a time and oldest first, so the windows stay responsive however slow the scales are. Each
// file's articles go into the wanted table of every scale that takes the file, in the order files
// were processed, and each scale's courier (Courier.h) brings the scale to that state on its own:
// no scale waits for another, and a file no scale can take never holds back a newer one. A file
// ends (its move, journal and report) once each of its scales answered for it. The per-scale
// record of the last outcome stays in "delivery.ini"; the windows and `plumeria run` observe the
// engine through the poster only, and ask it to pause, stop or send again.

#include "core/Delivery/Courier.h"
#include "core/Delivery/DeliveryStatus.h"
#include "core/FolderWatch/ReadyQueue.h"
#include "core/Processing/ProcessFile.h"
#include "core/Settings/Settings.h"
#include "core/Types/Poster.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace Plumeria {

class TFolderWatch;

/// One scale's part of the file being sent.
struct TScaleProgress
{
    std::string Host;
    int Port = 0; ///< the port in use
    std::string Name;
    std::size_t Sent = 0;  ///< articles acknowledged
    std::size_t Total = 0; ///< articles to send (0 until the file is parsed for the scale)
    bool Done = false;
    bool Ok = false;      ///< when done: the scale took the file
    bool NotSent = false; ///< when done: nothing was tried (a make without a protocol)
    std::string Message;  ///< when done: the driver's message
};

/// The file being sent; an empty `FileName` means nothing is being sent.
struct TSendProgress
{
    std::string FileName; ///< without folder
    std::vector<TScaleProgress> Scales;
};

/// A scale's delivery state as the windows show it.
struct TScaleState
{
    TScaleDelivery Delivery; ///< all empty when nothing was recorded for the scale
    TCourierState Courier;   ///< what it is owed and how its delivery goes
    bool Duplicate = false;  ///< another entry before it reaches the same host and port
};

/// Called on the interface thread (through the poster) only.
class IDeliveryObserver
{
public:
    virtual ~IDeliveryObserver() = default;
    virtual void ProgressChanged(const TSendProgress& Progress) = 0;
    /// A scale ended its part of a file, or a file it missed reached it later.
    virtual void ScaleFinished(const std::string& FileName, const TScaleProgress& Scale) = 0;
    /// A delivery status or spool changed.
    virtual void StatusChanged() = 0;
};

struct TDeliveryOptions
{
    /// Where the status file ("delivery.ini") and the scales' tables ("scales") are kept; an
    /// older program's spool ("spool") is read from there once.
    std::filesystem::path DataFolder;
    /// The steady check: the longest wait before a scale that owes articles is tried again.
    std::uint32_t ResendIntervalMs = 60000;
    /// The first retry after a failure; each further failure doubles it up to the steady check.
    std::uint32_t RetryFirstMs = 5000;
    /// Least time between two progress reports of one file.
    std::uint32_t ProgressIntervalMs = 100;
    TProcessHooks Hooks;
};

/// "yyyy-mm-dd hh:nn:ss" of the local time.
std::string DeliveryTimeText(const TLocalDateTime& Time);

/// The port a scale is reached on: its own, or the DIGI default worked out from its host.
int PortInUse(const TScaleConfig& Scale);

class TDeliveryEngine
{
public:
    /// `Poster` queues calls to the interface thread; `Reporter` and `Observer` (may be null) are
    /// only called there. Loads the status and trims the spools; starts the worker.
    TDeliveryEngine(TPoster Poster, IProcessReporter& Reporter, IDeliveryObserver* Observer,
                    TDeliveryOptions Options);
    /// Stops: the exchange at hand ends at its next article, the worker is joined. Calls still
    /// queued for the interface thread afterwards do nothing.
    ~TDeliveryEngine();
    TDeliveryEngine(const TDeliveryEngine&) = delete;
    TDeliveryEngine& operator=(const TDeliveryEngine&) = delete;

    // Interface thread.
    /// A copy of the settings, used from the next file on. With `ScalesKnown`, the tables and
    /// records of scales that are no longer configured are dropped (journaled); without (the
    /// settings could not be read, so their scales say nothing), nothing is.
    void SetSettings(const TLoaderSettings& Settings, bool ScalesKnown);
    /// The watch whose files come next (told when each is finished); null for none.
    void Attach(TFolderWatch* Watch);
    /// A ready file (full path, UTF-8) of the attached watch.
    void Offer(const std::string& FileName);
    /// Stops taking files: the file at hand ends at its scales' next article boundary (it stays
    /// in its folder for its next turn), the waiting ones are forgotten (the next watch offers
    /// them again), and the watch is detached. Returns once the worker is idle: within one answer
    /// time-out.
    void Pause();
    /// Tries what the scale is owed now instead of at the next check, even while paused.
    void ResendNow(const std::string& Host, int Port);
    /// Sends the scale everything it should hold, now, even while paused.
    void SendAllNow(const std::string& Host, int Port);
    /// The tables of the scale entry with `Id` (empty when there is no such courier).
    TScaleTables TablesOf(const std::string& Id) const;
    /// The states of the given scales.
    std::vector<TScaleState> States(const std::vector<TScaleConfig>& Scales) const;
    TSendProgress Progress() const;
    /// Files waiting to be processed or handed to the scales and not yet ended.
    std::size_t Waiting() const;

private:
    struct TLink; // shared with queued calls, so none runs into a dead engine
    struct TFileOutcome;

    void Execute();
    /// A file offered earlier may now be taken (see `Offer`).
    void Release();
    void ProcessOne(const std::string& FileName, const TLoaderSettings& Settings,
                    TFolderWatch* Watch);
    /// Puts a file's shares into the wanted tables and hands them to the couriers.
    void Hand(const std::string& FileName, const std::vector<TDeliveryShare>& Shares,
              const TLoaderSettings& Settings, TDeliveryDone Done);
    void Finished(const std::shared_ptr<TFileOutcome>& Outcome);
    void RecordOutcome(const std::string& FileName, const TScaleConfig& Scale,
                       const TUploadResult& Result, std::size_t Articles);
    /// Tells of files that reached the scale later: each in the journal, and a few of them one
    /// by one where the user looks, many in one line and one balloon.
    void LateDelivery(const TScaleConfig& Scale, const std::vector<TLateFile>& Files);
    /// Moves a file out of "error" into "processed" once every scale that missed it has it.
    void MoveArrived(const std::string& ErrorPath);
    /// Makes, keeps or drops couriers to match the settings (FCourierLock held).
    void MatchCouriers(const TLoaderSettings& Settings, bool ScalesKnown);
    std::shared_ptr<TCourier> NewCourier(const std::string& Id);
    /// Turns an older program's spool into the wanted tables, once (FCourierLock held).
    void TakeOverSpool();
    /// The courier that delivers to the scale (the first entry with its host and port).
    std::shared_ptr<TCourier> CourierOf(const TScaleConfig& Scale) const;
    const TScaleConfig* PrimaryOf(const TScaleConfig& Scale, const TLoaderSettings& Settings) const;
    void SaveStatus();
    void StartProgress(const std::string& FileName, const TLoaderSettings& Settings);
    void NoteProgress(const TScaleConfig& Scale, std::size_t Sent, std::size_t Total);
    void PostProgress();
    void PostScaleFinished(const std::string& FileName, const TScaleProgress& Scale);
    void PostStatusChanged();

    TPoster FPoster;
    std::shared_ptr<TLink> FLink;
    std::unique_ptr<IProcessReporter> FPostedReporter;
    TDeliveryOptions FOptions;
    const std::filesystem::path FScalesFolder;

    mutable std::mutex FLock; ///< guards the queue, the settings, the watch and the flags below
    std::condition_variable FWake;
    std::condition_variable FIdle;
    TReadyQueue FQueue;
    TLoaderSettings FSettings;
    TFolderWatch* FWatch = nullptr;
    bool FStop = false;
    bool FBusy = false;
    std::size_t FUnreleased = 0; ///< offers whose queued release has not run yet
    std::size_t FInFlight = 0;   ///< files handed to the couriers and not ended yet
    std::deque<std::shared_ptr<TFileOutcome>> FFinished; ///< files to end, on the worker
    std::atomic<std::uint64_t> FSeq{0};                  ///< the last processing number

    mutable std::mutex FCourierLock; ///< guards the couriers and the settings they follow
    std::map<std::string, std::shared_ptr<TCourier>> FCouriers; ///< by scale entry id
    TLoaderSettings FCourierSettings;
    std::set<std::string> FWarnedDuplicates;

    mutable std::mutex FStoreLock; ///< guards the status and the counts below
    TDeliveryStatus FStatus;
    /// Articles sent for a file and scale entry when only changes go out, until recorded.
    std::map<std::pair<std::string, std::string>, std::size_t> FChangedCounts;
    /// Per file name: the scales (courier ids) that did not take it, until it is moved.
    std::map<std::string, std::set<std::string>> FFailing;
    /// A file in "error" because scales missed it: those scales, and where the file is.
    struct TMissedFile
    {
        std::set<std::string> Scales;
        std::string ErrorPath;
    };
    std::map<std::string, TMissedFile> FMissed;

    mutable std::mutex FProgressLock;
    TSendProgress FProgress;
    std::uint64_t FLastProgressPost = 0;

    TProcessMemory FMemory; ///< worker only
    std::thread FThread;
};

} // namespace Plumeria
