#pragma once
// The M-ER (Mertech) exchange as the maker's programmer's guide describes it, without I/O: the
// articles file that the guide calls the current way to load articles (a JSON file, UTF-8), the
// commands that carry it, and the answers. Built from the guide alone; every point it left open
// and what was chosen is in docs/mer-doubts.md.
//
// Over TCP every command is preceded by 4 bytes with the length of the rest, little-endian. A
// command is STX (0x02), a length byte (the length of the rest of the command, 0xFF when that is
// more than 255), the command code, the 4-byte password for commands that change data, and the
// data. An answer is STX, the length byte, the command code and a result code (0 = done).

#include "core/Types/Types.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Plumeria {

inline constexpr std::uint8_t MerStx = 0x02;
/// Sending a file, in stages: the path, then the digest and size, then the data.
inline constexpr std::uint8_t MerSendFile = 0xA9;
inline constexpr std::uint8_t MerStagePath = 0x01;
inline constexpr std::uint8_t MerStageDigest = 0x02;
inline constexpr std::uint8_t MerStageData = 0x03;
/// The parameter that follows the digest: the file size in 8 bytes.
inline constexpr std::uint8_t MerParamFileSize = 0x04;
/// The scale information request (two code bytes, no password): the on-line probe.
inline constexpr std::uint8_t MerExtended = 0xFF;
inline constexpr std::uint8_t MerScaleInfo = 0x17;
inline constexpr std::uint8_t MerResultOk = 0x00;
/// Where on the scale the articles file goes, relative to its data folder.
inline constexpr std::string_view MerArticlesPath = "products.json";
/// The most file bytes one data command carries.
inline constexpr std::size_t MerChunkBytes = 1024;
/// A scale without a password of its own is asked with this one.
inline constexpr std::uint32_t MerDefaultPassword = 0;

/// Checks one article against what the scale can hold and writes its JSON object. True with the
/// object; false with a refusal text in `Message` ("PLU is out of range", ...).
bool EncodeMerArticle(const TPluRecord& Item, std::string& Json, std::string& Message);

/// The articles file: {"products":[...]} with one object per article, in order. False with
/// "PLU <n>: <refusal>" for the first article that cannot be held.
bool EncodeMerArticlesFile(const std::vector<TPluRecord>& Items, std::string& File,
                           std::string& Message);

/// The password text of the scale's settings as the 4 bytes' value: a whole number from 0 to
/// 4294967295 (surrounding blanks ignored; empty means the default). False otherwise.
bool ParseMerPassword(std::string_view Text, std::uint32_t& Password);

/// One command on the wire: the 4-byte length, STX, the length byte and `Body` (the command
/// code and everything after it).
std::vector<std::uint8_t> MerCommand(std::span<const std::uint8_t> Body);

/// The commands of one file upload, in order: path, digest and size, then the data in pieces of
/// at most MerChunkBytes.
std::vector<std::vector<std::uint8_t>>
MerFileCommands(std::uint32_t Password, std::string_view Path, std::span<const std::uint8_t> File);

/// The scale information request.
std::vector<std::uint8_t> MerScaleInfoCommand();

/// Cuts a received byte stream into whole commands or answers (the 4-byte length and what it
/// counts). Used by the driver for answers and by the simulator for commands.
class TMerReader
{
public:
    enum class TNext : std::uint8_t
    {
        mnWhole, ///< `Message` holds the next whole message, without its 4-byte length
        mnMore,  ///< not complete yet
        mnBad,   ///< not a message (no STX, or a length below 2 or beyond 16 MiB)
    };
    void Append(const std::uint8_t* Bytes, std::size_t Count);
    TNext Next(std::vector<std::uint8_t>& Message);
    void Clear();

private:
    std::vector<std::uint8_t> FBuffer;
};

/// Reads an answer (without its 4-byte length) to a command whose code is `Code` (one byte, or
/// two for MerExtended commands). True with the result code when it is an answer to that
/// command.
bool ParseMerAnswer(std::span<const std::uint8_t> Answer, std::span<const std::uint8_t> Code,
                    std::uint8_t& Result);

} // namespace Plumeria
