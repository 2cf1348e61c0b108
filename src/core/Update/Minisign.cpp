#include "core/Update/Minisign.h"

#include <sodium.h>

#include <algorithm>
#include <vector>

namespace Plumeria {

namespace {

constexpr std::string_view UntrustedPrefix = "untrusted comment: ";
constexpr std::string_view TrustedPrefix = "trusted comment: ";
/// The algorithm bytes: "Ed" signs the file itself, "ED" its BLAKE2b-512 hash. Keys are "Ed".
constexpr std::string_view PlainAlgorithm = "Ed";
constexpr std::string_view HashedAlgorithm = "ED";
constexpr std::size_t AlgorithmSize = 2;
constexpr std::size_t KeyFileSize = AlgorithmSize + sizeof(TMinisignKeyId) + 32;
constexpr std::size_t SignatureLineSize = AlgorithmSize + sizeof(TMinisignKeyId) + 64;

/// libsodium picks its fastest code once; until then none of its functions may run.
bool SodiumReady()
{
    static const bool Ready = sodium_init() >= 0;
    return Ready;
}

/// Exactly `Size` bytes from standard base64 with padding, nothing around it.
std::optional<std::vector<std::uint8_t>> FromBase64(std::string_view Text, std::size_t Size)
{
    std::vector<std::uint8_t> Bytes(Size);
    std::size_t Length = 0;
    if (!SodiumReady() ||
        sodium_base642bin(Bytes.data(), Bytes.size(), Text.data(), Text.size(), nullptr, &Length,
                          nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        Length != Size)
        return std::nullopt;
    return Bytes;
}

/// A line without its line end, as minisign reads it (a CR before the LF goes too).
std::string_view WithoutLineEnd(std::string_view Line)
{
    while (!Line.empty() && (Line.back() == '\r' || Line.back() == '\n'))
        Line.remove_suffix(1);
    return Line;
}

/// The next line of `Rest`, taken off it; nothing when `Rest` is used up.
std::optional<std::string_view> NextLine(std::string_view& Rest)
{
    if (Rest.empty())
        return std::nullopt;
    const std::size_t End = Rest.find('\n');
    const std::string_view Line = Rest.substr(0, End);
    Rest = End == std::string_view::npos ? std::string_view() : Rest.substr(End + 1);
    return WithoutLineEnd(Line);
}

/// minisign cuts a line at a carriage return anywhere in it; a comment with one inside would be
/// checked as one text there and read as another here.
bool HasInnerReturn(const std::optional<std::string_view>& Line)
{
    return Line && Line->find('\r') != std::string_view::npos;
}

bool IsSpace(char C)
{
    return C == ' ' || C == '\t' || C == '\r' || C == '\n';
}

std::string_view TrimSpace(std::string_view Text)
{
    while (!Text.empty() && IsSpace(Text.front()))
        Text.remove_prefix(1);
    while (!Text.empty() && IsSpace(Text.back()))
        Text.remove_suffix(1);
    return Text;
}

std::optional<TMinisignSignature> Damaged(std::string& Error, std::string Why)
{
    Error = std::move(Why);
    return std::nullopt;
}

} // namespace

std::optional<TMinisignPublicKey> ReadMinisignPublicKey(std::string_view Text, std::string& Error)
{
    Text = TrimSpace(Text);
    std::string_view Line = Text;
    // The whole minisign.pub: its comment line, then the key.
    if (const std::size_t End = Text.find('\n'); End != std::string_view::npos) {
        if (!Text.starts_with(UntrustedPrefix)) {
            Error = "the key's first line is not an untrusted comment";
            return std::nullopt;
        }
        Line = TrimSpace(Text.substr(End + 1));
        if (Line.find('\n') != std::string_view::npos) {
            Error = "more than one line after the key's comment";
            return std::nullopt;
        }
    }
    const auto Bytes = FromBase64(Line, KeyFileSize);
    if (!Bytes) {
        Error = "not the base64 text of a minisign public key";
        return std::nullopt;
    }
    if (std::string_view(reinterpret_cast<const char*>(Bytes->data()), AlgorithmSize) !=
        PlainAlgorithm) {
        Error = "not an Ed25519 minisign key";
        return std::nullopt;
    }
    TMinisignPublicKey Key;
    auto At = Bytes->begin() + AlgorithmSize;
    std::copy_n(At, Key.KeyId.size(), Key.KeyId.begin());
    std::copy_n(At + static_cast<std::ptrdiff_t>(Key.KeyId.size()), Key.Key.size(),
                Key.Key.begin());
    return Key;
}

std::optional<TMinisignSignature> ReadMinisignSignature(std::span<const std::uint8_t> File,
                                                        std::string& Error)
{
    if (File.empty())
        return Damaged(Error, "the file is empty");
    if (File.size() > MinisignMaxSignatureFile)
        return Damaged(Error, "the file is " + std::to_string(File.size()) +
                                  " bytes long, far too long for a signature");
    std::string_view Rest(reinterpret_cast<const char*>(File.data()), File.size());
    // A NUL would end minisign's reading of the line where ours goes on: the two would check
    // different comments.
    if (Rest.find('\0') != std::string_view::npos)
        return Damaged(Error, "the file holds a NUL byte");

    const auto Untrusted = NextLine(Rest);
    if (!Untrusted || !Untrusted->starts_with(UntrustedPrefix))
        return Damaged(Error, "the first line is not an untrusted comment");
    const auto SignatureText = NextLine(Rest);
    if (!SignatureText)
        return Damaged(Error, "no signature line");
    const auto Signed = FromBase64(*SignatureText, SignatureLineSize);
    if (!Signed)
        return Damaged(Error, "the second line is not the base64 text of a signature");
    const auto Trusted = NextLine(Rest);
    if (!Trusted || !Trusted->starts_with(TrustedPrefix))
        return Damaged(Error, "no trusted comment line");
    const auto GlobalText = NextLine(Rest);
    if (!GlobalText)
        return Damaged(Error, "no global signature line");
    if (HasInnerReturn(Untrusted) || HasInnerReturn(Trusted))
        return Damaged(Error, "a comment line holds a carriage return");
    const auto Global = FromBase64(*GlobalText, 64);
    if (!Global)
        return Damaged(Error, "the fourth line is not the base64 text of a global signature");

    TMinisignSignature Signature;
    const std::string_view Algorithm(reinterpret_cast<const char*>(Signed->data()), AlgorithmSize);
    if (Algorithm == HashedAlgorithm)
        Signature.Prehashed = true;
    else if (Algorithm != PlainAlgorithm)
        return Damaged(Error, "an unknown signature algorithm");
    auto At = Signed->begin() + AlgorithmSize;
    std::copy_n(At, Signature.KeyId.size(), Signature.KeyId.begin());
    At += static_cast<std::ptrdiff_t>(Signature.KeyId.size());
    std::copy_n(At, Signature.Signature.size(), Signature.Signature.begin());
    Signature.TrustedComment = std::string(Trusted->substr(TrustedPrefix.size()));
    std::copy(Global->begin(), Global->end(), Signature.GlobalSignature.begin());
    return Signature;
}

TMinisignVerdict VerifyMinisign(std::span<const std::uint8_t> Data,
                                std::span<const std::uint8_t> SignatureFile,
                                std::string_view PublicKey)
{
    TMinisignVerdict Verdict;
    const auto Key = ReadMinisignPublicKey(PublicKey, Verdict.Detail);
    if (!Key) {
        Verdict.Result = TMinisignCheck::mcUnreadableKey;
        return Verdict;
    }
    const auto Signature = ReadMinisignSignature(SignatureFile, Verdict.Detail);
    if (!Signature) {
        Verdict.Result = TMinisignCheck::mcDamaged;
        return Verdict;
    }
    if (Signature->KeyId != Key->KeyId) {
        Verdict.Result = TMinisignCheck::mcOtherKey;
        return Verdict;
    }
    if (!SodiumReady()) {
        Verdict.Result = TMinisignCheck::mcBadSignature;
        Verdict.Detail = "libsodium could not start";
        return Verdict;
    }

    bool Verified = false;
    if (Signature->Prehashed) {
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> Hash{};
        crypto_generichash(Hash.data(), Hash.size(), Data.data(), Data.size(), nullptr, 0);
        Verified = crypto_sign_verify_detached(Signature->Signature.data(), Hash.data(),
                                               Hash.size(), Key->Key.data()) == 0;
    } else {
        Verified = crypto_sign_verify_detached(Signature->Signature.data(), Data.data(),
                                               Data.size(), Key->Key.data()) == 0;
    }
    if (!Verified) {
        Verdict.Result = TMinisignCheck::mcBadSignature;
        return Verdict;
    }

    std::vector<std::uint8_t> Global(Signature->Signature.begin(), Signature->Signature.end());
    Global.insert(Global.end(), Signature->TrustedComment.begin(), Signature->TrustedComment.end());
    if (crypto_sign_verify_detached(Signature->GlobalSignature.data(), Global.data(), Global.size(),
                                    Key->Key.data()) != 0) {
        Verdict.Result = TMinisignCheck::mcBadTrustedComment;
        return Verdict;
    }
    Verdict.Result = TMinisignCheck::mcGood;
    Verdict.TrustedComment = Signature->TrustedComment;
    return Verdict;
}

} // namespace Plumeria
