// `plumeria status [--json]`: what each scale of the data folder's settings last got, and what it
// is still owed, from the delivery status and the scales' delivery tables. Reads only: no file is
// written, renamed or journaled to. Whatever would make a monitoring script's "all well" untrue
// exits 1 with the reason on stderr: no settings, a data folder that fell back to the program's
// folder, a damaged status file or delivery table (what could be read is still printed).

#include "core/Delivery/DeliveryEngine.h"
#include "core/Delivery/DeliveryStatus.h"
#include "core/Delivery/ScaleState.h"
#include "core/Journal/Journal.h"
#include "core/Settings/Settings.h"
#include "core/Text/Text.h"
#include "platform/Clock.h"
#include "platform/Environment.h"
#include "tool/Args.h"
#include "tool/Commands.h"
#include "tool/Json.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace Plumeria::Tool {
namespace {

constexpr const char* StatusUsage = "usage: plumeria status [--json]";

struct TStatusRow
{
    std::string Name;     ///< as the scale lists show it
    std::string UserName; ///< the name the user gave, alone
    std::string Host;
    int Port = 0;
    bool Enabled = false;
    const TScaleDelivery* Record = nullptr; ///< none: nothing given to the scale yet
    std::size_t Missing = 0;                ///< files with articles the scale is owed
    std::size_t Pending = 0;                ///< articles owed and not set aside
    std::vector<std::int32_t> Refused;      ///< PLUs set aside, ascending
    std::int64_t LastFullSendAt = 0;        ///< Unix seconds; 0: never
};

/// What one delivery target's tables say, read once however many entries reach it.
struct TOwed
{
    std::size_t Files = 0;
    std::size_t Pending = 0;
    std::vector<std::int32_t> Refused;
    std::int64_t LastFullSendAt = 0;
};

TOwed OwedOf(const TScaleTables& Tables)
{
    TOwed Owed;
    std::set<std::string> Files;
    for (const auto& [Plu, Article] : Tables.Wanted)
        if (Article && Tables.Owed(Plu, *Article))
            Files.insert(Article->File);
    Owed.Files = Files.size();
    Owed.Pending = Tables.PendingCount();
    Owed.Refused = Tables.SetAsidePlus();
    Owed.LastFullSendAt = Tables.LastFullSendAt;
    return Owed;
}

/// The entry whose tables hold the scale's delivery: the first one that reaches the same host
/// and port, as the delivery engine keeps one courier per scale.
const TScaleConfig& DeliveringEntry(const TScaleConfig& Scale, const TLoaderSettings& Settings)
{
    const std::string Host = Trim(Scale.Host);
    if (Host.empty())
        return Scale;
    for (const TScaleConfig& Entry : Settings.Scales)
        if (Trim(Entry.Host) == Host && PortInUse(Entry) == PortInUse(Scale))
            return Entry;
    return Scale;
}

/// The rows of the report; every damaged table is named in `Damage` (once per scale).
std::vector<TStatusRow> CollectRows(const TLoaderSettings& Settings, const TDeliveryStatus& Status,
                                    const std::filesystem::path& TablesFolder,
                                    std::vector<std::string>& Damage)
{
    std::map<std::string, TOwed> ById;
    std::vector<TStatusRow> Rows;
    for (const TScaleConfig& Scale : Settings.Scales) {
        TStatusRow Row;
        Row.Name = ScaleDisplayName(Scale);
        Row.UserName = Trim(Scale.Name);
        Row.Host = Scale.Host;
        Row.Port = PortInUse(Scale);
        Row.Enabled = Scale.Enabled;
        Row.Record = Status.Find(Row.Host, Row.Port);
        const std::string& Id = DeliveringEntry(Scale, Settings).Id;
        auto Found = ById.find(Id);
        if (Found == ById.end()) {
            TScaleTables Tables;
            std::string Error;
            if (ReadScaleTables(TablesFolder, Id, Tables, Error) == TLoadOutcome::loDamaged)
                Damage.push_back(Row.Name + ": " + Error);
            Found = ById.emplace(Id, OwedOf(Tables)).first;
        }
        Row.Missing = Found->second.Files;
        Row.Pending = Found->second.Pending;
        Row.Refused = Found->second.Refused;
        Row.LastFullSendAt = Found->second.LastFullSendAt;
        Rows.push_back(Row);
    }
    return Rows;
}

/// "yyyy-mm-dd hh:nn:ss" of the local time, or "" when never (or not a time this machine knows).
std::string LocalTimeText(std::int64_t UnixSeconds)
{
    if (UnixSeconds == 0)
        return {};
    const auto Time = static_cast<std::time_t>(UnixSeconds);
    // The command runs on one thread: localtime's shared buffer is ours alone.
    const std::tm* Local = std::localtime(&Time);
    if (!Local)
        return {};
    TLocalDateTime Parts;
    Parts.Year = Local->tm_year + 1900;
    Parts.Month = Local->tm_mon + 1;
    Parts.Day = Local->tm_mday;
    Parts.Hour = Local->tm_hour;
    Parts.Minute = Local->tm_min;
    Parts.Second = Local->tm_sec;
    return DeliveryTimeText(Parts);
}

std::string PluList(const std::vector<std::int32_t>& Plus, const char* Separator)
{
    std::string Text;
    for (std::size_t I = 0; I < Plus.size(); ++I)
        Text += (I == 0 ? "" : Separator) + std::to_string(Plus[I]);
    return Text;
}

std::string StateText(const TScaleDelivery* Record)
{
    if (!Record || Record->LastResult == TDeliveryResult::drNone)
        return "nothing sent yet";
    std::string Text = DeliveryResultWord(Record->LastResult);
    Text += " " + Record->LastFile + " " + Record->LastTime + " (" +
            std::to_string(Record->Articles) + " PLU)";
    if (!Record->LastError.empty())
        Text += ": " + Record->LastError;
    return Text;
}

std::string TextReport(const std::vector<TStatusRow>& Rows)
{
    if (Rows.empty())
        return "no scales in the settings\n";
    std::string Out;
    for (const TStatusRow& Row : Rows) {
        if (!Row.UserName.empty())
            Out += Row.UserName + "  ";
        Out += Row.Host + ":" + std::to_string(Row.Port) + "  " + StateText(Row.Record) +
               "  missing " + std::to_string(Row.Missing) + "  pending " +
               std::to_string(Row.Pending);
        if (!Row.Refused.empty())
            Out += "  refused PLU " + PluList(Row.Refused, ", ");
        if (!Row.Enabled)
            Out += "  (disabled)";
        Out += "\n";
    }
    return Out;
}

void AppendKey(std::string& Out, const char* Key)
{
    AppendJsonString(Out, Key);
    Out += ": ";
}

/// A text, or null when there is none.
void AppendText(std::string& Out, const char* Key, const std::string* Text)
{
    AppendKey(Out, Key);
    if (Text && !Text->empty())
        AppendJsonString(Out, *Text);
    else
        Out += "null";
}

std::string JsonReport(const std::vector<TStatusRow>& Rows)
{
    std::string Out = "{\"scales\": [";
    for (std::size_t I = 0; I < Rows.size(); ++I) {
        const TStatusRow& Row = Rows[I];
        const TScaleDelivery* Record = Row.Record;
        const bool Given = Record && Record->LastResult != TDeliveryResult::drNone;
        const std::string Result = Given ? DeliveryResultWord(Record->LastResult) : "";
        Out += I == 0 ? "{" : ", {";
        AppendText(Out, "name", &Row.Name);
        Out += ", ";
        AppendText(Out, "host", &Row.Host);
        Out += ", ";
        AppendKey(Out, "port");
        Out += std::to_string(Row.Port) + ", ";
        AppendText(Out, "last_file", Record ? &Record->LastFile : nullptr);
        Out += ", ";
        AppendText(Out, "last_time", Record ? &Record->LastTime : nullptr);
        Out += ", ";
        AppendText(Out, "last_result", &Result);
        Out += ", ";
        const bool Good = Record && !Record->GoodTime.empty();
        AppendText(Out, "last_good_file", Good ? &Record->GoodFile : nullptr);
        Out += ", ";
        AppendText(Out, "last_good_time", Good ? &Record->GoodTime : nullptr);
        Out += ", ";
        AppendText(Out, "last_error", Record ? &Record->LastError : nullptr);
        Out += ", ";
        AppendKey(Out, "missing");
        Out += std::to_string(Row.Missing) + ", ";
        AppendKey(Out, "pending_articles");
        Out += std::to_string(Row.Pending) + ", ";
        AppendKey(Out, "refused_plus");
        Out += "[" + PluList(Row.Refused, ", ") + "], ";
        const std::string FullSend = LocalTimeText(Row.LastFullSendAt);
        AppendText(Out, "last_full_send", &FullSend);
        Out += "}";
    }
    return Out + "]}\n";
}

} // namespace

int RunStatus(const TArgs& Args)
{
    TArgReader Reader(Args, {}, {"json"});
    if (!Reader.Ok() || !Reader.Positional().empty()) {
        std::fprintf(stderr, "plumeria status: %s\n%s\n",
                     Reader.Ok() ? "takes no file or folder" : Reader.Error().c_str(), StatusUsage);
        return ExitUsage;
    }
    // The journal stays silent: a query is nothing worth a line, and a settings file that cannot
    // be read is said here.
    ShutdownJournal();
    if (const std::string Fallback = DataFolderFallback(); !Fallback.empty()) {
        std::fprintf(stderr,
                     "plumeria status: the data folder cannot be used (%s); the programs keep "
                     "their settings and journal in %s instead\n",
                     Fallback.c_str(), PathToUtf8(DataFolder()).c_str());
        return ExitFailed;
    }
    TLoaderSettings Settings;
    std::error_code Missing;
    if (!std::filesystem::exists(Settings.IniPath(), Missing)) {
        std::fprintf(stderr, "plumeria status: no settings: %s does not exist\n",
                     PathToUtf8(Settings.IniPath()).c_str());
        return ExitFailed;
    }
    if (!Settings.Load()) {
        std::fprintf(stderr, "plumeria status: cannot read %s\n",
                     PathToUtf8(Settings.IniPath()).c_str());
        return ExitFailed;
    }

    TDeliveryStatus Status(DataFolder() / "delivery.ini");
    std::string Damage;
    const bool Whole = Status.Read(Damage);
    std::vector<std::string> TablesDamage;
    const std::vector<TStatusRow> Rows =
        CollectRows(Settings, Status, DataFolder() / "scales", TablesDamage);
    const std::string Out = Reader.Has("json") ? JsonReport(Rows) : TextReport(Rows);
    std::fwrite(Out.data(), 1, Out.size(), stdout);
    if (!Whole)
        std::fprintf(stderr, "plumeria status: delivery status damaged: %s\n", Damage.c_str());
    // The program keeps such a table aside at its next start and sends the scale everything
    // again; until then the counts above are what could be read.
    for (const std::string& Line : TablesDamage)
        std::fprintf(stderr, "plumeria status: delivery table damaged: %s\n", Line.c_str());
    return std::fflush(stdout) == 0 && Whole && TablesDamage.empty() ? ExitOk : ExitFailed;
}

} // namespace Plumeria::Tool
