// What a scale should hold and what it took, as tables and as stored files: the newest article by
// processing order wins, refusals set an article aside only in a row and only for one version,
// late files are told once their articles are on the scale, and a stored file that is cut,
// edited or of another format is never read as "nothing owed".

#include "core/Delivery/ScaleState.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace Plumeria {
namespace {

namespace fs = std::filesystem;
namespace Kit = Plumeria::Test;

TPluRecord Article(int Plu, std::int64_t Cents, const std::string& Name)
{
    TPluRecord Record;
    Record.Plu = Plu;
    Record.PriceCents = Cents;
    Record.Name = Name;
    Record.Barcode = "1234567";
    Record.SellByDays = 3;
    Record.Ingredients = "мука\nвода\t%соль";
    return Record;
}

TScaleTables Sample()
{
    TScaleTables Tables;
    Tables.Want({MakeArticle(Article(1, 100, "Хлеб"), 1, "a.csv"),
                 MakeArticle(Article(2, 250, "Батон; нарезной"), 1, "a.csv")});
    Tables.Want({MakeArticle(Article(1, 120, "Хлеб"), 2, "b\tc.csv")});
    Tables.NoteAcknowledged(*Tables.Wanted.at(2));
    Tables.NoteRefused(*Tables.Wanted.at(1));
    Tables.NoteLate("a.csv", {Tables.Wanted.at(1), Tables.Wanted.at(2)});
    Tables.AskFullSend("the scale did not answer");
    Tables.LastFullSendAt = 1765400000;
    return Tables;
}

TEST(ScaleState, TheNewestArticleByProcessingOrderWins)
{
    TScaleTables Tables;
    Tables.Want({MakeArticle(Article(7, 300, "Позже"), 5, "later.csv")});
    // A file processed earlier whose articles arrive later (its scale share was handed over
    // after) never takes the place of the newer one.
    Tables.Want({MakeArticle(Article(7, 100, "Раньше"), 4, "earlier.csv")});
    EXPECT_EQ(Tables.Wanted.at(7)->Record.Name, "Позже");
    EXPECT_EQ(Tables.LastSeq, 5u);
    EXPECT_EQ(Tables.PendingCount(), 1u);
    Tables.NoteAcknowledged(*Tables.Wanted.at(7));
    EXPECT_EQ(Tables.PendingCount(), 0u);
    Tables.Want({MakeArticle(Article(7, 300, "Позже"), 6, "again.csv")});
    EXPECT_EQ(Tables.PendingCount(), 0u) << "the same article brought again is not owed";
    Tables.Want({MakeArticle(Article(7, 310, "Позже"), 7, "changed.csv")});
    EXPECT_EQ(Tables.PendingCount(), 1u);
}

TEST(ScaleState, RefusalsSetAnArticleAsideOnlyInARowAndOnlyForItsVersion)
{
    TScaleTables Tables;
    Tables.Want({MakeArticle(Article(17, 100, "Семнадцать"), 1, "a.csv")});
    const TArticle& First = *Tables.Wanted.at(17);
    EXPECT_FALSE(Tables.NoteRefused(First));
    EXPECT_FALSE(Tables.NoteRefused(First));
    EXPECT_TRUE(Tables.NoteRefused(First)) << "the third refusal sets it aside";
    EXPECT_FALSE(Tables.NoteRefused(First)) << "said once, not at every later refusal";
    EXPECT_EQ(Tables.SetAsidePlus(), std::vector<std::int32_t>{17});
    EXPECT_EQ(Tables.PendingCount(), 0u);

    // A file that brings the article again gives it new tries, even in the same version.
    Tables.Want({MakeArticle(Article(17, 100, "Семнадцать"), 2, "b.csv")});
    EXPECT_TRUE(Tables.SetAsidePlus().empty());
    EXPECT_EQ(Tables.PendingCount(), 1u);
    // An acknowledgement between two refusals starts the count again.
    const TArticle& Second = *Tables.Wanted.at(17);
    Tables.NoteRefused(Second);
    Tables.NoteRefused(Second);
    Tables.NoteAcknowledged(Second);
    EXPECT_FALSE(Tables.NoteRefused(Second));
    EXPECT_TRUE(Tables.SetAsidePlus().empty());
}

TEST(ScaleState, ALateFileArrivesWhenItsArticlesOrNewerOnesAreOnTheScale)
{
    TScaleTables Tables;
    Tables.Want({MakeArticle(Article(1, 100, "Один"), 1, "a.csv"),
                 MakeArticle(Article(2, 200, "Два"), 1, "a.csv")});
    Tables.NoteLate("a.csv", {Tables.Wanted.at(1), Tables.Wanted.at(2)});
    Tables.NoteAcknowledged(*Tables.Wanted.at(1));
    EXPECT_TRUE(Tables.TakeArrived().empty()) << "half a file is not the file";
    // A newer version replaces PLU 2 before the old one was taken: the file counts as arrived
    // once the newer one is on the scale, not before.
    Tables.Want({MakeArticle(Article(2, 210, "Два"), 2, "b.csv")});
    EXPECT_TRUE(Tables.TakeArrived().empty());
    Tables.NoteAcknowledged(*Tables.Wanted.at(2));
    const std::vector<TLateFile> Arrived = Tables.TakeArrived();
    ASSERT_EQ(Arrived.size(), 1u);
    EXPECT_EQ(Arrived[0].File, "a.csv");
    EXPECT_TRUE(Tables.Late.empty());
}

// The counts the windows read are kept up to date step by step; after any mix of new files,
// acknowledgements and refusals they must equal a count made afresh.
TEST(ScaleState, KeptCountsAgreeWithAFreshCount)
{
    TScaleTables Tables;
    Tables.PendingCount(); // counted once, then kept
    std::uint32_t Random = 12345;
    bool EverAside = false;
    const auto Next = [&Random](std::uint32_t Below) {
        Random = Random * 1103515245u + 12345u;
        return (Random >> 16) % Below;
    };
    for (int Step = 0; Step < 3000; ++Step) {
        const int Plu = static_cast<int>(Next(20)) + 1;
        switch (Next(6)) {
        case 0:
            Tables.Want({MakeArticle(Article(Plu, Next(4), "Товар"),
                                     static_cast<std::uint64_t>(Step), "f.csv")});
            break;
        case 1:
            if (Tables.Wanted.count(Plu))
                Tables.NoteAcknowledged(*Tables.Wanted.at(Plu));
            break;
        default: // refusals most often, so that some reach the third in a row
            if (Tables.Wanted.count(Plu))
                Tables.NoteRefused(*Tables.Wanted.at(Plu));
            break;
        }
        TScaleTables Fresh = Tables;
        Fresh.Invalidate();
        ASSERT_EQ(Tables.PendingCount(), Fresh.PendingCount()) << "step " << Step;
        ASSERT_EQ(Tables.SetAsidePlus(), Fresh.SetAsidePlus()) << "step " << Step;
        EverAside = EverAside || !Fresh.SetAsidePlus().empty();
    }
    EXPECT_TRUE(EverAside) << "the mix never set an article aside";
}

TEST(ScaleState, StoredTablesComeBackAsTheyWere)
{
    const TScaleTables Written = Sample();
    TScaleTables Read;
    std::string Error;
    ASSERT_TRUE(ReadWantedText(WantedText(Written), Read, Error)) << Error;
    ASSERT_TRUE(ReadAckedText(AckedText(Written), Read, Error)) << Error;
    ASSERT_EQ(Read.Wanted.size(), Written.Wanted.size());
    for (const auto& [Plu, Article] : Written.Wanted) {
        EXPECT_EQ(Read.Wanted.at(Plu)->Record, Article->Record);
        EXPECT_EQ(Read.Wanted.at(Plu)->Digest, Article->Digest);
        EXPECT_EQ(Read.Wanted.at(Plu)->Seq, Article->Seq);
        EXPECT_EQ(Read.Wanted.at(Plu)->File, Article->File);
    }
    EXPECT_EQ(Read.LastSeq, Written.LastSeq);
    EXPECT_EQ(Read.Acked, Written.Acked);
    ASSERT_EQ(Read.Refusals.size(), 1u);
    EXPECT_EQ(Read.Refusals.at(1).Count, 1);
    EXPECT_TRUE(Read.FullSendDue);
    EXPECT_EQ(Read.FullSendReason, Written.FullSendReason);
    EXPECT_EQ(Read.LastFullSendAt, Written.LastFullSendAt);
    ASSERT_EQ(Read.Late.size(), 1u);
    EXPECT_EQ(Read.Late[0].File, "a.csv");
    EXPECT_EQ(Read.Late[0].Articles.size(), 2u);
}

// Every way a stored file can be spoiled: the reader refuses it with a reason, never with an
// empty table that would read as "nothing owed".
TEST(ScaleState, ASpoiledFileIsRefusedWithItsReason)
{
    const std::string Wanted = WantedText(Sample());
    std::string Edited = Wanted;
    Edited[Edited.find("250")] = '9'; // a price changed by hand: the checksum no longer holds
    std::string NoEnd = Wanted.substr(0, Wanted.rfind("end "));
    struct
    {
        const char* Name;
        std::string Text;
        const char* Reason;
    } const Cases[] = {
        {"empty", "", "the file is cut short"},
        {"cut in the middle", Wanted.substr(0, Wanted.size() / 2), "the file is cut short"},
        {"closing line missing", NoEnd, "the file is cut short"},
        {"edited", Edited, "the checksum does not match"},
        {"the other table", AckedText(Sample()), "not a file of this program's format"},
    };
    for (const auto& Case : Cases) {
        TScaleTables Tables = Sample();
        std::string Error;
        EXPECT_FALSE(ReadWantedText(Case.Text, Tables, Error)) << Case.Name;
        EXPECT_EQ(Error, Case.Reason) << Case.Name;
        EXPECT_EQ(Tables.Wanted.size(), 2u) << Case.Name << ": the tables were changed";
    }
}

// From the disk: a new scale, both files whole, and each file spoiled or missing. Damage is kept
// aside, journaled by the caller with the reason, and asks everything to be sent again.
TEST(ScaleState, LoadingTellsNewWholeAndDamaged)
{
    Kit::TTempDir Dir;
    const fs::path Folder = Dir.Path() / "scales";
    const std::string Id = "127.0.0.1:2001";
    TScaleTables Tables;
    std::string Error;
    EXPECT_EQ(LoadScaleTables(Folder, Id, Tables, Error), TLoadOutcome::loFresh);
    EXPECT_TRUE(Tables.FullSendDue);

    const TScaleTables Written = Sample();
    ASSERT_TRUE(SaveWanted(Folder, Id, Written, Error)) << Error;
    ASSERT_TRUE(SaveAcked(Folder, Id, Written, Error)) << Error;
    EXPECT_EQ(StoredScaleIds(Folder), std::vector<std::string>{Id});
    EXPECT_EQ(LoadScaleTables(Folder, Id, Tables, Error), TLoadOutcome::loLoaded);
    EXPECT_EQ(Tables.Acked, Written.Acked);

    struct
    {
        const char* Name;
        fs::path File;
        bool Remove;
    } const Cases[] = {
        {"acked cut", AckedFile(Folder, Id), false},
        {"acked missing", AckedFile(Folder, Id), true},
        {"wanted cut", WantedFile(Folder, Id), false},
    };
    for (const auto& Case : Cases) {
        ASSERT_TRUE(SaveWanted(Folder, Id, Written, Error)) << Error;
        ASSERT_TRUE(SaveAcked(Folder, Id, Written, Error)) << Error;
        fs::remove(Case.File.string() + ".bad");
        if (Case.Remove) {
            fs::remove(Case.File);
        } else {
            const std::string Whole = Kit::ReadFileBytes(Case.File);
            WriteStateFile(Case.File, Whole.substr(0, Whole.size() - 7), Error);
        }
        Error.clear();
        EXPECT_EQ(LoadScaleTables(Folder, Id, Tables, Error), TLoadOutcome::loDamaged) << Case.Name;
        EXPECT_NE(Error.find(Case.File.filename().string()), std::string::npos) << Case.Name;
        EXPECT_TRUE(Tables.Acked.empty()) << Case.Name << ": what the scale holds is unknown";
        EXPECT_TRUE(Tables.FullSendDue) << Case.Name;
        EXPECT_EQ(fs::exists(Case.File.string() + ".bad"), !Case.Remove) << Case.Name;
    }

    // Reading only never leaves a copy aside.
    const std::string Whole = Kit::ReadFileBytes(AckedFile(Folder, Id));
    fs::remove(AckedFile(Folder, Id).string() + ".bad");
    WriteStateFile(AckedFile(Folder, Id), Whole.substr(0, 10), Error);
    EXPECT_EQ(ReadScaleTables(Folder, Id, Tables, Error), TLoadOutcome::loDamaged);
    EXPECT_FALSE(fs::exists(AckedFile(Folder, Id).string() + ".bad"));
}

TEST(ScaleState, EveryFieldOfAnArticleChangesItsDigest)
{
    const TPluRecord Base = Article(1, 100, "Хлеб");
    std::vector<TPluRecord> Changed(9, Base);
    Changed[0].Plu = 2;
    Changed[1].PriceCents = 101;
    Changed[2].Name = "Хлеб ";
    Changed[3].Barcode = "1234568";
    Changed[4].ItemType = TItemType::itPiece;
    Changed[5].PricePer100g = true;
    Changed[6].SellByDays = 4;
    Changed[7].UsedByDays = 1;
    Changed[8].Ingredients = "мука";
    for (std::size_t I = 0; I < Changed.size(); ++I)
        EXPECT_NE(ArticleDigest(Changed[I]), ArticleDigest(Base)) << "field " << I;
    EXPECT_EQ(ArticleDigest(Article(1, 100, "Хлеб")), ArticleDigest(Base));
}

} // namespace
} // namespace Plumeria
