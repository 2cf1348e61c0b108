#pragma once
// Everything the user configures: the watched folder and its masks, the network options, the
// journal level and how many days of it are kept, the start-up options and the list of scales. Kept
// in `settings.ini` in the data folder; keys and sections this program does not know survive a save
// untouched.

#include "core/Journal/Journal.h"
#include "core/Types/Types.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Plumeria {

/// One configured scale. A plain value: copying copies everything.
struct TScaleConfig
{
    bool Enabled = false;     ///< only enabled scales receive files
    std::string Host;         ///< IPv4 address or host name, trimmed on load
    std::int32_t Port = 2000; ///< not validated on load; 0 lets the DIGI driver derive it
    TScaleKind Kind = TScaleKind::skDigi;
    std::string Model;                ///< model name chosen in the scale dialog
    std::int32_t FileCodePage = 1251; ///< 866 or 1251
    std::string FileMask = "*";       ///< ";"-separated wildcard masks; "*" or empty: every file
    std::string Name;                 ///< the user's name, at most 80 UTF-16 code units
    /// Names the entry for delivery, so a corrected host or port keeps what the scale is owed.
    /// Made once from the host and port it first had (see AssignScaleIds), then kept as it is.
    std::string Id;
    /// What an M-ER scale is asked with when data changes: a whole number as text (4 bytes on
    /// the wire). "0" when the scale's section has none; other makes keep but never use it.
    std::string Password = "0";

    /// Compares what the user set; the id is no setting.
    friend bool operator==(const TScaleConfig& A, const TScaleConfig& B)
    {
        return A.Enabled == B.Enabled && A.Host == B.Host && A.Port == B.Port && A.Kind == B.Kind &&
               A.Model == B.Model && A.FileCodePage == B.FileCodePage && A.FileMask == B.FileMask &&
               A.Name == B.Name && A.Password == B.Password;
    }
};

/// Gives every entry without an id one of its own: "host:port" as configured, with "#2", "#3"
/// ... where that is taken already. Entries with an id keep it; a repeated id is made unique the
/// same way.
void AssignScaleIds(std::vector<TScaleConfig>& Scales);

inline constexpr std::int32_t DefaultConnectTimeoutMs = 500;
inline constexpr std::int32_t MinConnectTimeoutMs = 100;
inline constexpr std::int32_t MaxConnectTimeoutMs = 3000;
/// More scale sections than this are never read, whatever ScaleCount says.
inline constexpr std::int32_t MaxScaleCount = 500;
/// A scale name longer than this (in UTF-16 code units) is cut on load.
inline constexpr std::size_t MaxScaleNameLength = 80;
inline constexpr const char* DefaultWatchMask = "*.csv;*.txt";
inline constexpr std::int32_t DefaultFullSendHours = 24;
/// 0 keeps every day file of the journal; the most that can be kept otherwise.
inline constexpr std::int32_t DefaultLogKeepDays = 0;
inline constexpr std::int32_t MaxLogKeepDays = 99999;

/// The one settings object of the process, owned by the main window.
class TLoaderSettings
{
public:
    TLoaderSettings() { ResetDefaults(); }

    std::string WatchFolder;
    std::string FileMask;
    bool AutoUpdate = true;
    bool RunWithWindows = true;
    std::int32_t ConnectTimeoutMs = DefaultConnectTimeoutMs;
    std::string AdapterIp; ///< empty: the system chooses the outgoing address
    TLogLevel LogLevel = TLogLevel::llMaximum;
    /// Day files of the journal older than this many days are removed; 0: every one is kept.
    std::int32_t LogKeepDays = DefaultLogKeepDays;
    /// Scales get only the articles that changed since what they acknowledged.
    bool SendChangesOnly = false;
    /// Hours after which a scale gets everything once more; 0: never for age alone.
    std::int32_t FullSendHours = DefaultFullSendHours;
    std::vector<TScaleConfig> Scales;

    /// Every field back to its default; no scales.
    void ResetDefaults();
    /// `settings.ini` in the data folder.
    std::filesystem::path IniPath() const;
    /// Defaults, then whatever `settings.ini` holds. A missing file is no error (the defaults
    /// stand). An existing file that cannot be read or decoded leaves the defaults too, but
    /// journals an error with the reason, returns false and marks this object as not loaded, so
    /// that its defaults are never saved over the user's file. Unreadable numbers and unknown
    /// texts fall back to each key's default silently.
    bool Load();
    /// False after a `Load` that found the file but could not read it.
    bool Loaded() const { return !FLoadFailed; }
    /// Writes the settings into `settings.ini`, keeping keys and sections it does not know. The
    /// file is replaced as a whole, never left half-written; failures (folder or file not
    /// writable, or this object not loaded from the existing file) are thrown to the caller and
    /// leave the previous file as it was.
    void Save() const;
    /// Copies every field; the scale list is copied, not shared.
    void Assign(const TLoaderSettings& Source);

    /// Compares the settings, not whether they were loaded.
    friend bool operator==(const TLoaderSettings& A, const TLoaderSettings& B);

private:
    bool FLoadFailed = false;
};

/// The one-line name of a scale for lists: "name  host", or whichever of the two is not empty
/// (both trimmed).
std::string ScaleDisplayName(const TScaleConfig& Config);

/// Writes the start-with-the-session entry for the running executable when `Enabled`, removes it
/// (if present) otherwise. A failure changes nothing and is not reported, except through the
/// result (true when the entry is now as asked), which callers may ignore.
bool ApplyAutostart(bool Enabled);

} // namespace Plumeria
