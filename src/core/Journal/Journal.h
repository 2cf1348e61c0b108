#pragma once
// The journal: one plain-text file per local day in the `logs` folder of the data folder,
// written from any thread under one process-wide lock, opened and closed for every entry.
// Also decides where the data folder is (the settings file lives there too) and holds the
// process-wide journal level and how many days of day files are kept.

#include "platform/Clock.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace Plumeria {

enum class TLogLevel : std::uint8_t
{
    llErrors = 0,  ///< only "ERROR" entries are written
    llMaximum = 1, ///< everything is written
};

void LogInfo(std::string_view Text);
void LogWarn(std::string_view Text);
void LogError(std::string_view Text);
/// "ip=%s port=%d dir=%s bytes=%d hex=%s", at the maximum level only.
void LogExchange(std::string_view Ip, int Port, std::string_view Dir,
                 std::span<const std::uint8_t> Data);

void SetLogLevel(TLogLevel Level);
TLogLevel GetLogLevel();
bool IsLogVerbose();
/// "errors" or "max".
std::string LogLevelName(TLogLevel Level);
/// Trims, folds ASCII; "errors"/"error" and "max"/"maximum"/"" are levels. False leaves `Level`.
bool TryParseLogLevel(std::string_view Text, TLogLevel& Level);

/// The data folder, determined once on first use: "PlumeriaBridge" under the platform's
/// machine-wide data base, or the executable's folder when that cannot be written.
std::filesystem::path DataFolder();
/// Why the data folder is the executable's folder: empty when it is the machine-wide one;
/// otherwise the folder that could not be used and the reason ("C:\ProgramData\PlumeriaBridge:
/// cannot write into it: No space left on device"), or that there is no machine-wide base.
std::string DataFolderFallback();
/// Today's journal file; creates the `logs` folder.
std::filesystem::path LogFilePath();
/// The last `Count` lines (at least 1) of today's file joined with CR LF; empty when none.
/// Reads backwards from the end. Read failures reach the caller as exceptions.
std::string LogTail(int Count);
/// Two upper-case hex digits per byte, single spaces, at most `Limit` bytes, then " ..." when cut.
std::string HexDump(std::span<const std::uint8_t> Data, std::size_t Limit);

/// How many days of journal the day files keep: 0 (the default) keeps every day file. Takes
/// effect with the next `PruneJournal` and with the first entry of every new day.
void SetLogKeepDays(std::int32_t Days);
std::int32_t GetLogKeepDays();

/// What one removal of old day files did.
struct TJournalPruning
{
    int Removed = 0;          ///< day files removed
    std::uintmax_t Bytes = 0; ///< their sizes together
    /// "cannot remove <path>: <reason>" for each old day file that stayed, or "cannot list
    /// <folder>: <reason>".
    std::vector<std::string> Failures;
};

/// Removes one file; false with `Error` set when it could not. Empty: std::filesystem::remove.
using TFileRemover = std::function<bool(const std::filesystem::path&, std::error_code&)>;

/// Removes from `Folder` the day files (named "yyyy-mm-dd.log" for a real date, as the journal
/// names them) dated more than `KeepDays` days before `Today`, so that every entry they hold is
/// older than `KeepDays` days: with 30, today's file and the 30 before it stay. `KeepDays` 0 or
/// less removes nothing. Files named otherwise, folders and links are never touched; nothing is
/// journalled. A missing folder removes nothing.
TJournalPruning RemoveOldDayFiles(const std::filesystem::path& Folder, const TLocalDateTime& Today,
                                  std::int32_t KeepDays, const TFileRemover& Remove = {});
/// `RemoveOldDayFiles` on the `logs` folder with the kept days and the journal's clock; journals
/// one INFO line when it removed any ("journal: removed 3 day files older than 30 days
/// (12.4 MB)") and one WARN line per file that stayed. Runs at start, after a settings save, and
/// by itself with the first entry of each new day; never after `ShutdownJournal`.
TJournalPruning PruneJournal(const TFileRemover& Remove = {});
/// Bytes of the files in the `logs` folder together, 0 when there is none. Creates nothing.
std::uintmax_t JournalSize();

/// Process end: entries requested afterwards are dropped silently.
void ShutdownJournal();
/// Forgets the data folder and the shutdown, sets the level back to maximum and the kept days
/// back to 0, so a test can start afresh with another `ProgramData`.
void ResetJournal();
/// Replaces the clock that stamps entries and names the daily file (tests); empty = real clock.
void SetJournalClock(std::function<TLocalDateTime()> Clock);

} // namespace Plumeria
