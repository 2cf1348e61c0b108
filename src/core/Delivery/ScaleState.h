#pragma once
// What one delivery target (a configured scale) should hold and what it is known to hold: the
// wanted table (per PLU the newest accepted article, in the order files were processed) and the
// acknowledged table (per PLU a digest of the article the scale last took), with the articles the
// scale keeps refusing and the reasons for a full send. Delivery makes acknowledged equal wanted.
// Kept in the data folder as two text files per scale, each replaced atomically and closed by a
// checksum line, so a cut or damaged file is recognised and never read as "nothing owed".

#include "core/Types/Types.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace Plumeria {

/// One accepted article, shared by every scale that wants it.
struct TArticle
{
    TPluRecord Record;
    std::uint64_t Digest = 0; ///< ArticleDigest(Record)
    std::uint64_t Seq = 0;    ///< processing order of the file that brought it (1, 2, ...)
    std::string File;         ///< that file's name, without folder
};
using TArticleRef = std::shared_ptr<const TArticle>;

/// A 64-bit digest of every field of the record; equal records, equal digests.
std::uint64_t ArticleDigest(const TPluRecord& Record);

/// A new shared article.
TArticleRef MakeArticle(TPluRecord Record, std::uint64_t Seq, std::string File);

/// Refusals of one PLU in a row, of one version of it.
struct TRefusal
{
    std::uint64_t Digest = 0;
    int Count = 0;
};

/// A file the scale did not take when it came, remembered until its articles are on the scale,
/// so the user hears of it when they arrive later.
struct TLateFile
{
    std::string File;
    struct TPiece
    {
        std::int32_t Plu = 0;
        std::uint64_t Digest = 0;
        std::uint64_t Seq = 0;
    };
    std::vector<TPiece> Articles;
};

/// The most articles remembered over all late files; the oldest files go first.
inline constexpr std::size_t MaxLateArticles = 200000;

/// Refusals in a row after which an article is set aside until a file brings it again.
inline constexpr int RefusalsBeforeSetAside = 3;

struct TScaleTables
{
    std::unordered_map<std::int32_t, TArticleRef> Wanted;
    std::unordered_map<std::int32_t, std::uint64_t> Acked;
    std::unordered_map<std::int32_t, TRefusal> Refusals;
    std::uint64_t LastSeq = 0;       ///< the newest processing number in Wanted
    bool FullSendDue = false;        ///< everything wanted goes out at the next attempt
    std::string FullSendReason;      ///< why, in the journal's words
    std::int64_t LastFullSendAt = 0; ///< Unix seconds of the last full send's end; 0: never
    std::vector<TLateFile> Late;     ///< oldest first
    std::size_t LateArticles = 0;    ///< the articles over all of `Late`

    /// Wanted and not acknowledged as it is wanted.
    bool Owed(std::int32_t Plu, const TArticle& Article) const;
    /// Refused `RefusalsBeforeSetAside` times in a row in the version wanted now.
    bool SetAside(std::int32_t Plu, const TArticle& Article) const;
    /// Owed articles that are not set aside.
    std::size_t PendingCount() const;
    /// PLUs set aside, ascending.
    std::vector<std::int32_t> SetAsidePlus() const;
    /// Puts a file's articles in, newest wins; a version brought again gets new tries.
    void Want(const std::vector<TArticleRef>& Articles);
    void NoteAcknowledged(const TArticle& Article);
    /// Counts a refusal; true when it is the one that sets the article aside.
    bool NoteRefused(const TArticle& Article);
    void AskFullSend(const std::string& Reason);
    /// Remembers a file the scale did not take, within MaxLateArticles.
    void NoteLate(const std::string& File, const std::vector<TArticleRef>& Articles);
    /// Whether the scale holds the article's version, or the newer one that replaced it.
    bool OnScale(std::int32_t Plu, std::uint64_t Digest, std::uint64_t Seq) const;
    /// Takes out the late files whose articles are all on the scale now, oldest first.
    std::vector<TLateFile> TakeArrived();
    /// Forgets the counts kept for PendingCount and SetAsidePlus, after the tables were changed
    /// other than through the members above (the readers below do it themselves).
    void Invalidate() const { CountsKnown = false; }

private:
    // The windows ask for the counts of every scale at every change; kept up to date by the
    // members above instead of counting tens of thousands of articles each time.
    bool PendingOne(std::int32_t Plu) const;
    bool AsideOne(std::int32_t Plu) const;
    template <typename TChange> void Track(std::int32_t Plu, TChange Change);
    void Recount() const;
    mutable bool CountsKnown = false;
    mutable std::size_t PendingKnown = 0;
    mutable std::set<std::int32_t> AsideKnown;
};

/// The wanted table as stored text, and back. Reading false with `Error` (and `Tables`
/// unchanged) when the text is cut, damaged or of another format.
std::string WantedText(const TScaleTables& Tables);
bool ReadWantedText(const std::string& Text, TScaleTables& Tables, std::string& Error);
/// The acknowledged table, the refusals and the full-send state, the same way.
std::string AckedText(const TScaleTables& Tables);
bool ReadAckedText(const std::string& Text, TScaleTables& Tables, std::string& Error);

/// The scale's two files in `Folder` (normally DataFolder() / "scales"), by the scale's id.
std::filesystem::path WantedFile(const std::filesystem::path& Folder, const std::string& Id);
std::filesystem::path AckedFile(const std::filesystem::path& Folder, const std::string& Id);

/// The ids of every scale with files in `Folder`.
std::vector<std::string> StoredScaleIds(const std::filesystem::path& Folder);

/// How a load went.
enum class TLoadOutcome
{
    loFresh,   ///< no files: the scale is new to this data folder
    loLoaded,  ///< both tables read
    loDamaged, ///< a file could not be read or made no sense (see the error); kept aside
};

/// Reads the scale's tables and changes nothing on the disk; a damaged file leaves its table
/// empty, asks a full send and says why in `Error`.
TLoadOutcome ReadScaleTables(const std::filesystem::path& Folder, const std::string& Id,
                             TScaleTables& Tables, std::string& Error);
/// `ReadScaleTables`, and a damaged file is kept aside as "<file>.bad", so the damage never
/// reads as "nothing owed" and the next write does not hide it.
TLoadOutcome LoadScaleTables(const std::filesystem::path& Folder, const std::string& Id,
                             TScaleTables& Tables, std::string& Error);
/// Writes one table atomically; false with `Error` (the file on the disk unchanged) on failure.
bool SaveWanted(const std::filesystem::path& Folder, const std::string& Id,
                const TScaleTables& Tables, std::string& Error);
bool SaveAcked(const std::filesystem::path& Folder, const std::string& Id,
               const TScaleTables& Tables, std::string& Error);
/// Replaces `File` with `Text` atomically, creating its folder; false with `Error` on failure.
bool WriteStateFile(const std::filesystem::path& File, const std::string& Text, std::string& Error);
/// Removes the scale's files (the scale was removed from the settings).
void RemoveScaleTables(const std::filesystem::path& Folder, const std::string& Id);

} // namespace Plumeria
