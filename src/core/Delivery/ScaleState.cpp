#include "core/Delivery/ScaleState.h"

#include "platform/AtomicFile.h"
#include "platform/Environment.h"
#include "platform/FileOps.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <string_view>
#include <system_error>

namespace Plumeria {

namespace {

constexpr std::string_view WantedHeader = "plumeria wanted 1";
constexpr std::string_view AckedHeader = "plumeria acked 1";

std::uint64_t Fnv1a(std::string_view Bytes, std::uint64_t Hash = 14695981039346656037ULL)
{
    for (const char C : Bytes) {
        Hash ^= static_cast<unsigned char>(C);
        Hash *= 1099511628211ULL;
    }
    return Hash;
}

/// A field never holds the separators: tab, line ends, "%" and other control bytes become %XX.
std::string Escaped(std::string_view Text)
{
    std::string Out;
    Out.reserve(Text.size());
    for (const char C : Text) {
        const auto Byte = static_cast<unsigned char>(C);
        if (Byte < 0x20 || Byte == '%' || Byte == 0x7F) {
            char Piece[4];
            std::snprintf(Piece, sizeof Piece, "%%%02X", Byte);
            Out += Piece;
        } else {
            Out += C;
        }
    }
    return Out;
}

int HexValue(char C)
{
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    return -1;
}

bool Unescaped(std::string_view Text, std::string& Out)
{
    Out.clear();
    for (std::size_t I = 0; I < Text.size(); ++I) {
        if (Text[I] != '%') {
            Out += Text[I];
            continue;
        }
        if (I + 2 >= Text.size())
            return false;
        const int High = HexValue(Text[I + 1]);
        const int Low = HexValue(Text[I + 2]);
        if (High < 0 || Low < 0)
            return false;
        Out += static_cast<char>(High * 16 + Low);
        I += 2;
    }
    return true;
}

std::vector<std::string_view> Split(std::string_view Line, char Separator)
{
    std::vector<std::string_view> Parts;
    std::size_t Start = 0;
    for (;;) {
        const std::size_t End = Line.find(Separator, Start);
        Parts.push_back(Line.substr(Start, End == std::string_view::npos ? End : End - Start));
        if (End == std::string_view::npos)
            return Parts;
        Start = End + 1;
    }
}

template <typename T> bool Number(std::string_view Text, T& Value, int Base = 10)
{
    if (Text.empty())
        return false;
    const auto [End, Code] = std::from_chars(Text.data(), Text.data() + Text.size(), Value, Base);
    return Code == std::errc() && End == Text.data() + Text.size();
}

std::string Hex(std::uint64_t Value)
{
    char Text[20];
    std::snprintf(Text, sizeof Text, "%016llx", static_cast<unsigned long long>(Value));
    return Text;
}

/// The record's fields, tab-separated, in a fixed order: the digest's input and the stored form.
std::string RecordFields(const TPluRecord& Record)
{
    std::string Text = std::to_string(Record.Plu);
    Text += '\t' + std::to_string(Record.PriceCents);
    Text += '\t' + std::to_string(static_cast<int>(Record.ItemType));
    Text += Record.PricePer100g ? "\t1" : "\t0";
    Text += '\t' + std::to_string(Record.SellByDays);
    Text += '\t' + std::to_string(Record.UsedByDays);
    Text += Record.NameTooLong ? "\t1" : "\t0";
    Text += '\t' + Escaped(Record.Name);
    Text += '\t' + Escaped(Record.Barcode);
    Text += '\t' + Escaped(Record.Ingredients);
    return Text;
}

constexpr std::size_t RecordFieldCount = 10;

bool ReadRecord(const std::vector<std::string_view>& Fields, TPluRecord& Record)
{
    int Type = 0;
    int Per100g = 0;
    int TooLong = 0;
    if (!Number(Fields[0], Record.Plu) || !Number(Fields[1], Record.PriceCents) ||
        !Number(Fields[2], Type) || !Number(Fields[3], Per100g) ||
        !Number(Fields[4], Record.SellByDays) || !Number(Fields[5], Record.UsedByDays) ||
        !Number(Fields[6], TooLong) || (Type != 0 && Type != 1) || Per100g < 0 || Per100g > 1 ||
        TooLong < 0 || TooLong > 1)
        return false;
    Record.ItemType = static_cast<TItemType>(Type);
    Record.PricePer100g = Per100g == 1;
    Record.NameTooLong = TooLong == 1;
    return Unescaped(Fields[7], Record.Name) && Unescaped(Fields[8], Record.Barcode) &&
           Unescaped(Fields[9], Record.Ingredients);
}

/// Adds the closing line: the count of records and the checksum of everything before it.
void Close(std::string& Text, std::size_t Records)
{
    Text += "end " + std::to_string(Records) + " " + Hex(Fnv1a(Text)) + "\n";
}

/// The lines between the header and the closing line, once the checksum and count agree.
bool Body(const std::string& Text, std::string_view Header, std::vector<std::string_view>& Lines,
          std::string& Error)
{
    Lines.clear();
    if (Text.empty() || Text.back() != '\n') {
        Error = "the file is cut short";
        return false;
    }
    const std::size_t LastStart = Text.rfind('\n', Text.size() - 2);
    const std::size_t EndLine = LastStart == std::string::npos ? 0 : LastStart + 1;
    const std::string_view Last(Text.data() + EndLine, Text.size() - EndLine - 1);
    const std::vector<std::string_view> Parts = Split(Last, ' ');
    std::size_t Count = 0; // a reader's aid: the checksum covers the lines
    std::uint64_t Sum = 0;
    if (Parts.size() != 3 || Parts[0] != "end" || !Number(Parts[1], Count) ||
        !Number(Parts[2], Sum, 16)) {
        Error = "the file is cut short";
        return false;
    }
    if (Fnv1a(std::string_view(Text.data(), EndLine)) != Sum) {
        Error = "the checksum does not match";
        return false;
    }
    std::vector<std::string_view> All = Split(std::string_view(Text.data(), EndLine), '\n');
    if (!All.empty() && All.back().empty())
        All.pop_back();
    if (All.empty() || All.front() != Header) {
        Error = "not a file of this program's format";
        return false;
    }
    Lines.assign(All.begin() + 1, All.end());
    return true;
}

std::string SafeIdPart(const std::string& Id)
{
    std::string Out;
    for (const char C : Id) {
        const auto Byte = static_cast<unsigned char>(C);
        const bool Plain = (Byte >= '0' && Byte <= '9') || (Byte >= 'a' && Byte <= 'z') ||
                           (Byte >= 'A' && Byte <= 'Z') || Byte == '.' || Byte == '-' ||
                           Byte == '_';
        if (Plain) {
            Out += C;
        } else {
            char Piece[4];
            std::snprintf(Piece, sizeof Piece, "%%%02X", Byte);
            Out += Piece;
        }
    }
    return Out;
}

bool ReadIfThere(const std::filesystem::path& File, std::string& Bytes, bool& There,
                 std::string& Error)
{
    std::error_code Code;
    There = std::filesystem::exists(File, Code);
    if (!There)
        return true;
    return ReadWholeFile(File, Bytes, Error);
}

} // namespace

bool WriteStateFile(const std::filesystem::path& File, const std::string& Text, std::string& Error)
{
    try {
        std::error_code Code;
        std::filesystem::create_directories(File.parent_path(), Code);
        WriteFileAtomically(File, Text);
        return true;
    } catch (const std::exception& Failure) {
        Error = Failure.what();
        return false;
    }
}

namespace {

void KeepAside(const std::filesystem::path& File)
{
    std::string Bytes;
    std::string Ignored;
    if (!ReadWholeFile(File, Bytes, Ignored))
        return;
    try {
        WriteFileAtomically(File.string() + ".bad", Bytes);
    } catch (const std::exception&) {
        // The damage is journaled by the caller either way.
    }
}

} // namespace

std::uint64_t ArticleDigest(const TPluRecord& Record)
{
    return Fnv1a(RecordFields(Record));
}

TArticleRef MakeArticle(TPluRecord Record, std::uint64_t Seq, std::string File)
{
    auto Article = std::make_shared<TArticle>();
    Article->Digest = ArticleDigest(Record);
    Article->Record = std::move(Record);
    Article->Seq = Seq;
    Article->File = std::move(File);
    return Article;
}

// --- the tables ------------------------------------------------------------------------------

bool TScaleTables::Owed(std::int32_t Plu, const TArticle& Article) const
{
    const auto Found = Acked.find(Plu);
    return Found == Acked.end() || Found->second != Article.Digest;
}

bool TScaleTables::SetAside(std::int32_t Plu, const TArticle& Article) const
{
    const auto Found = Refusals.find(Plu);
    return Found != Refusals.end() && Found->second.Digest == Article.Digest &&
           Found->second.Count >= RefusalsBeforeSetAside;
}

bool TScaleTables::PendingOne(std::int32_t Plu) const
{
    const auto Found = Wanted.find(Plu);
    return Found != Wanted.end() && Owed(Plu, *Found->second) && !SetAside(Plu, *Found->second);
}

bool TScaleTables::AsideOne(std::int32_t Plu) const
{
    const auto Found = Wanted.find(Plu);
    return Found != Wanted.end() && Owed(Plu, *Found->second) && SetAside(Plu, *Found->second);
}

template <typename TChange> void TScaleTables::Track(std::int32_t Plu, TChange Change)
{
    if (!CountsKnown) {
        Change();
        return;
    }
    const bool WasPending = PendingOne(Plu);
    const bool WasAside = AsideOne(Plu);
    Change();
    if (PendingOne(Plu) != WasPending)
        PendingKnown = WasPending ? PendingKnown - 1 : PendingKnown + 1;
    if (AsideOne(Plu) != WasAside) {
        if (WasAside)
            AsideKnown.erase(Plu);
        else
            AsideKnown.insert(Plu);
    }
}

void TScaleTables::Recount() const
{
    PendingKnown = 0;
    AsideKnown.clear();
    for (const auto& [Plu, Article] : Wanted) {
        if (!Owed(Plu, *Article))
            continue;
        if (SetAside(Plu, *Article))
            AsideKnown.insert(Plu);
        else
            ++PendingKnown;
    }
    CountsKnown = true;
}

std::size_t TScaleTables::PendingCount() const
{
    if (!CountsKnown)
        Recount();
    return PendingKnown;
}

std::vector<std::int32_t> TScaleTables::SetAsidePlus() const
{
    if (!CountsKnown)
        Recount();
    return std::vector<std::int32_t>(AsideKnown.begin(), AsideKnown.end());
}

void TScaleTables::Want(const std::vector<TArticleRef>& Articles)
{
    for (const TArticleRef& Article : Articles) {
        const std::int32_t Plu = Article->Record.Plu;
        Track(Plu, [&] {
            TArticleRef& Slot = Wanted[Plu];
            if (Slot && Slot->Seq > Article->Seq)
                return; // a file processed later already brought a newer one
            Slot = Article;
            Refusals.erase(Plu);
            LastSeq = std::max(LastSeq, Article->Seq);
        });
    }
}

void TScaleTables::NoteAcknowledged(const TArticle& Article)
{
    Track(Article.Record.Plu, [&] {
        Acked[Article.Record.Plu] = Article.Digest;
        Refusals.erase(Article.Record.Plu);
    });
}

bool TScaleTables::NoteRefused(const TArticle& Article)
{
    bool SetNow = false;
    Track(Article.Record.Plu, [&] {
        TRefusal& Refusal = Refusals[Article.Record.Plu];
        if (Refusal.Digest != Article.Digest)
            Refusal = {Article.Digest, 0};
        ++Refusal.Count;
        SetNow = Refusal.Count == RefusalsBeforeSetAside;
    });
    return SetNow;
}

void TScaleTables::AskFullSend(const std::string& Reason)
{
    if (!FullSendDue)
        FullSendReason = Reason;
    FullSendDue = true;
}

void TScaleTables::NoteLate(const std::string& File, const std::vector<TArticleRef>& Articles)
{
    TLateFile Late;
    Late.File = File;
    for (const TArticleRef& Article : Articles)
        Late.Articles.push_back({Article->Record.Plu, Article->Digest, Article->Seq});
    LateArticles += Late.Articles.size();
    this->Late.push_back(std::move(Late));
    if (LateArticles <= MaxLateArticles)
        return;
    std::size_t Drop = 0;
    while (LateArticles > MaxLateArticles && Drop < this->Late.size())
        LateArticles -= this->Late[Drop++].Articles.size();
    this->Late.erase(this->Late.begin(), this->Late.begin() + static_cast<std::ptrdiff_t>(Drop));
}

bool TScaleTables::OnScale(std::int32_t Plu, std::uint64_t Digest, std::uint64_t Seq) const
{
    const auto Took = Acked.find(Plu);
    if (Took == Acked.end())
        return false;
    if (Took->second == Digest)
        return true;
    const auto Now = Wanted.find(Plu);
    return Now != Wanted.end() && Now->second->Seq > Seq && Took->second == Now->second->Digest;
}

std::vector<TLateFile> TScaleTables::TakeArrived()
{
    std::vector<TLateFile> Arrived;
    for (auto It = Late.begin(); It != Late.end();) {
        const bool All = std::all_of(It->Articles.begin(), It->Articles.end(),
                                     [this](const TLateFile::TPiece& Piece) {
                                         return OnScale(Piece.Plu, Piece.Digest, Piece.Seq);
                                     });
        if (All) {
            LateArticles -= It->Articles.size();
            Arrived.push_back(std::move(*It));
            It = Late.erase(It);
        } else {
            ++It;
        }
    }
    return Arrived;
}

// --- text ------------------------------------------------------------------------------------

std::string WantedText(const TScaleTables& Tables)
{
    std::vector<const TArticle*> Ordered;
    Ordered.reserve(Tables.Wanted.size());
    for (const auto& [Plu, Article] : Tables.Wanted)
        Ordered.push_back(Article.get());
    std::sort(Ordered.begin(), Ordered.end(),
              [](const TArticle* A, const TArticle* B) { return A->Record.Plu < B->Record.Plu; });
    std::string Text(WantedHeader);
    Text += "\nseq " + std::to_string(Tables.LastSeq) + "\n";
    for (const TArticle* Article : Ordered)
        Text += "a\t" + std::to_string(Article->Seq) + '\t' + Escaped(Article->File) + '\t' +
                RecordFields(Article->Record) + '\n';
    Close(Text, Ordered.size());
    return Text;
}

bool ReadWantedText(const std::string& Text, TScaleTables& Tables, std::string& Error)
{
    std::vector<std::string_view> Lines;
    if (!Body(Text, WantedHeader, Lines, Error))
        return false;
    std::unordered_map<std::int32_t, TArticleRef> Wanted;
    std::uint64_t LastSeq = 0;
    for (std::size_t I = 0; I < Lines.size(); ++I) {
        const std::string_view Line = Lines[I];
        const std::vector<std::string_view> Fields = Split(Line, '\t');
        if (I == 0) {
            if (Line.substr(0, 4) != "seq " || !Number(Line.substr(4), LastSeq)) {
                Error = "line 2 makes no sense";
                return false;
            }
            continue;
        }
        std::uint64_t Seq = 0;
        std::string File;
        TPluRecord Record;
        if (Fields.size() != 3 + RecordFieldCount || Fields[0] != "a" || !Number(Fields[1], Seq) ||
            !Unescaped(Fields[2], File) ||
            !ReadRecord(std::vector<std::string_view>(Fields.begin() + 3, Fields.end()), Record)) {
            Error = "line " + std::to_string(I + 2) + " makes no sense";
            return false;
        }
        const std::int32_t Plu = Record.Plu;
        Wanted[Plu] = MakeArticle(std::move(Record), Seq, std::move(File));
    }
    Tables.Wanted = std::move(Wanted);
    Tables.LastSeq = LastSeq;
    Tables.Invalidate();
    return true;
}

std::string AckedText(const TScaleTables& Tables)
{
    std::vector<std::pair<std::int32_t, std::uint64_t>> Acked(Tables.Acked.begin(),
                                                              Tables.Acked.end());
    std::sort(Acked.begin(), Acked.end());
    std::string Text(AckedHeader);
    Text += "\nfull\t" + std::string(Tables.FullSendDue ? "1" : "0") + '\t' +
            Escaped(Tables.FullSendReason) + '\n';
    Text += "lastfull\t" + std::to_string(Tables.LastFullSendAt) + '\n';
    for (const auto& [Plu, Digest] : Acked)
        Text += "k\t" + std::to_string(Plu) + '\t' + Hex(Digest) + '\n';
    for (const auto& [Plu, Refusal] : Tables.Refusals)
        Text += "r\t" + std::to_string(Plu) + '\t' + Hex(Refusal.Digest) + '\t' +
                std::to_string(Refusal.Count) + '\n';
    for (const TLateFile& Late : Tables.Late) {
        Text += "l\t" + Escaped(Late.File);
        for (const TLateFile::TPiece& Piece : Late.Articles)
            Text += '\t' + std::to_string(Piece.Plu) + ':' + Hex(Piece.Digest) + ':' +
                    std::to_string(Piece.Seq);
        Text += '\n';
    }
    Close(Text, Acked.size() + Tables.Refusals.size() + Tables.Late.size());
    return Text;
}

bool ReadAckedText(const std::string& Text, TScaleTables& Tables, std::string& Error)
{
    std::vector<std::string_view> Lines;
    if (!Body(Text, AckedHeader, Lines, Error))
        return false;
    TScaleTables Read;
    for (std::size_t I = 0; I < Lines.size(); ++I) {
        const std::vector<std::string_view> Fields = Split(Lines[I], '\t');
        bool Ok = false;
        if (Fields[0] == "full" && Fields.size() == 3) {
            Ok =
                (Fields[1] == "0" || Fields[1] == "1") && Unescaped(Fields[2], Read.FullSendReason);
            Read.FullSendDue = Fields[1] == "1";
        } else if (Fields[0] == "lastfull" && Fields.size() == 2) {
            Ok = Number(Fields[1], Read.LastFullSendAt);
        } else if (Fields[0] == "k" && Fields.size() == 3) {
            std::int32_t Plu = 0;
            std::uint64_t Digest = 0;
            Ok = Number(Fields[1], Plu) && Number(Fields[2], Digest, 16);
            Read.Acked[Plu] = Digest;
        } else if (Fields[0] == "r" && Fields.size() == 4) {
            std::int32_t Plu = 0;
            TRefusal Refusal;
            Ok = Number(Fields[1], Plu) && Number(Fields[2], Refusal.Digest, 16) &&
                 Number(Fields[3], Refusal.Count);
            Read.Refusals[Plu] = Refusal;
        } else if (Fields[0] == "l" && Fields.size() >= 2) {
            TLateFile Late;
            Ok = Unescaped(Fields[1], Late.File);
            for (std::size_t F = 2; Ok && F < Fields.size(); ++F) {
                const std::vector<std::string_view> Parts = Split(Fields[F], ':');
                TLateFile::TPiece Piece;
                Ok = Parts.size() == 3 && Number(Parts[0], Piece.Plu) &&
                     Number(Parts[1], Piece.Digest, 16) && Number(Parts[2], Piece.Seq);
                Late.Articles.push_back(Piece);
            }
            Read.Late.push_back(std::move(Late));
        }
        if (!Ok) {
            Error = "line " + std::to_string(I + 2) + " makes no sense";
            return false;
        }
    }
    Tables.Acked = std::move(Read.Acked);
    Tables.Refusals = std::move(Read.Refusals);
    Tables.FullSendDue = Read.FullSendDue;
    Tables.FullSendReason = std::move(Read.FullSendReason);
    Tables.LastFullSendAt = Read.LastFullSendAt;
    Tables.Late = std::move(Read.Late);
    Tables.Invalidate();
    Tables.LateArticles = 0;
    for (const TLateFile& Late : Tables.Late)
        Tables.LateArticles += Late.Articles.size();
    return true;
}

// --- files -----------------------------------------------------------------------------------

std::filesystem::path WantedFile(const std::filesystem::path& Folder, const std::string& Id)
{
    return Folder / PathFromUtf8(SafeIdPart(Id) + ".wanted");
}

std::filesystem::path AckedFile(const std::filesystem::path& Folder, const std::string& Id)
{
    return Folder / PathFromUtf8(SafeIdPart(Id) + ".acked");
}

std::vector<std::string> StoredScaleIds(const std::filesystem::path& Folder)
{
    std::vector<std::string> Ids;
    std::error_code Code;
    for (std::filesystem::directory_iterator It(Folder, Code), End; !Code && It != End;
         It.increment(Code)) {
        const std::string Name = PathToUtf8(It->path().filename());
        for (const std::string_view Suffix :
             {std::string_view(".wanted"), std::string_view(".acked")}) {
            if (Name.size() <= Suffix.size() ||
                Name.compare(Name.size() - Suffix.size(), Suffix.size(), Suffix) != 0)
                continue;
            std::string Id;
            if (Unescaped(std::string_view(Name).substr(0, Name.size() - Suffix.size()), Id) &&
                std::find(Ids.begin(), Ids.end(), Id) == Ids.end())
                Ids.push_back(Id);
        }
    }
    std::sort(Ids.begin(), Ids.end());
    return Ids;
}

namespace {

TLoadOutcome ReadTables(const std::filesystem::path& Folder, const std::string& Id,
                        TScaleTables& Tables, std::string& Error, bool KeepDamageAside)
{
    Tables = {};
    const std::filesystem::path Files[2] = {WantedFile(Folder, Id), AckedFile(Folder, Id)};
    bool Any = false;
    std::vector<std::string> Problems;
    for (int I = 0; I < 2; ++I) {
        std::string Bytes;
        bool There = false;
        std::string Why;
        bool Ok = ReadIfThere(Files[I], Bytes, There, Why);
        if (Ok && There)
            Ok = I == 0 ? ReadWantedText(Bytes, Tables, Why) : ReadAckedText(Bytes, Tables, Why);
        Any = Any || There;
        if (!Ok) {
            Problems.push_back(PathToUtf8(Files[I]) + ": " + Why);
            if (KeepDamageAside)
                KeepAside(Files[I]);
        } else if (!There && I == 1 && Any) {
            Problems.push_back(PathToUtf8(Files[I]) + ": missing");
        }
    }
    if (!Any) {
        Tables.AskFullSend("the scale is new to this program");
        return TLoadOutcome::loFresh;
    }
    if (Problems.empty())
        return TLoadOutcome::loLoaded;
    Error.clear();
    for (const std::string& Problem : Problems)
        Error += (Error.empty() ? "" : "; ") + Problem;
    // What the scale holds is unknown now: everything wanted goes out again.
    Tables.Acked.clear();
    Tables.Refusals.clear();
    Tables.Invalidate();
    Tables.FullSendDue = false;
    Tables.AskFullSend("its delivery state was damaged");
    return TLoadOutcome::loDamaged;
}

} // namespace

TLoadOutcome ReadScaleTables(const std::filesystem::path& Folder, const std::string& Id,
                             TScaleTables& Tables, std::string& Error)
{
    return ReadTables(Folder, Id, Tables, Error, false);
}

TLoadOutcome LoadScaleTables(const std::filesystem::path& Folder, const std::string& Id,
                             TScaleTables& Tables, std::string& Error)
{
    return ReadTables(Folder, Id, Tables, Error, true);
}

bool SaveWanted(const std::filesystem::path& Folder, const std::string& Id,
                const TScaleTables& Tables, std::string& Error)
{
    return WriteStateFile(WantedFile(Folder, Id), WantedText(Tables), Error);
}

bool SaveAcked(const std::filesystem::path& Folder, const std::string& Id,
               const TScaleTables& Tables, std::string& Error)
{
    return WriteStateFile(AckedFile(Folder, Id), AckedText(Tables), Error);
}

void RemoveScaleTables(const std::filesystem::path& Folder, const std::string& Id)
{
    std::error_code Code;
    std::filesystem::remove(WantedFile(Folder, Id), Code);
    std::filesystem::remove(AckedFile(Folder, Id), Code);
}

} // namespace Plumeria
