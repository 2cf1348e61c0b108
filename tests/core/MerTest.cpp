#include "core/Mer/Mer.h"
#include "core/Journal/Journal.h"
#include "core/Mer/Md5.h"
#include "core/Mer/MerFrame.h"

#include "support/ScaleNet.h"
#include "support/TempDir.h"
#include "tool/ScaleSim.h"

#include <gtest/gtest.h>

#include <memory>

namespace Plumeria {
namespace {

namespace Kit = Plumeria::Test;
using Tool::TMerSimBehaviour;
using Tool::TScaleSim;
using Tool::TScaleSimOptions;
using Tool::TSimFraming;

const std::string SourceFile = "/srv/plu/prices 1.csv";

std::string HexOf(std::span<const std::uint8_t> Bytes)
{
    static constexpr char Digits[] = "0123456789abcdef";
    std::string Text;
    for (const std::uint8_t B : Bytes) {
        Text.push_back(Digits[B >> 4]);
        Text.push_back(Digits[B & 0x0F]);
    }
    return Text;
}

std::vector<std::uint8_t> BytesOf(std::string_view Text)
{
    return {Text.begin(), Text.end()};
}

TPluRecord Article(std::int32_t Plu, std::string Name, std::int64_t Price)
{
    TPluRecord Item;
    Item.Plu = Plu;
    Item.Name = std::move(Name);
    Item.PriceCents = Price;
    return Item;
}

TEST(Md5, MatchesTheReferenceDigests)
{
    const std::pair<std::string, std::string> Rows[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [Text, Digest] : Rows)
        EXPECT_EQ(HexOf(Md5(BytesOf(Text))), Digest) << Text;
}

// Worked examples from the guide's tables: what each article becomes in the articles file, or
// the reason it is refused.
TEST(MerArticle, EncodesOrRefusesAsTheGuideAllows)
{
    struct Row
    {
        const char* Title;
        TPluRecord Item;
        std::string Json; ///< empty: refused with `Refusal`
        std::string Refusal;
    };
    const auto With = [](TPluRecord Item, auto Change) {
        Change(Item);
        return Item;
    };
    const TPluRecord Base = Article(17, "Сыр \"Гауда\"", 45990);
    const std::vector<Row> Rows = {
        {"weighed article, quotes escaped, no barcode", Base,
         "{\"code\":17,\"name\":\"Сыр \\\"Гауда\\\"\",\"price\":45990,\"shelfLife\":0,"
         "\"type\":\"weight\"}",
         ""},
        {"piece article with barcode and shelf life",
         With(Base,
              [](TPluRecord& I) {
                  I.ItemType = TItemType::itPiece;
                  I.Barcode = "4600000000017";
                  I.SellByDays = 9999;
                  I.Name = "Хлеб\\белый";
              }),
         "{\"code\":17,\"name\":\"Хлеб\\\\белый\",\"price\":45990,\"shelfLife\":9999,"
         "\"type\":\"piece\",\"barcode\":\"4600000000017\"}",
         ""},
        {"highest code and price", Article(999999, std::string(56, 'x'), 999999),
         "{\"code\":999999,\"name\":\"" + std::string(56, 'x') +
             "\",\"price\":999999,\"shelfLife\":0,\"type\":\"weight\"}",
         ""},
        {"control character escaped", Article(1, "a\tb", 0),
         "{\"code\":1,\"name\":\"a\\u0009b\",\"price\":0,\"shelfLife\":0,\"type\":\"weight\"}", ""},
        {"code 0", Article(0, "a", 1), "", "PLU is out of range"},
        {"code above 999999", Article(1000000, "a", 1), "", "PLU is out of range"},
        {"price above 6 digits", Article(1, "a", 1000000), "", "price does not fit 6 digits"},
        {"negative price", Article(1, "a", -1), "", "price does not fit 6 digits"},
        {"price per 100 g", With(Base, [](TPluRecord& I) { I.PricePer100g = true; }), "",
         "price per 100 g is not supported yet"},
        {"negative shelf life", With(Base, [](TPluRecord& I) { I.SellByDays = -1; }), "",
         "shelf life days are invalid"},
        {"shelf life above 4 digits", With(Base, [](TPluRecord& I) { I.SellByDays = 10000; }), "",
         "shelf life does not fit 4 day digits"},
        {"barcode with a letter", With(Base, [](TPluRecord& I) { I.Barcode = "46A"; }), "",
         "barcode must be digits only"},
        {"57 characters", Article(1, std::string(57, 'x'), 1), "",
         "name is longer than 56 characters"},
        {"57 Cyrillic characters",
         Article(
             1,
             [] {
                 std::string Name;
                 for (int I = 0; I < 57; ++I)
                     Name += "ж";
                 return Name;
             }(),
             1),
         "", "name is longer than 56 characters"},
        {"blank name", Article(1, "  ", 1), "", "name is empty"},
        {"broken UTF-8", Article(1, "\xD0", 1), "", "name is not valid UTF-8"},
    };
    for (const Row& R : Rows) {
        std::string Json;
        std::string Message;
        const bool Ok = EncodeMerArticle(R.Item, Json, Message);
        EXPECT_EQ(Ok, R.Refusal.empty()) << R.Title;
        EXPECT_EQ(Json, R.Json) << R.Title;
        EXPECT_EQ(Message, R.Refusal) << R.Title;
    }
}

TEST(MerArticle, FileListsTheArticlesInOrderOrNamesTheFirstRefused)
{
    std::string File;
    std::string Message;
    ASSERT_TRUE(EncodeMerArticlesFile({Article(2, "b", 20), Article(1, "a", 10)}, File, Message));
    EXPECT_EQ(File, "{\"products\":[{\"code\":2,\"name\":\"b\",\"price\":20,\"shelfLife\":0,"
                    "\"type\":\"weight\"},{\"code\":1,\"name\":\"a\",\"price\":10,"
                    "\"shelfLife\":0,\"type\":\"weight\"}]}");
    EXPECT_FALSE(EncodeMerArticlesFile({Article(2, "b", 20), Article(7, "", 10)}, File, Message));
    EXPECT_EQ(Message, "PLU 7: name is empty");
    EXPECT_TRUE(File.empty());
}

TEST(MerCommands, BytesFollowTheGuidesLayout)
{
    // 4-byte little-endian length of the rest, STX, length byte, command code.
    EXPECT_EQ(HexOf(MerScaleInfoCommand()), "0400000002"
                                            "02"
                                            "ff17");
    const auto Commands = MerFileCommands(0x01020304, "p", BytesOf("{}"));
    ASSERT_EQ(Commands.size(), 3u);
    EXPECT_EQ(HexOf(Commands[0]), "0b00000002"
                                  "09"
                                  "a9"
                                  "04030201"
                                  "01"
                                  "0100"
                                  "70");
    EXPECT_EQ(HexOf(Commands[1]), "2100000002"
                                  "1f"
                                  "a9"
                                  "04030201"
                                  "02" +
                                      HexOf(Md5(BytesOf("{}"))) +
                                      "04"
                                      "0200000000000000");
    EXPECT_EQ(HexOf(Commands[2]), "0c00000002"
                                  "0a"
                                  "a9"
                                  "04030201"
                                  "03"
                                  "0200"
                                  "7b7d");
    // A command of more than 255 bytes after the length byte says 0xFF there.
    const std::vector<std::uint8_t> Big(MerChunkBytes + 1, 'x');
    const auto Pieces = MerFileCommands(0, "p", Big);
    ASSERT_EQ(Pieces.size(), 4u);
    EXPECT_EQ(Pieces[2].size(), 4u + 2 + 1 + 4 + 1 + 2 + MerChunkBytes);
    EXPECT_EQ(Pieces[2][5], 0xFF);
    EXPECT_EQ(HexOf(std::span(Pieces[2]).first(4)), "0a040000");
    EXPECT_EQ(Pieces[3].size(), 4u + 2 + 1 + 4 + 1 + 2 + 1);
}

TEST(MerPassword, WholeNumbersUpTo32BitsBlankForTheDefault)
{
    const std::tuple<std::string, bool, std::uint32_t> Rows[] = {{"", true, 0},
                                                                 {" 1234 ", true, 1234},
                                                                 {"4294967295", true, 4294967295u},
                                                                 {"4294967296", false, 0},
                                                                 {"-1", false, 0},
                                                                 {"12a", false, 0},
                                                                 {"0x10", false, 0},
                                                                 {"00042", true, 42}};
    for (const auto& [Text, Ok, Value] : Rows) {
        std::uint32_t Password = 7;
        EXPECT_EQ(ParseMerPassword(Text, Password), Ok) << Text;
        EXPECT_EQ(Password, Ok ? Value : 7u) << Text;
    }
}

class MerDriver : public ::testing::Test
{
protected:
    void StartSim(TMerSimBehaviour Behaviour = {})
    {
        TScaleSimOptions Options;
        Options.Framing = TSimFraming::sfMer;
        Options.Answer = Tool::MerSimAnswer(Behaviour, Files);
        std::string Error;
        ASSERT_TRUE(Sim.Start(std::move(Options), Error)) << Error;
    }

    TUploadResult Upload(TMerDriver& Driver, const std::vector<TPluRecord>& Items,
                         int TimeoutMs = Kit::SimAnswerWaitMs)
    {
        return Driver.Upload("127.0.0.1", Sim.Port(), TimeoutMs, "", "M-ER 725", SourceFile, Items);
    }

    /// Articles whose file takes three data commands.
    static std::vector<TPluRecord> ManyArticles()
    {
        std::vector<TPluRecord> Items;
        for (int I = 1; I <= 40; ++I)
            Items.push_back(Article(I, "Товар номер " + std::to_string(I), 100 * I));
        return Items;
    }

    Kit::TTempDataFolder Data;
    std::shared_ptr<std::vector<std::string>> Files = std::make_shared<std::vector<std::string>>();
    TScaleSim Sim;
};

TEST_F(MerDriver, TheScaleGetsTheArticlesFileWholeAndEveryArticleCounts)
{
    StartSim({.Password = 2468});
    TMerDriver Driver("2468");
    const auto Items = ManyArticles();
    std::string File;
    std::string Message;
    ASSERT_TRUE(EncodeMerArticlesFile(Items, File, Message));
    ASSERT_GT(File.size(), 2 * MerChunkBytes);
    std::size_t Counted = 0;
    TUploadControl Control;
    Control.Progress = [&](std::size_t N) { Counted = N; };
    const TUploadResult Result = Driver.UploadControlled(
        "127.0.0.1", Sim.Port(), Kit::SimAnswerWaitMs, "", "", SourceFile, Items, Control);
    EXPECT_EQ(Result.Status, TUploadStatus::usSent) << Result.Message;
    EXPECT_EQ(Result.Message, "sent 40 PLU");
    EXPECT_EQ(Counted, Items.size());
    ASSERT_TRUE(Sim.WaitConnectionsClosed(1, 5000));
    ASSERT_EQ(Files->size(), 1u);
    EXPECT_EQ(Files->front(), File);
    // The name, the digest and size, then the file in pieces of at most MerChunkBytes.
    EXPECT_EQ(Sim.FrameCount(),
              static_cast<int>(2 + (File.size() + MerChunkBytes - 1) / MerChunkBytes));
}

TEST_F(MerDriver, EveryFailingAnswerFailsTheWholeFileWithItsReason)
{
    struct Row
    {
        const char* Title;
        TMerSimBehaviour Behaviour;
        std::string Password;
        std::string Message;
    };
    const std::vector<Row> Rows = {
        {"wrong password",
         {.Password = 1},
         "2",
         "scale refused the articles file file name with result code 0x01"},
        {"result code on the name",
         {.ResultAfter = 0, .WrongResult = 0x07},
         "",
         "scale refused the articles file file name with result code 0x07"},
        {"result code on the digest",
         {.ResultAfter = 1, .WrongResult = 0x10},
         "",
         "scale refused the articles file file digest with result code 0x10"},
        {"result code on the data",
         {.ResultAfter = 2, .WrongResult = 0xFF},
         "",
         "scale refused the articles file file data with result code 0xFF"},
        {"result code on the last data",
         {.ResultAfter = 4, .WrongResult = 0x03},
         "",
         "scale refused the articles file file data with result code 0x03"},
        {"closed on the digest",
         {.CloseAfter = 1},
         "",
         "articles file file digest was not answered"},
        {"silent on the data", {.SilentAfter = 3}, "", "articles file file data was not answered"},
    };
    for (const Row& R : Rows) {
        Files->clear();
        StartSim(R.Behaviour);
        TMerDriver Driver(R.Password);
        std::size_t Counted = 0;
        TUploadControl Control;
        Control.Progress = [&](std::size_t N) { Counted = N; };
        const TUploadResult Result = Driver.UploadControlled("127.0.0.1", Sim.Port(), 300, "", "",
                                                             SourceFile, ManyArticles(), Control);
        EXPECT_EQ(Result.Status, TUploadStatus::usFailed) << R.Title;
        EXPECT_EQ(Result.Message, R.Message) << R.Title;
        EXPECT_EQ(Counted, 0u) << R.Title;
        EXPECT_TRUE(Files->empty()) << R.Title;
        EXPECT_GE(Kit::CountJournal("ERROR", R.Message), 1) << R.Title;
        Sim.Stop();
    }
}

TEST_F(MerDriver, WhatTheScaleCannotHoldIsRefusedBeforeConnecting)
{
    StartSim();
    struct Row
    {
        std::vector<TPluRecord> Items;
        std::string Password;
        std::string Message;
    };
    const std::vector<Row> Rows = {
        {{Article(1, "a", 1), Article(2, std::string(57, 'x'), 1)},
         "",
         "PLU 2: name is longer than 56 characters"},
        {{Article(1, "a", 1000000)}, "", "PLU 1: price does not fit 6 digits"},
        {{Article(1, "a", 1)}, "secret", "M-ER password must be a number from 0 to 4294967295"},
        {{}, "", "no PLU to send"},
    };
    for (const Row& R : Rows) {
        TMerDriver Driver(R.Password);
        const TUploadResult Result = Upload(Driver, R.Items);
        EXPECT_EQ(Result.Status, TUploadStatus::usFailed) << R.Message;
        EXPECT_EQ(Result.Message, R.Message);
        EXPECT_GE(Kit::CountJournal("ERROR", R.Message), 1) << R.Message;
    }
    EXPECT_EQ(Sim.Connections(), 0);
}

TEST_F(MerDriver, AScaleThatDoesNotListenFailsTheConnect)
{
    StartSim();
    const int Port = Sim.Port();
    Sim.Stop();
    TMerDriver Driver;
    const TUploadResult Result =
        Driver.Upload("127.0.0.1", Port, 300, "", "", SourceFile, {Article(1, "a", 1)});
    EXPECT_EQ(Result.Status, TUploadStatus::usFailed);
    EXPECT_EQ(Result.Message, "scale did not accept the connection");
}

TEST_F(MerDriver, AConnectThatIsNeverAnsweredTimesOut)
{
    const Kit::TUnansweredEndpoint Endpoint;
    ASSERT_TRUE(Endpoint.Ready());
    TMerDriver Driver;
    const TUploadResult Result =
        Driver.Upload("127.0.0.1", Endpoint.Port(), 200, "", "", SourceFile, {Article(1, "a", 1)});
    EXPECT_EQ(Result.Status, TUploadStatus::usFailed);
    EXPECT_EQ(Result.Message, "scale did not accept the connection");
}

TEST_F(MerDriver, IdentifyAsksForTheScaleInformation)
{
    TMerDriver Driver;
    std::string Model = "x";
    StartSim();
    EXPECT_TRUE(Driver.Identify("127.0.0.1", Sim.Port(), Kit::SimAnswerWaitMs, Model));
    EXPECT_TRUE(Model.empty());
    Sim.Stop();
    StartSim({.ResultAfter = 0, .WrongResult = 0x05});
    EXPECT_FALSE(Driver.Identify("127.0.0.1", Sim.Port(), Kit::SimAnswerWaitMs, Model));
    Sim.Stop();
    StartSim({.SilentAfter = 0});
    EXPECT_FALSE(Driver.Identify("127.0.0.1", Sim.Port(), 200, Model));
}

/// A feed over a list that records each outcome.
class TListFeed final : public IArticleFeed
{
public:
    explicit TListFeed(std::vector<TPluRecord> Items) : FItems(std::move(Items)) {}
    const TPluRecord* Next() override { return FNext < FItems.size() ? &FItems[FNext++] : nullptr; }
    void Outcome(TArticleOutcome Outcome) override { Outcomes.push_back(Outcome); }
    std::vector<TArticleOutcome> Outcomes;

private:
    std::vector<TPluRecord> FItems;
    std::size_t FNext = 0;
};

TEST_F(MerDriver, AFeedGetsRefusalsInPlaceAndTheRestAllOrNothing)
{
    using enum TArticleOutcome;
    const std::vector<TPluRecord> Items = {Article(1, "a", 1), Article(2, "", 1),
                                           Article(3, "c", 1)};
    StartSim();
    TMerDriver Driver;
    TListFeed Taken(Items);
    TUploadResult Result = Driver.SendArticles("127.0.0.1", Sim.Port(), Kit::SimAnswerWaitMs, "",
                                               "", SourceFile, Taken, {});
    EXPECT_EQ(Result.Status, TUploadStatus::usSent) << Result.Message;
    EXPECT_EQ(Result.Message, "sent 2 PLU; refused PLU 2");
    EXPECT_EQ(Taken.Outcomes,
              (std::vector<TArticleOutcome>{aoAcknowledged, aoRefused, aoAcknowledged}));
    Sim.Stop();

    StartSim({.ResultAfter = 2});
    TListFeed Lost({Article(2, "", 1), Article(1, "a", 1), Article(3, "c", 1)});
    Result = Driver.SendArticles("127.0.0.1", Sim.Port(), Kit::SimAnswerWaitMs, "", "", SourceFile,
                                 Lost, {});
    EXPECT_EQ(Result.Status, TUploadStatus::usFailed);
    // Only the refusal ahead of the first article that went is told; the rest were not taken.
    EXPECT_EQ(Lost.Outcomes, (std::vector<TArticleOutcome>{aoRefused}));
}

} // namespace
} // namespace Plumeria
