#include "core/Mer/MerFrame.h"

#include "core/Mer/Md5.h"
#include "core/Text/Text.h"

#include <algorithm>
#include <charconv>

namespace Plumeria {

namespace {

// The limits the guide gives for an article (its per-article command: item code 1-999999, price
// in minor units 0-999999, shelf life 0-9999 days, the name in two lines of 28 characters). The
// articles file is said to carry more than that command, but no larger limits are given for it.
constexpr std::int32_t MaxCode = 999999;
constexpr std::int64_t MaxPrice = 999999;
constexpr std::int32_t MaxShelfDays = 9999;
constexpr std::size_t MaxNameChars = 56;
/// Messages above this are taken for a broken stream, not waited for.
constexpr std::uint32_t MaxMessageBytes = 16u * 1024 * 1024;

bool Refuse(std::string& Message, const char* Text)
{
    Message = Text;
    return false;
}

void AppendJsonString(std::string& Out, std::string_view Text)
{
    static constexpr char Hex[] = "0123456789abcdef";
    Out.push_back('"');
    for (const char C : Text) {
        const auto Byte = static_cast<unsigned char>(C);
        if (C == '"' || C == '\\') {
            Out.push_back('\\');
            Out.push_back(C);
        } else if (Byte < 0x20) {
            Out += "\\u00";
            Out.push_back(Hex[Byte >> 4]);
            Out.push_back(Hex[Byte & 0x0F]);
        } else {
            Out.push_back(C);
        }
    }
    Out.push_back('"');
}

void AppendLe(std::vector<std::uint8_t>& Out, std::uint64_t Value, int Bytes)
{
    for (int I = 0; I < Bytes; ++I)
        Out.push_back(static_cast<std::uint8_t>(Value >> (8 * I)));
}

} // namespace

bool EncodeMerArticle(const TPluRecord& Item, std::string& Json, std::string& Message)
{
    Json.clear();
    if (Item.Plu < 1 || Item.Plu > MaxCode)
        return Refuse(Message, "PLU is out of range");
    if (Item.PricePer100g)
        return Refuse(Message, "price per 100 g is not supported yet");
    if (Item.PriceCents < 0 || Item.PriceCents > MaxPrice)
        return Refuse(Message, "price does not fit 6 digits");
    if (Item.SellByDays < 0)
        return Refuse(Message, "shelf life days are invalid");
    if (Item.SellByDays > MaxShelfDays)
        return Refuse(Message, "shelf life does not fit 4 day digits");
    for (const char C : Item.Barcode)
        if (C < '0' || C > '9')
            return Refuse(Message, "barcode must be digits only");
    if (!IsValidUtf8(Item.Name))
        return Refuse(Message, "name is not valid UTF-8");
    if (TrimView(Item.Name).empty())
        return Refuse(Message, "name is empty");
    if (Utf16Length(Item.Name) > MaxNameChars)
        return Refuse(Message, "name is longer than 56 characters");

    Json = "{\"code\":" + std::to_string(Item.Plu) + ",\"name\":";
    AppendJsonString(Json, Item.Name);
    Json += ",\"price\":" + std::to_string(Item.PriceCents);
    Json += ",\"shelfLife\":" + std::to_string(Item.SellByDays);
    Json += ",\"type\":";
    Json += Item.ItemType == TItemType::itPiece ? "\"piece\"" : "\"weight\"";
    if (!Item.Barcode.empty()) {
        Json += ",\"barcode\":";
        AppendJsonString(Json, Item.Barcode);
    }
    Json.push_back('}');
    Message.clear();
    return true;
}

bool EncodeMerArticlesFile(const std::vector<TPluRecord>& Items, std::string& File,
                           std::string& Message)
{
    File = "{\"products\":[";
    std::string Object;
    for (std::size_t I = 0; I < Items.size(); ++I) {
        if (!EncodeMerArticle(Items[I], Object, Message)) {
            Message = "PLU " + std::to_string(Items[I].Plu) + ": " + Message;
            File.clear();
            return false;
        }
        if (I > 0)
            File.push_back(',');
        File += Object;
    }
    File += "]}";
    Message.clear();
    return true;
}

bool ParseMerPassword(std::string_view Text, std::uint32_t& Password)
{
    const std::string_view Digits = TrimView(Text);
    if (Digits.empty()) {
        Password = MerDefaultPassword;
        return true;
    }
    for (const char C : Digits)
        if (C < '0' || C > '9')
            return false;
    std::uint32_t Value = 0;
    const auto [End, Error] = std::from_chars(Digits.data(), Digits.data() + Digits.size(), Value);
    if (Error != std::errc() || End != Digits.data() + Digits.size())
        return false;
    Password = Value;
    return true;
}

std::vector<std::uint8_t> MerCommand(std::span<const std::uint8_t> Body)
{
    // The length byte counts what follows it; the 4-byte length counts STX and that byte too.
    const std::size_t Rest = Body.size();
    std::vector<std::uint8_t> Out;
    Out.reserve(4 + 2 + Rest);
    AppendLe(Out, Rest + 2, 4);
    Out.push_back(MerStx);
    Out.push_back(Rest > 255 ? 0xFF : static_cast<std::uint8_t>(Rest));
    Out.insert(Out.end(), Body.begin(), Body.end());
    return Out;
}

std::vector<std::vector<std::uint8_t>>
MerFileCommands(std::uint32_t Password, std::string_view Path, std::span<const std::uint8_t> File)
{
    const auto Head = [Password](std::uint8_t Stage) {
        std::vector<std::uint8_t> Body{MerSendFile};
        AppendLe(Body, Password, 4);
        Body.push_back(Stage);
        return Body;
    };
    std::vector<std::vector<std::uint8_t>> Commands;
    std::vector<std::uint8_t> Body = Head(MerStagePath);
    AppendLe(Body, Path.size(), 2);
    Body.insert(Body.end(), Path.begin(), Path.end());
    Commands.push_back(MerCommand(Body));

    Body = Head(MerStageDigest);
    const auto Digest = Md5(File);
    Body.insert(Body.end(), Digest.begin(), Digest.end());
    Body.push_back(MerParamFileSize);
    AppendLe(Body, File.size(), 8);
    Commands.push_back(MerCommand(Body));

    for (std::size_t Offset = 0; Offset < File.size(); Offset += MerChunkBytes) {
        const std::size_t Count = std::min(MerChunkBytes, File.size() - Offset);
        Body = Head(MerStageData);
        AppendLe(Body, Count, 2);
        Body.insert(Body.end(), File.begin() + static_cast<std::ptrdiff_t>(Offset),
                    File.begin() + static_cast<std::ptrdiff_t>(Offset + Count));
        Commands.push_back(MerCommand(Body));
    }
    return Commands;
}

std::vector<std::uint8_t> MerScaleInfoCommand()
{
    const std::uint8_t Body[] = {MerExtended, MerScaleInfo};
    return MerCommand(Body);
}

void TMerReader::Append(const std::uint8_t* Bytes, std::size_t Count)
{
    FBuffer.insert(FBuffer.end(), Bytes, Bytes + Count);
}

TMerReader::TNext TMerReader::Next(std::vector<std::uint8_t>& Message)
{
    if (FBuffer.size() < 4)
        return TNext::mnMore;
    const std::uint32_t Length = static_cast<std::uint32_t>(FBuffer[0]) |
                                 (static_cast<std::uint32_t>(FBuffer[1]) << 8) |
                                 (static_cast<std::uint32_t>(FBuffer[2]) << 16) |
                                 (static_cast<std::uint32_t>(FBuffer[3]) << 24);
    if (Length < 2 || Length > MaxMessageBytes)
        return TNext::mnBad;
    if (FBuffer.size() >= 5 && FBuffer[4] != MerStx)
        return TNext::mnBad;
    if (FBuffer.size() - 4 < Length)
        return TNext::mnMore;
    Message.assign(FBuffer.begin() + 4, FBuffer.begin() + 4 + Length);
    FBuffer.erase(FBuffer.begin(), FBuffer.begin() + 4 + Length);
    return TNext::mnWhole;
}

void TMerReader::Clear()
{
    FBuffer.clear();
}

bool ParseMerAnswer(std::span<const std::uint8_t> Answer, std::span<const std::uint8_t> Code,
                    std::uint8_t& Result)
{
    if (Answer.size() < 2 + Code.size() + 1 || Answer[0] != MerStx)
        return false;
    for (std::size_t I = 0; I < Code.size(); ++I)
        if (Answer[2 + I] != Code[I])
            return false;
    Result = Answer[2 + Code.size()];
    return true;
}

} // namespace Plumeria
