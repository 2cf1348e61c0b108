#pragma once
// Self-update at program start: when automatic update is on, fetch the one-line version file
// from the maker's site; if it differs from our own version, download the ZIP archive and its
// minisign signature, and go on only when the maker's key (built in) signed that archive for
// exactly that version and the version is newer than ours. Then take the executable out of the
// archive (all in memory), write it whole beside the running executable under a name of its own,
// keep the running executable under its backup name and rename the new one into place, release the
// locks and start it. The old process then waits for the new one to report a good start (a file in
// the data folder that the new one takes over once it holds its locks); a new program that ends or
// stays silent is undone and the old one runs on. The backup goes only at the start after that good
// one. Every step is journalled; no failure stops the program's start.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Plumeria {

/// The downloaded archive and the extracted executable are held in memory.
using TByteStream = std::vector<std::uint8_t>;

inline constexpr std::string_view UpdateLocalVersion = PLUMERIA_VERSION;
inline constexpr std::string_view UpdateVersionPath = "/download/plumeriabridge/ver.txt";
inline constexpr std::string_view UpdateArchivePath = "/download/plumeriabridge/PlumeriaBridge.zip";
/// The archive's minisign signature, beside it on the site.
inline constexpr std::string_view UpdateSignaturePath =
    "/download/plumeriabridge/PlumeriaBridge.zip.minisig";
/// The archive's name as the signature's trusted comment must give it ("file=...").
inline constexpr std::string_view UpdateArchiveName = "PlumeriaBridge.zip";
inline constexpr int UpdateVersionTimeoutMs = 15000;
inline constexpr int UpdateArchiveTimeoutMs = 120000;
inline constexpr std::size_t UpdateHttpChunk = 8192;
inline constexpr std::size_t UpdateCopyChunk = 1048576;
inline constexpr int UpdateRenameAttempts = 5;
inline constexpr int UpdateRenamePauseMs = 500;
/// How long the old program waits for the new one to report a good start.
inline constexpr int UpdateStartReportWaitMs = 20000;
/// The file in the data folder that remembers the remote version installed last.
inline constexpr std::string_view UpdateInstalledFileName = "update-installed.txt";
/// Written by the old program before it starts the new one (it holds the remote version); the
/// new one reports a good start by renaming it to `UpdateStartedFileName`.
inline constexpr std::string_view UpdatePendingFileName = "update-pending.txt";
inline constexpr std::string_view UpdateStartedFileName = "update-started.txt";

/// The maker's minisign public key this build trusts (base64 line), fixed at build time; empty
/// when the build was made without one.
std::string_view UpdateBuiltInKey();

/// Where the updater looks and what it works on. The defaults are the real program's; tests
/// point them at a loopback server and a temporary folder. There is deliberately no way to
/// switch certificate verification off.
struct TUpdateOptions
{
    /// The maker's site, fixed at build time; the version and archive paths are joined to it.
    std::string SiteUrl = PLUMERIA_SITE_URL;
    /// The only key whose signature makes an archive installable (minisign public key text);
    /// empty: no update is ever downloaded.
    std::string PublicKey = std::string(UpdateBuiltInKey());
    /// The executable to replace; empty means the running one.
    std::filesystem::path ExePath;
    /// A PEM file of certificate authorities to trust instead of the system's (a test's own CA).
    std::filesystem::path CaFile;
    /// One deadline for the whole check, version file and archive together: however slowly
    /// the bytes keep coming, the start goes on after this long.
    int OverallTimeoutMs = UpdateArchiveTimeoutMs;
    /// How long to wait for the new program's word that it started well.
    int StartReportWaitMs = UpdateStartReportWaitMs;

    /// Seams for tests that must make the file steps fail. Empty means the platform's own:
    /// keeping the executable under the backup name (`KeepAsBackup`) and putting the backup
    /// back (a rename that never replaces), and create-or-truncate plus write.
    std::function<bool(const std::filesystem::path& From, const std::filesystem::path& To,
                       std::string& Error)>
        RenameFile;
    std::function<bool(const std::filesystem::path& Path, std::span<const std::uint8_t> Data,
                       std::string& Error)>
        WriteFile;
};

/// A failure of `HttpGet` or `FetchRemoteVersion`; `what()` is the message journalled behind
/// "update check failed: " or "update download failed: ".
class TUpdateError : public std::runtime_error
{
public:
    explicit TUpdateError(const std::string& What, int Status = 0)
        : std::runtime_error(What), FStatus(Status)
    {
    }
    /// The HTTP status that refused the request; 0 for any other failure.
    int Status() const { return FStatus; }

private:
    int FStatus;
};

/// The executable's file name on this platform ("PlumeriaBridge" or "PlumeriaBridge.exe"); the
/// archive member looked for has this name.
std::string UpdateExeName();
/// The site base joined with `Path` (exactly one slash between them).
std::string UpdateUrl(std::string_view Base, std::string_view Path);

/// How two versions compare when both are dotted numbers ("1.0.10", "2", "1.0.03"): negative,
/// zero or positive as `A` is older than, as new as, or newer than `B`, part by part as numbers
/// (a missing part counts as 0). Nothing when either is not a dotted number.
std::optional<int> CompareDottedVersions(std::string_view A, std::string_view B);

/// Why the downloaded update `Remote` must not be installed, or "" when it may: `SignatureFile`
/// must be the signature of `Archive` by `PublicKey`, its trusted comment must name exactly
/// `Remote` and the archive's name, and `Remote` must be newer than `Local` when both are dotted
/// numbers (differ from it otherwise). The reason is in the user's words, as journalled behind
/// "update <Remote> refused: ".
std::string UpdateRefusal(std::string_view Remote, std::span<const std::uint8_t> Archive,
                          std::span<const std::uint8_t> SignatureFile, std::string_view PublicKey,
                          std::string_view Local = UpdateLocalVersion);

/// True when a new executable was written, started and reported a good start, and the caller
/// must end the process. Without a public key nothing is fetched and the start journals that
/// this build does not update itself. A signature that fails `UpdateRefusal` or is missing from
/// the site is journalled as one error and nothing is written beside the executable. Never installs
/// the same remote version twice (it is remembered in the data folder once the new program
/// reported), nor an archive whose program is the running one byte for byte, nor into a folder it
/// cannot write. When the new program cannot be started, ends before it reported or stays silent,
/// the old one is put back and its locks taken again (a lock another program took meanwhile is
/// journalled as an error and stays lost: the caller must look at `SingleInstanceHeld` and
/// `HeldDataFolderLock`), and the result is false.
bool CheckForUpdate(bool AutoUpdate, const TUpdateOptions& Options = {});
/// At start, before the settings: removes what an interrupted update left beside the
/// executable (a new program not yet in place), and deletes the backup of a previous update
/// unless the program now starting is that update's new program on its first start (the backup
/// then stays until it has run well). Journals either way and never fails.
void RemovePreviousBackup(const TUpdateOptions& Options = {});
/// At start, once the program holds its locks: when an update started it and waits for its
/// word, reports the good start and records the installed version. Nothing happens otherwise.
void ReportStartedWell();
/// The backup beside the executable: its name without the extension, then ".old" and the
/// platform's executable suffix (PlumeriaBridge.old.exe, PlumeriaBridge.old).
std::filesystem::path BackupPath(const TUpdateOptions& Options = {});
/// GET `Url` into `Stream` (emptied first) in 8192-byte reads; the time-out bounds connecting
/// and each wait for the response, `OverallMs` (0: none) the whole exchange. Returns the byte
/// count; throws `TUpdateError` on a network failure, a status of 400 or more, or a redirection
/// that was not followed.
std::size_t HttpGet(std::string_view Url, TByteStream& Stream, int TimeoutMs,
                    const TUpdateOptions& Options = {}, int OverallMs = 0);
/// The first line of the version file, trimmed (may be empty). Throws `TUpdateError`.
std::string FetchRemoteVersion(const TUpdateOptions& Options = {}, int OverallMs = 0);
/// Takes the executable member out of `Archive` into `Output`. True when `Output` holds a
/// non-empty executable; otherwise the reason is journalled.
bool ExtractExe(const TByteStream& Archive, TByteStream& Output);
/// Writes `NewData` beside `ExePath` under a name of its own (on disk, with run rights), keeps
/// `ExePath` as the backup and renames the new file into place. At no step is `ExePath` left
/// holding a partial program: a failure, or a process killed part-way, leaves the old one.
bool ReplaceExe(const std::filesystem::path& ExePath, const TByteStream& NewData,
                const TUpdateOptions& Options = {});
/// Starts the program at `ExePath` without waiting for it, detached from this process;
/// `ProcessId`, when given, receives its id (0 when unknown).
bool StartNewExe(const std::filesystem::path& ExePath, std::uint64_t* ProcessId = nullptr);
/// Where a new program is written before it is renamed into place: the executable's file name
/// followed by ".new".
std::filesystem::path NewExePath(const TUpdateOptions& Options = {});

} // namespace Plumeria
