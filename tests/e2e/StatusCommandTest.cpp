// `plumeria status` on a temporary data folder: settings.ini, a delivery status and the scales'
// delivery tables made the way the program makes them, read back through the JSON report with a
// strict reader.

#include "core/Delivery/DeliveryStatus.h"
#include "core/Delivery/ScaleState.h"
#include "support/JsonReader.h"
#include "support/RunProcess.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace Plumeria {
namespace {

namespace fs = std::filesystem;
namespace Kit = Plumeria::Test;
using Kit::ParseJson;
using Kit::RunTool;
using Kit::TJsonValue;
using Kit::TProcessResult;

// "Весы 1", "цены.csv" and "нет ответа", as UTF-8 bytes.
const std::string Vesy1 = "\xD0\x92\xD0\xB5\xD1\x81\xD1\x8B 1";
const std::string Prices = "\xD1\x86\xD0\xB5\xD0\xBD\xD1\x8B.csv";
const std::string NoAnswer =
    "\xD0\xBD\xD0\xB5\xD1\x82 \xD0\xBE\xD1\x82\xD0\xB2\xD0\xB5\xD1\x82\xD0\xB0";

std::string Describe(const TProcessResult& R)
{
    return "exit=" + std::to_string(R.ExitCode) + "\nstdout: " + R.Out + "\nstderr: " + R.Err;
}

struct TScale
{
    std::string Host = {};
    int Port = 0;
    std::string Kind = "digi";
    std::string Name = {};
    bool Enabled = true;
    std::string Id = {}; ///< empty: none stored, the settings make one when read
};

/// What the report should say of one scale; nothing for a null.
struct TExpected
{
    std::string Name = {};
    std::string Host = {};
    int Port = 0;
    std::optional<std::string> LastFile = {};
    std::optional<std::string> LastTime = {};
    std::optional<std::string> LastResult = {};
    std::optional<std::string> GoodFile = {};
    std::optional<std::string> GoodTime = {};
    std::optional<std::string> LastError = {};
    int Missing = 0;
    int Pending = 0;
    std::vector<std::int64_t> Refused = {};
    std::optional<std::string> LastFullSend = {};
};

/// One article of `File`, as the program makes it from a file's line.
TArticleRef Article(std::int32_t Plu, const std::string& File, std::int64_t PriceCents = 100)
{
    TPluRecord Record;
    Record.Plu = Plu;
    Record.Name = "Article " + std::to_string(Plu);
    Record.PriceCents = PriceCents;
    Record.Barcode = std::to_string(2000000 + Plu);
    return MakeArticle(Record, 1, File);
}

/// The names of the files in `Folder` with their bytes, to see that nothing changed.
std::vector<std::pair<std::string, std::string>> FolderBytes(const fs::path& Folder)
{
    std::vector<std::pair<std::string, std::string>> Files;
    if (fs::exists(Folder))
        for (const fs::directory_entry& Entry : fs::directory_iterator(Folder))
            Files.emplace_back(Entry.path().filename().string(), Kit::ReadFileBytes(Entry.path()));
    std::sort(Files.begin(), Files.end());
    return Files;
}

void ExpectText(const TJsonValue& Value, const std::optional<std::string>& Want)
{
    if (!Want) {
        EXPECT_EQ(Value.Kind, TJsonValue::TKind::jkNull);
        return;
    }
    ASSERT_TRUE(Value.IsString());
    EXPECT_EQ(Value.String, *Want);
}

class StatusCommand : public ::testing::Test
{
protected:
    void WriteSettings(const std::vector<TScale>& Scales)
    {
        std::string Ini =
            "[General]\r\nLogLevel=max\r\nScaleCount=" + std::to_string(Scales.size()) + "\r\n";
        for (std::size_t I = 0; I < Scales.size(); ++I) {
            const TScale& S = Scales[I];
            Ini += "[Scale" + std::to_string(I) + "]\r\nEnabled=" + (S.Enabled ? "1" : "0") +
                   "\r\nHost=" + S.Host + "\r\nPort=" + std::to_string(S.Port) +
                   "\r\nKind=" + S.Kind + "\r\nName=" + S.Name + "\r\n";
            if (!S.Id.empty())
                Ini += "Id=" + S.Id + "\r\n";
        }
        fs::create_directories(Data.DataDir());
        std::ofstream(SettingsFile(), std::ios::binary) << Ini;
    }

    fs::path SettingsFile() const { return Data.DataDir() / "settings.ini"; }
    fs::path StatusFile() const { return Data.DataDir() / "delivery.ini"; }
    fs::path TablesFolder() const { return Data.DataDir() / "scales"; }

    /// Keeps `Tables` for the scale entry `Id` as the program writes them.
    void KeepTables(const std::string& Id, const TScaleTables& Tables)
    {
        std::string Error;
        ASSERT_TRUE(SaveWanted(TablesFolder(), Id, Tables, Error)) << Error;
        ASSERT_TRUE(SaveAcked(TablesFolder(), Id, Tables, Error)) << Error;
    }

    /// Runs `status --json`, checks it ended well and hands back its one object.
    TJsonValue StatusJson()
    {
        const TProcessResult R = RunTool({"status", "--json"});
        EXPECT_EQ(R.ExitCode, 0) << Describe(R);
        EXPECT_EQ(R.Err, "");
        try {
            return ParseJson(R.Out);
        } catch (const std::exception& Error) {
            ADD_FAILURE() << Error.what() << "\n" << R.Out;
            return {};
        }
    }

    void ExpectScales(const TJsonValue& Report, const std::vector<TExpected>& Want)
    {
        ASSERT_TRUE(Report.IsObject());
        EXPECT_EQ(Report.Keys(), std::vector<std::string>{"scales"});
        const TJsonValue& Scales = Report["scales"];
        ASSERT_TRUE(Scales.IsArray());
        ASSERT_EQ(Scales.Array.size(), Want.size());
        for (std::size_t I = 0; I < Want.size(); ++I) {
            SCOPED_TRACE(Want[I].Name);
            const TJsonValue& Scale = Scales.Array[I];
            EXPECT_EQ(Scale.Keys(),
                      (std::vector<std::string>{"name", "host", "port", "last_file", "last_time",
                                                "last_result", "last_good_file", "last_good_time",
                                                "last_error", "missing", "pending_articles",
                                                "refused_plus", "last_full_send"}));
            ExpectText(Scale["name"], Want[I].Name);
            ExpectText(Scale["host"], Want[I].Host);
            EXPECT_EQ(Scale["port"].Int(), Want[I].Port);
            ExpectText(Scale["last_file"], Want[I].LastFile);
            ExpectText(Scale["last_time"], Want[I].LastTime);
            ExpectText(Scale["last_result"], Want[I].LastResult);
            ExpectText(Scale["last_good_file"], Want[I].GoodFile);
            ExpectText(Scale["last_good_time"], Want[I].GoodTime);
            ExpectText(Scale["last_error"], Want[I].LastError);
            EXPECT_EQ(Scale["missing"].Int(), Want[I].Missing);
            EXPECT_EQ(Scale["pending_articles"].Int(), Want[I].Pending);
            const TJsonValue& Refused = Scale["refused_plus"];
            ASSERT_TRUE(Refused.IsArray());
            std::vector<std::int64_t> Plus;
            for (const TJsonValue& Plu : Refused.Array)
                Plus.push_back(Plu.Int());
            EXPECT_EQ(Plus, Want[I].Refused);
            ExpectText(Scale["last_full_send"], Want[I].LastFullSend);
        }
    }

    Kit::TTempDataFolder Data;
};

TEST_F(StatusCommand, WithoutAStatusFileEveryScaleHasNothingYet)
{
    WriteSettings(
        {{.Host = "127.0.0.41", .Port = 2101, .Name = Vesy1}, {.Host = "127.0.0.42", .Port = 0}});
    const std::string Settings = Kit::ReadFileBytes(SettingsFile());
    ExpectScales(StatusJson(),
                 {{.Name = Vesy1 + "  127.0.0.41", .Host = "127.0.0.41", .Port = 2101},
                  {.Name = "127.0.0.42", .Host = "127.0.0.42", .Port = 2042}});
    // A query writes nothing: no status file, no tables, the settings as they were.
    EXPECT_FALSE(fs::exists(StatusFile()));
    EXPECT_FALSE(fs::exists(TablesFolder()));
    EXPECT_EQ(Kit::ReadFileBytes(SettingsFile()), Settings);
}

TEST_F(StatusCommand, WithoutScalesTheListIsEmpty)
{
    WriteSettings({});
    const TJsonValue Report = StatusJson();
    ExpectScales(Report, {});

    const TProcessResult R = RunTool({"status"});
    EXPECT_EQ(R.ExitCode, 0) << Describe(R);
    EXPECT_EQ(R.Out, "no scales in the settings\n");
}

TEST_F(StatusCommand, ReportsTheStatusAndWhatEveryScaleIsOwed)
{
    WriteSettings({
        {.Host = "127.0.0.41", .Port = 2101, .Name = Vesy1, .Id = "shop-a"},
        // Port 0: the DIGI default, 2000 + the last octet, is the port in use.
        {.Host = "127.0.0.45", .Port = 0, .Name = "B"},
        {.Host = "127.0.0.46", .Port = 2046, .Kind = "cas", .Name = "C", .Enabled = false},
        {.Host = "127.0.0.47", .Port = 2047, .Name = "D"},
        // Another entry of B's scale: one delivery, so B's tables are its own.
        {.Host = " 127.0.0.45 ", .Port = 2045, .Name = "E"},
    });
    fs::create_directories(Data.DataDir());
    TDeliveryStatus Status(StatusFile());
    // The name recorded is the one at the time; the settings' one is shown.
    Status.Record("127.0.0.41", 2101, "old name", Prices, "2026-12-10 14:03:11", 1200,
                  TDeliveryResult::drSent, "");
    // B got old.csv, then failed on prices.csv: when it last got its prices stays in sight.
    Status.Record("127.0.0.45", 2045, "B", "old.csv", "2026-12-10 13:00:00", 3,
                  TDeliveryResult::drSent, "");
    Status.Record("127.0.0.45", 2045, "B", "prices.csv", "2026-12-10 14:05:00", 5000,
                  TDeliveryResult::drFailed, NoAnswer);
    Status.Record("127.0.0.46", 2046, "C", "cas.txt", "2026-12-09 08:00:00", 7,
                  TDeliveryResult::drNotSent, "");
    // A scale no longer in the settings is not listed.
    Status.Record("127.0.0.99", 2099, "gone", "x.csv", "2026-12-01 00:00:00", 1,
                  TDeliveryResult::drSent, "");
    std::string Error;
    ASSERT_TRUE(Status.Save(Error)) << Error;

    // A: everything it should hold acknowledged, under the id its settings keep.
    TScaleTables A;
    A.Want({Article(1, Prices), Article(2, Prices)});
    for (const auto& [Plu, Wanted] : A.Wanted)
        A.NoteAcknowledged(*Wanted);
    A.LastFullSendAt = 1797000000;
    KeepTables("shop-a", A);
    // B: PLU 1 of old.csv on the scale, PLU 2 of it owed; of цены.csv PLU 3 and 5 owed and PLU 4
    // refused three times in a row. PLU 6 was acknowledged in a version no longer wanted.
    TScaleTables B;
    B.Want({Article(1, "old.csv"), Article(2, "old.csv"), Article(6, "old.csv")});
    B.NoteAcknowledged(*B.Wanted.at(1));
    B.NoteAcknowledged(*B.Wanted.at(6));
    B.Want({Article(3, Prices), Article(4, Prices), Article(5, Prices), Article(6, Prices, 990)});
    for (int Try = 0; Try < RefusalsBeforeSetAside; ++Try)
        B.NoteRefused(*B.Wanted.at(4));
    KeepTables("127.0.0.45:0", B);
    // What B's address would keep were it the first entry is no delivery of anything.
    TScaleTables Stray;
    Stray.Want({Article(9, "stray.csv")});
    KeepTables("127.0.0.45:2045", Stray);
    // D: only a refused article left, so its file is still missing though nothing is pending.
    TScaleTables D;
    D.Want({Article(7, "d.csv"), Article(8, "d.csv")});
    D.NoteAcknowledged(*D.Wanted.at(8));
    for (int Try = 0; Try < RefusalsBeforeSetAside; ++Try)
        D.NoteRefused(*D.Wanted.at(7));
    KeepTables("127.0.0.47:2047", D);
    const std::string StatusBytes = Kit::ReadFileBytes(StatusFile());
    const auto TablesBytes = FolderBytes(TablesFolder());

    Kit::TScopedEnv Utc("TZ", "UTC0");
    const TExpected OwesB{.Name = "B  127.0.0.45",
                          .Host = "127.0.0.45",
                          .Port = 2045,
                          .LastFile = "prices.csv",
                          .LastTime = "2026-12-10 14:05:00",
                          .LastResult = "failed",
                          .GoodFile = "old.csv",
                          .GoodTime = "2026-12-10 13:00:00",
                          .LastError = NoAnswer,
                          .Missing = 2,
                          .Pending = 4,
                          .Refused = {4}};
    TExpected OwesE = OwesB;
    OwesE.Name = "E  127.0.0.45";
    ExpectScales(StatusJson(), {
                                   {.Name = Vesy1 + "  127.0.0.41",
                                    .Host = "127.0.0.41",
                                    .Port = 2101,
                                    .LastFile = Prices,
                                    .LastTime = "2026-12-10 14:03:11",
                                    .LastResult = "sent",
                                    .GoodFile = Prices,
                                    .GoodTime = "2026-12-10 14:03:11",
                                    .LastFullSend = "2026-12-11 14:40:00"},
                                   OwesB,
                                   {.Name = "C  127.0.0.46",
                                    .Host = "127.0.0.46",
                                    .Port = 2046,
                                    .LastFile = "cas.txt",
                                    .LastTime = "2026-12-09 08:00:00",
                                    .LastResult = "not sent"},
                                   {.Name = "D  127.0.0.47",
                                    .Host = "127.0.0.47",
                                    .Port = 2047,
                                    .Missing = 1,
                                    .Refused = {7}},
                                   OwesE,
                               });

    const TProcessResult Text = RunTool({"status"});
    EXPECT_EQ(Text.ExitCode, 0) << Describe(Text);
    EXPECT_EQ(Text.Out,
              Vesy1 + "  127.0.0.41:2101  sent " + Prices +
                  " 2026-12-10 14:03:11 (1200 PLU)  missing 0  pending 0\n"
                  "B  127.0.0.45:2045  failed prices.csv 2026-12-10 14:05:00 (5000 PLU): " +
                  NoAnswer +
                  "  missing 2  pending 4  refused PLU 4\n"
                  "C  127.0.0.46:2046  not sent cas.txt 2026-12-09 08:00:00 (7 PLU)  "
                  "missing 0  pending 0  (disabled)\n"
                  "D  127.0.0.47:2047  nothing sent yet  missing 1  pending 0  refused PLU 7\n"
                  "E  127.0.0.45:2045  failed prices.csv 2026-12-10 14:05:00 (5000 PLU): " +
                  NoAnswer + "  missing 2  pending 4  refused PLU 4\n");
    // Read only.
    EXPECT_EQ(Kit::ReadFileBytes(StatusFile()), StatusBytes);
    EXPECT_EQ(FolderBytes(TablesFolder()), TablesBytes);
}

// The last full send is the machine's local time, whatever zone it is in.
TEST_F(StatusCommand, TheLastFullSendIsLocalTime)
{
    WriteSettings({{.Host = "127.0.0.41", .Port = 2101}});
    TScaleTables Tables;
    Tables.Want({Article(1, Prices)});
    Tables.NoteAcknowledged(*Tables.Wanted.at(1));
    Tables.LastFullSendAt = 1797000000; // 2026-12-11 14:40:00 UTC
    KeepTables("127.0.0.41:2101", Tables);
    const struct
    {
        const char* Zone;
        const char* Shown;
    } Cases[] = {
        {"UTC0", "2026-12-11 14:40:00"},
        {"MSK-3", "2026-12-11 17:40:00"},
        {"EST5", "2026-12-11 09:40:00"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Zone);
        Kit::TScopedEnv Zone("TZ", std::string(Case.Zone));
        ExpectScales(StatusJson(), {{.Name = "127.0.0.41",
                                     .Host = "127.0.0.41",
                                     .Port = 2101,
                                     .LastFullSend = std::string(Case.Shown)}});
    }
}

// A monitoring script takes exit 0 for "all well": whatever makes that untrue exits 1 with the
// reason on stderr, and the query still only reads (no file written, renamed or journaled to).
TEST_F(StatusCommand, WhatIsNotAllWellExitsOneAndChangesNothing)
{
    const std::string Damaged = "[127.0.0.41:2101]\r\nHost=127.0.0.41\r\nPort=2101\r\n"
                                "Result=delivered\r\n[127.0.0.42:2102]\r\nHost=127.0.0.42\r\n"
                                "Port=2102\r\nResult=sent\r\nLastFile=a.csv\r\n";
    Kit::TTempDir Elsewhere;
    const fs::path Blocker = Elsewhere.WriteFile("not-a-folder", "x");
    // The first scale's tables: one article wanted, none acknowledged.
    TScaleTables Owed;
    Owed.Want({Article(1, "prices.csv")});
    const std::string Wanted = WantedText(Owed);
    const std::string Acked = AckedText(Owed);
    const std::string Cut = Wanted.substr(0, Wanted.size() - 7);
    enum class TTables
    {
        tNone,    ///< no tables
        tCut,     ///< the wanted table cut short
        tNoAcked, ///< the wanted table without its acknowledged one
    };
    const struct
    {
        const char* Title;
        bool Settings;
        const char* Status; ///< delivery.ini's bytes; null: none
        TTables Tables;
        bool DataFolderBlocked; ///< the machine-wide data folder cannot be made
        const char* Reason;
        const char* Out; ///< a piece of stdout; null: nothing
    } Cases[] = {
        {"no settings", false, nullptr, TTables::tNone, false, "no settings: ", nullptr},
        {"damaged status", true, Damaged.c_str(), TTables::tNone, false,
         "delivery status damaged: ", "\"last_file\": \"a.csv\""},
        {"data folder unusable", true, nullptr, TTables::tNone, true,
         "the data folder cannot be used (", nullptr},
        // What could be read is printed all the same: the other scale, and what a damaged one
        // would be sent.
        {"wanted table cut short", true, nullptr, TTables::tCut, false,
         "delivery table damaged: 127.0.0.41: ", "\"host\": \"127.0.0.42\""},
        {"acknowledged table missing", true, nullptr, TTables::tNoAcked, false,
         "delivery table damaged: 127.0.0.41: ", "\"pending_articles\": 1"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Title);
        fs::remove_all(Data.DataDir());
        if (Case.Settings)
            WriteSettings(
                {{.Host = "127.0.0.41", .Port = 2101}, {.Host = "127.0.0.42", .Port = 2102}});
        if (Case.Status)
            std::ofstream(StatusFile(), std::ios::binary) << Case.Status;
        fs::create_directories(Data.DataDir());
        const fs::path WantedPath = WantedFile(TablesFolder(), "127.0.0.41:2101");
        const fs::path AckedPath = AckedFile(TablesFolder(), "127.0.0.41:2101");
        if (Case.Tables != TTables::tNone) {
            fs::create_directories(TablesFolder());
            std::ofstream(WantedPath, std::ios::binary)
                << (Case.Tables == TTables::tCut ? Cut : Wanted);
            if (Case.Tables == TTables::tCut)
                std::ofstream(AckedPath, std::ios::binary) << Acked;
        }
        const auto TablesBytes = FolderBytes(TablesFolder());
        std::optional<Kit::TScopedEnv> Blocked;
        if (Case.DataFolderBlocked)
            Blocked.emplace("ProgramData", (Blocker / "sub").string());

        const TProcessResult R = RunTool({"status", "--json"});
        EXPECT_EQ(R.ExitCode, 1) << Describe(R);
        EXPECT_NE(R.Err.find(Case.Reason), std::string::npos) << R.Err;
        if (Case.Out) {
            EXPECT_NE(R.Out.find(Case.Out), std::string::npos) << R.Out;
        } else {
            EXPECT_EQ(R.Out, "");
        }
        if (Case.DataFolderBlocked) {
            EXPECT_NE(R.Err.find((Blocker / "sub").string()), std::string::npos) << R.Err;
        }
        if (Case.Tables != TTables::tNone) {
            // The damaged file is named, so it can be looked at.
            const fs::path Named = Case.Tables == TTables::tCut ? WantedPath : AckedPath;
            EXPECT_NE(R.Err.find(Named.string()), std::string::npos) << R.Err;
        }
        // Nothing written: the files as they were, no copy aside, no journal.
        if (Case.Status) {
            EXPECT_EQ(Kit::ReadFileBytes(StatusFile()), Case.Status);
        }
        EXPECT_FALSE(fs::exists(Data.DataDir() / "delivery.ini.bad"));
        EXPECT_EQ(FolderBytes(TablesFolder()), TablesBytes); // nothing kept aside either
        EXPECT_FALSE(fs::exists(Data.DataDir() / "logs"));
        EXPECT_EQ(fs::exists(SettingsFile()), Case.Settings);
    }
}

TEST_F(StatusCommand, UnknownArgumentsAreAUsageError)
{
    for (const std::vector<std::string>& Args :
         {std::vector<std::string>{"status", "extra"}, {"status", "--jsn"}}) {
        const TProcessResult R = RunTool(Args);
        EXPECT_EQ(R.ExitCode, 2) << Describe(R);
        EXPECT_NE(R.Err.find("usage: plumeria status [--json]"), std::string::npos) << R.Err;
    }
}

} // namespace
} // namespace Plumeria
