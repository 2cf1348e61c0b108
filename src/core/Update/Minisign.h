#pragma once
// Minisign signatures, read and checked the way the `minisign` tool checks them, so that the maker
// signs releases with that tool and nothing of ours: the archive's Ed25519 signature (over the
// file itself, "Ed", or over its BLAKE2b-512 hash, "ED", minisign's default), made with the key
// whose id the signature names, and the global signature that binds the trusted comment to it.
// The arithmetic is libsodium's.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace Plumeria {

/// The id minisign gives a key pair (random, 8 bytes), carried in the key and in every signature.
using TMinisignKeyId = std::array<std::uint8_t, 8>;

struct TMinisignPublicKey
{
    TMinisignKeyId KeyId{};
    std::array<std::uint8_t, 32> Key{}; ///< Ed25519
};

/// What a `.minisig` file holds.
struct TMinisignSignature
{
    bool Prehashed = false; ///< "ED": the signature is over the BLAKE2b-512 hash of the file
    TMinisignKeyId KeyId{};
    std::array<std::uint8_t, 64> Signature{};
    /// The text after "trusted comment: ", without the line end.
    std::string TrustedComment;
    /// Over `Signature` followed by `TrustedComment`.
    std::array<std::uint8_t, 64> GlobalSignature{};
};

/// A `.minisig` file larger than this is no signature file (minisign's own lines are far shorter).
inline constexpr std::size_t MinisignMaxSignatureFile = 16384;

/// Reads a public key given as its base64 line (what `minisign -P` takes) or as the whole text of
/// a `minisign.pub` file. Nothing when it is neither; `Error` then says why.
std::optional<TMinisignPublicKey> ReadMinisignPublicKey(std::string_view Text, std::string& Error);

/// Reads the four lines of a `.minisig` file (LF or CR LF line ends; what follows the fourth
/// line is ignored, as minisign ignores it). Nothing when the file is not in that form; `Error`
/// then says what is wrong with it. Checks no signature.
std::optional<TMinisignSignature> ReadMinisignSignature(std::span<const std::uint8_t> File,
                                                        std::string& Error);

enum class TMinisignCheck
{
    mcGood,
    mcUnreadableKey,     ///< the public key text is no minisign public key
    mcDamaged,           ///< the signature file is not in minisign's form
    mcOtherKey,          ///< signed with a key of another id
    mcBadSignature,      ///< the file's signature does not verify with the key
    mcBadTrustedComment, ///< the global signature does not verify: the comment was changed
};

struct TMinisignVerdict
{
    TMinisignCheck Result = TMinisignCheck::mcDamaged;
    /// The trusted comment, only when the result is `mcGood`.
    std::string TrustedComment;
    /// What is wrong, for `mcUnreadableKey` and `mcDamaged`.
    std::string Detail;
};

/// Checks the signature file `SignatureFile` for `Data` against the public key `PublicKey` (text
/// as `ReadMinisignPublicKey` takes it): the key id must be the key's, the signature must verify
/// for the data (hashed first when prehashed) and the global signature for the signature and the
/// trusted comment. Only a `mcGood` verdict carries the trusted comment.
TMinisignVerdict VerifyMinisign(std::span<const std::uint8_t> Data,
                                std::span<const std::uint8_t> SignatureFile,
                                std::string_view PublicKey);

} // namespace Plumeria
